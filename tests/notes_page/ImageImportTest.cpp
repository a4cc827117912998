/*
 * Checks the two ways images get onto a note: dropping them on the page and choosing files. A drop
 * is accepted or refused at once, while its loading is handed over as a job that the fixture holds
 * back until the test calls runPendingLoads(). That gap lets a test change the selection in
 * between. The outcome is read from the attachments in the store and from the toast message.
 */
#include "NotesPageFixture.h"
#include "ui/notes/attachments/SelectedNoteImageImport.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>

namespace pinwharf::test {
namespace {

// Encodes a 3 by 3 picture in memory, so the tests have real PNG data without any file of their
// own. The colour makes the bytes differ from file to file.
QByteArray tinyPng(QColor color)
{
    QImage image(3, 3, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// A drop of these local files.
QList<ItemProvider> fileDrop(const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    // The mime data is a local and is gone after the return, so the providers have to carry what
    // they need by themselves.
    return ItemProvider::fromDrop(data);
}

// Replaces the runner for background jobs with a queue. The importer is declared after the folder
// and the base class holds the store and toasts, so it is destroyed before all of them.
class ImageImport : public NotesPageFixture {
protected:
    /// The drop loads when the test says, as if the user acted meanwhile.
    void openWith(const QList<NoteRecord>& notes)
    {
        // Comes first because the importer takes a reference to the store.
        openStore(notes);
        import = std::make_unique<SelectedNoteImageImport>(*store, toasts, [this](std::function<void()> job) {
            pending.push_back(std::move(job));
        });
    }
    void runPendingLoads()
    {
        // Listens before the jobs run, so that a signal sent during a job is not missed.
        QSignalSpy done(import.get(), &SelectedNoteImageImport::dropImported);
        // Empties the queue before running it, so a job queued meanwhile cannot disturb the loop
        // and stays for the next call.
        const auto jobs = std::exchange(pending, {});
        for (const auto& job : jobs)
            job();
        // Expects one signal per job, however many images the drop held.
        ASSERT_TRUE(waitUntil([&] { return done.count() == int(jobs.size()); }));
        settle();
    }
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    QTemporaryDir folder;
    std::unique_ptr<SelectedNoteImageImport> import;
    std::vector<std::function<void()>> pending;
};

TEST_F(ImageImport, DropsLandOnTheNoteTheyWereDroppedOn)
{
    const NoteRecord first = note(u"一"_qs), second = note(u"二"_qs);
    openWith({first, second});
    store->setSelectedNoteID(first.id);
    const QList<ItemProvider> three = fileDrop(
        {file(u"a.png"_qs, tinyPng(Qt::red)), file(u"b.png"_qs, tinyPng(Qt::green)), file(u"c.png"_qs, tinyPng(Qt::blue))});
    // True means the drop was taken; no image has been loaded yet, as the job is still in the
    // queue.
    ASSERT_TRUE(import->handleImageDrop(three));
    // The user opens another note while the images load.
    store->setSelectedNoteID(second.id);
    runPendingLoads();
    // The target was settled when the drop happened, so all three images go to the first note and
    // none to the one selected now.
    EXPECT_EQ(store->noteByID(first.id)->attachments.size(), 3);
    EXPECT_TRUE(store->noteByID(second.id)->attachments.isEmpty());
    EXPECT_EQ(toasts.currentMessage(), std::optional<QString>(u"已添加 3 张图片。"_qs));
}

TEST_F(ImageImport, WhatADropIsTakenFor)
{
    const NoteRecord only = note(u"一"_qs);
    openWith({only});
    QMimeData text;
    text.setText(u"只有文字"_qs);

    // Nothing selected: refused.
    store->setSelectedNoteID(std::nullopt);
    EXPECT_FALSE(import->handleImageDrop(fileDrop({file(u"a.png"_qs, tinyPng(Qt::red))})));
    store->setSelectedNoteID(only.id);
    // Text alone: refused.
    EXPECT_FALSE(import->handleImageDrop(ItemProvider::fromDrop(text)));
    // Neither refusal above left a job behind; they are decided before any loading starts.
    EXPECT_TRUE(pending.empty());
    // A file that is no image: taken, and nothing to add.
    ASSERT_TRUE(import->handleImageDrop(fileDrop({file(u"notes.txt"_qs, "plain words")})));
    runPendingLoads();
    EXPECT_TRUE(store->noteByID(only.id)->attachments.isEmpty());
    EXPECT_EQ(toasts.currentMessage(), std::optional<QString>(u"没有可添加的图片。"_qs));
}

TEST_F(ImageImport, ChosenFilesAreReadInOrderSkippingUnreadableOnes)
{
    const NoteRecord only = note(u"一"_qs);
    openWith({only});
    store->setSelectedNoteID(only.id);
    // A folder cannot be read as a file, whoever runs the test.
    const QString unreadable = folder.filePath(u"folder.png"_qs);
    // Makes a directory whose name ends in .png, so it looks like an image by name but cannot be
    // opened for reading.
    ASSERT_TRUE(QDir().mkpath(unreadable));
    // Valid PNG data under an unknown extension. The file is kept, but with the general type
    // "image", while photo.png gets "image/png".
    const QString unknown = file(u"scan.zzqx"_qs, tinyPng(Qt::green));
    const QString png = file(u"photo.png"_qs, tinyPng(Qt::blue));
    import->importChosenFiles({unreadable, unknown, folder.filePath(u"missing.png"_qs), png});
    // No queued job is run here, unlike for a drop; settling is enough for the chosen files to
    // arrive.
    settle();
    const QList<NoteAttachment> added = store->noteByID(only.id)->attachments;
    // Of the four paths, the directory and the missing file drop out, and the other two keep the
    // order in which they were chosen.
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added[0].filename, u"scan.zzqx"_qs);
    EXPECT_EQ(added[0].contentType, u"image"_qs);
    EXPECT_EQ(added[1].filename, u"photo.png"_qs);
    EXPECT_EQ(added[1].contentType, u"image/png"_qs);
    // The skipped files are passed over without a message.
    EXPECT_FALSE(toasts.currentMessage().has_value());
}

} // namespace
} // namespace pinwharf::test
