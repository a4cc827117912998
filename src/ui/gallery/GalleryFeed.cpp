/*
 * Turns the list of notes into what the gallery shows: entries filtered by mode and query, newest
 * first, then grouped into sections by calendar day. Body text is searched separately by
 * `matchingBodyNoteIDs`, whose result is handed to `items` or `entries` as a set of note ids.
 * Those three bring the query to NFC themselves, which `contains` relies on. Entries share one
 * list of notes and point into it by index.
 */
#include "ui/gallery/GalleryFeed.h"

#include "platform/AppLanguage.h"
#include "storage/NoteBodyText.h"

#include <QtCore/QHashFunctions>

#include <algorithm>
#include <numeric>

namespace pinwharf {

size_t qHash(const DesktopGalleryItemID& id, size_t seed)
{
    // Whether an image id is present goes into the hash, so a note's own entry and its image
    // entries tend to land apart. Equal ids still hash alike.
    seed = qHashMulti(seed, id.noteID, id.attachmentID.has_value());
    if (id.attachmentID)
        seed = qHash(*id.attachmentID, seed);
    return seed;
}

DesktopGalleryItem DesktopGalleryItem::of(NoteRecord note, std::optional<NoteAttachment> image, QString title)
{
    DesktopGalleryItem item;
    // Both ids are read here because `note` and `image` are moved from in the next lines.
    item.id = DesktopGalleryItemID{note.id, image ? std::optional<QUuid>(image->id) : std::nullopt};
    item.notes = std::make_shared<const QList<NoteRecord>>(QList<NoteRecord>{std::move(note)});
    item.image = std::move(image);
    item.title = std::move(title);
    return item;
}

namespace GalleryFeed {

bool isImage(const NoteAttachment& attachment)
{
    // The type is lowered first, so "IMAGE/PNG" counts as well.
    return attachment.contentType.toLower().startsWith(QLatin1String("image/"));
}

QString query(const QString& searchText)
{
    return searchText.trimmed();
}

namespace {

// Text of these characters only is NFC already, so the common case skips the normalising copy.
bool galleryTextIsSurelyNFC(const QString& text)
{
    // A false answer does not mean the text is not NFC, only that it must be normalised. "é" as
    // U+00E9 passes; "e" followed by U+0301 does not.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x300 && !(u >= 0x4E00 && u <= 0x9FFF))
            return false;
    }
    return true;
}

} // namespace

// Only `text` is normalised here; `nfcQuery` must be NFC already. An empty query is found in every
// text.
bool contains(const QString& text, const QString& nfcQuery)
{
    if (galleryTextIsSurelyNFC(text))
        return text.contains(nfcQuery, Qt::CaseInsensitive);
    return text.normalized(QString::NormalizationForm_C).contains(nfcQuery, Qt::CaseInsensitive);
}

QString displayTitle(const NoteRecord& note)
{
    if (!note.title.trimmed().isEmpty())
        return note.title;
    return L(QStringLiteral("未命名随手记"));
}

namespace {

// An empty query matches every note. A null `bodyMatches` counts as no hit in the body, leaving
// title and tags to decide.
bool galleryNoteMatches(const NoteRecord& note, const QString& nfcQuery, const QSet<QUuid>* bodyMatches)
{
    if (nfcQuery.isEmpty())
        return true;
    if (contains(note.title, nfcQuery))
        return true;
    for (const QString& tag : note.tags)
        if (contains(tag, nfcQuery))
            return true;
    return bodyMatches && bodyMatches->contains(note.id);
}

// For a note with a.png, b.png and c.pdf, a title match gives two entries in images mode. A query
// "b" found only in a file name gives b.png alone. The notes mode gives one entry in both cases.
void appendGalleryEntries(QList<DesktopGalleryItem>& out, const std::shared_ptr<const QList<NoteRecord>>& notes,
                          qsizetype index, GalleryMode mode, const QString& nfcQuery, const QSet<QUuid>* bodyMatches)
{
    const NoteRecord& note = (*notes)[index];
    const bool matches = galleryNoteMatches(note, nfcQuery, bodyMatches);
    if (mode == GalleryMode::images) {
        QString title;
        for (const NoteAttachment& attachment : note.attachments) {
            if (!isImage(attachment) || !(matches || contains(attachment.filename, nfcQuery)))
                continue;
            // Made for the first listed image and reused for the rest, so a note with no hit costs
            // no title.
            if (title.isNull())
                title = displayTitle(note);
            out.append(DesktopGalleryItem{notes, index, attachment, DesktopGalleryItemID{note.id, attachment.id}, title});
        }
        return;
    }
    bool listed = matches;
    std::optional<NoteAttachment> firstImage;
    for (const NoteAttachment& attachment : note.attachments) {
        // The picture is the note's first image, even if a later attachment's name is what matched
        // the query.
        if (!firstImage && isImage(attachment))
            firstImage = attachment;
        if (!listed && contains(attachment.filename, nfcQuery))
            listed = true;
    }
    if (listed)
        out.append(DesktopGalleryItem{notes, index, firstImage, DesktopGalleryItemID{note.id, std::nullopt},
                                      displayTitle(note)});
}

} // namespace

QList<DesktopGalleryItem> entries(const NoteRecord& note, GalleryMode mode, const QString& query,
                                  const QSet<QUuid>* bodyMatches)
{
    QList<DesktopGalleryItem> out;
    const auto one = std::make_shared<const QList<NoteRecord>>(QList<NoteRecord>{note});
    appendGalleryEntries(out, one, 0, mode, query.normalized(QString::NormalizationForm_C), bodyMatches);
    return out;
}

QList<DesktopGalleryItem> items(const QList<NoteRecord>& notes, GalleryMode mode, const QString& query,
                                const QSet<QUuid>* bodyMatches)
{
    QList<qsizetype> order(notes.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts positions rather than notes, since entries refer to the snapshot by index. Creation
    // times 10, 30, 20 give the order 1, 2, 0; equal times keep their list order.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return notes[a].createdAt.value() > notes[b].createdAt.value();
    });
    const QString nfcQuery = query.normalized(QString::NormalizationForm_C);
    // A shallow copy: the list shares its notes with the store's.
    const auto snapshot = std::make_shared<const QList<NoteRecord>>(notes);
    QList<DesktopGalleryItem> out;
    out.reserve(notes.size());
    for (qsizetype i : order)
        appendGalleryEntries(out, snapshot, i, mode, nfcQuery, bodyMatches);
    return out;
}

QList<DesktopGallerySection> daySections(const QList<DesktopGalleryItem>& entries, const ZonedCalendar& calendar)
{
    QList<DesktopGallerySection> sections;
    // Holds positions instead of pointers, because appending to `sections` may move its elements.
    QHash<QDate, qsizetype> sectionOfDay;
    for (const DesktopGalleryItem& item : entries) {
        const Date created = item.note().createdAt;
        const QDate day = calendar.day(created);
        auto found = sectionOfDay.find(day);
        if (found == sectionOfDay.end()) {
            found = sectionOfDay.insert(day, sections.size());
            // If the calendar has no start for that day, the creation time of the entry that
            // opened the section stands in as its id.
            sections.append(DesktopGallerySection{calendar.startOfDay(day).value_or(created), {}});
        }
        sections[found.value()].items.append(item);
    }
    // Must wait until grouping is done, as sorting makes the positions in `sectionOfDay` stale.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const DesktopGallerySection& a, const DesktopGallerySection& b) { return a.id > b.id; });
    return sections;
}

// Compares calendar days, not elapsed hours: at 00:10, a time of 23:50 twenty minutes earlier is
// already "昨天". Future days get the full date.
QString dayTitle(Date day, Date now, const ZonedCalendar& calendar, const DateTextLocale& where)
{
    const QDate date = calendar.day(day);
    const QDate today = calendar.day(now);
    if (date == today)
        return L(QStringLiteral("今天"));
    if (date == today.addDays(-1))
        return L(QStringLiteral("昨天"));
    return formatDateTemplate(day, QStringLiteral("yMMMd"), where);
}

QSet<QUuid> matchingBodyNoteIDs(const QList<NoteRecord>& notes, const QHash<QUuid, PackedBytes>& richTextByNoteID,
                                const QHash<QUuid, QString>& plainTextByNoteID, const QString& query,
                                const CancellationToken& token)
{
    const QString nfcQuery = query.normalized(QString::NormalizationForm_C);
    QSet<QUuid> found;
    for (const NoteRecord& note : notes) {
        // Cancelling returns the hits so far, so a caller that cancels must not take the set as
        // complete.
        if (token.isCancelled())
            break;
        QString body;
        const auto source = richTextByNoteID.constFind(note.id);
        const auto cached = plainTextByNoteID.constFind(note.id);
        // Cached text counts only while the rich text it is filed with equals the note's current
        // data; after an edit the body is extracted anew.
        if (source != richTextByNoteID.cend() && cached != plainTextByNoteID.cend() && *source == note.richTextData)
            body = *cached;
        else
            body = notebody::plainText(note.richTextData);
        // Without the first test an empty query would report every note, as `contains` finds it
        // everywhere.
        if (!nfcQuery.isEmpty() && contains(body, nfcQuery))
            found.insert(note.id);
    }
    return found;
}

} // namespace GalleryFeed
} // namespace pinwharf
