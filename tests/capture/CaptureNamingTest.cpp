/*
 * Checks the rules that turn captured, pasted and dragged data into names, types and accepted
 * formats. The first tests are tables over plain functions: file and image names, which content
 * type conforms to which, which drops are accepted, how URL bytes decode. The later ones build a
 * QMimeData, wrap it in a Pasteboard and read images or leftover file names from it, and the last
 * goes the other way, from a station item to the data a drag offers.
 */
#include "capture/CaptureDropImporter.h"
#include "capture/CaptureFixture.h"
#include "capture/CaptureTestData.h"
#include "capture/ClipboardItemDrag.h"
#include "capture/ClipboardItemFiles.h"
#include "capture/Pasteboard.h"
#include "capture/PasteboardReading.h"

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// The extension gives the type, a type passed in serves where the extension is unknown or the name
// is missing, and application/octet-stream is left when neither helps. Only the last extension
// counts, so x.tar.gz is gzip. "makefile" and "README" are names a MIME database can know as a
// whole, yet without an extension they stay untyped. A missing and an empty name both become 文件.
TEST(CaptureNaming, FilePayloadsAreNamedAndTypedByTheirExtension)
{
    const std::optional<ContentType> pdf = ContentType::fromIdentifier(QStringLiteral("application/pdf"));
    const struct {
        std::optional<QString> name;
        std::optional<ContentType> type;
        QString expectedName;
        QString expectedType;
    } cases[] = {
        {QStringLiteral("report.PDF"), std::nullopt, QStringLiteral("report.PDF"), QStringLiteral("application/pdf")},
        {QStringLiteral("noext"), std::nullopt, QStringLiteral("noext"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("makefile"), std::nullopt, QStringLiteral("makefile"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("README"), std::nullopt, QStringLiteral("README"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("x.tar.gz"), std::nullopt, QStringLiteral("x.tar.gz"), QStringLiteral("application/gzip")},
        {QStringLiteral("x.zzqq"), pdf, QStringLiteral("x.zzqq"), QStringLiteral("application/pdf")},
        {std::nullopt, std::nullopt, QStringLiteral("文件"), QStringLiteral("application/octet-stream")},
        {QString(), pdf, QStringLiteral("文件"), QStringLiteral("application/pdf")},
    };
    for (const auto& c : cases) {
        const ExplicitCapturePayload payload = makeFilePayload("b", c.name, c.type);
        ASSERT_TRUE(payload.file());
        EXPECT_EQ(payload.file()->filename, c.expectedName);
        EXPECT_EQ(payload.file()->contentType, c.expectedType) << c.name.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(payload.file()->data, "b");
    }
}

TEST(CaptureNaming, ImageNamesAndTypes)
{
    const auto type = [](const char* mime) { return ContentType::fromIdentifier(QString::fromLatin1(mime)); };
    // A known type replaces the extension; without one, as on the next line, the name stays as it
    // is.
    EXPECT_EQ(imageFileName(QStringLiteral("photo.heic"), type("image/png")), QStringLiteral("photo.png"));
    EXPECT_EQ(imageFileName(QStringLiteral("photo.heic"), std::nullopt), QStringLiteral("photo.heic"));
    // The folder goes and only the last extension is swapped: dir/shot.x.png with a JPEG type
    // gives shot.x.jpg.
    EXPECT_EQ(imageFileName(QStringLiteral("dir/shot.x.png"), type("image/jpeg")), QStringLiteral("shot.x.jpg"));
    EXPECT_EQ(imageFileName(QString(), type("image/jpeg")), QStringLiteral("图片.jpg"));
    EXPECT_EQ(imageFileName(QString(), std::nullopt), QStringLiteral("图片"));

    // The content decides, then the extension, then the bare word.
    const QByteArray jpeg = encodedImage("JPEG");
    EXPECT_EQ(imageAttachmentContentType(jpeg, QStringLiteral("a.png")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(imageAttachmentContentType("??", QStringLiteral("a.webp")), QStringLiteral("image/webp"));
    EXPECT_EQ(imageAttachmentContentType("??", QStringLiteral("a.zzqq")), QStringLiteral("image"));
    EXPECT_EQ(imageTypeOfData(encodedImage("WEBP"))->preferredMIMEType(), QStringLiteral("image/webp"));
    EXPECT_EQ(imageTypeOfData(encodedImage("TIFF"))->preferredMIMEType(), QStringLiteral("image/tiff"));

    // Only the URL is judged, with upper case allowed: the test creates none of these files. The
    // web link fails although its path ends in .jpg.
    EXPECT_TRUE(isImageFileURL(QUrl::fromLocalFile(QStringLiteral("/x/Shot.JPG"))));
    EXPECT_FALSE(isImageFileURL(QUrl::fromLocalFile(QStringLiteral("/x/a.pdf"))));
    EXPECT_FALSE(isImageFileURL(QUrl(QStringLiteral("https://a.org/shot.jpg"))));

    const QString fallback = QStringLiteral("文件");
    // Only the last path part survives. The names in the loop below leave nothing that can name a
    // file: "." and ".." mean folders, and "dir/" ends in an empty part.
    EXPECT_EQ(safeClipboardFileName(QStringLiteral("a/b.pdf"), fallback), QStringLiteral("b.pdf"));
    for (const char* odd : {".", "..", "", "dir/"})
        EXPECT_EQ(safeClipboardFileName(QString::fromLatin1(odd), fallback), fallback) << odd;
    EXPECT_EQ(safeClipboardFileName(std::nullopt, fallback), fallback);
}

TEST(CaptureNaming, DropTypesFollowTheirAncestors)
{
    // False can mean that the format forms no type at all or that the type does not conform, so an
    // EXPECT_FALSE through this lambda does not tell the two apart.
    const auto conforms = [](const char* format, const ContentType& type) {
        const std::optional<ContentType> own = ContentType::fromIdentifier(QString::fromLatin1(format));
        return own && own->conformsTo(type);
    };
    EXPECT_TRUE(conforms("image/svg+xml", ContentType::image));
    EXPECT_TRUE(conforms("text/html", ContentType::text));
    // The charset parameter decides here: the same text/plain with iso-8859-1 does not conform.
    EXPECT_TRUE(conforms("text/plain;charset=utf-8", ContentType::utf8PlainText));
    EXPECT_FALSE(conforms("text/plain;charset=iso-8859-1", ContentType::utf8PlainText));
    EXPECT_TRUE(conforms("application/zip", ContentType::archive));
    EXPECT_TRUE(conforms("application/vnd.oasis.opendocument.spreadsheet", ContentType::spreadsheet));
    EXPECT_TRUE(conforms("video/mp4", ContentType::movie));
    // A folder is an item but has no bytes to read, so it must not pass as data. The next line
    // shows that the type itself is known.
    EXPECT_FALSE(conforms("inode/directory", ContentType::data));
    EXPECT_TRUE(conforms("inode/directory", ContentType::item));
    EXPECT_FALSE(conforms("application/pdf", ContentType::text));
    // Formats that toolkits and desktops put on a clipboard beside the real data. Having a slash
    // is not enough to form a type.
    for (const char* none : {"application/x-qt-image", "UTF8_STRING", "x-special/gnome-copied-files", "TARGETS"})
        EXPECT_FALSE(ContentType::fromIdentifier(QString::fromLatin1(none))) << none;

    // Every accepted drop type forms a type.
    const QStringList& supported = CaptureDropImporter::supportedTypeIdentifiers();
    // Length and first entry are pinned, so a change to the accepted types has to change this test
    // too.
    ASSERT_EQ(supported.size(), 15);
    EXPECT_EQ(supported.front(), QStringLiteral("image"));
    for (const QString& identifier : supported)
        EXPECT_TRUE(ContentType::fromIdentifier(identifier)) << identifier.toStdString();
}

TEST(CaptureNaming, DropAcceptance)
{
    // Stands for a widget that began the drag. Qt reports a null source when the drag comes from
    // another application.
    QObject here;
    const QString marker = clipboardItemType();
    EXPECT_EQ(marker, QStringLiteral("application/x-pinwharf.clipboard-item"));
    // A drop is refused as the station's own only when it has both the marker and a source in this
    // process; either alone is accepted. A web link that comes only as a URI list is refused,
    // while any of these drops with plain text passes unless it is the station's own.
    const struct {
        const char* name;
        std::unique_ptr<QMimeData> drop;
        const QObject* source;
        bool accepted;
    } cases[] = {
        {"plain text", dropOf({{QStringLiteral("text/plain"), "hi"}}), nullptr, true},
        {"a file", dropOf({{QStringLiteral("text/uri-list"), "file:///tmp/a\r\n"}}), nullptr, true},
        {"a bare web link", dropOf({{QStringLiteral("text/uri-list"), "https://a.org/\r\n"}}), nullptr, false},
        {"unknown formats only", dropOf({{QStringLiteral("x-special/a"), "x"}, {QStringLiteral("TARGETS"), "y"}}),
         nullptr, false},
        {"station item from this process", dropOf({{QStringLiteral("text/plain"), "hi"}, {marker, {}}}), &here, false},
        {"marker from another process", dropOf({{QStringLiteral("text/plain"), "hi"}, {marker, {}}}), nullptr, true},
        {"a drag of ours without the marker", dropOf({{QStringLiteral("text/plain"), "hi"}}), &here, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CaptureDropImporter::canImport(*c.drop, c.source), c.accepted) << c.name;
        // True for just one row, the station item from this process.
        EXPECT_EQ(carriesClipboardItem(*c.drop, c.source), c.drop->hasFormat(marker) && c.source) << c.name;
    }
    // Providers carry no drag source, so this form goes by the formats alone. The indexes point
    // into the table above, plain text and unknown formats: a row inserted before them shifts
    // them.
    EXPECT_TRUE(CaptureDropImporter::canImport(ItemProvider::fromDrop(*cases[0].drop)));
    EXPECT_FALSE(CaptureDropImporter::canImport(ItemProvider::fromDrop(*cases[3].drop)));
    EXPECT_FALSE(CaptureDropImporter::canImport(QList<ItemProvider>{}));

    // An image set in this process exists only as a QImage.
    QMimeData image;
    QImage pixels(2, 2, QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    pixels.fill(Qt::red);
    image.setImageData(pixels);
    // Qt lists such an image as application/x-qt-image, which forms no content type, as checked
    // above, so acceptance cannot rest on the format names alone.
    EXPECT_TRUE(CaptureDropImporter::canImport(image, nullptr));
    EXPECT_TRUE(CaptureDropImporter::canImport(ItemProvider::fromDrop(image)));
}

// Blanks and line ends around the URL are trimmed and %20 becomes a space in the path. Bytes that
// are not UTF-8, or nothing but blanks, give nullopt and not an empty URL.
TEST(CaptureNaming, DroppedURLBytes)
{
    const struct {
        QByteArray bytes;
        std::optional<QUrl> url;
    } cases[] = {
        {"file:///tmp/a%20b.png", QUrl::fromLocalFile(QStringLiteral("/tmp/a b.png"))},
        {" file:///tmp/c.png\r\n", QUrl::fromLocalFile(QStringLiteral("/tmp/c.png"))},
        {"https://a.org/x", QUrl(QStringLiteral("https://a.org/x"))},
        {"\xff\xfe", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptureDropImporter::decodeDroppedURL(c.bytes), c.url) << c.bytes.toStdString();
}

class PastedFilesTest : public CaptureFixture {
protected:
    // The space makes the path and its encoded URL differ (my%20file.pdf), so both spellings get
    // tested. No such file is created.
    QString path = QStringLiteral("/tmp/dir/my file.pdf");
    QUrl url = QUrl::fromLocalFile(path);
};

TEST_F(PastedFilesTest, TextThatOnlyNamesThePastedFilesIsDropped)
{
    QMimeData withFile;
    withFile.setUrls({url, QUrl::fromLocalFile(QStringLiteral("/tmp/b.png"))});
    const Pasteboard files(&withFile);
    const QString encoded = QString::fromLatin1(url.toEncoded());
    // A text is dropped when every line that is not blank, once trimmed, is the name, path or
    // encoded URL of a pasted file. The case with U+2028 and U+0085 splits into three lines: the
    // first file's name, the second's name and the first's full path. One line that matches
    // nothing, such as "See this", keeps the whole text, and "my" is kept because part of a name
    // is no match.
    const struct {
        std::optional<QString> text;
        bool kept;
    } cases[] = {
        {QStringLiteral("my file.pdf"), false},
        {QStringLiteral("my file.pdf\nSee this"), true},
        {QStringLiteral(" \n\t\n"), false},
        {QString(), false},
        {std::nullopt, false},
        {QStringLiteral("  my file.pdf\r\nb.png  "), false},
        {QStringLiteral("my file.pdf\rb.png"), false},
        {QStringLiteral("my file.pdf\u2028b.png\u0085") + path, false},
        {encoded, false},
        {QStringLiteral("my file.pdf\u2029b.png x"), true},
        {QStringLiteral("my"), true},
    };
    // A kept text comes back whole, with the lines that name files still in it.
    for (const auto& c : cases)
        EXPECT_EQ(stripPastedFileLines(c.text, files), c.kept ? c.text : std::nullopt)
            << c.text.value_or(QStringLiteral("<none>")).toStdString();

    QMimeData textOnly;
    textOnly.setText(QStringLiteral("my file.pdf"));
    // With no file on the pasteboard the same words are ordinary text and stay; an empty text
    // still turns into nullopt.
    EXPECT_EQ(stripPastedFileLines(QStringLiteral("my file.pdf"), Pasteboard(&textOnly)), QStringLiteral("my file.pdf"));
    EXPECT_EQ(stripPastedFileLines(QString(), Pasteboard(&textOnly)), std::nullopt);
}

TEST_F(PastedFilesTest, ReadersOverAPaste)
{
    const QByteArray png = encodedImage("PNG", {5, 5});
    const QString pngPath = home.root() + QStringLiteral("/shot.png");
    const QString pdfPath = home.root() + QStringLiteral("/doc.pdf");
    writeFile(pngPath, png);
    writeFile(pdfPath, "%PDF");

    QMimeData imageAndText;
    QImage pixels(3, 2, QImage::Format_RGB32);
    pixels.fill(Qt::blue);
    imageAndText.setImageData(pixels);
    imageAndText.setText(QStringLiteral("caption"));
    // The caption beside the image does not get in the way. Both readers encode the QImage to the
    // same PNG bytes.
    const QList<NoteAttachment> pasted = readPasteboardImages(Pasteboard(&imageAndText), 9);
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_EQ(pasted[0].filename, QStringLiteral("剪贴板图片.png"));
    EXPECT_EQ(pasted[0].contentType, QStringLiteral("image/png"));
    EXPECT_EQ(pasted[0].data, makePNGData(pixels));
    EXPECT_EQ(readPasteboardImagePNG(Pasteboard(&imageAndText)), makePNGData(pixels));

    // The first image format that converts gives the one attachment.
    auto formats = dropOf({{QStringLiteral("image/png"), "broken"}, {QStringLiteral("image/jpeg"), encodedImage("JPEG")},
                           {QStringLiteral("image/bmp"), encodedImage("BMP")}});
    const QList<NoteAttachment> converted = readPasteboardImages(Pasteboard(formats.get()), 9);
    // The broken PNG is skipped and the JPEG is converted to PNG, here 4 by 3 pixels; the BMP adds
    // no second attachment. A drop behaves differently: there a first image format that fails ends
    // the image step.
    ASSERT_EQ(converted.size(), 1);
    EXPECT_EQ(QImage::fromData(converted[0].data, "PNG").size(), QSize(4, 3));

    // File URLs decide, image data or not.
    QMimeData files;
    // The PDF comes first to show that it is passed over, and the PNG twice to show that repeats
    // are not merged: three URLs give two attachments.
    files.setUrls({QUrl::fromLocalFile(pdfPath), QUrl::fromLocalFile(pngPath), QUrl::fromLocalFile(pngPath)});
    files.setImageData(pixels);
    // The result is the file's own bytes, not the blue image set as image data.
    EXPECT_EQ(readPasteboardImagePNG(Pasteboard(&files)), png);
    const QList<NoteAttachment> fromFiles = readPasteboardImages(Pasteboard(&files), 9);
    ASSERT_EQ(fromFiles.size(), 2);
    EXPECT_EQ(fromFiles[0].filename, QStringLiteral("shot.png"));
    EXPECT_EQ(fromFiles[0].contentType, QStringLiteral("image/png"));
    EXPECT_EQ(fromFiles[0].data, png);
    EXPECT_EQ(readPasteboardImages(Pasteboard(&files), 1).size(), 1);
    // Replaces the URLs but leaves the image data. Since a file URL is present, that data is still
    // not used as a fallback, so both readers come back empty.
    files.setUrls({QUrl::fromLocalFile(pdfPath)});
    EXPECT_TRUE(readPasteboardImages(Pasteboard(&files), 9).isEmpty());
    EXPECT_EQ(readPasteboardImagePNG(Pasteboard(&files)), std::nullopt);

    // A limit of zero or less gives an empty list, even with an image ready to read.
    for (int limit : {0, -1})
        EXPECT_TRUE(readPasteboardImages(Pasteboard(&imageAndText), limit).isEmpty()) << limit;
}

class DragOutTest : public CaptureFixture {
protected:
    QString exports = home.cacheHome() + QStringLiteral("/pinwharf/Pinwharf-Exports");
};

TEST_F(DragOutTest, EachItemOffersWhatItHas)
{
    const QByteArray png = encodedImage("PNG");
    const QString storedPath = home.root() + QStringLiteral("/stored.png");
    writeFile(storedPath, png);
    const QString marker = clipboardItemType();

    auto stored = image(png, kStart, QStringLiteral("shot.png"));
    stored.filePath = storedPath;
    auto drag = makeItemProvider(stored, exports);
    // The stored file exists, so the drag points straight at it and not at an exported copy.
    EXPECT_EQ(drag->urls(), QList<QUrl>{QUrl::fromLocalFile(storedPath)});
    EXPECT_TRUE(drag->hasFormat(marker));

    // The path leads nowhere, so the bytes held in the item are written out instead. The name
    // a/b.png is cut to b.png, and the folder named after the item's id keeps equal names of
    // different items apart.
    auto missing = image(png, kStart, QStringLiteral("a/b.png"));
    missing.filePath = home.root() + QStringLiteral("/gone.png");
    drag = makeItemProvider(missing, exports);
    const QString exported = exports + u'/' + uuidString(missing.id) + QStringLiteral("/b.png");
    EXPECT_EQ(drag->urls(), QList<QUrl>{QUrl::fromLocalFile(exported)});
    EXPECT_EQ(readFile(exported), png);

    // With the export refused, the image itself.
    const QString blocked = home.root() + QStringLiteral("/not-a-folder");
    // A plain file where the export folder should be: no subfolder can be made under it, whatever
    // rights the test runs with.
    writeFile(blocked, "x");
    drag = makeItemProvider(missing, blocked);
    EXPECT_FALSE(drag->hasUrls());
    EXPECT_EQ(qvariant_cast<QImage>(drag->imageData()).size(), QSize(4, 3));
    EXPECT_TRUE(drag->hasFormat(marker));

    // A file item with neither path nor bytes offers nothing, not even the marker, so the drag has
    // no formats.
    ClipboardHistoryItem empty;
    empty.kind = ClipboardPayloadKind::file;
    EXPECT_TRUE(makeItemProvider(empty, exports)->formats().isEmpty());

    drag = makeItemProvider(text(QStringLiteral("站台")), exports);
    EXPECT_EQ(drag->text(), QStringLiteral("站台"));
    EXPECT_TRUE(drag->hasFormat(marker));
    // Left at its default kind and without text, this item still offers a text format whose
    // content is empty, unlike the empty file item above.
    ClipboardHistoryItem noText;
    drag = makeItemProvider(noText, exports);
    EXPECT_TRUE(drag->hasText());
    EXPECT_EQ(drag->text(), QString());
}

} // namespace
