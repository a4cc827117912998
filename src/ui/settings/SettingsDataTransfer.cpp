/*
 * Runs the import and export of notes for one settings view and reports them as state and text. A
 * selection or an export request passes its guards, marks the view state as processing and starts
 * a coroutine; progress reports go into that view state, and the end leaves a message there. The
 * object may be destroyed while a transfer waits, so the coroutines hold it through a QPointer and
 * test it after each wait. An export is first built as an archive, then copied to the place the
 * user picks. Listeners follow everything through stateChanged, which has to come after the fields
 * are written.
 */
#include "ui/settings/SettingsDataTransfer.h"

#include "app/AppModel.h"
#include "notes/NoteArchiveExporter.h"
#include "notes/NoteArchiveImporter.h"
#include "app/SettingKey.h"
#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/Clock.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/settings/SettingsView.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace pinwharf {

namespace {

using Phase = NoteTransferProgress::Phase;

// Shown from the start of a transfer until its first report. With phase reading and a total of 0
// it is not determinate, so no fraction is derived from it.
const NoteTransferProgress kStartingProgress{Phase::reading, 0, 0};

// Counts become text here before they fill a placeholder, so their digits and grouping follow the
// app language.
QString number(qint64 value) { return AppLanguage::current().locale().toString(qlonglong(value)); }

// strerror gives bytes in the local 8-bit encoding, hence fromLocal8Bit.
QString systemErrorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

bool isPathSeparatorOrControl(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.category() == QChar::Other_Control
        || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

} // namespace

// Returns an empty success both after a copy and when there was nothing to copy. Every failure
// after the output is open leaves the destination untouched, because only commit puts the new
// content there.
std::expected<void, QString> copyExportedArchive(const QString& source, const QString& destination,
                                                 const ExportChunkWriter& write)
{
    const QString sourceCanonical = QFileInfo(source).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, so an empty source path must not
    // count as a match: two missing files would compare equal and report success. A missing source
    // goes on to open, which supplies the error text.
    if (!sourceCanonical.isEmpty() && sourceCanonical == QFileInfo(destination).canonicalFilePath())
        return {};
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return std::unexpected(in.errorString());
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly))
        return std::unexpected(out.errorString());
    // The archive holds every note: the user alone may read it, over an existing file too.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Copies at most 1 MiB (1 << 20 bytes) at a time, so memory use does not grow with the
    // archive: 2.5 MiB takes three full or partial chunks.
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        // A failed read also returns an empty or short chunk, so the error is tested before the
        // chunk is written; otherwise a truncated archive could be committed.
        if (in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            return std::unexpected(in.errorString());
        }
        // A short write counts as a failure. An injected writer replaces the device write entirely
        // and reports through its bool.
        const bool written = write ? write(out, chunk) : out.write(chunk) == chunk.size();
        if (!written) {
            // A writer can return false without the device having recorded an error; the text for
            // EIO then stands in, so the message still has a reason.
            const QString reason = out.error() != QFileDevice::NoError ? out.errorString() : systemErrorText(EIO);
            out.cancelWriting();
            return std::unexpected(reason);
        }
    }
    if (!out.commit())
        return std::unexpected(out.errorString());
    return {};
}

// Pieces are collected one character at a time and a separator closes the current one. " a//b:c "
// is trimmed, gives "a", "b" and "c", and becomes "a_b_c-" plus the date; the second slash finds
// an empty piece and adds nothing.
QString suggestedExportFileName(const QString& base, Date now, const QTimeZone& zone)
{
    QStringList pieces;
    QString piece;
    for (const QChar c : base.trimmed()) {
        if (isPathSeparatorOrControl(c)) {
            // std::exchange hands the finished piece over and leaves an empty one for the next
            // characters.
            if (!piece.isEmpty())
                pieces.append(std::exchange(piece, QString()));
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    // Trimmed again because spaces beside a separator survive the first trim: "a/ " cannot occur,
    // but "/ a" gives the piece " a". A base of separators alone leaves nothing, and the fallback
    // name is used.
    QString name = pieces.join(QLatin1Char('_')).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Kelvo-Export");
    // QDate::toString with a format uses ASCII digits in every locale.
    return name + QLatin1Char('-') + now.toDateTime().toTimeZone(zone).date().toString(QStringLiteral("yyyy-MM-dd"));
}

// The order of the tests decides the text. Missing attachments come first, whatever the other
// counts are. After that, 5 imported and 0 skipped names only the imports, 5 and 2 names both, and
// 0 imported falls through to the last line, even with 0 skipped.
QString notesImportMessage(const NoteImportSummary& s)
{
    if (s.missingAttachmentCount >= 1)
        return fillPlaceholders(L(QStringLiteral("已导入 %1$lld 条随手记，%2$lld 个附件缺失，跳过 %3$lld 条重复内容。")),
                                {number(s.importedCount), number(s.missingAttachmentCount), number(s.skippedCount)});
    if (s.importedCount != 0 && s.skippedCount < 1)
        return fillPlaceholders(L(QStringLiteral("已导入 %lld 条随手记。"), s.importedCount), {number(s.importedCount)});
    if (s.importedCount != 0)
        return fillPlaceholders(L(QStringLiteral("已导入 %1$lld 条随手记，跳过 %2$lld 条重复内容。")),
                                {number(s.importedCount), number(s.skippedCount)});
    return fillPlaceholders(L(QStringLiteral("没有新增随手记，已跳过 %lld 条重复内容。"), s.skippedCount), {number(s.skippedCount)});
}

// The total must be above 0 so that completed / total can be computed: processing 3 of 10
// qualifies, processing 0 of 0 does not.
bool isDeterminate(const NoteTransferProgress& progress)
{
    return progress.phase == Phase::processing && progress.total > 0;
}

// Only the processing phase shows numbers. The switch has no default, so the return after it
// serves values outside the three phases.
QString transferProgressText(const NoteTransferProgress& progress, bool isExport)
{
    switch (progress.phase) {
    case Phase::reading:
        return L(isExport ? QStringLiteral("正在整理随手记…") : QStringLiteral("正在读取备份…"));
    case Phase::processing:
        return fillPlaceholders(L(isExport ? QStringLiteral("正在导出 %1$lld/%2$lld") : QStringLiteral("正在导入 %1$lld/%2$lld")),
                                {number(progress.completed), number(progress.total)});
    case Phase::finalizing:
        return L(isExport ? QStringLiteral("正在生成 ZIP…") : QStringLiteral("正在保存随手记…"));
    }
    return {};
}

// Fills the gaps in the environment: what the caller passed wins, then the app model's objects,
// then the shared clock and the system chooser. The clock and the chooser are therefore set from
// here on, while the note store can stay null, which the start methods test.
SettingsDataTransfer::SettingsDataTransfer(SettingsView& view, Environment environment)
    : QObject(&view), m_view(view), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("settingsDataTransfer"));
    if (AppModel* model = view.environment().appModel) {
        if (!m_env.noteStore)
            m_env.noteStore = &model->noteStore();
        if (!m_env.clock)
            m_env.clock = &model->clock();
    }
    if (!m_env.clock)
        m_env.clock = &Clock::shared();
    if (!m_env.chooser)
        m_env.chooser = &SettingsFileChooser::system();
    // The message is stored as finished text, so a language switch has to compose it again. This
    // happens only while a message is in the view state; one that was cleared does not come back.
    connect(&view.defaults(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key != QLatin1String(SettingKeys::appLanguage) || !m_composeMessage
            || !m_view.viewState().dataTransferMessage)
            return;
        m_view.viewState().dataTransferMessage = m_composeMessage();
        Q_EMIT stateChanged();
    });
}

// The view's child list is the registry: the new object parents itself to the view, so the next
// call finds it and the view deletes it. The search covers direct children only.
SettingsDataTransfer& SettingsDataTransfer::of(SettingsView& view)
{
    if (auto* existing = view.findChild<SettingsDataTransfer*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new SettingsDataTransfer(view, {});
}

// The old object goes first, otherwise `of` could still find it. Its deletion also clears the
// QPointers of its running coroutines, which then stop at their next test.
SettingsDataTransfer& SettingsDataTransfer::install(SettingsView& view, Environment environment)
{
    delete view.findChild<SettingsDataTransfer*>(QString(), Qt::FindDirectChildrenOnly);
    return *new SettingsDataTransfer(view, std::move(environment));
}

bool SettingsDataTransfer::isBusy() const
{
    const SettingsView::ViewState& state = m_view.viewState();
    return state.isProcessingNotesImport || state.isPreparingNotesExport;
}

// The qualified call is needed because this member hides the free function of the same name.
QString SettingsDataTransfer::suggestedExportFileName() const
{
    return pinwharf::suggestedExportFileName(L(QStringLiteral("文珞-随手记")), m_env.clock->now(),
                                             m_env.zone.value_or(QTimeZone::systemTimeZone()));
}

// Emits nothing itself: callers finish their other state changes and then emit stateChanged once.
// `compose` may run again much later, so it has to own what it captures.
void SettingsDataTransfer::setMessage(std::function<QString()> compose)
{
    m_composeMessage = std::move(compose);
    m_view.viewState().dataTransferMessage = m_composeMessage();
}

// isImportingNotes is set just while the chooser is open; the processing flag takes over once a
// selection is accepted.
void SettingsDataTransfer::chooseImportSources(SettingsFileChooser::ImportKind kind)
{
    if (isBusy())
        return;
    m_view.viewState().isImportingNotes = true;
    const auto selection = m_env.chooser->chooseImportSources(m_view.window(), kind);
    m_view.viewState().isImportingNotes = false;
    handleNotesImportSelection(selection);
}

// An error from the chooser becomes a message at once. An empty list means nothing was chosen and
// changes nothing, so an earlier message stays.
void SettingsDataTransfer::handleNotesImportSelection(const std::expected<QStringList, QString>& selection)
{
    SettingsView::ViewState& state = m_view.viewState();
    if (state.isProcessingNotesImport)
        return;
    if (!selection) {
        setMessage([error = selection.error()] { return fillPlaceholders(L(QStringLiteral("导入失败：%@")), {error}); });
        Q_EMIT stateChanged();
        return;
    }
    if (selection->isEmpty() || !m_env.noteStore)
        return;
    // The flag is set before the coroutine starts, so a second selection is turned away by the
    // test above.
    state.isProcessingNotesImport = true;
    state.notesImportProgress = kStartingProgress;
    Q_EMIT stateChanged();
    detach(runImport(this, *selection));
}

// Static, with its parameters by value: the coroutine outlives the caller's selection and perhaps
// the object, and its frame needs its own path list and a pointer that turns null.
QCoro::Task<void> SettingsDataTransfer::runImport(QPointer<SettingsDataTransfer> self, QStringList paths)
{
    // Named locals, never temporaries inside the co_await (g++ 12 may destroy those twice).
    NoteTransferProgressHandler progress = [self](const NoteTransferProgress& reported) {
        // A report may arrive after the settings view is gone; it is then dropped.
        if (!self)
            return;
        self->m_view.viewState().notesImportProgress = reported;
        Q_EMIT self->stateChanged();
    };
    auto task = importNotes(*self->m_env.noteStore, std::move(paths), std::move(progress));
    const auto result = co_await std::move(task);
    if (!self)
        co_return;
    if (result) {
        // The summary is copied into the lambda, since the message can be composed again after
        // this coroutine has ended.
        self->setMessage([summary = *result] { return notesImportMessage(summary); });
    } else {
        self->setMessage([failure = result.error()] {
            return fillPlaceholders(L(QStringLiteral("导入失败：%@")), {noteImportFailureMessage(failure)});
        });
    }
    SettingsView::ViewState& state = self->m_view.viewState();
    // Cleared before the signals, so a listener sees the transfer idle with its message already in
    // place.
    state.isProcessingNotesImport = false;
    state.notesImportProgress.reset();
    Q_EMIT self->stateChanged();
    Q_EMIT self->transferFinished();
}

// Does nothing while an export is running or without a store. The flag set here is cleared in
// finishExport, which every path of runExport with a living object reaches.
void SettingsDataTransfer::startNotesExport()
{
    SettingsView::ViewState& state = m_view.viewState();
    if (state.isPreparingNotesExport || !m_env.noteStore)
        return;
    state.isPreparingNotesExport = true;
    state.notesExportProgress = kStartingProgress;
    Q_EMIT stateChanged();
    detach(runExport(this));
}

void SettingsDataTransfer::finishExport()
{
    SettingsView::ViewState& state = m_view.viewState();
    state.isPreparingNotesExport = false;
    state.notesExportProgress.reset();
    Q_EMIT stateChanged();
    Q_EMIT transferFinished();
}

// Takes its notes, sorts them, waits for the archive, asks for a destination and copies. The built
// archive is a working file, so each way out after a successful build has to settle whether it is
// removed.
QCoro::Task<void> SettingsDataTransfer::runExport(QPointer<SettingsDataTransfer> self)
{
    NoteArchiveExportRequest request;
    request.notes = self->m_env.noteStore->notes();
    // Oldest first; the stable sort keeps notes with an equal creation time in the order the store
    // gave them.
    std::stable_sort(request.notes.begin(), request.notes.end(), [](const NoteRecord& a, const NoteRecord& b) {
        return a.createdAt.value() < b.createdAt.value();
    });
    request.exportDate = self->m_env.clock->now();
    request.exportFolder = self->m_env.exportFolder;
    // Without a zone in the environment the request keeps its own default.
    if (self->m_env.zone)
        request.zone = *self->m_env.zone;
    NoteTransferProgressHandler progress = [self](const NoteTransferProgress& reported) {
        if (!self)
            return;
        self->m_view.viewState().notesExportProgress = reported;
        Q_EMIT self->stateChanged();
    };
    auto task = exportNoteArchive(std::move(request), self.data(), std::move(progress));
    const auto archive = co_await std::move(task);
    if (!self) {
        // Nobody is left to ask for a destination, so the built archive is deleted.
        if (archive)
            QFile::remove(*archive);
        co_return;
    }
    if (!archive) {
        self->setMessage([error = archive.error()] {
            return fillPlaceholders(L(QStringLiteral("导出失败：%@")), {error.message()});
        });
        self->finishExport();
        co_return;
    }
    const std::optional<QString> destination = self->m_env.chooser->chooseExportDestination(
        self->m_view.window(), L(QStringLiteral("导出随手记")), self->suggestedExportFileName() + QStringLiteral(".zip"));
    // The chooser can run an event loop in which the view is destroyed, so the pointer is tested
    // again before any member is used.
    if (!self) {
        QFile::remove(*archive);
        co_return;
    }
    if (destination) {
        const QString source = QFileInfo(*archive).canonicalFilePath();
        // Worked out for the removal below: if the user picked the archive itself as the
        // destination, nothing is copied and deleting the source would delete the export.
        const bool sameFile = !source.isEmpty() && source == QFileInfo(*destination).canonicalFilePath();
        const auto copied = copyExportedArchive(*archive, *destination, self->m_env.writeChunk);
        if (copied)
            self->setMessage([] { return L(QStringLiteral("随手记已导出。")); });
        else
            self->setMessage([error = copied.error()] {
                return fillPlaceholders(L(QStringLiteral("导出失败：%@")), {error});
            });
        if (!sameFile)
            QFile::remove(*archive);
    } else {
        // No destination means the user cancelled: the archive goes and no message is set.
        QFile::remove(*archive);
    }
    self->finishExport();
}

} // namespace pinwharf
