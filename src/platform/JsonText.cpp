/*
 * Builds JSON by appending bytes to one growing buffer, `m_out`, without an intermediate document.
 * The scalar writers reserve a worst-case tail through `grow`, fill it through a raw pointer, and
 * cut off what they did not use. Containers are bracketed by begin and end calls that share
 * `m_depth` for indentation. Object members are first written in call order, with `key` noting
 * where each one starts; `endObject` then rearranges those byte ranges in place. Containers
 * therefore have to be closed innermost first, and before the buffer is taken.
 */
#include "platform/JsonText.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QVariant>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace pinwharf {

namespace {

char jsonTextLowerHex(unsigned v)
{
    return char(v < 10 ? '0' + v : 'a' + v - 10);
}

char jsonTextUpperHex(unsigned v)
{
    return char(v < 10 ? '0' + v : 'A' + v - 10);
}

} // namespace

// Empties the buffer but leaves depth and member entries alone, so call it with no object open:
// the offsets held for an open object would point into text that is gone.
QByteArray JsonText::take()
{
    if (m_layout == Layout::indented)
        m_out += '\n';
    QByteArray out = std::move(m_out);
    m_out = QByteArray();
    return out;
}

// Lengthens the buffer by `most` bytes and returns a pointer to the first new one. The new bytes
// are uninitialised, so the caller must fill them all or truncate to what it wrote. The pointer is
// good only until the buffer next grows.
char* JsonText::grow(qsizetype most)
{
    const qsizetype old = m_out.size();
    const qsizetype need = old + most;
    // Doubling the capacity keeps many small appends from reallocating each time.
    if (m_out.capacity() < need)
        m_out.reserve(std::max(need, m_out.capacity() * 2));
    m_out.resize(need);
    return m_out.data() + old;
}

void JsonText::writeNull()
{
    m_out += "null";
}

void JsonText::writeBool(bool value)
{
    m_out += value ? "true" : "false";
}

void JsonText::writeInteger(qint64 value)
{
    // The longest qint64, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char* const begin = grow(24);
    const auto result = std::to_chars(begin, begin + 24, value);
    m_out.truncate(result.ptr - m_out.constData());
}

void JsonText::writeDouble(double value)
{
    if (!std::isfinite(value)) {
        writeNull();
        return;
    }
    // Qt keeps an integral double within 2^53 as an integer and prints it so; other values in the shortest
    // form that reads back the same.
    if (value == std::trunc(value) && std::fabs(value) <= 9007199254740992.0) {
        // 3.0 comes out as 3, and negative zero as 0. The bound checked above also keeps this cast
        // within qint64's range.
        writeInteger(qint64(value));
        return;
    }
    m_out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

void JsonText::writeString(QStringView text)
{
    const qsizetype n = text.size();
    char* o = grow(n * 6 + 2);
    *o++ = '"';
    const char16_t* s = text.utf16();
    const char16_t* const end = s + n;
    while (s < end) {
        const char16_t u = *s++;
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                *o++ = char(u);
                continue;
            }
            *o++ = '\\';
            switch (u) {
            case u'"': *o++ = '"'; break;
            case u'\\': *o++ = '\\'; break;
            case 0x08: *o++ = 'b'; break;
            case 0x0c: *o++ = 'f'; break;
            case 0x0a: *o++ = 'n'; break;
            case 0x0d: *o++ = 'r'; break;
            case 0x09: *o++ = 't'; break;
            default:
                *o++ = 'u';
                *o++ = '0';
                *o++ = '0';
                *o++ = jsonTextLowerHex(u >> 4);
                *o++ = jsonTextLowerHex(u & 0xf);
            }
        } else if (u < 0x800) {
            *o++ = char(0xc0 | (u >> 6));
            *o++ = char(0x80 | (u & 0x3f));
        } else if (!QChar::isSurrogate(u)) {
            *o++ = char(0xe0 | (u >> 12));
            *o++ = char(0x80 | ((u >> 6) & 0x3f));
            *o++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && s < end && QChar::isLowSurrogate(*s)) {
            // Consumes the low half too, so the loop does not meet it again as a lone surrogate.
            // For example, D83D DE00 becomes U+1F600 and is written as F0 9F 98 80.
            const char32_t c = QChar::surrogateToUcs4(u, *s++);
            *o++ = char(0xf0 | (c >> 18));
            *o++ = char(0x80 | ((c >> 12) & 0x3f));
            *o++ = char(0x80 | ((c >> 6) & 0x3f));
            *o++ = char(0x80 | (c & 0x3f));
        } else {
            // A lone surrogate has no UTF-8 form: Qt escapes it.
            *o++ = '\\';
            *o++ = 'u';
            for (int shift = 12; shift >= 0; shift -= 4)
                *o++ = jsonTextLowerHex((u >> shift) & 0xf);
        }
    }
    *o++ = '"';
    m_out.truncate(o - m_out.constData());
}

void JsonText::writeBase64(QByteArrayView bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const qsizetype n = bytes.size();
    // Every started group of three bytes gives four characters: 4 bytes need 2 * 4 + 2 = 10 with
    // the quotes.
    char* o = grow((n + 2) / 3 * 4 + 2);
    *o++ = '"';
    const auto* in = reinterpret_cast<const uchar*>(bytes.data());
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const quint32 bits = quint32(in[i]) << 16 | quint32(in[i + 1]) << 8 | in[i + 2];
        *o++ = kAlphabet[bits >> 18];
        *o++ = kAlphabet[(bits >> 12) & 0x3f];
        *o++ = kAlphabet[(bits >> 6) & 0x3f];
        *o++ = kAlphabet[bits & 0x3f];
    }
    // One byte left over gives two characters and two pads: 0x4D becomes TQ==.
    if (n - i == 1) {
        const quint32 bits = quint32(in[i]) << 16;
        *o++ = kAlphabet[bits >> 18];
        *o++ = kAlphabet[(bits >> 12) & 0x3f];
        *o++ = '=';
        *o++ = '=';
    } else if (n - i == 2) {
        const quint32 bits = quint32(in[i]) << 16 | quint32(in[i + 1]) << 8;
        *o++ = kAlphabet[bits >> 18];
        *o++ = kAlphabet[(bits >> 12) & 0x3f];
        *o++ = kAlphabet[(bits >> 6) & 0x3f];
        *o++ = '=';
    }
    *o++ = '"';
    m_out.truncate(o - m_out.constData());
}

void JsonText::writeUuid(const QUuid& id)
{
    // 36 characters and two quotes, all filled below, so nothing has to be truncated.
    char* o = grow(38);
    *o++ = '"';
    // Writes the lowest `digits` hex digits, highest first, keeping leading zeros so that each
    // group has its fixed width.
    const auto hex = [&o](quint64 value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            *o++ = jsonTextUpperHex(unsigned(value >> shift) & 0xf);
    };
    hex(id.data1, 8);
    *o++ = '-';
    hex(id.data2, 4);
    *o++ = '-';
    hex(id.data3, 4);
    *o++ = '-';
    hex(id.data4[0], 2);
    hex(id.data4[1], 2);
    *o++ = '-';
    for (int k = 2; k < 8; ++k)
        hex(id.data4[k], 2);
    *o++ = '"';
}

void JsonText::writeValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        writeBool(value.toBool());
        return;
    case QJsonValue::Double:
        // A number held as an integer goes out with all its digits; through a double,
        // 9007199254740993 would lose its last one.
        if (value.toVariant().typeId() == QMetaType::LongLong)
            writeInteger(value.toInteger());
        else
            writeDouble(value.toDouble());
        return;
    case QJsonValue::String:
        writeString(value.toString());
        return;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        ArrayMark mark = beginArray();
        for (const QJsonValue& element : array) {
            arrayElement(mark);
            writeValue(element);
        }
        endArray(mark);
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        const ObjectMark mark = beginObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            key(mark, it.key());
            writeValue(it.value());
        }
        endObject(mark);
        return;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        writeNull();
        return;
    }
}

void JsonText::newLine(int depth)
{
    // Exactly filled: depth 2 gives the line break and eight spaces.
    char* o = grow(1 + 4 * qsizetype(depth));
    *o++ = '\n';
    std::memset(o, ' ', std::size_t(4 * depth));
}

JsonText::ArrayMark JsonText::beginArray()
{
    m_out += '[';
    ++m_depth;
    return {};
}

void JsonText::arrayElement(ArrayMark& mark)
{
    if (mark.count++ > 0)
        m_out += ',';
    if (m_layout == Layout::indented)
        newLine(m_depth);
}

void JsonText::endArray(const ArrayMark&)
{
    // Depth drops before the line break so that the bracket lines up with the line that opened the
    // array. An empty array gets that break too.
    --m_depth;
    if (m_layout == Layout::indented)
        newLine(m_depth);
    m_out += ']';
}

JsonText::ObjectMark JsonText::beginObject()
{
    m_out += '{';
    ++m_depth;
    // Both values are taken after the brace: entries from `firstEntry` on belong to this object,
    // and its text starts at `contentStart`. They are indexes, so they survive reallocation.
    return {m_entries.size(), m_out.size()};
}

void JsonText::key(const ObjectMark&, const QString& key)
{
    // Every member starts with a separator; the first one in sorted order loses it when the object ends.
    m_entries.push_back({key, m_out.size()});
    m_out += ',';
    if (m_layout == Layout::indented)
        newLine(m_depth);
    writeString(key);
    if (m_layout == Layout::indented)
        m_out += ": ";
    else
        m_out += ':';
}

void JsonText::endObject(const ObjectMark& mark)
{
    const std::size_t first = mark.firstEntry;
    // Nested objects have already removed their entries, so all those from `first` on are this
    // object's own.
    const std::size_t count = m_entries.size() - first;
    if (count > 0) {
        bool sorted = true;
        // The comparison is strict, so equal keys also take the slower path, where duplicates are
        // dropped.
        for (std::size_t i = first + 1; i < m_entries.size() && sorted; ++i)
            sorted = m_entries[i - 1].key < m_entries[i].key;
        if (sorted) {
            char* content = m_out.data() + mark.contentStart;
            // Already in order: shifting the content left by one byte overwrites the leading
            // comma, and the chop drops the leftover last byte.
            std::memmove(content, content + 1, std::size_t(m_out.size() - mark.contentStart - 1));
            m_out.chop(1);
        } else {
            m_order.resize(count);
            for (std::size_t i = 0; i < count; ++i)
                m_order[i] = first + i;
            // Stability matters: equal keys stay in the order written, so the last of a run is the
            // latest.
            std::stable_sort(m_order.begin(), m_order.end(),
                             [&](std::size_t a, std::size_t b) { return m_entries[a].key < m_entries[b].key; });
            m_scratch.clear();
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t e = m_order[k];
                // Of equal keys the one written last stands, as with QJsonObject::insert.
                if (k + 1 < count && m_entries[m_order[k + 1]].key == m_entries[e].key)
                    continue;
                const qsizetype start = m_entries[e].start;
                // The member written last ends where the buffer ends, which holds only because the
                // closing line break and brace are not yet appended.
                const qsizetype end = e + 1 < m_entries.size() ? m_entries[e + 1].start : m_out.size();
                m_scratch.append(m_out.constData() + start, end - start);
            }
            m_out.truncate(mark.contentStart);
            // Skips the comma of whichever member now comes first: ,"b":1,"a":true is gathered as
            // ,"a":true,"b":1 and stored without its first byte.
            m_out.append(m_scratch.constData() + 1, m_scratch.size() - 1);
        }
        // Hands the entry list back to the enclosing object, whose next `key` must follow its own
        // entries.
        m_entries.resize(first);
    }
    --m_depth;
    if (m_layout == Layout::indented)
        newLine(m_depth);
    m_out += '}';
}

} // namespace pinwharf
