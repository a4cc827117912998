/*
 * Turns a live note or an archived source into the same bounded input, so both kinds can be
 * handled alike. The overloads only choose the fields; makeInputOf trims, cuts and signs them.
 */
#include "relationships/NoteRelationshipInput.h"

#include "model/NoteRecord.h"
#include "platform/Characters.h"
#include "relationships/NoteRelationshipArchivedSource.h"
#include "relationships/RelationshipSignatures.h"

namespace pinwharf {

namespace {

constexpr qsizetype kInputTitleCharacters = 160;
constexpr qsizetype kInputContentCharacters = 600;
constexpr qsizetype kInputTags = 6;

// Trimming comes before cutting, so leading blanks do not use up the limit: three blanks and 170
// characters give the first 160 of those characters. The signature is made from the shortened
// fields, so a change beyond the 600th content character or the sixth tag leaves it as it was. The
// id and date are not part of it.
NoteRelationshipInput makeInputOf(const QUuid& id, const QString& title, const QString& content,
                                  const QStringList& tags, Date updatedAt)
{
    NoteRelationshipInput input;
    input.id = id;
    input.title = firstCharacters(title.trimmed(), kInputTitleCharacters);
    input.content = firstCharacters(content.trimmed(), kInputContentCharacters);
    input.tags = tags.mid(0, kInputTags);
    input.updatedAt = updatedAt;
    input.contentSignature = makeContentSignature(input.title, input.content, input.tags);
    return input;
}

} // namespace

NoteRelationshipInput makeNoteRelationshipInput(const NoteRecord& note, const QString& plainText)
{
    return makeInputOf(note.id, note.title, plainText, note.tags, note.displayDate());
}

NoteRelationshipInput makeNoteRelationshipInput(const QUuid& id, const QString& title, const QString& plainText,
                                                const QStringList& tags, Date displayDate)
{
    return makeInputOf(id, title, plainText, tags, displayDate);
}

NoteRelationshipInput makeNoteRelationshipInput(const NoteRelationshipArchivedSource& source)
{
    // Passes the note's own update date, not the date the copy was made.
    return makeInputOf(source.noteID, source.title, source.content, source.tags, source.updatedAt);
}

bool operator==(const NoteRelationshipInput& a, const NoteRelationshipInput& b)
{
    return a.id == b.id && canonicallyEqual(a.title, b.title) && canonicallyEqual(a.content, b.content)
        && canonicallyEqual(a.tags, b.tags) && a.updatedAt == b.updatedAt
        && canonicallyEqual(a.contentSignature, b.contentSignature);
}

// Hashes canonical forms so that inputs which compare equal also hash equal.
size_t qHash(const NoteRelationshipInput& i, size_t seed)
{
    return RecordHasher(seed)
        .add(i.id, canonicalForm(i.title), canonicalForm(i.content), canonicalForm(i.tags), i.updatedAt,
             canonicalForm(i.contentSignature))
        .result();
}

} // namespace pinwharf
