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
namespace SharedNoteInbox {

inline constexpr auto shareInboxFileName = "share-inbox.json";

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

/// Moves the inbox's notes into "notes.json" of `dataFolder` and empties the inbox. True only when notes were
/// merged and the inbox emptied; false without an inbox or with an empty one. On any failure (unreadable or
/// undecodable inbox or archive, a failed write, a lock error) both files stay as they were.
[[nodiscard]] FileResult<bool> importPendingNotes(const QString& dataFolder);

/// The body of the inbox's coordinated write: merges its notes into `notesPath` (coordinated, crash-safe)
/// and only then writes "[]". True when it merged notes.
[[nodiscard]] FileResult<bool> drainInbox(const QString& inboxPath, const QString& notesPath);

/// The body of the archive's coordinated write. Incoming notes whose id the archive (or an earlier incoming
/// note) has, or whose article links name an article already present, are skipped; the rest are taken as
/// decoded, except an attachment `storagePath` that leaves the attachments folder or names another file than
/// the attachment's own id, which is dropped. The result is sorted newest display date first (no pinned-first).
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
