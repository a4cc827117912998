/*
 * Turns composer text into a note filed under one collection, or into nothing if the text is blank
 * or its encoding comes out empty. makeCollectionNote trims the text once and takes the title,
 * body and tags from that copy.
 */
#include "ui/collections/CollectionNoteDraft.h"

#include "model/Tags.h"
#include "platform/Characters.h"
#include "platform/LineBreaks.h"
#include "platform/richtext/AttributedText.h"
#include "storage/RichTextSupport.h"

namespace pinwharf {

namespace {

constexpr qsizetype kCollectionNoteTitleLength = 28;

} // namespace

QString collectionNoteTitle(const QString& text)
{
    const QString trimmed = text.trimmed();
    // A line break is always a character of its own, so the first one in UTF-16 ends the first line.
    qsizetype end = 0;
    // Trimming has already removed leading line breaks, so text that is not blank always yields a
    // first line.
    while (end < trimmed.size() && !isLineBreak(trimmed.at(end)))
        ++end;
    return firstCharacters(trimmed.left(end), kCollectionNoteTitleLength);
}

std::optional<NoteRecord> makeCollectionNote(const QString& text, const DailyTopicCollection& collection, Date now,
                                             const std::function<QByteArray(const AttributedText&)>& encode)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const AttributedText body(trimmed);
    QByteArray data = encode ? encode(body) : richTextData(body);
    // Tested before the record is built, so no half-filled note can leave this function.
    if (data.isEmpty())
        return std::nullopt;

    NoteRecord note;
    note.title = collectionNoteTitle(trimmed);
    note.richTextData = std::move(data);
    note.attachments.clear();
    note.tags = normalizeTags(extractHashtags(body.string()));
    note.sourceKind = MemorySourceKind::text;
    note.personalInferenceScope = NotePersonalInferenceScope::userAuthored;
    note.audioDuration.reset();
    note.analysis.reset();
    // The id is the key that the membership picker looks up; the title is only the value stored
    // with it.
    note.collectionMemberships = QMap<QString, QString>{{collection.id, collection.title}};
    note.markUpdated(now);
    return note;
}

} // namespace pinwharf
