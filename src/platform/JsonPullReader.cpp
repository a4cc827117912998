/*
 * Walks JSON text front to back with one cursor, handing out keys and values on request without
 * building a document. A caller opens a container, loops on its next member or element, reads or
 * skips each value in turn, and ends with finish. The first failure sets a sticky flag that makes
 * later reads fail, so a false from a loop call means either the closing bracket or an error, and
 * only the flag tells them apart. A stack with one entry per open container records whether a
 * comma is due.
 */
#include "platform/JsonPullReader.h"

#include <QtCore/QStringDecoder>

#include <charconv>
#include <cstring>

namespace pinwharf {

namespace {

// Deeper nesting than any file of ours, shallow enough for the stack.
constexpr std::size_t kMostJsonNesting = 512;

bool isJsonDigit(char c)
{
    return c >= '0' && c <= '9';
}

int jsonHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Expects a code point that is no surrogate, which stringAt makes sure of. The lead byte carries
// the high bits and each following byte six more: 0xE9 becomes 0xC3 0xA9.
void appendUtf8(QByteArray& out, char32_t code)
{
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xC0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(char(0xE0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    } else {
        out.append(char(0xF0 | (code >> 18)));
        out.append(char(0x80 | ((code >> 12) & 0x3F)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    }
}

} // namespace

bool JsonPullReader::fail()
{
    m_failed = true;
    return false;
}

void JsonPullReader::skipSpace()
{
    while (m_at < m_text.size()) {
        const char c = m_text[m_at];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return;
        ++m_at;
    }
}

bool JsonPullReader::expect(char c)
{
    skipSpace();
    if (m_failed || m_at >= m_text.size() || m_text[m_at] != c)
        return fail();
    ++m_at;
    return true;
}

// Judges by the first character alone and moves past white space only, so a kind does not promise
// a well-formed value. An invalid result does not itself set the failure flag.
JsonPullReader::Kind JsonPullReader::peek()
{
    skipSpace();
    if (m_failed || m_at >= m_text.size())
        return Kind::invalid;
    switch (m_text[m_at]) {
    case '{':
        return Kind::object;
    case '[':
        return Kind::array;
    case '"':
        return Kind::string;
    case 't':
    case 'f':
        return Kind::boolean;
    case 'n':
        return Kind::null;
    default:
        return m_text[m_at] == '-' || isJsonDigit(m_text[m_at]) ? Kind::number : Kind::invalid;
    }
}

bool JsonPullReader::beginObject()
{
    // Tested before the push, so 512 containers can be open and the next is refused; this also
    // bounds the recursion in skipValue.
    if (m_hasElement.size() >= kMostJsonNesting || !expect('{'))
        return fail();
    m_hasElement.push_back(false);
    return true;
}

// Leaves the cursor just past the colon, so the value must be read or skipped before the next
// call. The stack does not record the kind of container, so an object must be the innermost one
// open.
bool JsonPullReader::nextMember(QString* key)
{
    if (m_failed || m_hasElement.empty())
        return fail();
    skipSpace();
    if (m_at < m_text.size() && m_text[m_at] == '}') {
        ++m_at;
        m_hasElement.pop_back();
        return false;
    }
    // The closing brace was tested first, so after a comma a key must follow: in {"a":1,} stringAt
    // meets the brace and the read fails.
    if (m_hasElement.back() && !expect(','))
        return false;
    m_hasElement.back() = true;
    skipSpace();
    std::optional<QString> name = stringAt();
    if (!name || !expect(':'))
        return fail();
    *key = std::move(*name);
    return true;
}

bool JsonPullReader::beginArray()
{
    if (m_hasElement.size() >= kMostJsonNesting || !expect('['))
        return fail();
    m_hasElement.push_back(false);
    return true;
}

bool JsonPullReader::nextElement()
{
    if (m_failed || m_hasElement.empty())
        return fail();
    skipSpace();
    if (m_at < m_text.size() && m_text[m_at] == ']') {
        ++m_at;
        m_hasElement.pop_back();
        return false;
    }
    // A comma before the closing bracket goes unnoticed here: for [1,] this returns true, and the
    // value read that follows fails on the bracket.
    if (m_hasElement.back() && !expect(','))
        return false;
    m_hasElement.back() = true;
    return true;
}

bool JsonPullReader::skipNumber(qsizetype* end)
{
    qsizetype at = m_at;
    const auto digits = [&] {
        const qsizetype start = at;
        while (at < m_text.size() && isJsonDigit(m_text[at]))
            ++at;
        return at > start;
    };
    if (at < m_text.size() && m_text[at] == '-')
        ++at;
    // A leading zero ends the integer part, so 01 stops after the 0 and the stray 1 fails the next
    // separator check.
    if (at < m_text.size() && m_text[at] == '0')
        ++at;
    else if (!digits())
        return false;
    if (at < m_text.size() && m_text[at] == '.') {
        ++at;
        if (!digits())
            return false;
    }
    if (at < m_text.size() && (m_text[at] == 'e' || m_text[at] == 'E')) {
        ++at;
        if (at < m_text.size() && (m_text[at] == '+' || m_text[at] == '-'))
            ++at;
        if (!digits())
            return false;
    }
    *end = at;
    return true;
}

bool JsonPullReader::numberAt(double* value)
{
    qsizetype end = 0;
    if (!skipNumber(&end))
        return false;
    // from_chars also takes forms JSON forbids, such as inf, so it gets only the range skipNumber
    // approved and must use all of it. A number beyond the range of double, such as 1e999, is
    // refused.
    const char* last = m_text.data() + end;
    const auto [ptr, error] = std::from_chars(m_text.data() + m_at, last, *value);
    if (error != std::errc() || ptr != last)
        return false;
    m_at = end;
    return true;
}

std::optional<double> JsonPullReader::readNumber()
{
    skipSpace();
    double value = 0;
    if (m_failed || !numberAt(&value)) {
        fail();
        return std::nullopt;
    }
    return value;
}

// Appends to what the list already holds, and on failure the numbers read so far stay in it. The
// array is not pushed on the container stack, since only numbers are accepted inside.
bool JsonPullReader::readFloatArray(QList<float>* out)
{
    // One tight loop: arrays of many thousand numbers are what this reader is for.
    if (!expect('['))
        return false;
    skipSpace();
    if (m_at < m_text.size() && m_text[m_at] == ']') {
        ++m_at;
        return true;
    }
    while (true) {
        skipSpace();
        double value = 0;
        if (!numberAt(&value))
            return fail();
        out->append(float(value));
        skipSpace();
        if (m_at >= m_text.size())
            return fail();
        const char c = m_text[m_at++];
        if (c == ']')
            return true;
        if (c != ',')
            return fail();
    }
}

// Needs the cursor on the opening quote, white space already skipped. On failure it neither sets
// the flag nor puts the cursor back, so the caller has to call fail.
std::optional<QString> JsonPullReader::stringAt()
{
    if (m_failed || m_at >= m_text.size() || m_text[m_at] != '"')
        return std::nullopt;
    const qsizetype start = ++m_at;
    // Plain ASCII without escapes needs no decoding.
    bool plain = true;
    while (m_at < m_text.size()) {
        const auto c = uchar(m_text[m_at]);
        if (c == '"')
            break;
        if (c < 0x20)
            return std::nullopt;
        if (c == '\\' || c >= 0x80) {
            plain = false;
            break;
        }
        ++m_at;
    }
    if (plain) {
        if (m_at >= m_text.size())
            return std::nullopt;
        ++m_at;
        // The cursor is already past the closing quote, hence the minus one: for "ab" at offset 0,
        // start is 1 and the cursor 4, giving length 2.
        return QString::fromLatin1(m_text.data() + start, m_at - 1 - start);
    }

    // Keeps the plain prefix and goes on from the first escape or non-ASCII byte, gathering
    // everything as UTF-8 to be validated once at the end.
    QByteArray utf8(m_text.data() + start, m_at - start);
    while (true) {
        if (m_at >= m_text.size())
            return std::nullopt;
        const auto c = uchar(m_text[m_at]);
        if (c == '"') {
            ++m_at;
            break;
        }
        if (c < 0x20)
            return std::nullopt;
        if (c != '\\') {
            utf8.append(char(c));
            ++m_at;
            continue;
        }
        if (++m_at >= m_text.size())
            return std::nullopt;
        const char escape = m_text[m_at++];
        switch (escape) {
        case '"':
        case '\\':
        case '/':
            utf8.append(escape);
            continue;
        case 'b':
            utf8.append('\b');
            continue;
        case 'f':
            utf8.append('\f');
            continue;
        case 'n':
            utf8.append('\n');
            continue;
        case 'r':
            utf8.append('\r');
            continue;
        case 't':
            utf8.append('\t');
            continue;
        case 'u':
            break;
        default:
            return std::nullopt;
        }
        const auto unit = [&]() -> int {
            if (m_at + 4 > m_text.size())
                return -1;
            int value = 0;
            for (int i = 0; i < 4; ++i) {
                const int digit = jsonHexDigit(m_text[m_at + i]);
                if (digit < 0)
                    return -1;
                value = value * 16 + digit;
            }
            m_at += 4;
            return value;
        };
        const int high = unit();
        if (high < 0 || (high >= 0xDC00 && high <= 0xDFFF))
            return std::nullopt;
        if (high < 0xD800 || high > 0xDBFF) {
            appendUtf8(utf8, char32_t(high));
            continue;
        }
        if (m_at + 2 > m_text.size() || m_text[m_at] != '\\' || m_text[m_at + 1] != 'u')
            return std::nullopt;
        m_at += 2;
        const int low = unit();
        if (low < 0xDC00 || low > 0xDFFF)
            return std::nullopt;
        appendUtf8(utf8, 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
    }
    // Stateless makes a sequence cut short at the end an error instead of holding it for a later
    // call. Decoding runs on conversion to QString, so hasError has to be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(utf8);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> JsonPullReader::readString()
{
    skipSpace();
    std::optional<QString> text = stringAt();
    if (!text)
        fail();
    return text;
}

std::optional<bool> JsonPullReader::readBool()
{
    if (peek() != Kind::boolean) {
        fail();
        return std::nullopt;
    }
    const bool value = m_text[m_at] == 't';
    if (!skipLiteral(value ? "true" : "false"))
        return std::nullopt;
    return value;
}

// Expects white space already skipped. What follows the word is not looked at: in truex the x is
// left for the next read to refuse.
bool JsonPullReader::skipLiteral(const char* word)
{
    const auto length = qsizetype(std::strlen(word));
    if (m_text.size() - m_at < length || std::memcmp(m_text.data() + m_at, word, std::size_t(length)) != 0)
        return fail();
    m_at += length;
    return true;
}

// Checks what it passes over as strictly as a real read, since keys, strings and numbers go
// through the same methods and only their results are dropped.
bool JsonPullReader::skipValue()
{
    switch (peek()) {
    case Kind::object: {
        if (!beginObject())
            return false;
        QString key;
        while (nextMember(&key))
            if (!skipValue())
                return false;
        return !m_failed;
    }
    case Kind::array:
        if (!beginArray())
            return false;
        while (nextElement())
            if (!skipValue())
                return false;
        return !m_failed;
    case Kind::string:
        return readString().has_value();
    case Kind::number:
        return readNumber().has_value();
    case Kind::boolean:
        return readBool().has_value();
    case Kind::null:
        return skipLiteral("null");
    case Kind::invalid:
        break;
    }
    return fail();
}

// Text after the top-level value, or a container not read to its closing bracket, counts as a
// failure here.
bool JsonPullReader::finish()
{
    skipSpace();
    if (!m_hasElement.empty() || m_at != m_text.size())
        fail();
    return !m_failed;
}

} // namespace pinwharf
