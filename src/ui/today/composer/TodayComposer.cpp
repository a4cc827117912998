/*
 * Holds the draft of a quick note, text plus pictures, and turns it into a stored note. Typing,
 * pasting, dropping and the file picker all end in m_text or m_images, after which refresh()
 * derives what is visible and enabled and emits stateChanged. Dropped and picked files are read on
 * a worker thread and come back through finishIntake(); saving is blocked until then. Recording
 * belongs to the voice controller, and the composer mirrors its state and shows a running clock. A
 * successful save empties the draft, while a refusing store leaves it untouched.
 */
#include "ui/today/composer/TodayComposer.h"

#include "app/AppModel.h"
#include "app/NoteChangeRefusal.h"
#include "app/StatusToastCenter.h"
#include "capture/CaptureDropImporter.h"
#include "capture/CaptureImages.h"
#include "capture/VoiceCaptureController.h"
#include "model/Tags.h"
#include "platform/AppLanguage.h"
#include "platform/Characters.h"
#include "platform/LineBreaks.h"
#include "platform/Timing.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/MotionPresets.h"
#include "ui/today/TodayText.h"
#include "ui/today/TodayThumbnail.h"
#include "ui/today/composer/TodaySymbolButton.h"
#include "ui/today/composer/TodayTextEditor.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QMimeDatabase>
#include <QtGui/qevent.h>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFileDialog>

#include <qcorofuture.h>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

constexpr qreal kComposerCornerRadius = 24;
constexpr int kComposerThumbnailSide = 56;

// Handed to the buttons as a function instead of a fixed colour, so the colour is looked up from
// the widget's scheme when it is asked for.
QColor composerSecondary(const QWidget* widget)
{
    return schemeColors(widget).secondary;
}

/// A draft picture: 56 × 56 with rounded corners and a remove button in its top-trailing corner.
class ComposerThumbnail final : public QWidget {
public:
    ComposerThumbnail(const NoteAttachment& attachment, std::function<void()> onRemove, QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(kComposerThumbnailSide, kComposerThumbnailSide);
        auto* picture = new TodayThumbnail(attachment, std::nullopt, this);
        picture->setCornerRadius(8);
        picture->setGeometry(rect());
        remove = new TodaySymbolButton(QStringLiteral("xmark.circle.fill"), 16, QSize(16, 16),
                                       [](const QWidget*) { return QColor(Qt::white); }, this);
        remove->setCircleFill([](const QWidget*) { return QColor(0, 0, 0, int(255 * 0.6)); });
        remove->setObjectName(QStringLiteral("todayComposerRemoveImage"));
        remove->setHelp(L(QStringLiteral("移除图片")));
        // Three pixels in from the top and right edges: x = 56 - 16 - 3 = 37.
        remove->move(width() - 16 - 3, 3);
        // The picture fills the whole widget, so the button must be stacked above it to be seen
        // and clicked.
        remove->raise();
        connect(remove, &QAbstractButton::clicked, this, [onRemove = std::move(onRemove)] { onRemove(); });
    }
    TodaySymbolButton* remove = nullptr;
};

// Formats hours without padding, minutes and seconds with two digits: 3725.9 becomes 1:02:05.
// Fractions are dropped, and a negative time, possible when the wall clock is set back, shows as
// 0:00:00.
QString recordingClock(double seconds)
{
    const qint64 whole = std::max<qint64>(0, qint64(std::floor(seconds)));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg((whole / 60) % 60, 2, 10, QChar(u'0'))
        .arg(whole % 60, 2, 10, QChar(u'0'));
}

/// Runs `read` (files, dropped items) on a worker thread and hands its pictures to `finish` on the GUI thread.
QCoro::Task<void> readImagesInBackground(QPointer<TodayComposer> composer, std::function<QList<NoteAttachment>()> read,
                                         std::function<void(TodayComposer&, const QList<NoteAttachment>&)> finish)
{
    QFuture<QList<NoteAttachment>> reading = QtConcurrent::run(std::move(read));
    const QList<NoteAttachment> images = co_await reading;
    // A read that was over before the await resumes at once; the draft still changes on a later turn only,
    // so the intake is seen as running until then.
    if (composer)
        QMetaObject::invokeMethod(
            composer.data(),
            [composer, images, finish] {
                // Checked a second time, since the composer can also go away between queueing this
                // call and running it.
                if (composer)
                    finish(*composer, images);
            },
            Qt::QueuedConnection);
}

} // namespace

// The title is the first line with content, cut to 40 characters. Text with no such line means a
// draft of pictures alone, which gets a fixed picture title.
QString todayComposerTitle(const QString& trimmedText)
{
    const QString line = firstNonEmptyLine(trimmedText);
    return line.isEmpty() ? L(QStringLiteral("图片随手记")) : firstCharacters(line, 40);
}

TodayComposer::TodayComposer(Environment environment, QWidget* parent) : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("todayComposer"));
    // Services are resolved in order: one passed in explicitly, then the app model's, then the
    // shared one. The clock has to be settled before the highlight below is created, because the
    // animation runs on it.
    if (!m_env.noteStore)
        m_env.noteStore = m_env.appModel ? &m_env.appModel->noteStore() : &NoteStore::shared();
    if (!m_env.toasts)
        m_env.toasts = m_env.appModel ? &m_env.appModel->toasts() : &StatusToastCenter::shared();
    if (!m_env.clock)
        m_env.clock = m_env.appModel ? &m_env.appModel->clock() : &Clock::shared();
    m_highlight = new AnimatedValue(*m_env.clock, 0, this);
    connect(m_highlight, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    if (!m_env.voice)
        m_env.voice = &VoiceCaptureController::shared();
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 8, 8, 8);
    stack->setSpacing(8);

    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    auto* field = new QWidget(this);
    auto* fieldLayout = new QVBoxLayout(field);
    fieldLayout->setContentsMargins(0, 0, 0, 0);
    m_editor = new TodayTextEditor(field);
    m_editor->setMinimumHeight(18);
    fieldLayout->addWidget(m_editor);
    auto* placeholder = new TodayText(L(QStringLiteral("记点什么")), m_editor->font(), TodayText::Tone::tertiary, 1, field);
    placeholder->setObjectName(QStringLiteral("todayComposerPlaceholder"));
    // The placeholder is not in the layout but lies over the editor, so it must let mouse events
    // through; otherwise a click on it would not reach the text field.
    placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder->move(0, 1);
    placeholder->resize(placeholder->sizeHint());
    placeholder->raise();
    m_placeholder = placeholder;
    first->addWidget(field, 1, Qt::AlignVCenter);

    m_hint = new TodayText(QStringLiteral("Ctrl+N"), designFont(TextStyle::caption), TodayText::Tone::tertiary, 1, this);
    m_hint->setObjectName(QStringLiteral("todayComposerHint"));
    first->addWidget(m_hint, 0, Qt::AlignVCenter);
    first->addSpacing(4);

    auto* image = new TodaySymbolButton(QStringLiteral("photo.badge.plus"), 14, QSize(28, 28), composerSecondary, this);
    image->setObjectName(QStringLiteral("todayComposerAddImage"));
    image->setHelp(L(QStringLiteral("添加图片")));
    connect(image, &QAbstractButton::clicked, this, [this] {
        if (m_env.presentImagePicker)
            m_env.presentImagePicker(*this);
        else
            presentDefaultImagePicker();
    });
    m_imageButton = image;
    first->addWidget(image, 0, Qt::AlignVCenter);

    auto* voice = new TodaySymbolButton(QStringLiteral("mic"), 14, QSize(28, 28), composerSecondary, this);
    voice->setObjectName(QStringLiteral("todayComposerVoice"));
    connect(voice, &QAbstractButton::clicked, this, &TodayComposer::toggleRecording);
    m_voiceButton = voice;
    first->addWidget(voice, 0, Qt::AlignVCenter);

    auto* save = new TodaySymbolButton(QStringLiteral("return"), 13, QSize(28, 28),
                                       [](const QWidget*) { return QColor(Qt::white); }, this);
    save->setCircleFill([](const QWidget*) { return AppColor::appAccent(); });
    save->setObjectName(QStringLiteral("todayComposerSave"));
    save->setToolTip(plainTextToolTip(L(QStringLiteral("保存到随手记"))));
    save->setAccessibleName(L(QStringLiteral("保存")));
    connect(save, &QAbstractButton::clicked, this, &TodayComposer::submit);
    m_save = save;
    first->addWidget(save, 0, Qt::AlignVCenter);
    stack->addLayout(first);

    m_recordingRow = new QWidget(this);
    auto* recording = new QHBoxLayout(m_recordingRow);
    recording->setContentsMargins(0, 0, 0, 0);
    recording->setSpacing(4);
    auto* dot = new TodaySymbolButton(QStringLiteral("record.circle"), 12, QSize(14, 14),
                                      [](const QWidget*) { return QColor(0xFF, 0x3B, 0x30); }, m_recordingRow);
    // The dot is a button used purely as a picture. Without these two settings it would react to
    // clicks and take a stop in the tab order.
    dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    dot->setFocusPolicy(Qt::NoFocus);
    recording->addWidget(dot);
    recording->addSpacing(2);
    recording->addWidget(new TodayText(L(QStringLiteral("正在录音")), designFont(TextStyle::caption),
                                       TodayText::Tone::secondary, 1, m_recordingRow));
    QFont digits = designFont(TextStyle::caption);
    digits.setStyleHint(QFont::Monospace);
    digits.setFamilies({QStringLiteral("monospace")});
    m_recordingTime = new TodayText(QString(), digits, TodayText::Tone::secondary, 1, m_recordingRow);
    recording->addWidget(m_recordingTime);
    recording->addStretch(1);
    stack->addWidget(m_recordingRow);

    m_thumbnails = new QWidget(this);
    m_thumbnailsLayout = new QHBoxLayout(m_thumbnails);
    m_thumbnailsLayout->setContentsMargins(0, 0, 0, 0);
    m_thumbnailsLayout->setSpacing(8);
    stack->addWidget(m_thumbnails);

    m_editor->onSubmit = [this] { submit(); };
    m_editor->onPasteImages = [this](const QList<NoteAttachment>& images) { appendImages(images); };
    // m_text is the composer's own copy of the draft. Saving and the visibility rules read this
    // copy and not the editor, so the two have to be kept in step here.
    connect(m_editor, &TodayTextEditor::textEdited, this, [this](const QString& text) {
        m_text = text;
        refresh();
    });
    connect(m_editor, &TodayTextEditor::focusedChanged, this, [this](bool focused) {
        m_isFocused = focused;
        updateHighlight(MotionPreset::hover(DesignEnvironment::reduceMotion()));
        refresh();
    });
    // Text still being composed in an input method can change the editor without an edit of
    // m_text, so the placeholder has to be evaluated again.
    connect(m_editor, &ComposingPlainTextEdit::markedTextChanged, this, &TodayComposer::refresh);
    connect(m_env.voice, &VoiceCaptureController::stateChanged, this, &TodayComposer::refresh);

    // These come last because refresh() touches the editor, buttons, recording row and thumbnail
    // row, which must all exist by now.
    rebuildThumbnails();
    refresh();
}

TodayComposer::~TodayComposer()
{
    m_recordingTick.cancel();
}

// Text of nothing but whitespace does not count as a draft, but a single picture without text
// does.
bool TodayComposer::canSave() const
{
    return !m_text.trimmed().isEmpty() || !m_images.isEmpty();
}

bool TodayComposer::isRecording() const
{
    return m_env.voice->isRecording();
}

// Requires that there is nothing to save, whereas the save button requires the opposite, so the
// two are never shown together.
bool TodayComposer::showsShortcutHint() const
{
    return !canSave() && !m_isFocused;
}

bool TodayComposer::showsSaveButton() const
{
    return canSave();
}

QString TodayComposer::recordingText() const
{
    if (!isRecording())
        return {};
    return L(QStringLiteral("正在录音")) + QLatin1Char(' ') + m_recordingTime->text();
}

QList<QAbstractButton*> TodayComposer::removeImageButtons() const
{
    // The search goes through all levels, because the remove buttons sit inside the thumbnails and
    // not directly in the row.
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* button : m_thumbnails->findChildren<QAbstractButton*>())
        buttons.push_back(button);
    return buttons;
}

// The number is a token, not an amount: a value different from the last one asks for focus, and
// repeating it does nothing. A caller can pass its current number again without stealing the
// focus.
void TodayComposer::setFocusRequest(int request)
{
    if (request == m_focusRequest)
        return;
    m_focusRequest = request;
    raiseEditorFocusRequest();
}

void TodayComposer::setText(const QString& text)
{
    m_text = text;
    m_editor->setText(text);
    refresh();
}

// The composer counts its own requests to the editor, because focus is also asked for after a
// save, a click or added pictures. Incrementing makes every request differ from the one before, so
// the editor cannot take it for a repeat.
void TodayComposer::raiseEditorFocusRequest()
{
    ++m_editorFocusRequest;
    m_editor->setFocusRequest(m_editorFocusRequest);
}

void TodayComposer::submit()
{
    // Submitting from the keyboard also ends here without passing the button, so both conditions
    // are checked again. Saving while pictures are being read would let them land in the next,
    // empty draft.
    if (!canSave() || m_isReceivingImages)
        return;
    const QString trimmed = m_text.trimmed();
    const QString title = todayComposerTitle(trimmed);
    const std::optional<QUuid> id = createNote(title, trimmed);
    if (!id) {
        // A refusing store keeps the draft: clearing it would lose what the user typed.
        showRefusedNoteChange(*m_env.toasts, *m_env.noteStore);
        return;
    }
    // Tagging needs the id of the stored note, so it is scheduled after the insert. Without an app
    // model the note keeps just its hashtags.
    if (m_env.appModel)
        m_env.appModel->scheduleAutomaticTagging(*id, title, trimmed);
    // Text, editor and pictures are cleared before refresh(), so that the save button and
    // thumbnails disappear and the placeholder is judged on the empty draft.
    m_text.clear();
    m_editor->setText(QString());
    m_images.clear();
    rebuildThumbnails();
    raiseEditorFocusRequest();
    refresh();
}

// Builds the note from the draft and inserts it, but leaves the draft itself alone; clearing is up
// to submit(). An empty result means the store currently accepts no changes, and in that case
// nothing has been inserted.
std::optional<QUuid> TodayComposer::createNote(const QString& title, const QString& trimmedText)
{
    NoteStore& store = *m_env.noteStore;
    const QList<NoteAttachment> images = m_images;
    if (!store.canMutateNotes())
        return std::nullopt;
    NoteRecord note;
    note.createdAt = m_env.clock->now();
    note.title = title.isEmpty() ? QStringLiteral("随手记") : title;
    note.richTextData = notebody::richTextData(AttributedText(trimmedText));
    note.attachments = images;
    note.tags = normalizeTags(extractHashtags(trimmedText));
    // One picture is enough to make the note a screenshot, even when it also has text.
    note.sourceKind = images.isEmpty() ? MemorySourceKind::text : MemorySourceKind::screenshot;
    note.markUpdated(m_env.clock->now());
    store.insertNote(note);
    return note.id;
}

// Adds as many pictures as still fit, in the given order, and drops the rest without a message:
// with two places left, five pictures add the first two. The editor gets the focus back even when
// nothing was added.
void TodayComposer::appendImages(const QList<NoteAttachment>& images)
{
    const qsizetype free = std::max<qsizetype>(0, kMaxImages - m_images.size());
    if (free > 0 && !images.isEmpty()) {
        m_images += images.mid(0, free);
        rebuildThumbnails();
    }
    raiseEditorFocusRequest();
    refresh();
}

void TodayComposer::removeImage(const QUuid& attachmentID)
{
    // The count tells whether the id was in the draft at all; an unknown id leaves the thumbnails
    // and the state signal alone.
    const auto removed = m_images.removeIf([&](const NoteAttachment& a) { return a.id == attachmentID; });
    if (removed == 0)
        return;
    rebuildThumbnails();
    refresh();
}

// Returns whether the drop was taken on, not whether it held pictures; that is known only once the
// worker is done. One intake runs at a time, and a drop is refused while another is going on or
// when the draft is full.
bool TodayComposer::handleDrop(const QList<ItemProvider>& providers)
{
    if (m_isReceivingImages || providers.isEmpty() || m_images.size() >= kMaxImages)
        return false;
    setReceivingImages(true);
    // Dropped files are read (and dropped pictures inspected) on a worker: a large file never stalls typing.
    const qsizetype free = kMaxImages - m_images.size();
    // Copied into a local so that the worker's lambda captures the reader itself and not `this`.
    CaptureFileReader readFile = m_env.readDroppedFile ? m_env.readDroppedFile : CaptureFileReader(readCapturedFile);
    detach(readImagesInBackground(
        this,
        [kept = providers.mid(0, free), readFile] { return CaptureDropImporter::importImageAttachments(kept, readFile); },
        [](TodayComposer& composer, const QList<NoteAttachment>& images) { composer.finishIntake(images); }));
    return true;
}

void TodayComposer::handleImportedFiles(const std::optional<QStringList>& files)
{
    // No list means the picker was cancelled. Returning here for that and for an empty list keeps
    // finishIntake() from reporting missing pictures to someone who chose none.
    if (m_isReceivingImages || !files || files->isEmpty() || m_images.size() >= kMaxImages)
        return;
    const qsizetype free = kMaxImages - m_images.size();
    setReceivingImages(true);
    detach(readImagesInBackground(
        this, [files = files->mid(0, free)] { return TodayComposer::readImageFiles(files); },
        [](TodayComposer& composer, const QList<NoteAttachment>& images) { composer.finishIntake(images); }));
}

// Ends an intake on the GUI thread. The receiving flag is lowered after both outcomes; if it
// stayed up, saving and further drops would remain blocked.
void TodayComposer::finishIntake(const QList<NoteAttachment>& images)
{
    if (images.isEmpty())
        m_env.toasts->show(L(QStringLiteral("没有可添加的图片。")));
    else
        appendImages(images);
    setReceivingImages(false);
}

// Static and free of widget access, because it runs on the worker thread. Files that cannot be
// read are skipped, so the result can be shorter than the list of paths, or empty.
QList<NoteAttachment> TodayComposer::readImageFiles(const QStringList& paths)
{
    const QMimeDatabase types;
    QList<NoteAttachment> images;
    for (const QString& path : paths) {
        std::optional<QByteArray> bytes = readCapturedFile(path);
        if (!bytes)
            continue;
        NoteAttachment attachment;
        attachment.filename = QFileInfo(path).fileName();
        const QList<QMimeType> byName = types.mimeTypesForFileName(attachment.filename);
        // The type comes from the file name alone: "a.jpg" gives image/jpeg, and a name that
        // matches no known pattern, such as one without an extension, is stored as image/png.
        attachment.contentType = byName.isEmpty() ? QStringLiteral("image/png") : byName.first().name();
        attachment.data = std::move(*bytes);
        images.push_back(std::move(attachment));
    }
    return images;
}

// Changes to the flag go through here because the save button's enabled state depends on it and is
// set in refresh().
void TodayComposer::setReceivingImages(bool receiving)
{
    m_isReceivingImages = receiving;
    refresh();
}

// Asks the controller for the current state instead of keeping a flag. The button's look follows
// when the controller emits stateChanged.
void TodayComposer::toggleRecording()
{
    if (m_env.voice->isRecording())
        m_env.voice->stopRecording();
    else
        m_env.voice->startRecording();
}

void TodayComposer::presentDefaultImagePicker()
{
    // The dialog is opened without waiting for its result, so the composer stays alive behind it;
    // the flag prevents a second dialog on top of the first.
    if (m_isImportingImages)
        return;
    auto* dialog = new QFileDialog(window(), L(QStringLiteral("添加图片")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setMimeTypeFilters({QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/gif"),
                                QStringLiteral("image/webp"), QStringLiteral("image/heic"), QStringLiteral("image/bmp"),
                                QStringLiteral("image/tiff")});
    m_isImportingImages = true;
    QPointer<TodayComposer> self(this);
    connect(dialog, &QFileDialog::finished, this, [self, dialog](int result) {
        if (!self)
            return;
        self->m_isImportingImages = false;
        // The dialog deletes itself on close, but only later from the event loop, so its selection
        // can still be read in this handler. Any result other than accepted is passed on as no
        // list.
        self->handleImportedFiles(result == QDialog::Accepted ? std::optional<QStringList>(dialog->selectedFiles())
                                                              : std::nullopt);
    });
    dialog->open();
}

// The one place that turns the draft, focus, intake and recording state into visible widgets. Code
// that changes one of these has to call it afterwards. It emits stateChanged on each call, whether
// or not anything differs.
void TodayComposer::refresh()
{
    m_placeholder->setVisible(m_editor->leavesRoomForPlaceholder(m_text));
    m_hint->setVisible(showsShortcutHint());
    m_save->setVisible(showsSaveButton());
    // During an intake the button stays visible but disabled, so the row does not jump while
    // pictures are loading.
    m_save->setEnabled(!m_isReceivingImages);

    const bool recording = isRecording();
    auto* voice = static_cast<TodaySymbolButton*>(m_voiceButton);
    if (recording) {
        voice->setSymbol(QStringLiteral("stop.circle.fill"), [](const QWidget*) { return QColor(0xFF, 0x3B, 0x30); });
        voice->setHelp(L(QStringLiteral("停止录音")));
    } else {
        voice->setSymbol(QStringLiteral("mic"), composerSecondary);
        voice->setHelp(L(QStringLiteral("语音输入")));
    }
    m_recordingRow->setVisible(recording);
    // refresh() runs on every edit, so an active timer is left alone; starting another one here
    // would reschedule the clock with each keystroke.
    if (recording && !m_recordingTick.isActive())
        tickRecordingTimer();
    if (!recording)
        m_recordingTick.cancel();
    m_thumbnails->setVisible(!m_images.isEmpty());
    update();
    Q_EMIT stateChanged();
}

// Shows the elapsed time and schedules itself for the next full second. The time is computed from
// the recording's start and not counted up, so a late tick does not make the clock drift. Without
// a start time it shows zero and tries again after a second.
void TodayComposer::tickRecordingTimer()
{
    const std::optional<Date> started = m_env.voice->startedAt();
    const Date now = m_env.clock->now();
    const double elapsed = started ? now.referenceSeconds() - started->referenceSeconds() : 0;
    m_recordingTime->setText(recordingClock(elapsed));
    // At 12.3 seconds elapsed the fraction is 0.3, so the next tick comes in 0.7 seconds, just as
    // the display should turn to 13.
    const double untilNextSecond = 1.0 - (elapsed - std::floor(elapsed));
    m_recordingTick = m_env.clock->schedule(untilNextSecond > 0 ? untilNextSecond : 1.0, this, [this] {
        // The recording may have ended since this tick was scheduled, in which case the chain
        // stops here.
        if (isRecording())
            tickRecordingTimer();
    });
}

void TodayComposer::rebuildThumbnails()
{
    while (QLayoutItem* item = m_thumbnailsLayout->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted. The stretch at the end has
        // no widget, and deleting the null pointer does nothing.
        delete item->widget();
        delete item;
    }
    for (const NoteAttachment& image : m_images) {
        // The id is captured by value: a reference into m_images would dangle once the list
        // changes.
        const QUuid id = image.id;
        m_thumbnailsLayout->addWidget(new ComposerThumbnail(image, [this, id] { removeImage(id); }, m_thumbnails));
    }
    // The loop above removed the old stretch as well. It is added again so that the thumbnails
    // stay packed at the leading edge.
    m_thumbnailsLayout->addStretch(1);
}

double TodayComposer::highlightAmount() const
{
    return m_highlight->value();
}

void TodayComposer::updateHighlight(const Motion& motion)
{
    // Focus and a hovering drag share one highlight, so it stays lit when a drag leaves a focused
    // composer.
    m_highlight->setTarget(m_isFocused || m_isImageDropTargeted ? 1.0 : 0.0, motion);
}

void TodayComposer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Room for the shadow below the card.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedRectPath(card, kComposerCornerRadius);
    paintSoftShadow(p, shape, QColor(0, 0, 0, int(255 * 0.08)), 14, QPointF(0, 5));
    WharfGlassControlBackground{}.paint(p, shape, this);
    // The border moves between its resting and its highlighted look.
    const double highlight = std::clamp(m_highlight->value(), 0.0, 1.0);
    const QColor rest = withOpacity(schemeColors(this).primary, 0.06);
    const QColor lit = withOpacity(AppColor::appAccent(), 0.45);
    // Linear mix used for the colour channels, the alpha and the border width. At highlight 0.5
    // the alpha is 0.06 + 0.39 * 0.5 = 0.255 and the width 0.75.
    const auto mix = [highlight](double a, double b) { return a + (b - a) * highlight; };
    const QColor stroke = QColor::fromRgbF(float(mix(rest.redF(), lit.redF())), float(mix(rest.greenF(), lit.greenF())),
                                           float(mix(rest.blueF(), lit.blueF())), float(mix(rest.alphaF(), lit.alphaF())));
    const qreal width = mix(0.5, 1.0);
    p.setPen(QPen(stroke, width));
    p.setBrush(Qt::NoBrush);
    // The path is inset by half the current width, so the border grows inwards and its outer edge
    // stays on the card's edge while it animates.
    p.drawPath(roundedRectPath(card.adjusted(width / 2, width / 2, -width / 2, -width / 2), kComposerCornerRadius));
}

void TodayComposer::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    raiseEditorFocusRequest();
}

void TodayComposer::dragEnterEvent(QDragEnterEvent* event)
{
    // A broad first check by kind of data: any URL passes, even one that is no picture. What can
    // really be used is settled after the drop, when the items are read.
    if (!event->mimeData() || !(event->mimeData()->hasUrls() || event->mimeData()->hasImage()
                                || CaptureDropImporter::canImport(*event))) {
        event->ignore();
        return;
    }
    m_isImageDropTargeted = true;
    // Only a change of focus moves the border; a drag switches it at once.
    updateHighlight(Motion::none());
    event->acceptProposedAction();
}

void TodayComposer::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    m_isImageDropTargeted = false;
    updateHighlight(Motion::none());
}

void TodayComposer::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the drag highlight has to be taken back here as
    // well.
    m_isImageDropTargeted = false;
    updateHighlight(Motion::none());
    // The mime data is valid only during the event, so the providers are made from it now and not
    // in the worker.
    const QList<ItemProvider> providers =
        event->mimeData() ? ItemProvider::fromDrop(*event->mimeData()) : QList<ItemProvider>{};
    if (handleDrop(providers))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace pinwharf
