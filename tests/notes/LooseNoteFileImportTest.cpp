/*
 * Covers how loose JSON, Markdown, text, RTF and HTML files become note records. JSON goes through
 * `readJSONNotes` or `makeNoteFromJSONObject`, the other kinds through `makeNoteFromFile` with a
 * `LooseNoteSource` that says where the bytes came from. The fixture writes real files into a
 * temporary folder, because dates and Markdown images are taken from the file system. It also
 * installs a manual clock, so a record without a date of its own gets a known time.
 */
#include "notes/LooseNoteFileImporter.h"

#include "platform/Clock.h"
#include "platform/richtext/RtfReader.h"
#include "storage/RichTextSupport.h"

#include "support/TestSupport.h"
#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace pinwharf;

namespace {

// Compared with identifiers read from JSON in either letter case.
const QUuid kKnownID(QStringLiteral("6B1C2D3E-4F50-4A6B-8C7D-8E9FA0B1C2D3"));

class LooseNoteFileImportTest : public ::testing::Test {
protected:
    // The shared clock points at a member. Members exist before this body runs, and the destructor
    // body runs before they are destroyed, so the pointer is never left dangling.
    LooseNoteFileImportTest() { Clock::setShared(&clock); }
    ~LooseNoteFileImportTest() override { Clock::setShared(nullptr); }

    // Text that is no JSON object gives an empty object here, not a failure.
    static QJsonObject object(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }
    static QString body(const NoteRecord& record) { return extractPlainText(record.richTextData); }

    // `relative` may contain folders; they are created first. The returned path is what the tests
    // pass on.
    QString write(const QString& relative, const QByteArray& bytes)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        test::writeFile(path, bytes);
        return path;
    }

    // Builds the source as for a file on disk, with the extension in lower case, so "page.HTML" is
    // read as HTML. A failed import is recorded and an empty record returned, which lets the
    // remaining checks run.
    NoteRecord fileNote(const QString& path, bool resolvesImageLinks = true, MarkdownImageAccess access = {})
    {
        LooseNoteSource source;
        source.path = path;
        source.extension = QFileInfo(path).suffix().toLower();
        source.resolvesImageLinks = resolvesImageLinks;
        source.images = access;
        auto note = makeNoteFromFile(test::readFile(path), source);
        EXPECT_TRUE(note.has_value());
        return note ? *note : NoteRecord();
    }

    // Never advanced in these tests, so `clock.now()` is the exact time of import.
    ManualClock clock{Date(760000000)};
    test::IsolatedHome home;
    QTemporaryDir dir;
};

} // namespace

// ---- JSON ----------------------------------------------------------------------------------------

TEST_F(LooseNoteFileImportTest, JsonTopLevelShapes)
{
    // The two failures differ: valid JSON of the wrong shape is `noSupportedNotes`, and text that
    // cannot be decoded to an array or object is `syntaxError`.
    enum class Outcome { notes, noSupportedNotes, syntaxError };
    struct Case {
        const char* json;
        Outcome outcome;
        QStringList titles;
    };
    // One element that is no object refuses the whole array. In an object, "notes" is used only if
    // each of its elements is an object; otherwise the outer object is read as a single note,
    // which is how the title "own" comes out. Blank notes are skipped without an error, so a list
    // of nothing but blanks succeeds with no notes. "文件" is the fallback title passed in below.
    const Case cases[] = {
        {"[]", Outcome::notes, {}},
        {R"([{"title":"a"},{"content":"b"}])", Outcome::notes, {"a", "文件"}},
        {R"([{"title":"a"}, 3])", Outcome::noSupportedNotes, {}},
        {R"([[{"title":"a"}]])", Outcome::noSupportedNotes, {}},
        {R"({"notes":[{"title":"a"},{"title":"b"}],"title":"outer"})", Outcome::notes, {"a", "b"}},
        {R"({"notes":"x","content":"own"})", Outcome::notes, {"文件"}},
        {R"({"notes":[{"title":"a"}, 1],"title":"own"})", Outcome::notes, {"own"}},
        {R"({"title":"single"})", Outcome::notes, {"single"}},
        {R"([{"title":"   "},{"content":" \n "},{}])", Outcome::notes, {}},
        {R"({"title": )", Outcome::syntaxError, {}},
        {"42", Outcome::syntaxError, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto notes = readJSONNotes(QByteArray(c.json), QStringLiteral("文件"));
        switch (c.outcome) {
        case Outcome::notes: {
            ASSERT_TRUE(notes.has_value());
            QStringList titles;
            for (const NoteRecord& n : *notes)
                titles.append(n.title);
            // Compares order and number as well, so a skipped or doubled note is noticed.
            EXPECT_EQ(titles, c.titles);
            break;
        }
        case Outcome::noSupportedNotes:
            ASSERT_FALSE(notes.has_value());
            EXPECT_EQ(notes.error(), NoteImportFailure(NoteImportError(NoteImportError::Kind::noSupportedNotes)));
            break;
        case Outcome::syntaxError:
            ASSERT_FALSE(notes.has_value());
            // Only the type of the error is checked, since its details depend on the JSON parser.
            EXPECT_TRUE(std::holds_alternative<DecodeError>(notes.error()));
            break;
        }
    }
}

TEST_F(LooseNoteFileImportTest, JsonFieldsComeFromTheFirstUsableKey)
{
    struct Case {
        const char* json;
        QString title;
        QString body;
    };
    // Keys are tried in a fixed order and the first one holding a string decides: a number under
    // "content" is passed over, but a blank string there stops the search. The title comes from a
    // title key, else from a leading level-one heading, else from the fallback. Both title and
    // body are trimmed. A row with an empty title expects no note at all.
    const Case cases[] = {
        {R"({"content":5,"text":"  from text "})", "文件", "from text"},
        {R"({"content":"  c ","text":"t","body":"b"})", "文件", "c"},
        {R"({"content":"   ","text":"skipped"})", "", ""}, // the first string decides, even when blank
        {R"({"note":"n","markdown":"m"})", "文件", "n"},
        {R"({"title":"  T ","name":"N","content":"x"})", "T", "x"},
        {R"({"title":7,"name":"N","content":"x"})", "N", "x"},
        {R"({"subject":"S"})", "S", ""},
        {R"({"content":"\n# 标题\n正文"})", "标题", "# 标题\n正文"},
        {R"({"content":"## 二级\n正文"})", "文件", "## 二级\n正文"},
        {R"({"title":"  ","content":"# 标题"})", "标题", "# 标题"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto note = makeNoteFromJSONObject(object(c.json), QStringLiteral("文件"));
        if (c.title.isEmpty()) {
            EXPECT_FALSE(note.has_value());
            continue;
        }
        ASSERT_TRUE(note.has_value());
        EXPECT_EQ(note->title, c.title);
        EXPECT_EQ(body(*note), c.body);
    }
}

TEST_F(LooseNoteFileImportTest, JsonTagsIdentifiersAndDates)
{
    const auto tagged = makeNoteFromJSONObject(
        object(R"({"content":"今天 #学习 #读书","tags":["职场", 1],"labels":["生活","Deep Work"]})"), QString());
    ASSERT_TRUE(tagged);
    // "tags" contains a number, so the whole list is passed over, "职场" included, and "labels" is
    // used. The hashtags of the text come after the labels: "生活", "DeepWork", "学习", "阅读". Ordering
    // then moves the presets "学习" and "生活" to the front.
    EXPECT_EQ(tagged->tags, (QStringList{"学习", "生活", "DeepWork", "阅读"}));

    const auto fromNoteID = makeNoteFromJSONObject(
        object(R"({"title":"t","id":5,"noteID":"6b1c2d3e-4f50-4a6b-8c7d-8e9fa0b1c2d3"})"), QString());
    ASSERT_TRUE(fromNoteID);
    // The number under "id" is no string, so "noteID" is tried, and lower-case digits give the
    // same identifier.
    EXPECT_EQ(fromNoteID->id, kKnownID);
    const auto badID = makeNoteFromJSONObject(
        object(R"({"title":"t","id":"not-a-uuid","noteID":"6B1C2D3E-4F50-4A6B-8C7D-8E9FA0B1C2D3"})"), QString());
    ASSERT_TRUE(badID);
    // A string under "id" decides even when it is no UUID. The record then gets another
    // identifier, and "noteID" is not consulted.
    EXPECT_NE(badID->id, kKnownID);

    // The first present date key decides, even when its value is no date.
    const auto firstKeyWins = makeNoteFromJSONObject(
        object(R"({"title":"t","createdAt":"soon","created":1700000000,"updated":1700000500})"), QString());
    ASSERT_TRUE(firstKeyWins);
    // "createdAt" is present but unreadable, so the time of import is used and "created" is not
    // looked at. The update date has its own keys and is still read.
    EXPECT_EQ(Date(firstKeyWins->createdAt), clock.now());
    EXPECT_EQ(Date(firstKeyWins->syncUpdatedAt), Date::fromUnixSeconds(1700000500));

    const auto onlyCreated = makeNoteFromJSONObject(object(R"({"title":"t","created":1700000000123})"), QString());
    ASSERT_TRUE(onlyCreated);
    // The number is above ten thousand million, so it is taken as milliseconds: 1700000000123
    // becomes 1700000000.123 s.
    EXPECT_EQ(Date(onlyCreated->createdAt), Date::fromUnixSeconds(1700000000.123));
    // Without an update date the creation date serves for both.
    EXPECT_EQ(Date(onlyCreated->syncUpdatedAt), Date(onlyCreated->createdAt));

    // What every imported record leaves empty.
    const NoteRecord& r = *onlyCreated;
    EXPECT_FALSE(r.creationSource.has_value());
    EXPECT_FALSE(r.preservedUpdatedAt.has_value());
    EXPECT_FALSE(r.isPinned);
    EXPECT_EQ(r.sourceKind, MemorySourceKind::text);
    EXPECT_EQ(r.wasCreatedByAgent, std::optional<bool>(false));
    EXPECT_TRUE(r.attachments.isEmpty());
    EXPECT_EQ(r.lastContentEditor, NoteContentEditor::makeUserEditor(Date(r.syncUpdatedAt)));
}

TEST_F(LooseNoteFileImportTest, ImportedDateForms)
{
    // QJsonDocument parses only arrays and objects at the top level, so the single value is
    // wrapped in an array and taken out again.
    const auto json = [](const char* value) { return QJsonDocument::fromJson("[" + QByteArray(value) + "]").array().at(0); };
    // The border between seconds and milliseconds is 10000000000: that number is still seconds,
    // one more is milliseconds and gives 10000000.001. Negative numbers are seconds before 1970.
    // Text needs a date, a time and a zone; a fraction is optional, but a point without digits
    // after it is refused.
    const std::pair<const char*, std::optional<Date>> cases[] = {
        {"1700000000", Date::fromUnixSeconds(1700000000)},
        {"1700000000123", Date::fromUnixSeconds(1700000000.123)},
        {"10000000000", Date::fromUnixSeconds(10000000000.0)},
        {"10000000001", Date::fromUnixSeconds(10000000.001)},
        {"-5", Date::fromUnixSeconds(-5)},
        {R"("2025-03-01T00:30:00Z")", Date::parseISO8601(QStringLiteral("2025-03-01T00:30:00Z"))},
        {R"("2025-03-01T08:30:00.25+08:00")", *Date::parseISO8601(QStringLiteral("2025-03-01T00:30:00Z")) + 0.25},
        {R"("2025-03-01T08:30:00")", std::nullopt},
        {R"("2025-03-01")", std::nullopt},
        {R"("2025-03-01T08:30:00.Z")", std::nullopt},
        {R"("")", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(parseImportedDate(json(value)), expected) << value;
    EXPECT_EQ(parseImportedDate(std::nullopt), std::nullopt);
}

// ---- Markdown ------------------------------------------------------------------------------------

TEST(MarkdownHeadingTitle, OnlyALeadingLevelOneHeading)
{
    // Only the first line that is not blank counts, and U+2028 before it is skipped like a
    // newline. One "#", a space and some text are all needed; a heading further down gives no
    // title.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral("# 周报\n正文"), QStringLiteral("周报")},
        {QStringLiteral("\r\n  \n  #   周报  \r\n"), QStringLiteral("周报")},
        {QStringLiteral("\u2028# 标题"), QStringLiteral("标题")},
        {QStringLiteral("## 周报"), std::nullopt},
        {QStringLiteral("#周报"), std::nullopt},
        {QStringLiteral("# "), std::nullopt},
        {QStringLiteral("正文\n# 周报"), std::nullopt},
        {QStringLiteral("  \n\n"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(markdownHeadingTitle(text), expected) << text.toStdString();
}

TEST_F(LooseNoteFileImportTest, MarkdownImagesBesideAndInASubfolder)
{
    write(QStringLiteral("notes/one.png"), "PNG-ONE");
    write(QStringLiteral("notes/pics/two b.png"), "PNG-TWO");
    write(QStringLiteral("notes/readme.txt"), "text");
    // Two links can be used. The second needs its angle brackets removed, "%20" decoded and the
    // ".." resolved. The others are a web address, a file that is no image, a missing file, a
    // repeat of the first image in another spelling and a broken escape; each is left out without
    // failing the import.
    const QString md = write(QStringLiteral("notes/日记.md"),
                             "开头 #旅行\n"
                             "![one](one.png \"标题\") ![two](<pics/../pics/two%20b.png>)\n"
                             "![web](https://example.org/x.png) ![txt](readme.txt) ![gone](gone.png)\n"
                             "![again](./one.png) ![bad](%zz.png)\n");

    const NoteRecord note = fileNote(md);
    EXPECT_EQ(note.title, QStringLiteral("日记"));
    EXPECT_EQ(note.tags, QStringList{QStringLiteral("旅行")});
    // A note with images is stored as a screenshot, one without as text.
    EXPECT_EQ(note.sourceKind, MemorySourceKind::screenshot);
    ASSERT_EQ(note.attachments.size(), 2);
    EXPECT_EQ(note.attachments[0].filename, QStringLiteral("one.png"));
    // The bytes are no real PNG, so the type does not come from the content.
    EXPECT_EQ(note.attachments[0].contentType, QStringLiteral("image/png"));
    EXPECT_EQ(note.attachments[0].data, QByteArray("PNG-ONE"));
    // The image travels as bytes in the record; no stored file exists for it yet.
    EXPECT_FALSE(note.attachments[0].storagePath.has_value());
    EXPECT_EQ(note.attachments[1].filename, QStringLiteral("two b.png"));
    EXPECT_EQ(note.attachments[1].data, QByteArray("PNG-TWO"));
    EXPECT_NE(note.attachments[0].id, note.attachments[1].id);

    // The same text from a ZIP entry: no file system, no images.
    const NoteRecord entry = fileNote(md, false);
    EXPECT_TRUE(entry.attachments.isEmpty());
    EXPECT_EQ(entry.sourceKind, MemorySourceKind::text);
}

TEST_F(LooseNoteFileImportTest, MarkdownImageReadsStayWithinTheirLimits)
{
    // The sizes matter for the last check: "near.png" has 4 bytes, "big.png" 5.
    write(QStringLiteral("root/notes/near.png"), "NEAR");
    write(QStringLiteral("root/big.png"), "12345");
    write(QStringLiteral("outside.png"), "OUT");
    const QString fifo = dir.filePath(QStringLiteral("root/notes/pipe.png"));
    // Opening a FIFO for reading normally waits for a writer, so a reader that did not test the
    // file type first would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The link lies inside the notes folder but points outside "root", so checking the written
    // path alone would let it through.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("outside.png")), dir.filePath(QStringLiteral("root/notes/link.png"))));
    const QString md = write(QStringLiteral("root/notes/a.md"),
                             "![](near.png) ![](../big.png) ![](../../outside.png) ![](pipe.png) ![](link.png)");

    const auto names = [](const NoteRecord& n) {
        QStringList out;
        for (const NoteAttachment& a : n.attachments)
            out.append(a.filename);
        return out;
    };
    // Chosen directly: nothing outside the file's own folder, not even through a link; a FIFO is never read
    // (and never blocks).
    EXPECT_EQ(names(fileNote(md)), QStringList{"near.png"});
    // Found by scanning "root": nothing outside it, not even through a link.
    const auto root = ImportFolder::open(dir.filePath(QStringLiteral("root")));
    ASSERT_TRUE(root);
    // `root` must outlive the call, since the access holds a pointer to it. With a scanned folder
    // the border is "root" instead of the file's own folder, so "../big.png" is now reachable.
    EXPECT_EQ(names(fileNote(md, true, MarkdownImageAccess{&*root, 1 << 20})), (QStringList{"near.png", "big.png"}));
    // Size cap.
    EXPECT_EQ(names(fileNote(md, true, MarkdownImageAccess{&*root, 4})), QStringList{"near.png"});
}

// ---- Loose files ---------------------------------------------------------------------------------

TEST_F(LooseNoteFileImportTest, TextFilesAndTheirDates)
{
    // The byte order mark at the start must not end up in the body.
    const QString path = write(QStringLiteral("计划.txt"), QByteArray("\xEF\xBB\xBF第一行 #工作\n第二行"));
    // The first entry is the access time, the second the modification time. 500000000 ns are half
    // a second, so the note's update date must be 1700000123.5.
    const struct timespec times[2] = {{1700000000, 0}, {1700000123, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);

    const NoteRecord note = fileNote(path);
    EXPECT_EQ(note.title, QStringLiteral("计划"));
    EXPECT_EQ(body(note), QStringLiteral("第一行 #工作\n第二行"));
    EXPECT_EQ(note.tags, QStringList{QStringLiteral("工作")});
    EXPECT_EQ(Date(note.syncUpdatedAt), Date::fromUnixSeconds(1700000123.5));
    EXPECT_EQ(note.lastContentEditor.editedAt, note.syncUpdatedAt);

    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. The heading "# T" wins over the file name as title.
    const QString utf16 = write(QStringLiteral("u16.md"), QByteArray("\xFF\xFE#\0 \0T\0", 8));
    EXPECT_EQ(fileNote(utf16).title, QStringLiteral("T"));

    LooseNoteSource undecodable;
    // Three bytes are neither valid UTF-8 nor whole UTF-16 units, so no encoding fits and the file
    // is refused.
    undecodable.path = write(QStringLiteral("坏.txt"), QByteArray("\xFF\xFE\xFF", 3));
    undecodable.extension = QStringLiteral("txt");
    const auto failed = makeNoteFromFile(test::readFile(undecodable.path), undecodable);
    ASSERT_FALSE(failed);
    // The error names just the file, not the folder it lies in.
    EXPECT_EQ(failed.error(), NoteImportFailure(NoteImportError::cannotRead(QStringLiteral("坏.txt"))));
    EXPECT_EQ(noteImportFailureMessage(failed.error()), QStringLiteral("无法读取文件：坏.txt"));

    // ZIP entries carry no file-system dates: the time of import.
    LooseNoteSource entry;
    // Nothing exists at this path. It serves only for the title, which is the last part without
    // its extension.
    entry.path = QStringLiteral("folder/entry.txt");
    entry.extension = QStringLiteral("txt");
    entry.resolvesImageLinks = false;
    const auto fromEntry = makeNoteFromFile("x", entry);
    ASSERT_TRUE(fromEntry);
    EXPECT_EQ(fromEntry->title, QStringLiteral("entry"));
    EXPECT_EQ(Date(fromEntry->createdAt), clock.now());
    EXPECT_EQ(Date(fromEntry->syncUpdatedAt), clock.now());
}

TEST_F(LooseNoteFileImportTest, RtfAndHtmlKeepTheirFormatting)
{
    const QString rtf = write(QStringLiteral("a.rtf"), "{\\rtf1\\ansi plain {\\b bold}}");
    const NoteRecord fromRtf = fileNote(rtf);
    const auto rtfBody = readRtf(fromRtf.richTextData.bytes());
    ASSERT_TRUE(rtfBody);
    // The space after a control word belongs to the word, so the text begins with "plain" and not
    // with a blank.
    EXPECT_EQ(rtfBody->string(), QStringLiteral("plain bold"));
    EXPECT_TRUE(rtfBody->attributesAt(int(rtfBody->string().indexOf(QStringLiteral("bold")))).bold);

    const QString html = write(QStringLiteral("page.HTML"),
                               "<h1>ignored as title</h1><p><i>斜</i> <a href=\"https://a.org\">链接</a></p>");
    const NoteRecord fromHtml = fileNote(html);
    // Unlike a Markdown heading, an HTML heading does not become the title; the file name does.
    EXPECT_EQ(fromHtml.title, QStringLiteral("page"));
    // HTML is converted on import: the stored body is RTF, so the RTF reader must find the italics
    // and the link again.
    const auto htmlBody = readRtf(fromHtml.richTextData.bytes());
    ASSERT_TRUE(htmlBody);
    EXPECT_TRUE(htmlBody->attributesAt(int(htmlBody->string().indexOf(QStringLiteral("斜")))).italic);
    EXPECT_EQ(htmlBody->attributesAt(int(htmlBody->string().indexOf(QStringLiteral("链接")))).link,
              QStringLiteral("https://a.org"));

    LooseNoteSource notRtf;
    notRtf.path = write(QStringLiteral("b.rtf"), "just text");
    notRtf.extension = QStringLiteral("rtf");
    const auto failed = makeNoteFromFile(test::readFile(notRtf.path), notRtf);
    ASSERT_FALSE(failed);
    // A file named ".rtf" without RTF content fails and is not taken as plain text.
    EXPECT_TRUE(std::holds_alternative<RtfError>(failed.error()));
}
