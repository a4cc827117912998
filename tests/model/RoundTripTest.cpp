/*
 * Checks that note, profile, reminder and clipboard records come back unchanged after being
 * written as JSON, and that the direct paths for note lists agree with reference ones. Writing is
 * compared byte for byte with text built through Qt's JSON values; reading in slices is compared
 * with parsing the whole document, errors included. The generated lists mix two fixture notes with
 * default ones and vary fields by the index. The last test has Python's json module read a written
 * file.
 */
#include "ModelTestSupport.h"

#include "support/TestSupport.h"

#include "model/ClipboardHistoryItem.h"
#include "model/NoteRecord.h"
#include "model/PersonalMemoryProfile.h"
#include "model/ReminderArchives.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

class RoundTripTest : public SharedClockTest {};

// Decodes, encodes and decodes again, then compares the two values, their hashes and the bytes of
// a second encoding. The fixture's own bytes are not compared, so its spacing and key order may
// differ from what is written. A fatal check leaves only this helper, so later fixtures are still
// tried.
template <class T>
void expectRoundTrip(const QString& fixture)
{
    SCOPED_TRACE(fixture.toStdString());
    auto first = decodeJson<T>(readFile(fixturePath(QStringLiteral("model/") + fixture)));
    ASSERT_TRUE(first) << describe(first);
    const QByteArray written = encodeJson(*first);
    auto second = decodeJson<T>(written);
    ASSERT_TRUE(second) << describe(second);
    EXPECT_TRUE(*second == *first);
    EXPECT_EQ(qHash(*second), qHash(*first));
    EXPECT_EQ(encodeJson(*second), written);
}

template <class T>
size_t qHash(const QList<T>& list)
{
    return recordHash(list);
}

} // namespace

TEST_F(RoundTripTest, EveryRecordSurvivesEncodeThenDecode)
{
    expectRoundTrip<QList<NoteRecord>>(QStringLiteral("notes.json"));
    expectRoundTrip<PersonalMemoryProfile>(QStringLiteral("personal-memory.json"));
    expectRoundTrip<ReminderSubtaskArchive>(QStringLiteral("reminder-subtasks.json"));
    expectRoundTrip<ReminderTimerArchive>(QStringLiteral("reminder-timers.json"));
    expectRoundTrip<QList<ClipboardHistoryItem>>(QStringLiteral("clipboard-history.json"));
}

TEST_F(RoundTripTest, FixtureValuesAreReadExactly)
{
    auto notes = decodeJson<QList<NoteRecord>>(readFile(fixturePath(QStringLiteral("model/notes.json"))));
    ASSERT_TRUE(notes) << describe(notes);
    ASSERT_EQ(notes->size(), 2);
    // The lines below rely on the first fixture note having two attachments, an analysis with at
    // least two entities, memberships and an article import. Keep these when editing notes.json.
    const NoteRecord& n = notes->first();
    EXPECT_EQ(uuidString(n.id), QStringLiteral("5E3B1A52-7C1D-4C61-9F3E-2B8F0F4A9D10"));
    EXPECT_EQ(n.createdAt->referenceSeconds(), 733000000.125);
    EXPECT_EQ(n.richTextData.bytes(), QByteArray("{\\rtf1\\ansi\\ansicpg1252 Hello}"));
    EXPECT_EQ(n.attachments[0].data, QByteArray::fromBase64("iVBORw0KGgo="));
    EXPECT_TRUE(n.attachments[1].data.isEmpty());
    EXPECT_EQ(n.analysis->entities->at(1).id(), QStringLiteral("person:Ann:0.0"));
    EXPECT_EQ(n.collectionMemberships->value(QStringLiteral("alpha")), QStringLiteral("项目 Alpha"));
    EXPECT_TRUE(n.articleImport->isCompletedWeChatArticle());
    EXPECT_FALSE(n.isMergeable());
    using Memberships = std::optional<QMap<QString, QString>>;
    // Expects a map that is present but empty, not an unset optional. The alias is needed because
    // the comma in the full type would split the macro's arguments.
    EXPECT_EQ(notes->at(1).collectionMemberships, Memberships(QMap<QString, QString>()));

    // Written UUIDs are upper case wherever they appear.
    const QByteArray written = encodeJson(*notes);
    EXPECT_TRUE(written.contains("5E3B1A52-7C1D-4C61-9F3E-2B8F0F4A9D10"));
    EXPECT_FALSE(written.contains("5e3b1a52"));
}

// Notes are written as text straight from the records; the bytes must stay those of Qt's document model,
// which every earlier file was written with, for every kind of value a note holds.
TEST_F(RoundTripTest, NotesFileTextIsWhatTheDocumentModelWrites)
{
    auto fixture = decodeJson<QList<NoteRecord>>(readFile(fixturePath(QStringLiteral("model/notes.json"))));
    ASSERT_TRUE(fixture) << describe(fixture);
    // The fourth text mixes a valid surrogate pair with lone halves, so both writers must treat
    // malformed UTF-16 the same way.
    const QString texts[] = {
        QString(),
        QStringLiteral("随手记 \"引号\" \\ / 斜杠\n\r\t\b\f"),
        QString::fromUtf16(u"\u0000\u0001\u001f\u007f\u0080\u07ff\u0800\u2028\uffff\ufffe"),
        QString::fromUtf16(u"😀 pair, lone \xd83d high, lone \xde00 low, \xd83d"),
        QStringLiteral("é中\u00ff\u0100"),
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal becomes
    // 9007199254740992. Negative zero and the largest and smallest positive doubles are here too.
    const double seconds[] = {0.0, -0.0, 733000000.125, 1e15, 1e16, 9007199254740993.0, -63114076800.0, 1e-7, 0.1,
                              1.7976931348623157e308, 5e-324, 123456789.123456789};
    QList<NoteRecord> notes;
    for (int i = 0; i < 700; ++i) {
        NoteRecord n = i % 3 == 0 ? fixture->at(i % 2) : NoteRecord();
        const QString& text = texts[i % std::size(texts)];
        n.title = text;
        n.richTextData = i % 4 == 0 ? QByteArray() : text.toUtf8().repeated(i % 5 + 1);
        n.createdAt = Date(seconds[i % std::size(seconds)]);
        n.syncUpdatedAt = Date(seconds[(i + 5) % std::size(seconds)]);
        if (i % 2 == 0)
            n.tags = {text, QStringLiteral("工作"), QString()};
        if (i % 7 == 0)
            n.audioDuration = seconds[(i + 1) % std::size(seconds)];
        if (i % 5 == 0) {
            NoteAttachment inline_;
            inline_.filename = text;
            // i is a multiple of 5 here, so i = 0, 5, 10, 15 give lengths 0, 1, 2, 3, which covers
            // base64 with no, two and one padding characters.
            inline_.data = QByteArray(i % 4, char(i));
            NoteAttachment stored;
            stored.storagePath = QStringLiteral("attachments/") + text;
            n.attachments = {inline_, stored};
        }
        if (i % 6 == 0)
            n.collectionMemberships = QMap<QString, QString>{{text, QStringLiteral("b")}, {QStringLiteral("😀"), text},
                                                             {QStringLiteral("\uffff"), QString()}};
        // Even indexes give values next to the 64-bit minimum. Doubles there are 1024 apart, so
        // min + 2 would turn into min if the count were written by way of a double.
        n.automaticTagGenerationCount = i % 2 ? qint64(i) * 1000003 : std::numeric_limits<qint64>::min() + i;
        notes.push_back(n);
    }
    // Short lists are written in one piece, long ones in slices on several threads.
    for (const qsizetype count : {qsizetype(0), qsizetype(1), qsizetype(40), notes.size()}) {
        const QList<NoteRecord> list = notes.first(count);
        EXPECT_EQ(encodeJson(list), toCompactJson(JsonCodec<QList<NoteRecord>>::encode(list))) << count;
    }
    const ScopedJsonDateCoding iso(JsonDateCoding::iso8601);
    EXPECT_EQ(encodeJson(notes), toCompactJson(JsonCodec<QList<NoteRecord>>::encode(notes)));
}

// Bodies of large files are read straight from the text; whatever the text holds, the result and the error must
// be the whole document's.
TEST_F(RoundTripTest, LargeNotesFilesReadInSlicesAgreeWithTheWholeDocument)
{
    auto fixture = decodeJson<QList<NoteRecord>>(readFile(fixturePath(QStringLiteral("model/notes.json"))));
    ASSERT_TRUE(fixture) << describe(fixture);
    QList<NoteRecord> notes;
    for (int i = 0; i < 600; ++i) {
        NoteRecord n = i % 3 == 0 ? fixture->at(i % 2) : NoteRecord();
        n.id = QUuid::createUuid();
        // Bytes whose base64 holds "/" and "+", and lengths for every padding.
        n.richTextData = QByteArray(QByteArray(2000 + i % 3, char(0xff - i % 7)) + QByteArray::number(i));
        notes.push_back(n);
    }
    const auto whole = [](const QByteArray& text) -> Decoded<QList<NoteRecord>> {
        auto value = parseJson(text);
        if (!value)
            return std::unexpected(value.error());
        return JsonCodec<QList<NoteRecord>>::decode(*value, QString());
    };
    const QByteArray bytes = encodeJson(notes);
    ASSERT_GT(bytes.size(), jsonarray::kParallelBytes);
    // Rebuilds the member exactly as it is written, with no space after the colon. The index
    // digits that end the body make it unique, so the search in with() finds note i and no other.
    const auto body = [&](int i) {
        return QByteArray(QByteArray("\"richTextData\":\"") + notes.at(i).richTextData.bytes().toBase64() + '"');
    };
    const auto with = [&](int i, const QByteArray& member) {
        QByteArray text = bytes;
        const qsizetype at = text.indexOf(body(i));
        EXPECT_GE(at, 0);
        return text.replace(at, body(i).size(), member);
    };
    // After the plain text come escaped slashes, a repeated key, a key spelled with an escape, and
    // the key nested inside another member. Then come bad padding, a non-ASCII character, a number
    // for a string, a missing closing quote, and a wrongly typed title beside a good body.
    const QByteArray texts[] = {
        bytes,
        toCompactJsonEscapingSlashes(JsonCodec<QList<NoteRecord>>::encode(notes)),
        with(5, body(5) + ",\"richTextData\":\"QUJD\""),
        with(7, "\"richText\\u0044ata\":\"QUJD\""),
        with(9, "\"richTextData\":\"QUJD\",\"title\":{\"richTextData\":\"QQ==\"}"),
        with(300, "\"richTextData\":\"QQ=\""),
        with(300, "\"richTextData\":\"QU\u00e9D\""),
        with(300, "\"richTextData\":7"),
        with(320, body(320).chopped(1)),
        with(400, "\"richTextData\":\"QUJD\",\"title\":5"),
    };
    for (const QByteArray& text : texts) {
        const auto expected = whole(text);
        const auto sliced = jsonarray::decodeInParallel<NoteRecord>(text);
        // An empty error path is taken to mean that the text itself did not parse. The sliced
        // reader may then give no answer or an error, just not a list. The outer has_value() tells
        // whether it answered, the inner one whether decoding succeeded.
        if (!expected && expected.error().path.isEmpty()) {
            EXPECT_FALSE(sliced.has_value() && sliced->has_value()) << "malformed text is no list";
            continue;
        }
        ASSERT_TRUE(sliced.has_value());
        ASSERT_EQ(sliced->has_value(), expected.has_value()) << (expected ? "" : describe(expected));
        if (expected)
            EXPECT_TRUE(**sliced == *expected);
        else
            EXPECT_EQ(sliced->error(), expected.error()) << describe(expected);
    }
}

// The notes file must be plain JSON that any reader understands, not just Qt's.
TEST_F(RoundTripTest, WrittenNotesFileReadsWithAnIndependentParser)
{
    const QString python = test::python3Executable();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not available";

    NoteRecord note;
    note.title = QStringLiteral("标题 \"引号\" / 斜杠\n换行");
    // The length 12 covers 11 bytes of text and the literal's terminating zero, so the body ends
    // in a zero byte that must survive base64.
    note.richTextData = QByteArray("{\\rtf1 \xe4\xb8\xad}", 12);
    note.createdAt = Date(733000000.125);
    note.syncUpdatedAt = Date(-63114076800.0);
    note.audioDuration = 1e-7;
    note.tags = {QStringLiteral("工作"), QStringLiteral("😀")};
    NoteAttachment stored;
    stored.filename = QStringLiteral("a.png");
    stored.contentType = QStringLiteral("image/png");
    stored.storagePath = QStringLiteral("attachments/a.png");
    note.attachments = {stored};
    const QList<NoteRecord> notes{note, NoteRecord()};

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notes.json"));
    writeFile(file, encodeJson(notes));

    // Prints one line per check. json.dumps escapes the newline in the title, which would
    // otherwise shift the later lines, and keeps the output ASCII whatever encoding Python uses
    // for stdout. validate=True makes b64decode reject stray characters instead of skipping them.
    const char* script = R"(
import base64, json, sys
notes = json.load(open(sys.argv[1], encoding="utf-8"))
n = notes[0]
print(len(notes))
print(n["id"])
print(json.dumps(n["title"]))
print(base64.b64decode(n["richTextData"], validate=True).hex())
print(repr(n["createdAt"]), repr(n["updatedAt"]), repr(n["audioDuration"]))
print("data" in n["attachments"][0], n["attachments"][0]["storagePath"])
print(json.dumps(n["tags"]))
print(notes[1]["wasCreatedByAgent"], "preservedUpdatedAt" in notes[1])
)";
    QProcess process;
    process.start(python, {QStringLiteral("-c"), QString::fromUtf8(script), file});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("2"));
    EXPECT_EQ(lines[1], uuidString(note.id));
    EXPECT_EQ(lines[2], QStringLiteral(R"("\u6807\u9898 \"\u5f15\u53f7\" / \u659c\u6760\n\u6362\u884c")"));
    EXPECT_EQ(lines[3], QString::fromLatin1(note.richTextData.bytes().toHex()));
    // syncUpdatedAt is stored under "updatedAt". It is written without a fraction, so Python reads
    // an integer and prints no ".0"; 1e-07 is Python's own spelling of 1e-7.
    EXPECT_EQ(lines[4], QStringLiteral("733000000.125 -63114076800 1e-07"));
    EXPECT_EQ(lines[5], QStringLiteral("False attachments/a.png"));
    EXPECT_EQ(lines[6], QStringLiteral(R"(["\u5de5\u4f5c", "\ud83d\ude00"])"));
    EXPECT_EQ(lines[7], QStringLiteral("False False"));
}
