/*
 * Compares a streaming JSON reader with Qt's document parser and pins down where it is stricter. A
 * recursive helper peeks at the kind of the next value, reads it with the matching call and
 * rebuilds a QJsonValue; a wrapper then requires the text to end there. The first test takes Qt's
 * verdict as the expected one, while the second lists its own verdicts, partial results and
 * behaviour after a failure.
 */
#include "platform/JsonPullReader.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

/// Rebuilds a value through the pull reader, so it can be compared with what Qt's document reads.
std::optional<QJsonValue> pullValue(JsonPullReader& in)
{
    switch (in.peek()) {
    case JsonPullReader::Kind::object: {
        (void)in.beginObject();
        QJsonObject object;
        QString key;
        // nextMember() returns false both at the closing brace and on malformed text, so failed()
        // has to be asked after the loop; otherwise a truncated object would pass as complete.
        // Arrays follow the same pattern.
        while (in.nextMember(&key)) {
            std::optional<QJsonValue> value = pullValue(in);
            if (!value)
                return std::nullopt;
            // insert() overwrites, so {"k":1,"k":2} ends with k as 2, the same outcome as Qt's
            // parser.
            object.insert(key, *value);
        }
        return in.failed() ? std::nullopt : std::optional<QJsonValue>(object);
    }
    case JsonPullReader::Kind::array: {
        (void)in.beginArray();
        QJsonArray array;
        while (in.nextElement()) {
            std::optional<QJsonValue> value = pullValue(in);
            if (!value)
                return std::nullopt;
            array.append(*value);
        }
        return in.failed() ? std::nullopt : std::optional<QJsonValue>(array);
    }
    case JsonPullReader::Kind::string:
        if (std::optional<QString> text = in.readString())
            return QJsonValue(*text);
        return std::nullopt;
    case JsonPullReader::Kind::number:
        if (std::optional<double> number = in.readNumber())
            return QJsonValue(*number);
        return std::nullopt;
    case JsonPullReader::Kind::boolean:
        if (std::optional<bool> value = in.readBool())
            return QJsonValue(*value);
        return std::nullopt;
    case JsonPullReader::Kind::null:
        if (in.skipValue())
            return QJsonValue(QJsonValue::Null);
        return std::nullopt;
    case JsonPullReader::Kind::invalid:
        break;
    }
    return std::nullopt;
}

// finish() catches what follows a complete value: in "[1] [2]" the first array reads without error
// and only the leftover text makes the document invalid.
std::optional<QJsonValue> pullDocument(QByteArrayView text)
{
    JsonPullReader in(text);
    std::optional<QJsonValue> value = pullValue(in);
    if (!value || !in.finish())
        return std::nullopt;
    return value;
}

TEST(JsonPullReader, ReadsWhatQtsDocumentReadsAndRefusesWhatItRefuses)
{
    const char* const texts[] = {
        R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
        " \t\r\n[ 1 , -0.5 , 2e3 , 3E-2 , -0 , 0.25e+1 ] \n",
        R"(["\"\\\/\b\f\n\r\t", "\u00e9\u4e2d", "\ud83d\ude00", "é中😀"])",
        R"({"k":1,"k":2})",
        "[]",
        "{}",
        R"({"a":{"b":{"c":[[[]]]}}})",
        "",
        "   ",
        "{",
        "[1,]",
        R"({"a":1,})",
        R"({"a" 1})",
        R"({a:1})",
        "[01]",
        "[-]",
        "[1e]",
        "[+1]",
        "[tru]",
        "[nul]",
        "[1] [2]",
        R"(["\u12"])",
        R"(["unterminated)",
        "[\"\xff\"]",
        "[\"\xc3\"]",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
        const std::optional<QJsonValue> pulled = pullDocument(text);
        // The expected verdict is computed by Qt at run time, so this table may hold only texts on
        // which both parsers agree. Known differences belong in the next test.
        EXPECT_EQ(pulled.has_value(), error.error == QJsonParseError::NoError);
        if (pulled) {
            EXPECT_EQ(*pulled, document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
        }
    }
}

TEST(JsonPullReader, RefusesWhatWouldHarmOrMisleadACaller)
{
    const QByteArray deep = QByteArray(600, '[') + QByteArray(600, ']');
    // Qt's reader also takes "1.", ".5", raw control characters, unknown escapes and lone surrogates;
    // JSON does not.
    const char* const refused[] = {"[1.]",        "[.5]",         "[\"x\ty\"]", R"(["\x"])",
                                   R"(["\ud800"])", R"(["\udc00\ud800"])", "[1e400]",    "[true]x"};
    // 1e400 is well-formed but exceeds the largest double, about 1.8e308. "[true]x" fails only at
    // its trailing character.
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(pullDocument(text));
    }
    EXPECT_FALSE(pullDocument(deep)) << "nesting is bounded, not recursed into without end";
    const QByteArray shallow = QByteArray(100, '[') + QByteArray(100, ']');
    EXPECT_TRUE(pullDocument(shallow));

    // values is what the output list holds after the call, even a failed one: "[1 2]" is refused
    // at the missing comma, but the 1 already read stays in the list. Callers must therefore check
    // the result before using the list.
    const struct {
        const char* text;
        bool ok;
        QList<float> values;
    } arrays[] = {{"[]", true, {}}, {" [ 1 , 2.5,-3e1 ]", true, {1.f, 2.5f, -30.f}}, {"[1,]", false, {1.f}},
                  {"[1 2]", false, {1.f}}, {"[1,\"2\"]", false, {1.f}}, {"[1", false, {1.f}}};
    for (const auto& a : arrays) {
        SCOPED_TRACE(a.text);
        JsonPullReader floats(a.text);
        QList<float> values;
        EXPECT_EQ(floats.readFloatArray(&values) && floats.finish(), a.ok);
        EXPECT_EQ(values, a.values);
    }

    // The text stops without a closing bracket. The third nextElement() returns false just as it
    // would at the end of a complete array, and only failed() tells the two apart.
    JsonPullReader in("[1,2");
    ASSERT_TRUE(in.beginArray());
    EXPECT_TRUE(in.nextElement());
    EXPECT_EQ(in.readNumber(), 1.0);
    EXPECT_TRUE(in.nextElement());
    EXPECT_EQ(in.readNumber(), 2.0);
    EXPECT_FALSE(in.nextElement());
    EXPECT_TRUE(in.failed());
    EXPECT_FALSE(in.readNumber()) << "nothing is read after a failure";
}

} // namespace
