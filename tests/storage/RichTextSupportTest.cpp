/*
 * Checks the helpers between a note's stored form and what is shown or written to disk: link
 * detection, RTF encoding and decoding, content signatures, tag and extension rules, and boolean
 * defaults. Most of these are tables of inputs with expected results, run through one loop that
 * prints the failing input. The ExternalizeAttachments tests work on real files: they build notes
 * with inline bytes, let externalizeAttachmentData move these out, then compare the record, the
 * file and the return value. That value says whether the notes were changed, not whether a write
 * succeeded.
 */
#include "storage/RichTextSupport.h"

#include "platform/UserDefaults.h"
#include "platform/richtext/RtfReader.h"
#include "storage/DataDirectory.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pinwharf;

namespace {

// Comparable and printable, so that a failed EXPECT_EQ on a list of links shows the text and
// address of each.
struct Link {
    QString text;
    QString url;
    friend bool operator==(const Link&, const Link&) = default;
    friend void PrintTo(const Link& l, std::ostream* os) { *os << l.text.toStdString() << " -> " << l.url.toStdString(); }
};

// Yields one entry per linked run, in text order. A link split over two runs would appear twice,
// so the comparisons also catch an address broken into pieces.
std::vector<Link> linksOf(const AttributedText& t)
{
    std::vector<Link> links;
    for (const auto& run : t.runs())
        if (!run.attributes.link.isEmpty())
            links.push_back({t.string().mid(run.start, run.length), run.attributes.link});
    return links;
}

} // namespace

TEST(RichTextLinks, DetectsWebAddressesLikeThePattern)
{
    struct Case {
        QString text;
        std::vector<Link> expected;
    };
    const Case cases[] = {
        {QStringLiteral("见 www.example.com，"), {{QStringLiteral("www.example.com"), QStringLiteral("https://www.example.com")}}},
        {QStringLiteral("www.example.com， 明天"), {{QStringLiteral("www.example.com"), QStringLiteral("https://www.example.com")}}},
        // The pattern takes "，明天" into the address, and a host with a full-width comma is no valid URL.
        {QStringLiteral("www.example.com，明天"), {}},
        {QStringLiteral("见 https://a.com/x） 好"), {{QStringLiteral("https://a.com/x"), QStringLiteral("https://a.com/x")}}},
        {QStringLiteral("【https://a.com/x】"), {{QStringLiteral("https://a.com/x"), QStringLiteral("https://a.com/x")}}},
        // Full-width closers end an address only as its last characters.
        {QStringLiteral("https://a.com/x）后"), {{QStringLiteral("https://a.com/x）后"), QStringLiteral("https://a.com/x）后")}}},
        {QStringLiteral("(see https://a.com/x) ok"), {{QStringLiteral("https://a.com/x"), QStringLiteral("https://a.com/x")}}},
        {QStringLiteral("WWW.Example.COM"), {{QStringLiteral("WWW.Example.COM"), QStringLiteral("https://WWW.Example.COM")}}},
        {QStringLiteral("HTTPS://A.COM/P"), {{QStringLiteral("HTTPS://A.COM/P"), QStringLiteral("HTTPS://A.COM/P")}}},
        // No Unicode word boundary between 见 and h.
        {QStringLiteral("见https://a.com"), {}},
        {QStringLiteral("https://a.com是"), {{QStringLiteral("https://a.com是"), QStringLiteral("https://a.com是")}}},
        {QStringLiteral("https://a.com\u3000后"), {{QStringLiteral("https://a.com"), QStringLiteral("https://a.com")}}},
        {QStringLiteral("https://a.com/q?x=1。！"), {{QStringLiteral("https://a.com/q?x=1"), QStringLiteral("https://a.com/q?x=1")}}},
        {QStringLiteral("<https://a.com>"), {{QStringLiteral("https://a.com"), QStringLiteral("https://a.com")}}},
        {QStringLiteral("😀 http://a.cn 和 www.b.cn。"),
         {{QStringLiteral("http://a.cn"), QStringLiteral("http://a.cn")}, {QStringLiteral("www.b.cn"), QStringLiteral("https://www.b.cn")}}},
        // Not a valid URL once trimmed: no host.
        {QStringLiteral("https://。。"), {}},
        {QStringLiteral("http://?"), {}},
        {QStringLiteral("www.,"), {}},
        {QStringLiteral("ftp://a.com mailto:x@y.z"), {}},
        {QStringLiteral("nohttps://a.com"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linksOf(addLinkAttributes(AttributedText(c.text))), c.expected) << c.text.toStdString();
}

TEST(RichTextLinks, KeepsExistingLinksAndAttributes)
{
    TextAttributes bold;
    bold.bold = true;
    // "文档 " is three characters long, so "here" starts at 3 and runs for 4, the range given to
    // setLink below.
    AttributedText t(QStringLiteral("文档 "), bold);
    t.append(QStringLiteral("here"), {});
    t.setLink(3, 4, QStringLiteral("https://kept.example"));
    t.append(QStringLiteral(" https://new.example"), bold);
    const AttributedText linked = addLinkAttributes(t);
    EXPECT_EQ(linked.string(), t.string());
    // The existing link keeps its target though its text is no address, and the new address is
    // linked beside it.
    EXPECT_EQ(linksOf(linked), (std::vector<Link>{{QStringLiteral("here"), QStringLiteral("https://kept.example")},
                                                  {QStringLiteral("https://new.example"), QStringLiteral("https://new.example")}}));
    // Looks inside the newly linked address: adding the link must not replace the bold style
    // already there.
    EXPECT_TRUE(linked.attributesAt(int(linked.string().indexOf(u"new"))).bold);
}

TEST(RichTextData, EncodesWithLinksAndReadsBack)
{
    // Mixes line breaks, Chinese text, a full-width comma right after the address and an emoji
    // outside the basic plane, which takes two UTF-16 units. Each has to survive the trip through
    // RTF.
    const AttributedText text(QStringLiteral("计划\n见 www.example.com，\n以及 😀"));
    const QByteArray rtf = richTextData(text);
    ASSERT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252"));
    EXPECT_EQ(extractPlainText(rtf), text.string());
    auto read = readRtf(rtf);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(linksOf(*read), (std::vector<Link>{{QStringLiteral("www.example.com"), QStringLiteral("https://www.example.com")}}));

    // An empty text still encodes to a document, so a cleared body differs from a failed encoding,
    // which is an empty array.
    const QByteArray empty = richTextData(AttributedText());
    EXPECT_FALSE(empty.isEmpty());
    EXPECT_EQ(extractPlainText(empty), QString());
}

TEST(RichTextData, AnEncodingFailureNeverBlanksABody)
{
    // Stands for an encoder that fails, which is signalled by an empty array.
    const auto failing = [](const AttributedText&) { return QByteArray(); };
    const AttributedText text(QStringLiteral("新内容"));
    // With an old body at stake the result is nullopt, so the caller can tell the failure from a
    // new body and keep what it has. With no old body there is nothing to lose, and the empty
    // array is returned as it is.
    EXPECT_EQ(editedRichTextData(text, QByteArray("{\\rtf1 old}"), failing), std::nullopt);
    EXPECT_EQ(editedRichTextData(text, QByteArray(), failing), QByteArray());
    const auto ok = editedRichTextData(text, QByteArray("{\\rtf1 old}"));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(extractPlainText(*ok), text.string());
}

TEST(RichTextData, ExtractPlainTextOfEmptyAndForeignData)
{
    EXPECT_EQ(extractPlainText(QByteArray()), QString());
    // Data that is not RTF gives an empty text; its raw bytes are never passed off as the note's
    // content.
    EXPECT_EQ(extractPlainText(QByteArray("just some text")), QString());
    EXPECT_EQ(extractPlainText(QByteArray("\x89PNG\r\n\x1a\n")), QString());
    EXPECT_EQ(extractPlainText(test::readFile(test::fixturePath(QStringLiteral("rtf/cocoa-cjk-charset.rtf")))),
              QString::fromUtf8(test::readFile(test::fixturePath(QStringLiteral("rtf/cocoa-cjk-charset.txt")))));
}

TEST(ContentSignature, MatchesSha256OfTheJoinedTexts)
{
    // printf 'A\x1fB' | sha256sum
    struct Case {
        QString first, second;
        const char* expected;
    };
    // The separator between the two texts is part of the hashed input. Without it ("ab", "c") and
    // ("a", "bc") would both hash "abc" and share a signature; here they must differ. Two empty
    // texts still have a signature.
    const Case cases[] = {
        {QStringLiteral("周会"), QStringLiteral("讨论预算"), "83ffbb2b7380107b0f65a5ada75448312b5c5f41fca3adb18dabae2d49903b74"},
        {QString(), QString(), "ffe679bb831c95b67dc17819c63c5090d221aac6f4c7bf530f594ab43d21fa1e"},
        {QStringLiteral("ab"), QStringLiteral("c"), "9617c506357d3d46bb660dbde5253de2da791e361df51c47ba4aaa18091bc693"},
        {QStringLiteral("a"), QStringLiteral("bc"), "624ce4e22aa197da43bff3bcb4717e5be15ee5272a4a2e42d0be6713c426db57"},
        {QStringLiteral("memory-digest"), QStringLiteral("A 1\nB 2"), "2247642f94df522921b457bcdc6cce16523605f1f4347f4a68a5110aa45114f9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contentSignature(c.first, c.second), QLatin1String(c.expected));
}

TEST(RemainingAutomaticTags, KeepsOnlyTagsStillOnTheNoteInAutomaticOrder)
{
    NoteRecord note;
    note.automaticallyGeneratedTags = {QStringLiteral("工作"), QStringLiteral("预算"), QStringLiteral("会议")};
    note.tags = {QStringLiteral("会议"), QStringLiteral("个人"), QStringLiteral("工作")};
    // The order comes from the automatic list, not from the note's tags. 预算 is gone from the note
    // and drops out, while 个人 was never automatic and is not added.
    EXPECT_EQ(remainingAutomaticTags(note), (QStringList{QStringLiteral("工作"), QStringLiteral("会议")}));
    note.tags = {QStringLiteral("工作 ")};
    EXPECT_TRUE(remainingAutomaticTags(note).isEmpty()) << "exact text comparison";
}

TEST(AttachmentFileExtension, FromNameThenContentType)
{
    struct Case {
        const char* name;
        const char* type;
        const char* expected;
    };
    // An extension in the name wins over the type, so Photo.JPG stays jpg under image/png. Only
    // the last suffix counts, in lower case: archive.tar.GZ gives gz. A dot in a folder name does
    // not count, so dir.d/file falls back to its type. Types are matched without regard to case,
    // and an unlisted one such as text/plain gives an empty extension.
    const Case cases[] = {
        {"Photo.JPG", "image/png", "jpg"}, {"scan", "image/jpeg", "jpg"}, {"scan", "IMAGE/JPG", "jpg"},
        {"", "image/png", "png"},          {"", "image/heif", "heic"},   {"", "application/pdf", "pdf"},
        {"", "audio/m4a", "m4a"},          {"", "audio/x-wav", "wav"},   {"voice", "audio/aac", "caf"},
        {"notes", "text/plain", ""},       {"archive.tar.GZ", "", "gz"}, {"dir.d/file", "image/png", "png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attachmentFileExtension(QString::fromUtf8(c.name), QString::fromUtf8(c.type)), QLatin1String(c.expected))
            << c.name << " " << c.type;
}

TEST(ReadBoolDefault, ReadsStoredValuesAsBooleans)
{
    UserDefaults& defaults = UserDefaults::standard();
    const QString key = QStringLiteral("Pinwharf.test.readBoolDefault");
    struct Case {
        QVariant stored; // invalid: nothing stored
        bool fallback;
        bool expected;
    };
    // Each row with a stored value has a fallback opposite to the expected result, so returning
    // the fallback by mistake would fail. Bytes are no boolean, yet they are a stored value and
    // read as false, not as the fallback.
    const Case cases[] = {
        {QVariant(), true, true},           {QVariant(), false, false},
        {QVariant(false), true, false},     {QVariant(true), false, true},
        {QVariant(qint64(0)), true, false}, {QVariant(qint64(2)), false, true},
        {QVariant(QStringLiteral("YES")), false, true}, {QVariant(QStringLiteral("no")), true, false},
        {QVariant(QByteArray("x")), true, false},
    };
    for (const Case& c : cases) {
        // The key is shared by the rows, so a row without a value has to remove what may have been
        // left under it.
        if (c.stored.isValid())
            defaults.setValue(key, c.stored);
        else
            defaults.removeValue(key);
        EXPECT_EQ(readBoolDefault(key, c.fallback), c.expected) << c.stored.toString().toStdString();
    }
    // Leaves no test value behind in the shared defaults.
    defaults.removeValue(key);
}

class ExternalizeAttachments : public ::testing::Test {
protected:
    // Created anew for each test, as gtest builds a separate fixture object every time, so that
    // files stored by one test do not show up in the next.
    test::IsolatedHome home;

    static NoteRecord noteWith(NoteAttachment attachment)
    {
        NoteRecord note;
        note.attachments = {std::move(attachment)};
        return note;
    }
    static NoteAttachment attachment(const QByteArray& data)
    {
        NoteAttachment a;
        // The upper-case suffix is deliberate input: the stored file is expected to end in jpg.
        a.filename = QStringLiteral("photo.JPG");
        a.contentType = QStringLiteral("image/jpeg");
        a.data = data;
        return a;
    }
    static QByteArray fileBytes(const QString& relative)
    {
        return test::readFile(attachmentFileURL(relative).value_or(QString()));
    }
    // Identifies the file itself instead of its content. Returns 0 if the file cannot be examined,
    // which is why a caller must rule out 0 before comparing two results.
    static ino_t inode(const QString& relative)
    {
        struct stat st {};
        const QByteArray path = QFile::encodeName(attachmentFileURL(relative).value_or(QString()));
        return ::stat(path.constData(), &st) == 0 ? st.st_ino : 0;
    }
};

TEST_F(ExternalizeAttachments, WritesInlineBytesToTheIdNamedFile)
{
    QList<NoteRecord> notes{noteWith(attachment("jpeg-bytes")), noteWith(attachment({}))};
    ASSERT_TRUE(externalizeAttachmentData(notes));
    const NoteAttachment& a = notes[0].attachments[0];
    EXPECT_TRUE(a.data.isEmpty());
    ASSERT_TRUE(a.storagePath.has_value());
    // The file is named after the attachment's ID and the lower-cased extension; "photo" from the
    // original name does not appear in it.
    EXPECT_EQ(*a.storagePath, attachmentRelativePath(a.id, QStringLiteral("jpg")));
    EXPECT_EQ(fileBytes(*a.storagePath), QByteArray("jpeg-bytes"));
    EXPECT_FALSE(notes[1].attachments[0].storagePath.has_value()) << "empty data is left alone";

    // The first note's bytes are already out and the second never had any, so a repeated call must
    // report no change.
    EXPECT_FALSE(externalizeAttachmentData(notes)) << "nothing left to move";
}

TEST_F(ExternalizeAttachments, IdenticalStoredFileDropsBytesWithoutRewriting)
{
    NoteAttachment a = attachment("same-bytes");
    const auto path = storeAttachmentData(a.data, a.id, QStringLiteral("jpg"));
    ASSERT_TRUE(path.has_value());
    a.storagePath = *path;
    // Content alone cannot show a rewrite, since the bytes would be the same. An atomic write puts
    // a new file in place of the old one, which changes the inode.
    const ino_t before = inode(*path);
    ASSERT_NE(before, ino_t(0));

    QList<NoteRecord> notes{noteWith(a)};
    // True although no file is written, because dropping the inline bytes changes the note.
    EXPECT_TRUE(externalizeAttachmentData(notes));
    EXPECT_TRUE(notes[0].attachments[0].data.isEmpty());
    EXPECT_EQ(notes[0].attachments[0].storagePath, path.value());
    EXPECT_EQ(inode(*path), before) << "an atomic rewrite would replace the file";
}

TEST_F(ExternalizeAttachments, SameSizeButDifferentBytesRewritesTheFileFromInlineBytes)
{
    NoteAttachment a = attachment("new-bytes!");
    // Both byte strings are 10 long, so comparing sizes is not enough to call the stored copy
    // identical. The file also lies under a different ID, which shows whether the path is renewed.
    const QString stalePath = *storeAttachmentData("old-bytes?", QUuid::createUuid(), QStringLiteral("jpg"));
    a.storagePath = stalePath;

    QList<NoteRecord> notes{noteWith(a)};
    EXPECT_TRUE(externalizeAttachmentData(notes));
    const NoteAttachment& out = notes[0].attachments[0];
    EXPECT_TRUE(out.data.isEmpty());
    ASSERT_TRUE(out.storagePath.has_value());
    // The inline bytes win over the stored ones and go to the file named by the attachment's own
    // ID; the path no longer points to the stale file.
    EXPECT_EQ(*out.storagePath, attachmentRelativePath(a.id, QStringLiteral("jpg")));
    EXPECT_EQ(fileBytes(*out.storagePath), QByteArray("new-bytes!"));
}

TEST_F(ExternalizeAttachments, FailedWriteKeepsBytesInline)
{
    // A plain file where the attachments folder belongs makes every attachment write fail.
    QDir(appDataDirectoryURL()).removeRecursively();
    // Creates the data folder again, so that only the attachments entry is in the way.
    QDir().mkpath(appDataDirectoryURL());
    test::writeFile(appDataDirectoryURL() + QStringLiteral("/attachments"), "not a folder");

    NoteAttachment withPath = attachment("bytes-1");
    // Names a file that does not exist, so the inline bytes are the only copy.
    withPath.storagePath = QStringLiteral("attachments/missing.jpg");
    QList<NoteRecord> notes{noteWith(withPath)};
    // The write fails, yet the result is true: the bytes stay inline and the path to the missing
    // file is removed, which changes the note.
    EXPECT_TRUE(externalizeAttachmentData(notes));
    EXPECT_EQ(notes[0].attachments[0].data, QByteArray("bytes-1"));
    EXPECT_FALSE(notes[0].attachments[0].storagePath.has_value());

    // Without a path there is nothing to correct, so the same failed write leaves the note equal
    // to its copy and the result is false.
    QList<NoteRecord> plain{noteWith(attachment("bytes-2"))};
    const QList<NoteRecord> before = plain;
    EXPECT_FALSE(externalizeAttachmentData(plain));
    EXPECT_EQ(plain, before);
}
