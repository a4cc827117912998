/*
 * Builds notes with rich text and tags, puts them on disk, opens a store over them, and lets tests
 * read back a note or the pair of revision counters.
 */
#pragma once

#include "NoteStoreFixture.h"

#include "storage/RichTextSupport.h"

namespace pinwharf::test {

// Shows the first eight characters of the content signature, enough to tell two requests apart in
// a failure message.
inline void PrintTo(const AutomaticTagRequest& r, std::ostream* os)
{
    *os << "{" << r.noteID.toString().toStdString() << ", \"" << r.title.toStdString() << "\", \""
        << r.content.toStdString() << "\", " << r.contentSignature.left(8).toStdString() << "…, "
        << r.dueDate.referenceSeconds() << "}";
}

/// A store over notes written to "notes.json" before it opens.
class TaggingFixture : public NoteStoreFixture {
protected:
    static constexpr double editedAt = 600000000;

    static NoteRecord noteWith(const QString& title, const QString& body, const QStringList& tags = {},
                               const QStringList& automaticTags = {})
    {
        NoteRecord note = makeNote(title, editedAt);
        // An empty body leaves the data empty instead of encoding an empty text.
        note.richTextData = body.isEmpty() ? QByteArray() : richTextData(AttributedText(body));
        note.tags = tags;
        note.automaticallyGeneratedTags = automaticTags;
        return note;
    }

    NoteStore& openWith(const QList<NoteRecord>& notes)
    {
        // The file has to exist before the store opens, because the notes under test come from it.
        writeNotesFile(notes);
        return open();
    }

    [[nodiscard]] NoteRecord note(const QUuid& id) const
    {
        const auto found = store->noteByID(id);
        // A missing note fails the test but still yields a default record, so the caller goes on
        // without dereferencing an empty optional.
        EXPECT_TRUE(found.has_value());
        return found.value_or(NoteRecord());
    }

    /// Both revisions: a change is published (`notesRevision`) and saved (`localRevision`).
    [[nodiscard]] std::pair<qint64, qint64> revisions() const
    {
        return {store->notesRevision(), store->localRevision()};
    }
};

} // namespace pinwharf::test
