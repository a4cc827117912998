#include "memory/ContextHub.h"

#include "collections/CollectionHandoffStore.h"
#include "memory/ContextCandidates.h"
#include "memory/PersonalMemoryStore.h"
#include "model/Hashing.h"
#include "model/PersonalMemoryRetrievalEngine.h"
#include "platform/FileSystem.h"
#include "platform/FreedMemory.h"
#include "platform/Json.h"
#include "platform/Owned.h"
#include "platform/Parallel.h"
#include "platform/StartupTiming.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"
#include "relationships/RelationshipOrderings.h"
#include "relationships/TopicCollections.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "storage/DataDirectory.h"
#include "storage/NoteStore.h"
#include "storage/ReviewSnapshot.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>
#include <vector>

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcContextHub, "ContextHub")

namespace {

ContextHub* g_sharedHub = nullptr;

/// `queue.run(work)` that `token` cuts short (with no result): the queue's answer comes on a later turn of the
/// GUI thread's event loop, and none may come once the hub, with the app, is going.
template <class R>
QCoro::Task<std::optional<R>> runUnlessCancelled(SerialQueue& queue, std::function<R()> work, CancellationToken token)
{
    auto result = std::make_shared<std::optional<R>>();
    QCoro::Task<bool> waiting = waitUnlessCancelled(
        std::move(token), [&queue, work = std::move(work), result](QObject* context, std::function<void()> wake) {
            QPointer<QObject> home(context);
            queue.async([work, result, home, wake] {
                result->emplace(work());
                if (home)
                    QMetaObject::invokeMethod(home.data(), wake, Qt::QueuedConnection);
            });
            return std::function<void()>();
        });
    const bool answered = co_await std::move(waiting);
    if (!answered)
        co_return std::nullopt;
    co_return std::move(*result);
}

/// Forwards the stores' requests to whichever hub is shared at the time.
class SharedHubExportScheduler final : public ContextExportScheduler {
public:
    void scheduleExport() override { ContextHub::shared().scheduleExport(); }
};

const QStringList& memoryContentTypes()
{
    static const QStringList types = [] {
        QStringList out;
        for (const auto& entry : RawEnumTable<PersonalMemoryContentType>::cases)
            out.append(enumToRaw(entry.value));
        return out;
    }();
    return types;
}

void logExportFailure(const char* error)
{
    qCCritical(lcContextHub, "event=context_export_failure error=%s", error);
}

/// The mark lives on the file itself, so a new file (a write of ours that stopped before marking, or anyone
/// else's) never carries an old one.
constexpr char kExportMarkAttribute[] = "user.pinwharf.export-inputs";
/// Raise when the export's text changes for the same inputs, so files written before are made again.
constexpr char kExportDigestRevision[] = "context-export-inputs/1";

/// The digest, the size and the modification date the mark of a file with `info` must hold.
QByteArray exportMark(const QByteArray& digest, const struct stat& info)
{
    return digest + ' ' + QByteArray::number(qint64(info.st_size)) + ' ' + QByteArray::number(qint64(info.st_mtim.tv_sec))
        + '.' + QByteArray::number(qint64(info.st_mtim.tv_nsec));
}

/// Whether every list of `b` is the very data of `a`'s (copies share it until either side changes), so their
/// content is equal without looking at it.
bool sameExportSources(const ContextHub::ExportInputs& a, const ContextHub::ExportInputs& b)
{
    return a.notes.isSharedWith(b.notes) && a.memoryItems.isSharedWith(b.memoryItems)
        && a.archive.profiles.isSharedWith(b.archive.profiles)
        && a.archive.relationships.isSharedWith(b.archive.relationships)
        && a.archive.archivedSources.isSharedWith(b.archive.archivedSources)
        && a.archive.archivedSourceDeletionDates.isSharedWith(b.archive.archivedSourceDeletionDates)
        && a.archive.topicPreviews.isSharedWith(b.archive.topicPreviews)
        && a.archive.processedMilestone == b.archive.processedMilestone && a.archive.updatedAt == b.archive.updatedAt
        && a.storedHandoffs == b.storedHandoffs;
}

} // namespace

ContextHub::ContextHub(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_clock(m_env.clock ? *m_env.clock : Clock::shared()),
      m_worker(QStringLiteral("Pinwharf.context-export"), m_clock)
{
}

ContextHub::~ContextHub()
{
    if (g_sharedHub == this)
        g_sharedHub = nullptr;
}

ContextHub& ContextHub::shared()
{
    if (!g_sharedHub)
        g_sharedHub = new ContextHub(Environment{});
    return *g_sharedHub;
}

void ContextHub::setShared(ContextHub* hub) { g_sharedHub = hub; }

std::shared_ptr<ContextExportScheduler> ContextHub::sharedExportScheduler()
{
    return std::make_shared<SharedHubExportScheduler>();
}

NoteStore& ContextHub::noteStore() const { return m_env.noteStore ? *m_env.noteStore : NoteStore::shared(); }

PersonalMemoryStore& ContextHub::memoryStore() const
{
    return m_env.memoryStore ? *m_env.memoryStore : PersonalMemoryStore::shared();
}

NoteRelationshipArchive ContextHub::relationshipArchive() const
{
    return m_env.relationshipArchive ? m_env.relationshipArchive() : NoteRelationshipStore::shared().archive();
}

QString ContextHub::exportFileURL() const
{
    const QString folder = m_env.dataFolder.isEmpty() ? appDataDirectoryURL() : m_env.dataFolder;
    return QDir(folder).filePath(QString::fromLatin1(exportFileName));
}

// ---- Query and recall -----------------------------------------------------------------------------

QList<ContextResult> ContextHub::query(const ContextQuery& query, bool excludeAgentProjectMemories)
{
    if (query.purpose.trimmed().isEmpty() || query.consumer.trimmed().isEmpty()
        || query.policyVersion != ContextPolicyVersion::current()) {
        qCCritical(lcContextHub, "event=context_query_denied reason=invalid_audit_or_policy");
        return {};
    }
    const QList<PersonalMemoryItem>& items = memoryStore().profile().memoryItems;
    NoteStore& notes = noteStore();
    const bool allTypes = query.contentTypes.isEmpty();
    QList<NoteRelationship> relationships;
    if (allTypes || query.contentTypes.contains(QLatin1String("relationship")))
        relationships = relationshipArchive().relationships;
    const bool includeNotes = allTypes || query.contentTypes.contains(QLatin1String("note"));
    const QList<ContextResult> candidates =
        makeCandidateResults(notes.notes(), items, relationships, includeNotes,
                             [&notes](const NoteRecord& note) {
                                 // Cached texts first: `plainText` takes the note by copy.
                                 if (note.richTextData.isEmpty())
                                     return QString();
                                 std::optional<QString> cached = notes.cachedPlainText(note);
                                 return cached ? *std::move(cached) : notes.plainText(note);
                             },
                             excludeAgentProjectMemories);
    return PersonalMemoryRetrievalEngine::retrieveContextResults(candidates, query);
}

QString ContextHub::recallPromptContext(const QString& queryText, const QString& purpose, qint64 limit, Date asOf)
{
    const ContextQuery recall{.query = queryText,
                              .purpose = purpose,
                              .consumer = QString::fromLatin1(promptConsumer),
                              .scope = ContextScope::global(),
                              .contentTypes = memoryContentTypes(),
                              .policyVersion = ContextPolicyVersion::current(),
                              .asOf = asOf,
                              .limit = std::clamp<qint64>(limit, 1, 100)};
    const QList<ContextResult> results = query(recall, true);
    if (results.isEmpty())
        return {};
    QStringList lines{QString::fromUtf8(promptHeader)};
    for (const ContextResult& result : results) {
        const QString label = result.provenance.isUserConfirmed ? QStringLiteral("用户明确表达") : QStringLiteral("AI 推断已接纳");
        lines.append(QStringLiteral("- [") + result.contentType + QStringLiteral(" | ") + label + QStringLiteral("] ")
                     + result.title + QStringLiteral("：") + result.text);
    }
    return lines.join(QLatin1Char('\n'));
}

// ---- Export -----------------------------------------------------------------------------------------

struct ContextHub::InputsCheck {
    ExportInputs inputs;
    /// Written on the worker; read only by later work on it.
    QByteArray digest;
};

void ContextHub::scheduleExport()
{
    m_needsExport = true;
    if (m_exportTaskRunning)
        return;
    m_exportTaskRunning = true;
    detach(exportLoop());
}

QCoro::Task<void> ContextHub::exportLoop()
{
    const Owned<ContextHub> self(this);
    Clock& clock = m_clock;
    while (self->m_needsExport) {
        self->m_needsExport = false;
        self->startInputsCheck();
        // Only the hub's end cuts the sleep short, and that ends the loop.
        QCoro::Task<bool> sleeping = self.wait(clock.sleep(exportDelaySeconds, self.token()));
        [[maybe_unused]] const bool slept = co_await std::move(sleeping);
        // Notes that are not yet (or no longer) those of the notes file would export as "no notes": the
        // request stays pending until a load makes them trusted.
        if (NoteStore& notes = self->noteStore(); !notes.hasTrustedNotes()) {
            if (!self->m_isExportWaitingForNotes) {
                self->m_isExportWaitingForNotes = true;
                notes.whenNotesTrusted(self.get(), [hub = self.get()] {
                    hub->m_isExportWaitingForNotes = false;
                    hub->scheduleExport();
                });
            }
            break;
        }
        // Requests that came during the wait are served by this run.
        self->m_needsExport = false;
        QCoro::Task<bool> run = self.wait(self->exportContext());
        co_await std::move(run);
    }
    self->m_exportTaskRunning = false;
}

ContextHub::ExportInputs ContextHub::gatherExportInputs() const
{
    const NoteStore& notes = noteStore();
    return ExportInputs{
        .notes = notes.notes(),
        .memoryItems = memoryStore().profile().memoryItems,
        .archive = relationshipArchive(),
        .reviewRichTextDataByNoteID = notes.reviewRichTextDataByNoteID(),
        .reviewPlainTextByNoteID = notes.reviewPlainTextByNoteID(),
        .storedHandoffs = m_env.storedHandoffs ? m_env.storedHandoffs() : loadStoredHandoffs(UserDefaults::standard()),
        .generatedAt = m_clock.now(),
    };
}

void ContextHub::startInputsCheck()
{
    // Digesting 10,000 notes takes a few milliseconds of several threads: done during the wait, the run that
    // finds nothing changed ends at once instead of building the same export again.
    if (!noteStore().hasTrustedNotes())
        return;
    ExportInputs inputs = gatherExportInputs();
    inputs.reviewRichTextDataByNoteID = {};
    inputs.reviewPlainTextByNoteID = {};
    auto check = std::make_shared<InputsCheck>(InputsCheck{std::move(inputs), {}});
    m_inputsCheck = check;
    // At utility priority, as the build: the first check comes with the load, while the GUI thread applies it.
    m_worker.async([check] { runAtUtilityPriority([&check] { check->digest = exportInputsDigest(check->inputs); }); });
}

QCoro::Task<bool> ContextHub::exportContext()
{
    const Owned<ContextHub> self(this);
    Q_EMIT exportRunStarted();
    auto inputs = std::make_shared<const ExportInputs>(gatherExportInputs());
    const QString path = exportFileURL();
    std::function<void()> buildStarting = m_env.buildStarting;
    SerialQueue& worker = m_worker;
    // The check's digest holds for these inputs when nothing changed since it gathered its own.
    std::shared_ptr<InputsCheck> check = std::exchange(m_inputsCheck, nullptr);
    if (check && !sameExportSources(check->inputs, *inputs))
        check = nullptr;

    // Awaiters are named: g++ 12 destroys a temporary awaiter's captures twice.
    using Draft = FileResult<std::shared_ptr<AtomicFileWrite>>;
    struct Built {
        Draft draft;
        QByteArray digest;
        bool current = false;
    };
    QCoro::Task<std::optional<Built>> building = runUnlessCancelled<Built>(worker, [inputs, check, buildStarting, path]() -> Built {
        // The queue ran the check before this.
        QByteArray digest = check ? check->digest : exportInputsDigest(*inputs);
        if (exportFileMatches(path, digest)) {
            logStartupEvent("context_export_current");
            return Built{Draft(nullptr), std::move(digest), true};
        }
        if (buildStarting)
            buildStarting();
        const StartupPhase phase("context_export_build");
        FileResult<AtomicFileWrite> file = AtomicFileWrite::begin(path);
        if (!file)
            return Built{fileFailure(file.error()), {}, false};
        auto draft = std::make_shared<AtomicFileWrite>(std::move(*file));
        bool complete = true;
        runAtUtilityPriority([&] {
            complete = writeExportData(*inputs, [&draft](QByteArrayView chunk) { draft->append(chunk); });
        });
        // The results were made and written on several threads, whose heaps would keep their pages.
        releaseFreedMemory();
        // A body that could not be unpacked now says so in the file, which is left unmarked: the next run with
        // the same inputs writes it again rather than taking it as current.
        if (!complete)
            qCInfo(lcContextHub, "event=context_export_incomplete");
        return Built{std::move(draft), complete ? std::move(digest) : QByteArray(), false};
    }, self.token());
    std::optional<Built> answer = co_await std::move(building);
    if (!answer || !self)
        co_return false;
    Built built = std::move(*answer);
    if (built.current) {
        Q_EMIT exportRunFinished(false);
        co_return false;
    }
    if (m_needsExport) {
        // Outdated already: the next run writes a newer export (the draft's temporary file goes with it).
        Q_EMIT exportRunFinished(false);
        co_return false;
    }
    const Date generatedAt = inputs->generatedAt;
    QCoro::Task<std::optional<FileResult<>>> writing = runUnlessCancelled<FileResult<>>(
        worker, [draft = std::move(built.draft), digest = built.digest, path, generatedAt]() -> FileResult<> {
            if (!draft)
                return fileFailure(draft.error());
            FileResult<> committed = commitExportFile(**draft, path, generatedAt);
            if (committed && !digest.isEmpty())
                markExportFile(path, digest);
            return committed;
        }, self.token());
    const std::optional<FileResult<>> written = co_await std::move(writing);
    if (!written)
        co_return false;
    if (!*written)
        logExportFailure(FileError::codeName(written->error().code));
    if (self)
        Q_EMIT self->exportRunFinished(written->has_value());
    co_return written->has_value();
}

bool ContextHub::writeExportData(const ExportInputs& in, const std::function<void(QByteArrayView)>& sink)
{
    QHash<QUuid, ReviewedBody> textCache;
    bool unpacked = true;
    const NoteTextSource text = [&](const NoteRecord& note) {
        ReviewedBody body = reviewedBody(note, in.reviewRichTextDataByNoteID, in.reviewPlainTextByNoteID, &textCache);
        unpacked = unpacked && body.reading != NoteBodyReading::unavailableNow;
        return std::move(body.text);
    };
    QList<ContextResult> results = makeCandidateResults(in.notes, in.memoryItems, in.archive.relationships, true, text);
    textCache = {};
    const ExportFormat format = ExportFormat::current();
    ContextExport document{.schemaVersion = format.schemaVersion,
                           .policyVersion = format.policyVersion,
                           .generatedAt = in.generatedAt,
                           .results = QList<ContextResult>(),
                           .projects = QList<ContextProject>()};

    QHash<QUuid, const NoteRecord*> notesByID;
    notesByID.reserve(in.notes.size());
    for (const NoteRecord& note : in.notes)
        notesByID.insert(note.id, &note);
    QHash<QString, QSet<QUuid>> projectMemories;
    QHash<QUuid, QSet<QUuid>> memoriesByNote;
    for (const PersonalMemoryItem& item : in.memoryItems) {
        if (item.scope == PersonalMemoryScope::project && item.scopeIdentifier)
            projectMemories[*item.scopeIdentifier].insert(item.id);
        for (const QUuid& noteID : item.sourceNoteIDs)
            memoriesByNote[noteID].insert(item.id);
    }

    const CollectionHandoffStore handoffs(in.storedHandoffs);
    const QList<NoteTopicCollection> collections = buildTopicCollections(in.archive, in.notes, false, false, nullptr, false);
    for (const NoteTopicCollection& collection : collections) {
        QList<NoteRecord> projectNotes;
        for (const QUuid& id : collection.noteIDs)
            if (const NoteRecord* note = notesByID.value(id))
                projectNotes.append(*note);
        std::stable_sort(projectNotes.begin(), projectNotes.end(), noteRecencyOrder);

        QSet<QUuid> memoryIDs = projectMemories.value(collection.id);
        for (const QUuid& id : collection.noteIDs)
            memoryIDs.unite(memoriesByNote.value(id));
        QList<QUuid> sortedMemoryIDs(memoryIDs.begin(), memoryIDs.end());
        std::sort(sortedMemoryIDs.begin(), sortedMemoryIDs.end(), uuidTextLess);

        ContextProject project{.id = collection.id, .title = collection.title, .noteIDs = {}, .memoryIDs = sortedMemoryIDs,
                               .progress = handoffs.resolveLatestHandoff(collection.id, projectNotes)};
        project.noteIDs.reserve(projectNotes.size());
        for (const NoteRecord& note : projectNotes)
            project.noteIDs.append(note.id);
        document.projects->append(std::move(project));
    }

    // The document is written with its results left empty, then sent in three stretches: up to the results' "[",
    // the results a batch at a time, and the rest. Its keys are unique and sorted, so the top level's
    // "results" member is the last one of that text.
    const ScopedJsonDateCoding iso(JsonDateCoding::iso8601);
    JsonText frameText;
    document.writeJson(frameText);
    const QByteArray frame = frameText.take();
    static constexpr QByteArrayView kEmptyResults = R"("results":[])";
    const qsizetype at = frame.lastIndexOf(kEmptyResults);
    Q_ASSERT(at > 0);
    const qsizetype open = at + kEmptyResults.size() - 1;
    sink(QByteArrayView(frame).first(open));
    // A batch of results is written in slices on several threads, then handed on in order.
    constexpr qsizetype kBatch = 2048;
    for (qsizetype from = 0; from < results.size(); from += kBatch) {
        const qsizetype to = std::min(from + kBatch, results.size());
        std::vector<QByteArray> chunks(std::size_t(to - from));
        jsonarray::forEachSlice(to - from, [&](qsizetype first, qsizetype last) {
            JsonText chunk;
            for (qsizetype i = from + first; i < from + last; ++i) {
                if (i > 0)
                    chunk.writeRaw(",");
                writeJsonValue(chunk, results.at(i));
            }
            chunks[std::size_t(first)] = chunk.take();
        });
        for (QByteArray& chunk : chunks) {
            if (!chunk.isEmpty())
                sink(chunk);
            chunk = QByteArray();
        }
        for (qsizetype i = from; i < to; ++i)
            results[i] = ContextResult();
    }
    sink(QByteArrayView(frame).sliced(open));
    return unpacked;
}

QByteArray ContextHub::buildExportData(const ExportInputs& inputs, bool* complete)
{
    QByteArray out;
    const bool read = writeExportData(inputs, [&out](QByteArrayView chunk) { out.append(chunk); });
    if (complete)
        *complete = read;
    return out;
}

ContextHub::ExportFormat ContextHub::ExportFormat::current()
{
    return {QStringLiteral("kelvo.context.v1"), ContextPolicyVersion::current(), kContextSnippetLength,
            unreadableBodyText(NoteBodyReading::notRichText).text()
                + unreadableBodyText(NoteBodyReading::unavailableNow).text()};
}

QByteArray ContextHub::exportInputsDigest(const ExportInputs& in, const ExportFormat& format)
{
    // Each record's own hash covers all its fields; the note hashes, the bulk of the work, are made in slices.
    std::vector<quint64> notes(std::size_t(in.notes.size()));
    forEachSlice(in.notes.size(), 512, [&](qsizetype first, qsizetype last) {
        for (qsizetype i = first; i < last; ++i)
            notes[std::size_t(i)] = qHash(in.notes.at(i), 0);
    });
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto addNumber = [&hash](quint64 value) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&value), sizeof value));
    };
    const auto addList = [&](const auto& list) {
        addNumber(quint64(list.size()));
        for (const auto& item : list)
            addNumber(qHash(item, 0));
    };
    hash.addData(QByteArrayView(kExportDigestRevision));
    addNumber(RecordHasher()
                  .add(format.schemaVersion, format.policyVersion.rawValue, format.snippetLength,
                       format.unreadableBodyWords)
                  .result());
    addNumber(quint64(notes.size()));
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(notes.data()), qsizetype(notes.size() * sizeof(quint64))));
    addList(in.memoryItems);
    addList(in.archive.profiles);
    addList(in.archive.relationships);
    addList(in.archive.archivedSources);
    QList<QUuid> released = in.archive.archivedSourceDeletionDates.keys();
    std::sort(released.begin(), released.end(), uuidTextLess);
    addNumber(quint64(released.size()));
    for (const QUuid& id : released)
        addNumber(RecordHasher().add(id, in.archive.archivedSourceDeletionDates.value(id)).result());
    addNumber(quint64(in.archive.topicPreviews.size()));
    for (auto it = in.archive.topicPreviews.constBegin(); it != in.archive.topicPreviews.constEnd(); ++it)
        addNumber(RecordHasher().add(it.key(), toCompactJson(it.value().toJson())).result());
    addNumber(RecordHasher().add(in.archive.processedMilestone, in.archive.updatedAt).result());
    QStringList keys = in.storedHandoffs.keys();
    keys.sort();
    addNumber(quint64(keys.size()));
    for (const QString& key : std::as_const(keys))
        addNumber(RecordHasher().add(key, in.storedHandoffs.value(key)).result());
    return hash.result().toHex();
}

bool ContextHub::exportFileMatches(const QString& path, const QByteArray& digest)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const QByteArray expected = exportMark(digest, info);
    QByteArray mark(expected.size() + 1, Qt::Uninitialized);
    const ssize_t size = ::lgetxattr(native.constData(), kExportMarkAttribute, mark.data(), std::size_t(mark.size()));
    return size == expected.size() && mark.first(size) == expected;
}

void ContextHub::markExportFile(const QString& path, const QByteArray& digest)
{
    // Without the mark (a file system with no user attributes) the next run simply builds again.
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    const QByteArray mark = exportMark(digest, info);
    if (::lsetxattr(native.constData(), kExportMarkAttribute, mark.constData(), std::size_t(mark.size()), 0) != 0)
        qCDebug(lcContextHub, "event=context_export_unmarked errno=%d", errno);
}

FileResult<> ContextHub::commitExportFile(AtomicFileWrite& file, const QString& path, Date generatedAt)
{
    if (FileResult<> written = file.commit(); !written)
        return written;
    const double seconds = std::floor(generatedAt.unixSeconds());
    const double nanoseconds = std::floor((generatedAt.unixSeconds() - seconds) * 1e9);
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(seconds), static_cast<long>(std::clamp(nanoseconds, 0.0, 999999999.0))}};
    const QByteArray native = QFile::encodeName(path);
    if (::utimensat(AT_FDCWD, native.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return fileFailure(FileError::fromErrno(errno, path, QStringLiteral("utimensat")));
    return {};
}

} // namespace pinwharf
