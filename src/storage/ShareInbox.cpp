/*
 * Takes notes that other programs left in the inbox file into the notes archive. The importer
 * turns errors into an outcome for the app; beneath it, importPendingNotes takes the inbox lock,
 * drainInbox decodes each element, and mergeIncomingNotes adds the new notes under the archive's
 * own lock. Data is always written to its destination before it leaves the inbox: rejected
 * elements first, then the archive, and last the emptied inbox. The link helpers at the end reduce
 * article URLs to comparable keys, by which the merge recognises an article it already has.
 */
#include "storage/ShareInbox.h"

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Parallel.h"
#include "platform/UntrustedFileReader.h"
#include "storage/AgentWriteContract.h"
#include "storage/DataDirectory.h"
#include "storage/IncomingAttachmentIDs.h"
#include "storage/NoteArchivePaths.h"
#include "storage/NoteBodyText.h"
#include "storage/NotePersistenceLog.h"
#include "storage/NoteRecoveryFolder.h"
#include "storage/NoteStoreNeighbours.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrlQuery>

#include <algorithm>
#include <vector>

namespace pinwharf {

SharedNoteInbox::ImportOutcome SharedNoteInboxImporter::importPendingNotes(const QString& dataFolder)
{
    auto imported = SharedNoteInbox::importPendingNotes(dataFolder);
    if (imported)
        return *imported;
    const FileError& error = imported.error();
    SharedNoteInbox::ImportOutcome outcome;
    // A busy lock is an expected state, not a failure, so it is logged as information and reported
    // as postponed.
    if (error.code == FileError::Code::lockBusy) {
        qCInfo(lcNotePersistence) << "event=share_inbox_postponed reason=lock_busy";
        outcome.postponed = true;
        return outcome;
    }
    const QString file = QFileInfo(error.path).fileName();
    // The same error codes can come from other files, such as the archive. Only these two names
    // are reported as refused; the rest fall through to the general failure.
    const bool guarded = file == QLatin1StringView(SharedNoteInbox::shareInboxFileName)
        || file == QLatin1StringView(SharedNoteInbox::rejectedShareInboxFileName);
    if (guarded && (error.code == FileError::Code::pathRefused || error.code == FileError::Code::tooLarge)) {
        qCWarning(lcNotePersistence).nospace() << "event=share_inbox_file_refused file=" << file
                                               << " code=" << FileError::codeName(error.code);
        outcome.refusedFile = file;
        return outcome;
    }
    // The outcome returned here equals that of an empty inbox, so this log line is the only sign
    // of the failure.
    qCWarning(lcNotePersistence).noquote() << "Share inbox import failed:" << error.message();
    return outcome;
}

namespace SharedNoteInbox {

namespace {

FileError undecodable(const QString& path, const DecodeError& error)
{
    return FileError::make(FileError::Code::corruptFile, path, error.describe());
}

/// The inbox and the rejected file are written by other programs: read as the agent inboxes are.
FileResult<QByteArray> readGuarded(const QString& path)
{
    return readUntrustedFile(path, maximumShareInboxBytes);
}

FileResult<QList<NoteRecord>> readNotes(const QString& path)
{
    // The archive is read without the size bound that readGuarded puts on the inbox.
    auto bytes = readWholeFile(path);
    if (!bytes)
        return std::unexpected(bytes.error());
    auto notes = decodeJson<QList<NoteRecord>>(*bytes);
    if (!notes)
        return fileFailure(undecodable(path, notes.error()));
    return *notes;
}

/// Outside input: a stored path that the guard refuses or that names another attachment's file goes.
NoteRecord withTrustedAttachmentPaths(NoteRecord note)
{
    for (NoteAttachment& attachment : note.attachments) {
        // Only the path is dropped. The attachment stays in the note, with any inline bytes it
        // brought.
        if (attachment.storagePath && !isOwnAttachmentPath(attachment)) {
            qCWarning(lcNotePersistence) << "event=share_inbox_attachment_path_dropped attachment=" << attachment.id;
            attachment.storagePath.reset();
        }
    }
    return note;
}

void restoreRejectedFile(const QString& path, const std::optional<QByteArray>& before)
{
    // No earlier content means the append created the file, so undoing it means removing the file.
    const bool restored =
        before ? bool(writeFileAtomically(path, *before, WriteDurability::crashSafe)) : QFile::remove(path);
    if (!restored)
        qCWarning(lcNotePersistence) << "event=share_inbox_rejected_restore_failed";
}

} // namespace

bool isOwnAttachmentPath(const NoteAttachment& attachment)
{
    if (!attachment.storagePath || !attachmentFileURL(*attachment.storagePath))
        return false;
    const QString& path = *attachment.storagePath;
    const QString own = QStringLiteral("attachments/") + uuidString(attachment.id);
    if (path.compare(own, Qt::CaseInsensitive) == 0)
        return true;
    // The length check demands at least one character after the dot, so "attachments/<id>." is
    // refused, and it keeps at() within the string.
    if (path.size() <= own.size() + 1 || path.at(own.size()) != u'.'
        || QStringView(path).left(own.size()).compare(own, Qt::CaseInsensitive) != 0)
        return false;
    const QStringView extension = QStringView(path).mid(own.size() + 1);
    // Only ASCII letters and digits pass: "png" is accepted, while "tar.gz" and "a/b" fail on the
    // dot and the slash.
    return std::all_of(extension.begin(), extension.end(),
                       [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; });
}

FileResult<ImportOutcome> importPendingNotes(const QString& dataFolder)
{
    const QString inbox = dataFolder + u'/' + QLatin1StringView(shareInboxFileName);
    // Without an inbox no lock is taken. A file that appears just after this check is found by the
    // next import.
    if (!QFileInfo::exists(inbox))
        return ImportOutcome{};
    const QString notes = NoteArchivePaths::inFolder(dataFolder).notes;
    // The coordinated write carries back only success or an error, so the lambda hands the counts
    // out through this variable.
    ImportOutcome outcome;
    auto written = writeCoordinated(inbox, [&](const QString& path) -> FileResult<> {
        auto drained = drainInbox(path, notes);
        if (!drained)
            return std::unexpected(drained.error());
        outcome = *drained;
        return {};
    });
    if (!written)
        return std::unexpected(written.error());
    return outcome;
}

FileResult<ImportOutcome> drainInbox(const QString& inboxPath, const QString& notesPath)
{
    auto bytes = readGuarded(inboxPath);
    if (!bytes) {
        // The inbox may have gone between the caller's existence check and the lock, which counts
        // as nothing to import.
        if (bytes.error().code == FileError::Code::notFound)
            return ImportOutcome{};
        return std::unexpected(bytes.error());
    }
    auto parsed = parseJson(*bytes);
    if (!parsed)
        return fileFailure(undecodable(inboxPath, parsed.error()));
    if (!parsed->isArray())
        return fileFailure(undecodable(inboxPath, DecodeError{QString(), QStringLiteral("expected an array")}));
    const QJsonArray elements = parsed->toArray();
    // An array that is already empty is not rewritten.
    if (elements.isEmpty())
        return ImportOutcome{};

    // Each element on its own: one note the app cannot read must not hold up every later share.
    QList<NoteRecord> incoming;
    incoming.reserve(elements.size());
    // Positions in the inbox array, kept so that the original text of each rejected element can be
    // found later.
    QList<qsizetype> rejectedIndexes;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        auto note = JsonCodec<NoteRecord>::decode(elements.at(i), jsonIndexPath(QString(), i));
        if (note) {
            incoming.push_back(std::move(*note));
        } else {
            // Where and why only: the element is the user's text.
            qCWarning(lcNotePersistence).noquote()
                << "event=share_inbox_element_rejected index=" << i << "error=" << note.error().describe();
            rejectedIndexes.push_back(i);
        }
    }

    const QString rejectedPath =
        QFileInfo(inboxPath).absolutePath() + u'/' + QLatin1StringView(rejectedShareInboxFileName);
    std::optional<QByteArray> rejectedBefore;
    if (!rejectedIndexes.isEmpty()) {
        // Works on the raw bytes, since encoding the parsed values again could change spacing, key
        // order or number forms. The count must equal the parser's, or index i could pick the text
        // of another element. For [A, bad, C] the list holds 1 and spans->at(1) is the text of the
        // bad element.
        const auto spans = splitJsonArray(*bytes);
        if (!spans || spans->size() != elements.size())
            return fileFailure(
                undecodable(inboxPath, DecodeError{QString(), QStringLiteral("elements cannot be told apart")}));
        QList<QByteArray> rejected;
        for (qsizetype i : std::as_const(rejectedIndexes))
            rejected.push_back(spans->at(i));
        // Remembers the file as it was before the append, for the undo below. A read error other
        // than a missing file is not lost here, because appendRejectedElements reads the file
        // again and refuses.
        if (auto before = readGuarded(rejectedPath))
            rejectedBefore = std::move(*before);
        if (auto kept = appendRejectedElements(rejectedPath, rejected); !kept)
            return std::unexpected(kept.error());
    }

    // When every element was rejected, the archive is neither locked nor rewritten.
    if (!incoming.isEmpty()) {
        auto merged = writeCoordinated(notesPath, [&](const QString& path) { return mergeIncomingNotes(path, incoming); });
        if (!merged) {
            // The inbox keeps the rejected elements too, so they must not stay in the rejected file twice.
            if (!rejectedIndexes.isEmpty())
                restoreRejectedFile(rejectedPath, rejectedBefore);
            return std::unexpected(merged.error());
        }
    }
    // Only now: a failure before this line leaves the notes in the inbox for the next load.
    if (auto emptied = writeFileAtomically(inboxPath, encodeJson(QList<NoteRecord>{})); !emptied)
        return std::unexpected(emptied.error());
    // The flag says that decoded notes were handed to the merge. It is true even when the merge
    // skipped them all as already present.
    return ImportOutcome{!incoming.isEmpty(), rejectedIndexes.size()};
}

FileResult<> appendRejectedElements(const QString& path, const QList<QByteArray>& elements)
{
    QList<QByteArray> kept;
    if (auto bytes = readGuarded(path); !bytes) {
        if (bytes.error().code != FileError::Code::notFound)
            return std::unexpected(bytes.error());
    } else {
        auto spans = splitJsonArray(*bytes);
        // Stops before any write, so a file with unexpected content is not replaced.
        if (!spans)
            return fileFailure(
                FileError::make(FileError::Code::corruptFile, path, QStringLiteral("expected a JSON array")));
        kept = std::move(*spans);
    }
    // Old elements come first and are never decoded: a file [A] with new element B becomes [A,B].
    kept += elements;
    // The only copy of these notes once the inbox is emptied, so it must reach the disk first.
    return writeFileAtomically(path, '[' + kept.join(',') + ']', WriteDurability::crashSafe);
}

FileResult<> mergeIncomingNotes(const QString& notesPath, const QList<NoteRecord>& incoming)
{
    removeStaleTemporaryFiles(notesPath);
    QList<NoteRecord> existing;
    // A missing archive counts as empty, but an unreadable one must stop the merge. Going on would
    // write a file with only the incoming notes over it.
    if (QFileInfo::exists(notesPath)) {
        auto read = readNotes(notesPath);
        if (!read)
            return std::unexpected(read.error());
        auto collapsed = NoteRecoveryFolder(QFileInfo(notesPath).absolutePath() + QStringLiteral("/Recovery"))
                             .collapseDuplicates(std::move(*read), Clock::shared().now());
        if (!collapsed)
            return std::unexpected(collapsed.error());
        existing = std::move(*collapsed);
    }

    QSet<QUuid> ids;
    ids.reserve(existing.size() + incoming.size());
    for (const NoteRecord& note : std::as_const(existing))
        ids.insert(note.id);
    // The archive's article keys are read only once an incoming note has keys to compare: shared texts
    // and pictures have none.
    QSet<WeChatArticleKey> known;
    bool knowsArchiveKeys = false;
    IncomingAttachmentIDs attachmentIDs;
    // Has to run before existing is moved into notes on the next line.
    attachmentIDs.addStored(existing);
    QList<NoteRecord> notes = std::move(existing);
    // Fixed before the loop appends, so the slices below cover archive notes only. Notes taken
    // from the inbox add their keys to known themselves.
    const qsizetype archiveCount = notes.size();
    for (const NoteRecord& note : incoming) {
        // This also makes a repeated import harmless: if the app stops after the archive is
        // written but before the inbox is emptied, the next load meets the same ids and skips
        // them.
        if (ids.contains(note.id))
            continue;
        const QSet<WeChatArticleKey> keys = articleKeys(note.articleImport);
        if (!keys.isEmpty() && !knowsArchiveKeys) {
            knowsArchiveKeys = true;
            // Parsing every archived link is most of a merge into a large archive: in slices on several threads.
            std::vector<QSet<WeChatArticleKey>> sliceKeys(static_cast<std::size_t>(archiveCount));
            // Each slice writes only to the slot of its first index, so threads need no lock: a
            // slice from 256 to 511 gathers its keys in slot 256 and leaves the others empty. The
            // notes are only read while the slices run.
            forEachSlice(archiveCount, 256, [&](qsizetype first, qsizetype last) {
                for (qsizetype i = first; i < last; ++i)
                    sliceKeys[std::size_t(first)].unite(articleKeys(notes.at(i).articleImport));
            });
            for (QSet<WeChatArticleKey>& slice : sliceKeys)
                known.unite(slice);
        }
        // One shared key is enough to skip a note. A note without keys never matches here and is
        // compared by id alone.
        if (keys.intersects(known))
            continue;
        known.unite(keys);
        ids.insert(note.id);
        // The path check compares with the id the sender gave, so it runs before admit, which may
        // replace that id.
        NoteRecord taken = withTrustedAttachmentPaths(note);
        if (const qsizetype renamed = attachmentIDs.admit(taken); renamed > 0)
            qCWarning(lcNotePersistence).nospace()
                << "event=share_inbox_attachment_ids_replaced note=" << taken.id << " count=" << renamed;
        notes.push_back(std::move(taken));
    }
    // Stable, so notes that compare equal keep their order: archive notes before new ones, and new
    // ones as they stood in the inbox.
    std::stable_sort(notes.begin(), notes.end(), &NoteRecord::isMoreRecentlyUpdated);
    // The whole text is built before the archive is touched, so a failure here leaves the old file
    // in place.
    const FileResult<QByteArray> bytes = notebody::fileText(notes, notesPath);
    if (!bytes)
        return fileFailure(bytes.error());
    return writeFileAtomically(notesPath, *bytes, WriteDurability::crashSafe);
}

QSet<WeChatArticleKey> articleKeys(const std::optional<NoteArticleImport>& articleImport)
{
    QSet<WeChatArticleKey> keys;
    if (!articleImport)
        return keys;
    for (const WeChatArticleKey& key : weChatArticleKeys(articleImport->sourceURL))
        keys.insert(key);
    // Both links feed one set, so an article is recognised by either address, and keys they share
    // count once.
    if (articleImport->originalSourceURL)
        for (const WeChatArticleKey& key : weChatArticleKeys(*articleImport->originalSourceURL))
            keys.insert(key);
    return keys;
}

QList<WeChatArticleKey> weChatArticleKeys(const QUrl& url)
{
    const std::optional<QUrl> normalized = normalizedWebURL(url);
    if (!normalized || detectArticlePlatform(*normalized) != NoteArticlePlatform::weChat)
        return {};
    QList<WeChatArticleKey> keys;
    // Empty segments are skipped, so "/s/AbC/" and "/s/AbC" give the same two segments, while "/s"
    // gives one and no short form.
    const QStringList segments = normalized->path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    if (segments.size() == 2)
        keys.push_back({WeChatArticleKey::Kind::shortLink, {segments.at(1)}});
    const auto items = QUrlQuery(*normalized).queryItems(QUrl::FullyDecoded);
    const auto biz = firstQueryValue(QStringLiteral("__biz"), items);
    const auto mid = firstQueryValue(QStringLiteral("mid"), items);
    const auto idx = firstQueryValue(QStringLiteral("idx"), items);
    // Added beside the short form, not instead of it: "/s/AbC?__biz=B&mid=M&idx=1" yields both
    // keys and so matches an archived link of either form.
    if (biz && mid && idx)
        keys.push_back({WeChatArticleKey::Kind::message, {*biz, *mid, *idx}});
    // The full text serves only as a last resort. A link with a better key is not compared by its
    // other query items.
    if (keys.isEmpty())
        keys.push_back({WeChatArticleKey::Kind::url, {normalized->toString(QUrl::FullyEncoded)}});
    return keys;
}

std::optional<QString> firstQueryValue(const QString& name, const QList<std::pair<QString, QString>>& items)
{
    // Empty values are passed over: for "mid=&mid=5" the result is "5". Names are matched with
    // case.
    for (const auto& [key, value] : items)
        if (key == name && !value.isEmpty())
            return value;
    return std::nullopt;
}

std::optional<QUrl> normalizedWebURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != u"https" && scheme != u"http") || url.host().isEmpty())
        return std::nullopt;
    QUrl normalized = url;
    // A null string removes the fragment together with its "#"; an empty non-null one would leave
    // the "#" in the text used as a key.
    normalized.setFragment(QString());
    return normalized.isValid() ? normalized : url;
}

} // namespace SharedNoteInbox

} // namespace pinwharf
