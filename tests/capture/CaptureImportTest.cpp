/*
 * Drops files, links, text and image data on the capture importer and checks what comes out at
 * three depths: the payload chosen for one provider, the items the station service stores, and the
 * attachments made for a note. Tests build a QMimeData, turn it into item providers and run the
 * import to its end on the test thread. Files lie in a temporary folder, and the file reader
 * handed to the importer records each path, so a test can tell a file refused by its size from one
 * that was read and then refused.
 */
#include "capture/CaptureDropImporter.h"
#include "capture/CaptureFixture.h"
#include "capture/CaptureTestData.h"
#include "capture/ClipboardHistoryService.h"

#include <QtCore/QCoreApplication>

#include <QCoroTask>

#include <fcntl.h>
#include <sys/stat.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

using Payload = ExplicitCapturePayload;

class CaptureImportTest : public CaptureFixture {
protected:
    QString dropped = home.root() + QStringLiteral("/dropped");
    QByteArray jpeg = encodedImage("JPEG");
    QByteArray png = encodedImage("PNG");
    QStringList readPaths;
    // Notes the path before reading, so even a read that fails leaves a trace in `readPaths`.
    CaptureFileReader recordingReader = [this](const QString& path) {
        readPaths.push_back(path);
        return readCapturedFile(path);
    };

    // open() with O_CREAT makes a file but no folder, so sparseFile() needs this one to exist
    // first.
    void SetUp() override { QDir().mkpath(dropped); }

    QUrl fileWith(const QString& name, const QByteArray& bytes)
    {
        const QString path = dropped + u'/' + name;
        writeFile(path, bytes);
        return QUrl::fromLocalFile(path);
    }
    /// A file of `size` bytes that takes no disk space.
    QUrl sparseFile(const QString& name, qint64 size)
    {
        const QString path = dropped + u'/' + name;
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        // EXPECT and not ASSERT: a fatal assertion cannot stand in a function that returns a
        // value, and going on lets the descriptor be closed below.
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return QUrl::fromLocalFile(path);
    }
    std::unique_ptr<ClipboardHistoryService> makeService()
    {
        return std::make_unique<ClipboardHistoryService>(clock, station, home.cacheHome() + QStringLiteral("/ex"));
    }
    // Returns the number of items stored. waitFor runs an event loop until the coroutine is done,
    // so the caller can check the service on the next line.
    int import(ClipboardHistoryService& service, const QMimeData& drop)
    {
        return QCoro::waitFor(
            CaptureDropImporter::importToClipboardHistory(ItemProvider::fromDrop(drop), service, recordingReader));
    }
    // Expects the drop to form exactly one provider and loads the first. With none it records the
    // failure and returns nullopt, so front() is not called on an empty list.
    static std::optional<Payload> payloadOf(const QMimeData& drop)
    {
        const QList<ItemProvider> providers = ItemProvider::fromDrop(drop);
        EXPECT_EQ(providers.size(), 1);
        return providers.isEmpty() ? std::nullopt : CaptureDropImporter::loadPayload(providers.front());
    }
};

TEST_F(CaptureImportTest, TheChainPicksOnePayloadPerProvider)
{
    const QUrl photo = fileWith(QStringLiteral("photo.jpg"), jpeg);
    const QUrl pdf = fileWith(QStringLiteral("report.pdf"), "%PDF-1.4");
    const QUrl unknown = fileWith(QStringLiteral("blob.zzqq"), "blob");
    const QUrl makefile = fileWith(QStringLiteral("makefile"), "all:");
    const QUrl web(QStringLiteral("https://example.com/a?b=1"));
    // Image data without a file is decoded and encoded again, so the expected bytes are
    // makePNGData's and not those of `png`; an image file keeps its own bytes.
    const QByteArray pngAsPng = *makePNGData(QImage::fromData(png));
    const QString uris = QStringLiteral("text/uri-list");
    const QString plain = QStringLiteral("text/plain");
    const QByteArray rtf = "{\\rtf1\\ansi {\\b bold} words}";

    // Each row shows which step wins. A local file beats the text/plain path sent with it. Two web
    // links still form one provider, whose payload is the plain text "two". An empty PDF yields
    // nothing, and the zip beside it is not tried. The two bytes ff fe are no valid UTF-8, so the
    // CSV becomes a nameless file of type application/octet-stream.
    const struct {
        const char* name;
        std::unique_ptr<QMimeData> drop;
        std::optional<Payload> expected;
    } cases[] = {
        {"image file from a file manager", dropOf({{uris, uriList({photo})}, {plain, photo.toLocalFile().toUtf8()}}),
         Payload{Payload::Image{jpeg, QStringLiteral("photo.jpg")}}},
        {"non-image file", dropOf({{uris, uriList({pdf})}}),
         Payload{Payload::File{"%PDF-1.4", QStringLiteral("report.pdf"), QStringLiteral("application/pdf"), {}}}},
        {"unknown extension", dropOf({{uris, uriList({unknown})}}),
         Payload{Payload::File{"blob", QStringLiteral("blob.zzqq"), QStringLiteral("application/octet-stream"), {}}}},
        {"no extension", dropOf({{uris, uriList({makefile})}}),
         Payload{Payload::File{"all:", QStringLiteral("makefile"), QStringLiteral("application/octet-stream"), {}}}},
        {"web link", dropOf({{uris, uriList({web})}, {plain, web.toEncoded()}}),
         Payload{Payload::Text{QString::fromLatin1(web.toEncoded())}}},
        {"two web links", dropOf({{uris, uriList({web, QUrl(QStringLiteral("https://b.org"))})}, {plain, "two"}}),
         Payload{Payload::Text{QStringLiteral("two")}}},
        {"image data alone", dropOf({{QStringLiteral("image/png"), png}}),
         Payload{Payload::Image{pngAsPng, QStringLiteral("图片.png")}}},
        {"data of a known type with empty bytes ends the chain",
         dropOf({{QStringLiteral("application/pdf"), {}}, {QStringLiteral("application/zip"), "PK"}}), std::nullopt},
        {"whitespace string", dropOf({{plain, "  \n "}}), Payload{Payload::Text{QStringLiteral("  \n ")}}},
        {"rich text only", dropOf({{QStringLiteral("text/rtf"), rtf}}), Payload{Payload::Text{QStringLiteral("bold words")}}},
        {"html only", dropOf({{QStringLiteral("text/html"), "<p>见 <b>三点</b></p>"}}),
         Payload{Payload::Text{QStringLiteral("见 三点\n")}}},
        {"plain text that is not UTF-8 is data", dropOf({{QStringLiteral("text/csv"), "\xff\xfe"}}),
         Payload{Payload::File{"\xff\xfe", QStringLiteral("文件"), QStringLiteral("application/octet-stream"), {}}}},
        {"unknown formats only", dropOf({{QStringLiteral("x-special/nothing"), "x"}}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(payloadOf(*c.drop), c.expected) << c.name;
}

TEST_F(CaptureImportTest, OnlyTheFirstImageFormatIsTried)
{
    // The URL is not a file, so the drop is not an image object; the bad PNG stops the image step.
    const auto drop = dropOf({{QStringLiteral("text/uri-list"), uriList({QUrl(QStringLiteral("https://a.org/x"))})},
                              {QStringLiteral("image/png"), "not a png"},
                              {QStringLiteral("image/jpeg"), jpeg}});
    const std::optional<Payload> payload = payloadOf(*drop);
    // Some later step still gives a payload, so the check below is about its kind: the good JPEG
    // must not be picked up after the PNG failed.
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->image(), nullptr);
}

TEST_F(CaptureImportTest, ImportCountsWhatTheStationStored)
{
    auto service = makeService();
    const QUrl photo = fileWith(QStringLiteral("photo.jpg"), jpeg);
    auto fromFileManager = dropOf({{QStringLiteral("text/uri-list"), uriList({photo})},
                                   {QStringLiteral("text/plain"), photo.toLocalFile().toUtf8()}});
    // The drop has two formats but is one object, so it counts once.
    EXPECT_EQ(import(*service, *fromFileManager), 1);
    ASSERT_EQ(service->items().size(), 1);
    EXPECT_EQ(service->items().front().kind, ClipboardPayloadKind::image);
    EXPECT_EQ(service->items().front().fileName, QStringLiteral("photo.jpg"));
    EXPECT_EQ(service->items().front().fileContentType, QStringLiteral("image/jpeg"));

    const QUrl a = fileWith(QStringLiteral("a.txt"), "A");
    const QUrl b = fileWith(QStringLiteral("b.pdf"), "B");
    auto twoFiles = dropOf({{QStringLiteral("text/uri-list"), uriList({a, b})}});
    const QList<ItemProvider> providers = ItemProvider::fromDrop(*twoFiles);
    // Each file URL becomes a provider of its own, named after its file.
    ASSERT_EQ(providers.size(), 2);
    EXPECT_EQ(providers[1].suggestedName(), QStringLiteral("b.pdf"));
    EXPECT_EQ(import(*service, *twoFiles), 2);
    // One photo from the first drop and two files from this one.
    EXPECT_EQ(service->items().size(), 3);

    auto blank = dropOf({{QStringLiteral("text/plain"), " \t\n"}});
    // Whitespace does load as a text payload, as the "whitespace string" case shows, but the
    // service refuses it. The count follows what was stored, not what was loaded.
    EXPECT_EQ(import(*service, *blank), 0);
    EXPECT_EQ(QCoro::waitFor(CaptureDropImporter::importToClipboardHistory({}, *service)), 0);
    EXPECT_EQ(service->items().size(), 3);
}

// Tests the limit on both sides: a file of exactly `limit` bytes is read and stored, one byte more
// is refused before the reader is called. The third file is 5 GiB, which must not be pulled into
// memory just to learn that it is too big.
TEST_F(CaptureImportTest, FilesOverTheLimitAreRefusedWithoutBeingRead)
{
    auto service = makeService();
    const qint64 limit = ClipboardHistoryService::kMaxFileDataBytes;
    const struct {
        const char* name;
        qint64 size;
        int stored;
        bool read;
    } cases[] = {
        {"exact.bin", limit, 1, true},
        {"over.bin", limit + 1, 0, false},
        {"video.mkv", 5LL << 30, 0, false},
    };
    for (const auto& c : cases) {
        // Without this, paths from earlier cases would stay in the list and blur which case read
        // what.
        readPaths.clear();
        const QUrl url = sparseFile(QString::fromLatin1(c.name), c.size);
        const auto drop = dropOf({{QStringLiteral("text/uri-list"), uriList({url})}});
        EXPECT_EQ(import(*service, *drop), c.stored) << c.name;
        EXPECT_EQ(readPaths.contains(url.toLocalFile()), c.read) << c.name;
    }
    // Refused, not passed on to the text steps as a path.
    EXPECT_EQ(service->items().size(), 1);
    // All three cases share one service, so a single item means both larger files left nothing
    // behind.
    EXPECT_EQ(service->items().front().fileName, QStringLiteral("exact.bin"));

    // Image items have no limit.
    EXPECT_TRUE(QCoro::waitFor(service->addFile(QByteArray(limit + 1, 'x'), QStringLiteral("big.png"))));
}

// Opening a FIFO for reading normally blocks until someone writes, and /dev/zero never reaches an
// end. Both report a size of zero, so the size limit would let them through; the kind of file has
// to be checked. The FIFO is named like an image so that the image path meets it as well.
TEST_F(CaptureImportTest, ADroppedFifoOrDeviceIsRefusedWithoutWaitingForAWriter)
{
    auto service = makeService();
    const QString fifo = dropped + QStringLiteral("/pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QUrl& url : {QUrl::fromLocalFile(fifo), QUrl::fromLocalFile(QStringLiteral("/dev/zero"))}) {
        // The reader and the image loader are tried directly first, because each opens files by
        // itself; the import below covers the whole chain.
        EXPECT_EQ(readCapturedFile(url.toLocalFile()), std::nullopt) << url.toLocalFile().toStdString();
        EXPECT_EQ(loadImageFileAttachment(url), std::nullopt);
        const auto drop = dropOf({{QStringLiteral("text/uri-list"), uriList({url})}});
        EXPECT_EQ(import(*service, *drop), 0) << url.toLocalFile().toStdString();
    }
    EXPECT_TRUE(service->items().isEmpty());
}

TEST_F(CaptureImportTest, AddersRefuseWhatTheyCannotStore)
{
    auto service = makeService();
    // Stored without the surrounding blanks: the text checked further down is 留言 alone.
    EXPECT_TRUE(QCoro::waitFor(service->addText(QStringLiteral("  留言 \n"))));
    // U+3000, the ideographic space, counts as blank too.
    EXPECT_FALSE(QCoro::waitFor(service->addText(QStringLiteral(" \u3000\n"))));
    EXPECT_FALSE(QCoro::waitFor(service->addFile({}, QStringLiteral("a.png"))));
    // addFile() makes image items and addFileData() file items; an image name without an extension
    // is still accepted.
    EXPECT_TRUE(QCoro::waitFor(service->addFile("img", QStringLiteral("noext"))));
    EXPECT_FALSE(QCoro::waitFor(service->addFileData({}, QStringLiteral("a"), QStringLiteral("x/y"))));
    // Bytes that were never read cannot be stored, even when their size would fit.
    EXPECT_FALSE(QCoro::waitFor(service->addFileData({}, QStringLiteral("a"), QStringLiteral("x/y"), 5)));
    EXPECT_TRUE(QCoro::waitFor(service->addFileData("d", QStringLiteral("d.csv"), QStringLiteral("text/csv"))));

    // The three accepted calls made one item of each kind, so no entry overwrites another in the
    // map below.
    ASSERT_EQ(service->items().size(), 3);
    QHash<ClipboardPayloadKind, ClipboardHistoryItem> byKind;
    for (const ClipboardHistoryItem& item : service->items())
        byKind.insert(item.kind, item);
    EXPECT_EQ(byKind[ClipboardPayloadKind::text].text, QStringLiteral("留言"));
    // The image named "noext" is kept with no content type instead of a guessed one.
    EXPECT_EQ(byKind[ClipboardPayloadKind::image].fileContentType, std::nullopt);
    EXPECT_EQ(byKind[ClipboardPayloadKind::file].fileContentType, QStringLiteral("text/csv"));
    // The time comes from the manual clock, which this test never moves.
    EXPECT_EQ(byKind[ClipboardPayloadKind::file].createdAt, Date(kStart));
}

TEST_F(CaptureImportTest, ImageAttachmentsTakeTheirBytesRealType)
{
    const QUrl disguised = fileWith(QStringLiteral("x.png"), jpeg);
    const QUrl pdf = fileWith(QStringLiteral("r.pdf"), "%PDF");
    QList<ItemProvider> providers;
    // Each QMimeData is destroyed at the end of its statement, so a provider must by then hold all
    // it needs from the drop.
    providers += ItemProvider::fromDrop(*dropOf({{QStringLiteral("text/plain"), "words"}}));
    providers += ItemProvider::fromDrop(*dropOf({{QStringLiteral("text/uri-list"), uriList({pdf})}}));
    providers += ItemProvider::fromDrop(*dropOf({{QStringLiteral("text/uri-list"), uriList({disguised})}}));
    providers += ItemProvider::fromDrop(*dropOf({{QStringLiteral("image/png"), png}}));

    const QList<NoteAttachment> attachments = CaptureDropImporter::importImageAttachments(providers);
    // Four providers give two attachments: the text and the PDF are left out without stopping the
    // others, and the images keep their order.
    ASSERT_EQ(attachments.size(), 2);
    // The file is called x.png but holds a JPEG, so both name and type follow the bytes, while the
    // bytes themselves stay as they were.
    EXPECT_EQ(attachments[0].filename, QStringLiteral("x.jpg"));
    EXPECT_EQ(attachments[0].contentType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(attachments[0].data, jpeg);
    EXPECT_EQ(attachments[1].filename, QStringLiteral("图片.png"));
    EXPECT_EQ(attachments[1].contentType, QStringLiteral("image/png"));
    EXPECT_FALSE(attachments[1].storagePath.has_value());

    EXPECT_TRUE(CaptureDropImporter::importImageAttachments({}).isEmpty());
}

} // namespace
