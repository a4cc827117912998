/*
 * Checks the JSON layer from single values up to large lists coded in parallel, along with the
 * date and base64 forms it stores. A small record type with its own decode and encode functions
 * serves as the element for round trips, error paths and slicing. Most expectations come from a
 * second route to the same answer: Qt's document model, Qt's calendar, or a decode of the whole
 * text in one piece. The fast routes must match these byte for byte, and must report the same
 * errors.
 */
#include "platform/Json.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <mutex>

#include <cmath>
#include <cstring>
#include <limits>

using namespace pinwharf;

namespace {

// Test record with one field for each decoding rule. id and at must be present, count may be
// absent, and the others fall back to a default. The reads in fromJson are not checked one by one;
// a fault in any of them surfaces through finish(), with the path of the field. open() fails
// earlier when the value is not an object, so that path names only the element.
struct Sample {
    QUuid id;
    QString title;
    std::optional<qint64> count;
    bool flag = false;
    Date at;
    QByteArray bytes;

    static Decoded<Sample> fromJson(const QJsonValue& v, const QString& path)
    {
        auto r = JsonReader::open(v, path);
        if (!r)
            return std::unexpected(r.error());
        Sample s;
        r->required(u"id", s.id);
        r->withDefault(u"title", s.title, QString());
        r->optional(u"count", s.count);
        r->withDefault(u"flag", s.flag, false);
        r->required(u"at", s.at);
        r->withDefault(u"bytes", s.bytes, QByteArray());
        return r->finish(std::move(s));
    }
    QJsonValue toJson() const
    {
        return JsonWriter().put(QStringLiteral("id"), id).put(QStringLiteral("title"), title)
            .put(QStringLiteral("count"), count).put(QStringLiteral("flag"), flag).put(QStringLiteral("at"), at)
            .put(QStringLiteral("bytes"), bytes).object();
    }
};

} // namespace

TEST(Json, StrictTypesAndKeyPaths)
{
    const QByteArray ok = R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","at":1.5,"count":3,"title":null}])";
    auto list = decodeJson<QList<Sample>>(ok);
    ASSERT_TRUE(list.has_value()) << list.error().describe().toStdString();
    EXPECT_EQ(list->first().count, 3);
    EXPECT_EQ(list->first().title, QString());
    EXPECT_EQ(uuidString(list->first().id), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));

    struct Case { const char* json; const char* path; };
    // Each row breaks one rule: a missing id, an id in braces (a form QUuid itself accepts), a
    // date as text, a fractional count, a number used as a flag, base64 without padding, and an
    // element that is no object. That last path stops at "[0]", as no key was reached.
    const Case failures[] = {
        {R"([{"at":1}])", "[0].id"},
        {R"([{"id":"{0f8fad5b-d9cb-469f-a165-70867728950e}","at":1}])", "[0].id"},
        {R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","at":"1"}])", "[0].at"},
        {R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","at":1,"count":1.5}])", "[0].count"},
        {R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","at":1,"flag":1}])", "[0].flag"},
        {R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","at":1,"bytes":"YQ"}])", "[0].bytes"},
        {R"([1])", "[0]"},
    };
    for (const Case& c : failures) {
        auto r = decodeJson<QList<Sample>>(QByteArray(c.json));
        ASSERT_FALSE(r.has_value()) << c.json;
        EXPECT_EQ(r.error().path, QString::fromLatin1(c.path)) << c.json;
    }
}

TEST(Json, RoundTripKeepsValuesExact)
{
    Sample s;
    s.id = QUuid::createUuid();
    s.title = QStringLiteral("随手记 / 1");
    // This is 2^53 + 1, which a double cannot hold: passing through one would give back
    // 9007199254740992.
    s.count = 9007199254740993LL;
    s.at = Date(123456789.123456789);
    s.bytes = QByteArray("\x00\xff\x10", 3);
    auto back = decodeJson<Sample>(encodeJson(s));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->id, s.id);
    EXPECT_EQ(back->title, s.title);
    EXPECT_EQ(back->count, s.count);
    EXPECT_EQ(back->at, s.at);
    EXPECT_EQ(back->bytes, s.bytes);
}

namespace {

/// Enough records (over 1 MB of text) for the lists to be coded in slices on several threads.
QList<Sample> manySamples()
{
    // Payloads of 300 to 304 bytes become at least 400 base64 characters each, so 3000 records
    // exceed 1.2 MB from this field alone. The lengths also cover all three padding forms. Every
    // seventh title holds quotes, backslashes and control characters, which a search for element
    // borders has to step over.
    QList<Sample> list;
    for (int i = 0; i < 3000; ++i) {
        Sample s;
        s.id = QUuid::createUuid();
        s.title = i % 7 == 0 ? QStringLiteral("引号\"反斜杠\\ 换行\n 控制\x01 \U0001F600 %1").arg(i) : QString::number(i);
        if (i % 3 == 0)
            s.count = qint64(i) * 1000003 - 5;
        s.flag = i % 2 == 0;
        s.at = Date(i * 1234.5678 - 3e8);
        s.bytes = QByteArray(300 + i % 5, char('a' + i % 26));
        list.push_back(std::move(s));
    }
    return list;
}

/// What the whole-document path gives: one parse, then the list decoded element by element.
Decoded<QList<Sample>> decodeWhole(const QByteArray& bytes)
{
    // Parsing comes first, so a syntax error anywhere is reported before any element is decoded.
    // The empty root path makes element paths start at the index, as in "[1200].id".
    auto value = parseJson(bytes);
    if (!value)
        return std::unexpected(value.error());
    return JsonCodec<QList<Sample>>::decode(*value, QString());
}

// Changes the first match only, in a copy. A pattern that is not found fails the test, so a fault
// meant for the table cannot go missing unnoticed. ASSERT is not possible here, as it needs a
// function returning void.
QByteArray replaced(QByteArray bytes, const QByteArray& from, const QByteArray& to)
{
    const qsizetype at = bytes.indexOf(from);
    EXPECT_GE(at, 0) << from.constData();
    return bytes.replace(at, from.size(), to);
}

} // namespace

TEST(Json, LargeListsCodedInSlicesMatchTheWholeDocument)
{
    const QList<Sample> list = manySamples();
    const QByteArray bytes = encodeJson(list);
    ASSERT_GT(bytes.size(), jsonarray::kParallelBytes);
    EXPECT_EQ(bytes, toCompactJson(JsonCodec<QList<Sample>>::encode(list)));
    {
        // Threads coding slices must follow the date format chosen on this thread, or their dates
        // would differ from the reference. The block ends the setting before the decoding below,
        // whose text was written in the default format.
        const ScopedJsonDateCoding iso(JsonDateCoding::iso8601);
        EXPECT_EQ(encodeJson(list), toCompactJson(JsonCodec<QList<Sample>>::encode(list)));
    }

    auto decoded = decodeJson<QList<Sample>>(bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().describe().toStdString();
    ASSERT_EQ(decoded->size(), list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        EXPECT_EQ(decoded->at(i).id, list.at(i).id);
        EXPECT_EQ(decoded->at(i).title, list.at(i).title);
        EXPECT_EQ(decoded->at(i).count, list.at(i).count);
        EXPECT_EQ(decoded->at(i).at, list.at(i).at);
        EXPECT_EQ(decoded->at(i).bytes, list.at(i).bytes);
    }

    // Faults: the first failing element wins, and malformed text anywhere is reported as the parser sees it.
    const QByteArray at2500 = uuidString(list.at(2500).id).toLatin1();
    const QByteArray at1200 = uuidString(list.at(1200).id).toLatin1();
    // In order: two bad ids, where the lower index must win; a bad id plus an unclosed last
    // object, where the syntax error must win; a trailing comma; text after the list; a missing
    // comma between elements; and a number as the first element.
    const QByteArray faulty[] = {
        replaced(replaced(bytes, at2500, "x"), at1200, "y"),
        replaced(bytes, at1200, "y").chopped(2) + "]",
        bytes.chopped(1) + ",]",
        bytes + " x",
        replaced(bytes, "},{", "} {"),
        replaced(bytes, "[{", "[1,{"),
    };
    for (const QByteArray& text : faulty) {
        auto whole = decodeWhole(text);
        auto sliced = decodeJson<QList<Sample>>(text);
        ASSERT_FALSE(whole.has_value());
        ASSERT_FALSE(sliced.has_value());
        EXPECT_EQ(sliced.error(), whole.error()) << whole.error().describe().toStdString();
    }
    // Pins the index to the whole list rather than to a slice, and to 1200 even if another thread
    // meets the fault at 2500 sooner.
    EXPECT_EQ(decodeJson<QList<Sample>>(replaced(replaced(bytes, at2500, "x"), at1200, "y")).error().path,
              QStringLiteral("[1200].id"));
}

TEST(Json, PlainStringMemberIsFoundOnlyWhenUnambiguous)
{
    // A null content means nothing may be found, while "" is a member found with empty text. The
    // search gives up where raw bytes might not be the value: a repeated key, an escape in the key
    // or in the text, or a value that is not a string. A body inside a nested object does not
    // count.
    const struct {
        const char* object;
        const char* content; // nullptr: none
    } cases[] = {
        {R"({"a":1,"body":"QUJD","b":[1,{"c":"}]"}],"d":null})", "QUJD"},
        {R"( { "x" : "q\"}{" , "body" : "" } )", ""},
        {R"({"body":"QUJD","x":{"body":"QQ=="}})", "QUJD"},
        {R"({"x":{"body":"QQ=="}})", nullptr},
        {R"({"body":"QUJD","body":"QQ=="})", nullptr},
        {R"({"body":"Q\/JD"})", nullptr},
        {R"({"bo\u0064y":"QUJD"})", nullptr},
        {R"({"body":5})", nullptr},
        {R"({"body":"QUJD")", nullptr},
        {R"({"body":"QUJD"} x)", nullptr},
        {R"({"a":[1,2},"body":"QUJD"})", "QUJD"}, // the document, parsing the rest, refuses this
        {R"([{"body":"QUJD"}])", nullptr},
        {R"({})", nullptr},
    };
    for (const auto& c : cases) {
        const QByteArrayView object(c.object);
        // The result is an offset and a length into the given text, without the quotes. For
        // {"body":"QUJD","x":...} that is 9 and 4.
        const auto found = jsonarray::findPlainStringMember(object, "body");
        ASSERT_EQ(found.has_value(), c.content != nullptr) << c.object;
        if (found) {
            EXPECT_EQ(object.sliced(found->first, found->second), QByteArrayView(c.content)) << c.object;
        }
    }
}

TEST(Json, LargeListDecodeReleasesTheTextItHasReadAsItGoes)
{
    const QList<Sample> list = manySamples();
    const QByteArray bytes = encodeJson(list);
    // The callback can run on several decoding threads at once, so appending to the list needs the
    // mutex.
    std::mutex lock;
    QList<std::pair<qsizetype, qsizetype>> released;
    auto decoded = decodeJson<QList<Sample>>(bytes, [&](qsizetype offset, qsizetype length) {
        const std::lock_guard guard(lock);
        released.push_back({offset, length});
    });
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), list.size());
    EXPECT_EQ(decoded->last().id, list.last().id);
    // Released in steps, inside the text, and together covering most of it: each decoding thread and the
    // split before them give back what they passed, never more than a step at a time held back.
    ASSERT_GT(released.size(), 2);
    qsizetype covered = 0;
    for (const auto& [offset, length] : released) {
        EXPECT_GE(offset, 0);
        EXPECT_GT(length, 0);
        EXPECT_LE(offset + length, bytes.size());
        covered += length;
    }
    EXPECT_GE(covered, bytes.size());
}

TEST(Json, Base64IsStrict)
{
    EXPECT_EQ(decodeBase64Strict(QStringLiteral("YWJj")), QByteArray("abc"));
    EXPECT_EQ(decodeBase64Strict(QStringLiteral("YQ==")), QByteArray("a"));
    EXPECT_EQ(decodeBase64Strict(QString()), QByteArray());
    // Covers missing, misplaced and excess padding, a space, two texts joined together, and a
    // non-ASCII character. "Y===" fails because one digit carries only six bits, less than a byte.
    for (const char* bad : {"YQ", "YQ=", "Y===", "YW Jj", "YQ==YQ==", "Y=Q=", "====", "YW=j", "YWJ\xe9"}) {
        EXPECT_FALSE(decodeBase64Strict(QString::fromLatin1(bad)).has_value()) << bad;
        EXPECT_FALSE(decodeBase64Strict(QByteArrayView(bad)).has_value()) << bad;
    }
    // The byte form, as a file holds it.
    EXPECT_EQ(decodeBase64Strict(QByteArrayView("YWJj")), QByteArray("abc"));
    // Two letters and a two-byte UTF-8 character make four bytes, so the length fits and only the
    // alphabet check can refuse it.
    EXPECT_FALSE(decodeBase64Strict(QByteArrayView("YW\xc3\xa9")).has_value());
    QByteArray bytes;
    // The byte is appended after the checks, so n is also the length tested: 0 to 69 bytes,
    // passing through each padding form many times.
    for (int n = 0; n < 70; ++n) {
        EXPECT_EQ(decodeBase64Strict(QString::fromLatin1(bytes.toBase64())), bytes) << n;
        EXPECT_EQ(decodeBase64Strict(QByteArrayView(bytes.toBase64())), bytes) << n;
        bytes.append(char(n * 37 + 11));
    }
}

TEST(Json, EscapedSlashesStayInsideStringsAndReadBack)
{
    const QJsonObject object{{QStringLiteral("a/b"), QStringLiteral("https://x.y/z \\/ end")},
                             {QStringLiteral("n"), 0.5}};
    const QByteArray bytes = toCompactJsonEscapingSlashes(object);
    EXPECT_EQ(bytes, QByteArray(R"({"a\/b":"https:\/\/x.y\/z \\\/ end","n":0.5})"));
    EXPECT_EQ(parseJson(bytes).value(), QJsonValue(object));
}

TEST(Date, EqualityHashAndIso)
{
    EXPECT_EQ(Date(0.0), Date(-0.0));
    // The two zeros differ in their sign bit but compare equal, so a hash of the raw bits would
    // break lookups in hashed containers.
    EXPECT_EQ(qHash(Date(0.0)), qHash(Date(-0.0)));
    EXPECT_EQ(Date(0).iso8601(), QStringLiteral("2001-01-01T00:00:00Z"));
    EXPECT_EQ(Date::parseISO8601(QStringLiteral("2001-01-01T08:00:01+08:00")), Date(1));
    for (const char* bad : {"2001-01-01", "2001-01-01T00:00:00.5Z", "2001-13-01T00:00:00Z", "2001-01-01 00:00:00Z"})
        EXPECT_FALSE(Date::parseISO8601(QString::fromLatin1(bad)).has_value()) << bad;
}

// The hand-made formatter against Qt's calendar, across leap days, era edges, negative offsets and the ends of
// the four-digit range.
TEST(Date, IsoTextMatchesQtsCalendar)
{
    const auto qtText = [](qint64 unix) {
        return QDateTime::fromSecsSinceEpoch(unix, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
    };
    // The pairs sit on either side of a change. 2000 has a leap day, while 4107542399 and
    // 4107542400 go straight from 28 February to 1 March 2100. -62135596800 and 253402300799 are
    // the first second of year 1 and the last of year 9999.
    const qint64 cases[] = {0, -1, 86399, 86400, 951782400 /* 2000-02-29 */, 951868799, 4107542399 /* 2100-02-28 */,
                            4107542400, -2203977600 /* 1900-02-28 */, -62135596800, -62135596799, 253402300799,
                            -30610224000 /* 1000-01-01 */, -30610224001, 1797503158};
    for (const qint64 unix : cases)
        EXPECT_EQ(Date::fromUnixSeconds(double(unix)).iso8601(), qtText(unix)) << unix;
    // Each step adds 7919 days and 3607 seconds, so the time of day moves along with the date: the
    // second sample falls at 01:00:07.
    for (qint64 unix = -62135596800; unix < 253402300799; unix += 7919LL * 86400 + 3607)
        ASSERT_EQ(Date::fromUnixSeconds(double(unix)).iso8601(), qtText(unix)) << unix;
    // Fractions are cut towards the past, not rounded and not cut towards zero: 0.9999999 stays in
    // second 0, while -0.5 falls in the second before it.
    EXPECT_EQ(Date(0.9999999).iso8601(), QStringLiteral("2001-01-01T00:00:00Z"));
    EXPECT_EQ(Date(-0.5).iso8601(), QStringLiteral("2000-12-31T23:59:59Z"));
    // Outside the range Qt's own text stands.
    EXPECT_EQ(Date::fromUnixSeconds(253402300800.0).iso8601(), qtText(253402300800));
    EXPECT_EQ(Date::fromUnixSeconds(-62135596801.0).iso8601(), qtText(-62135596801));
}

// Text written straight from values must be byte for byte what Qt's document model writes, in both layouts,
// for every kind of value: files written before and after compare equal and tools diffing them see no change.
TEST(JsonText, WritesWhatTheDocumentModelWrites)
{
    QString allAscii;
    for (char16_t c = 0; c < 0x80; ++c)
        allAscii += QChar(c);
    const QString strings[] = {
        QString(), allAscii, QStringLiteral("é中\u00ff\u0100\u07ff\u0800\u2028\uffff\ufffe"),
        QString::fromUtf16(u"😀 pair, lone \xd83d high, lone \xde00 low, ends high \xd83d"),
    };
    // The values crowd around places where number printing tends to change: 2^53, the qint64 limit
    // near 9.22e18, and the smallest and largest doubles. NaN and infinity have no JSON number, so
    // Qt's output decides what is written.
    const double doubles[] = {0.0, -0.0, 1, -1.5, 700000000, 733000000.125, 1e15, 1e16, 1e17, 1e21, 1e-7, 0.1,
                              9007199254740991.0, 9007199254740992.0, 9007199254740994.0, -9007199254740994.0,
                              123456789012345678.0, 9.2233720368547758e18, 1.8e19, 5e-324, 1.7976931348623157e308,
                              -1.7976931348623157e308, std::nan(""), INFINITY};
    const qint64 integers[] = {0, -1, 1000000, 9007199254740993LL, std::numeric_limits<qint64>::max(),
                               std::numeric_limits<qint64>::min()};

    QJsonArray values{QJsonValue(), true, false, QJsonArray(), QJsonObject()};
    for (const QString& s : strings)
        values.append(s);
    for (double d : doubles)
        values.append(d);
    for (qint64 i : integers)
        values.append(i);
    // Random bit patterns cover the shortest round-trip form of doubles far from any hand-picked case.
    quint64 bits = 0x9e3779b97f4a7c15ULL;
    // A xorshift generator with a fixed seed gives the same patterns on every run, so a failure
    // can be repeated. The seed must not be zero, because zero would only yield zeros.
    for (int i = 0; i < 2000; ++i) {
        bits ^= bits << 13, bits ^= bits >> 7, bits ^= bits << 17;
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        values.append(d);
        values.append(double(qint64(bits >> (i % 64))));
    }
    QJsonObject nested;
    for (const QString& key : {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("aa"), QStringLiteral("A"),
                               QStringLiteral("é"), QStringLiteral("中"), QStringLiteral("😀"), QStringLiteral("\uffff"),
                               QString(), allAscii})
        nested.insert(key, QJsonObject{{key, values.at(values.size() % 7)}, {QStringLiteral("x"), QJsonArray{1, key}}});
    values.append(nested);
    values.append(QJsonArray{nested, QJsonArray{QJsonArray()}, QJsonObject{{QStringLiteral("e"), QJsonObject()}}});

    for (const auto layout : {JsonText::Layout::compact, JsonText::Layout::indented}) {
        const auto format = layout == JsonText::Layout::compact ? QJsonDocument::Compact : QJsonDocument::Indented;
        JsonText array(layout);
        array.writeValue(values);
        EXPECT_EQ(array.take(), QJsonDocument(values).toJson(format));
        JsonText object(layout);
        object.writeValue(nested);
        EXPECT_EQ(object.take(), QJsonDocument(nested).toJson(format));
    }

    // Members given out of order, and a key given twice (the last one stands), as QJsonObject::insert has them.
    JsonText text;
    const JsonText::ObjectMark mark = text.beginObject();
    QJsonObject expected;
    // The writer gets the members as they come, yet its text must match a sorted object without
    // duplicates: Beta 5, alpha 4, zeta 1, 中 3. The second alpha replaces the first one's value 2.
    // Each key has to be written just before its value.
    for (const auto& [key, value] : {std::pair{u"zeta", 1}, {u"alpha", 2}, {u"中", 3}, {u"alpha", 4}, {u"Beta", 5}}) {
        text.key(mark, QString::fromUtf16(key));
        text.writeInteger(value);
        expected.insert(QString::fromUtf16(key), value);
    }
    text.endObject(mark);
    EXPECT_EQ(text.take(), QJsonDocument(expected).toJson(QJsonDocument::Compact));
}

TEST(JsonText, BytesAndIdsAsTheirCodecsPrintThem)
{
    // Lengths 0 to 7 go through each padding form, from an empty pair of quotes to "AA==" for the
    // single byte 0x00.
    for (int size = 0; size < 8; ++size) {
        const QByteArray bytes = QByteArray("\x00\xff\x10\x80\x7f\x01\xfe\x3e", 8).first(size);
        JsonText text;
        text.writeBase64(bytes);
        EXPECT_EQ(text.take(), '"' + bytes.toBase64() + '"') << size;
    }
    for (int i = 0; i < 50; ++i) {
        // The first round uses the null id, which must be printed like any other id.
        const QUuid id = i == 0 ? QUuid() : QUuid::createUuid();
        JsonText text;
        text.writeUuid(id);
        EXPECT_EQ(text.take(), '"' + uuidString(id).toLatin1() + '"');
    }
}
