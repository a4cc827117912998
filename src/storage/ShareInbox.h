#pragma once

#include "model/NoteRecord.h"
#include "platform/FileError.h"

#include <QtCore/QSet>
#include <QtCore/QUrl>

namespace pinwharf {

/// The share inbox: notes that other programs (the share tool, `pinwharf-inbox share`) hand to the app.
///
/// Format. "share-inbox.json" in the data folder is one JSON array of note objects in exactly the coding of
/// "notes.json". Writers append; the app takes the whole array into "notes.json" at its next load and then
/// rewrites the inbox as the two bytes "[]". It is never deleted.
///
/// Protocol for writers (see also FileCoordinator.h). Take LOCK_EX with flock(2) on ".share-inbox.json.lock"
/// beside the inbox, read the array (a missing file is "[]"; a file that is not an array is left alone and
/// the write refused), append, write the whole array to a temporary sibling and rename(2) it over the inbox,
/// then release the lock. After a successful write, set the Boolean "Pinwharf.shareInboxDirty" in the
/// app-group defaults so a running app reloads. The app drains under the same lock and writes "notes.json"
/// under its own lock inside it: inbox before "notes.json", never the other way round.
///
/// An element that is not a note the app can read (a wrong type, a missing id, "richTextData" that is not
/// Base64, …) does not hold up the others: the app appends it, byte for byte, to the array in
/// "share-inbox-rejected.json" beside the inbox (0600, written under the inbox's lock before the inbox is
/// emptied), imports the rest and tells the user. An inbox that is not a JSON array is left as it is.
///
/// Both files are outside input, read as the agent inboxes are: without following a link, without blocking,
/// only a regular file of this user of at most `maximumShareInboxBytes`. Anything else is left as it is, the
/// import waits for a later load and the user is told which file stands in the way. Writers never make the
/// inbox larger than that bound.
///
/// An incoming attachment never takes over the file of a stored one: an id already used for other bytes is
/// replaced by a new one (see `IncomingAttachmentIDs`).
namespace SharedNoteInbox {

inline constexpr auto shareInboxFileName = "share-inbox.json";
/// Beside the inbox: the inbox elements that could not be decoded, kept as they were.
inline constexpr auto rejectedShareInboxFileName = "share-inbox-rejected.json";
/// The largest inbox, and rejected file, that is read: shared pictures come inline, so room for a few.
inline constexpr qint64 maximumShareInboxBytes = 64ll * 1024 * 1024;

/// One identifying form of a WeChat article link.
struct WeChatArticleKey {
    enum class Kind { shortLink, message, url };
    Kind kind = Kind::url;
    /// shortLink: the code; message: __biz, mid, idx; url: the normalised link's full text.
    QStringList values;

    friend bool operator==(const WeChatArticleKey&, const WeChatArticleKey&) = default;
    friend size_t qHash(const WeChatArticleKey& key, size_t seed = 0)
    {
        return qHashMulti(seed, int(key.kind), key.values);
    }
};

/// What one import did.
struct ImportOutcome {
    /// Notes were merged into "notes.json" and the inbox emptied.
    bool merged = false;
    /// Inbox elements that could not be decoded and went to the rejected file.
    qsizetype rejected = 0;
    /// The file name of the inbox or the rejected file when it was refused (a link, not a regular file,
    /// another user's, too large); nothing was imported and both stay as they are.
    std::optional<QString> refusedFile;
    /// Another process kept the inbox locked past the wait: nothing was read; a later load takes it in.
    bool postponed = false;
    friend bool operator==(const ImportOutcome&, const ImportOutcome&) = default;
};

/// Moves the inbox's notes into "notes.json" of `dataFolder` and empties the inbox; undecodable elements go to
/// the rejected file first. Nothing merged and nothing rejected without an inbox or with an empty one. On any
/// failure (an inbox that is not a JSON array, an unreadable or undecodable archive, a failed write, a lock
/// error) the inbox, the archive and the rejected file stay as they were. A refused inbox or rejected file
/// fails with `pathRefused` or `tooLarge` naming that file; a lock held elsewhere past the wait with
/// `lockBusy`.
[[nodiscard]] FileResult<ImportOutcome> importPendingNotes(const QString& dataFolder);

/// The body of the inbox's coordinated write: appends the undecodable elements to the rejected file beside
/// the inbox, merges the other notes into `notesPath` (coordinated, crash-safe) and only then writes "[]".
[[nodiscard]] FileResult<ImportOutcome> drainInbox(const QString& inboxPath, const QString& notesPath);

/// Appends `elements` (each the exact text of one JSON value) to the array at `path`, created 0600 when
/// missing. A file that is not a JSON array, or that the inbox guard refuses, is left alone and the append
/// refused.
[[nodiscard]] FileResult<> appendRejectedElements(const QString& path, const QList<QByteArray>& elements);

/// The body of the archive's coordinated write; sweeps the temporary files a killed write left. Incoming notes
/// whose id the archive (or an earlier incoming note) has, or whose article links name an article already
/// present, are skipped; the rest are taken as decoded, except an attachment `storagePath` that leaves the
/// attachments folder or names another file than the attachment's own id, which is dropped, and an attachment
/// id already used for other bytes, which is replaced. The result is sorted newest display date first (no
/// pinned-first).
[[nodiscard]] FileResult<> mergeIncomingNotes(const QString& notesPath, const QList<NoteRecord>& incoming);

/// The keys of an import's `sourceURL` and `originalSourceURL`; empty for none.
[[nodiscard]] QSet<WeChatArticleKey> articleKeys(const std::optional<NoteArticleImport>& articleImport);

/// The keys of one link: for a WeChat link the short form (a two-segment path gives its second segment) and
/// the message form ("__biz", "mid", "idx" all present and non-empty); the normalised link itself when it
/// has neither; nothing for any other link.
///   https://mp.weixin.qq.com/s/AbC#x        → [shortLink "AbC"]
///   https://mp.weixin.qq.com/s?__biz=B&mid=M&idx=1 → [message B M 1]
///   https://example.com/a                   → []
[[nodiscard]] QList<WeChatArticleKey> weChatArticleKeys(const QUrl& url);

/// The first value of `name` that is present and not empty.
[[nodiscard]] std::optional<QString> firstQueryValue(const QString& name,
                                                     const QList<std::pair<QString, QString>>& items);

/// An http(s) link with a host, without its fragment (the query stays); none for anything else.
[[nodiscard]] std::optional<QUrl> normalizedWebURL(const QUrl& url);

/// Whether an attachment's `storagePath` may be trusted: inside the attachments folder and named after the
/// attachment's own id ("attachments/<id>" or "attachments/<id>.<ext>").
[[nodiscard]] bool isOwnAttachmentPath(const NoteAttachment& attachment);

} // namespace SharedNoteInbox

} // namespace pinwharf
