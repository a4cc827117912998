/*
 * Takes one queued link from the notes file on disk to a finished note, with two loopback servers
 * standing in for the web. The page comes over plain HTTP and its picture over HTTPS. The queued
 * record is written first, then a store is built on that folder with an import task and parser.
 * The test waits for the import to end and checks the title, text and attachment bytes.
 */
#include "web/TestWebServer.h"
#include "web/WebArticleServices.h"

#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "storage/DataDirectory.h"
#include "storage/NoteStore.h"
#include "storage/WebArticleImportTask.h"
#include "support/TestSupport.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

using test::TestWebServer;

QByteArray bluePng()
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A shared link waiting in "notes.json" goes through the real page load, the extraction script and the image
// download, and comes out as the note the user sees.
TEST(ArticleImportEndToEnd, AQueuedLinkBecomesANoteWithTitleTextAndImages)
{
    RealClock clock;
    TestWebServer pages;
    // The picture needs TLS because the image downloader refuses plain HTTP addresses, while the
    // page itself may come over HTTP.
    TestWebServer images(true);
    const QByteArray picture = bluePng();
    images.serve(QStringLiteral("/figure.png"), "image/png", picture);
    const QByteArray pictureURL = images.url(QStringLiteral("/figure.png")).toEncoded();
    pages.serve(QStringLiteral("/post/7"), "text/html; charset=utf-8",
                "<!doctype html><html><head><title>站点标题</title></head><body><article><h1>端到端的文章</h1>"
                "<p>这是一段从本地测试服务器读来的正文，长度足够通过最短正文的检查。</p><img src='" +
                    pictureURL + "'><p>第二段。</p></article></body></html>");

    NoteRecord queued;
    queued.id = QUuid::createUuid();
    queued.title = QStringLiteral("链接");
    queued.createdAt = clock.now();
    queued.syncUpdatedAt = clock.now();
    NoteArticleImport articleImport;
    articleImport.sourceURL = pages.url(QStringLiteral("/post/7"));
    articleImport.status = NoteArticleImportStatus::queued;
    queued.articleImport = articleImport;
    const QString folder = appDataDirectoryURL();
    ASSERT_TRUE(QDir().mkpath(folder));
    // The store gets the note only through this file, so it has to be on disk before the store is
    // built.
    ASSERT_TRUE(writeFileAtomically(folder + QStringLiteral("/notes.json"), encodeJson(QList<NoteRecord>{queued})));

    // Without the test CA the picture's certificate would be refused and the note would end up
    // without its attachment.
    std::shared_ptr<WebArticleParser> parser = makeWebArticleParser(clock, {}, TestWebServer::clientTls());
    NoteStore::Environment environment;
    environment.clock = &clock;
    environment.dataFolder = folder;
    environment.neighbours.articleImports = std::make_shared<WebArticleImportTask>(parser);
    NoteStore store(std::move(environment));

    // A failed import also ends the wait, so the failure reason is printed at once instead of the
    // full 60 seconds running out.
    const auto finished = [&] {
        const auto note = store.noteByID(queued.id);
        return note && note->articleImport && (note->articleImport->status == NoteArticleImportStatus::completed ||
                                               note->articleImport->status == NoteArticleImportStatus::failed);
    };
    ASSERT_TRUE(test::waitUntil(finished, 60000));

    const NoteRecord note = *store.noteByID(queued.id);
    ASSERT_EQ(note.articleImport->status, NoteArticleImportStatus::completed)
        << note.articleImport->failureReason.value_or(QString()).toStdString();
    // The served page has a different `<title>`, so this shows that the article's heading wins and
    // replaces the queued title.
    EXPECT_EQ(note.title, QStringLiteral("端到端的文章"));
    const QString text = store.plainText(note);
    EXPECT_TRUE(text.contains(QStringLiteral("这是一段从本地测试服务器读来的正文"))) << text.toStdString();
    // This label does not occur in the served page; the import adds it to the text.
    EXPECT_TRUE(text.contains(QStringLiteral("原文链接："))) << text.toStdString();
    ASSERT_EQ(note.attachments.size(), 1);
    EXPECT_EQ(note.attachments.first().contentType, QStringLiteral("image/png"));
    // Saved attachments move beside the notes; either way the bytes are the picture's.
    const NoteAttachment& attachment = note.attachments.first();
    const QByteArray stored = attachment.data.isEmpty()
                                  ? readWholeFile(folder + u'/' + attachment.storagePath.value_or(QString())).value_or(QByteArray())
                                  : attachment.data;
    EXPECT_EQ(stored, picture);
    EXPECT_EQ(images.requestCount(QStringLiteral("/figure.png")), 1);
}

} // namespace
} // namespace pinwharf
