#pragma once

#include "model/DateTexts.h"
#include "model/NoteRecord.h"
#include "platform/Clock.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <memory>
#include <optional>

namespace pinwharf {

/// A gallery entry: a note (all mode) or one of its images (images mode).
struct DesktopGalleryItemID {
    QUuid noteID;
    std::optional<QUuid> attachmentID;
    friend bool operator==(const DesktopGalleryItemID&, const DesktopGalleryItemID&) = default;
};
[[nodiscard]] size_t qHash(const DesktopGalleryItemID& id, size_t seed = 0);

struct DesktopGalleryItem {
    /// The notes the feed was made from, shared by all its entries (a feed of thousands copies no note).
    std::shared_ptr<const QList<NoteRecord>> notes;
    qsizetype index = 0;
    [[nodiscard]] const NoteRecord& note() const { return (*notes)[index]; }
    /// An entry over a snapshot of its own note alone.
    [[nodiscard]] static DesktopGalleryItem of(NoteRecord note, std::optional<NoteAttachment> image, QString title);
    /// Images mode: always; all mode: the note's first image, if any.
    std::optional<NoteAttachment> image;
    DesktopGalleryItemID id;
    QString title;
};

struct DesktopGallerySection {
    /// The start of the day; also the section's identity.
    Date id;
    QList<DesktopGalleryItem> items;
};

enum class GalleryMode { all, images };

struct GallerySearchKey {
    qint64 revision = 0;
    QString query;
    friend bool operator==(const GallerySearchKey&, const GallerySearchKey&) = default;
};

/// The notes whose body contains `key.query`; valid only while the current key equals `key`.
struct GalleryBodyMatches {
    GallerySearchKey key;
    QSet<QUuid> noteIDs;
};

/// The gallery's feed: pure functions of the notes, the mode, the query and the body matches.
namespace GalleryFeed {

[[nodiscard]] bool isImage(const NoteAttachment& attachment);
/// The search text without white space and line breaks at both ends.
[[nodiscard]] QString query(const QString& searchText);
/// Case-insensitive containment over NFC forms; nothing else is folded. `nfcQuery` is already NFC.
[[nodiscard]] bool contains(const QString& text, const QString& nfcQuery);
/// The title as stored when it has more than white space, else "未命名随手记".
[[nodiscard]] QString displayTitle(const NoteRecord& note);

/// The entries of one note. `bodyMatches` null: no body search result for the current key.
[[nodiscard]] QList<DesktopGalleryItem> entries(const NoteRecord& note, GalleryMode mode, const QString& query,
                                                const QSet<QUuid>* bodyMatches);
/// The whole feed: notes newest first by creation (ties keep store order), each note's entries in turn.
[[nodiscard]] QList<DesktopGalleryItem> items(const QList<NoteRecord>& notes, GalleryMode mode, const QString& query,
                                              const QSet<QUuid>* bodyMatches);
/// Entries grouped by the start of their note's creation day, newest day first, feed order inside.
[[nodiscard]] QList<DesktopGallerySection> daySections(const QList<DesktopGalleryItem>& entries,
                                                       const ZonedCalendar& calendar);
/// "今天", "昨天", else year, abbreviated month and day in the app language's locale.
[[nodiscard]] QString dayTitle(Date day, Date now, const ZonedCalendar& calendar,
                               const DateTextLocale& where = DateTextLocale::current());

/// The notes whose body text contains `query`: the cached plain text while its source bytes equal the
/// note's body, else the body decoded from RTF (unreadable → ""). Stops early, with what it found, once
/// `token` is cancelled. Safe on a worker thread.
[[nodiscard]] QSet<QUuid> matchingBodyNoteIDs(const QList<NoteRecord>& notes,
                                              const QHash<QUuid, PackedBytes>& richTextByNoteID,
                                              const QHash<QUuid, QString>& plainTextByNoteID, const QString& query,
                                              const CancellationToken& token);

} // namespace GalleryFeed
} // namespace pinwharf
