#pragma once

#include "storage/NoteStoreFixture.h"
#include "storage/RichTextSupport.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

namespace pinwharf::test {

/// A note dated `date` (created and updated), with `body` as its rich text when given.
inline NoteRecord sampleNote(const QString& title, double date = 700000000, const QString& body = {})
{
    NoteRecord n;
    n.title = title;
    n.createdAt = Date(date);
    n.syncUpdatedAt = Date(date);
    if (!body.isEmpty())
        n.richTextData = richTextData(AttributedText(body));
    return n;
}

/// A loaded note store over a private data folder, with helpers to make notes.
class NotesListFixture : public NoteStoreFixture {
protected:
    /// Opens the store over `notes` (written as the notes file first) and lets its snapshot settle.
    NoteStore& openWith(const QList<NoteRecord>& notes)
    {
        if (!notes.isEmpty())
            writeNotesFile(notes);
        NoteStore& s = open();
        settleSnapshot();
        return s;
    }

    /// Lets the store's review snapshot (where the user's notes are counted and plain texts cached) catch up
    /// with the notes: it is rebuilt off the GUI thread a moment after each change.
    void settleSnapshot()
    {
        const qint64 before = store->reviewSnapshotVersion();
        advance(0.1);
        EXPECT_TRUE(waitUntil([&] { return store->reviewSnapshotVersion() > before; }, 5000));
    }

    static NoteRecord note(const QString& title, double date = 700000000, const QString& body = {})
    {
        return sampleNote(title, date, body);
    }
};

inline QString picturesDir()
{
    const QString dir = qEnvironmentVariableIsSet("PINWHARF_NOTES_LIST_PICTURES")
        ? qEnvironmentVariable("PINWHARF_NOTES_LIST_PICTURES")
        : QStringLiteral(PINWHARF_NOTES_LIST_PICTURES);
    QDir().mkpath(dir);
    return dir;
}

inline void savePicture(QWidget& widget, const QString& name)
{
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(picturesDir() + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

} // namespace pinwharf::test
