/*
 * Reads and writes JSON, reporting bad input as a value that carries a path and a message, or as
 * none, rather than throwing. A large array of objects can skip building one big document: a scan
 * finds where each element lies, and the elements can then be parsed one by one and spread over
 * threads. The codecs turn a parsed value into a typed one and refuse a wrong kind instead of
 * converting it. How dates are coded is state of the current thread, set and restored by a scope
 * object, so work handed to another thread has to take the setting along.
 */
#include "platform/Json.h"

#include "platform/Parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace pinwharf {

QString jsonKeyPath(const QString& base, QStringView key)
{
    // At the root there is no leading dot: key `title` under an empty base gives `title`, under
    // `items[2]` it gives `items[2].title`.
    return base.isEmpty() ? key.toString() : base + QLatin1Char('.') + key;
}

QString jsonIndexPath(const QString& base, qsizetype index)
{
    return base + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

const QString& jsonNoPath()
{
    // A static, so the returned reference stays valid after the call; a temporary would leave
    // callers with a dangling one.
    static const QString none;
    return none;
}

namespace jsonarray {

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Deeper elements are left to the whole-document parser and its nesting limit.
constexpr int kMaxDepth = 256;

// The scan hands text back in larger steps than the decode does: each release of a mapped file's pages
// interrupts every core the process runs on (to drop their translations), and this scan makes one pass alone
// before the decode starts.
constexpr qsizetype kSplitReleaseStep = qsizetype(4) << 20;

/// The index of the quote that closes the string whose content starts at `from`: the first quote after an even
/// run of backslashes. None when the text ends first.
std::optional<qsizetype> closingQuote(const char* data, qsizetype n, qsizetype from)
{
    for (qsizetype i = from;;) {
        // `from` may equal `n`, when the opening quote is the last byte: the length is then zero
        // and the string counts as unterminated.
        const auto* quote = static_cast<const char*>(std::memchr(data + i, '"', std::size_t(n - i)));
        if (!quote)
            return std::nullopt;
        const qsizetype at = quote - data;
        qsizetype backslashes = 0;
        // Counting stops at `from`, so bytes before the content play no part. After `ab\` the run
        // is 1, the quote is escaped and the search goes on; after `ab\\` it is 2, the backslashes
        // pair up and the quote closes.
        while (at - backslashes > from && data[at - backslashes - 1] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return at;
        i = at + 1;
    }
}

/// The index of the bracket that closes the object or array opening at `at`, strings passed over. None when the
/// text ends first or nests deeper than `kMaxDepth`.
std::optional<qsizetype> closingBracket(const char* data, qsizetype n, qsizetype at)
{
    // One counter serves both kinds of bracket without matching them: `{[}]` closes at its last
    // character. The result tells where nesting returns to zero, not that the inside is valid;
    // `splitObjectArray` checks the closing character itself, and `parseObject` rejects a bad
    // interior.
    int depth = 0;
    for (qsizetype i = at; i < n; ++i) {
        const char c = data[i];
        if (c == '"') {
            const std::optional<qsizetype> end = closingQuote(data, n, i + 1);
            if (!end)
                return std::nullopt;
            // The loop's own step then passes the closing quote, so brackets inside strings are
            // not counted.
            i = *end;
        } else if (c == '{' || c == '[') {
            // The opening bracket itself counts as level 1: 256 levels pass, the 257th gives none.
            if (++depth > kMaxDepth)
                return std::nullopt;
        } else if (c == '}' || c == ']') {
            if (--depth == 0)
                return i;
        }
    }
    return std::nullopt;
}

} // namespace

// Returns offset and length of each element, braces included, counted from the start of `bytes`:
// `[{"a":1},{}]` gives {1, 7} and {9, 2}. An empty array gives an empty list; none means the text
// is not an array of objects this scan can split. Elements are located, not validated. `release`
// may already have been called for leading bytes when the result is none.
std::optional<QList<std::pair<qsizetype, qsizetype>>> splitObjectArray(const QByteArray& bytes,
                                                                      const ReleaseBytes& release)
{
    qsizetype releasedTo = 0;
    const char* const data = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    const auto skipSpace = [&] {
        while (i < n && isJsonSpace(data[i]))
            ++i;
    };
    skipSpace();
    if (i >= n || data[i] != '[')
        return std::nullopt;
    ++i;
    QList<std::pair<qsizetype, qsizetype>> ranges;
    skipSpace();
    if (i < n && data[i] == ']') {
        ++i;
    } else {
        for (;;) {
            skipSpace();
            if (i >= n || data[i] != '{')
                return std::nullopt;
            const qsizetype start = i;
            const std::optional<qsizetype> close = closingBracket(data, n, i);
            if (!close || data[*close] != '}')
                return std::nullopt;
            i = *close + 1;
            ranges.push_back({start, i - start});
            // Checked after a whole element, so an element larger than the step is released in one
            // piece. Moving `releasedTo` along makes the released ranges adjoin without
            // overlapping.
            if (release && i - releasedTo >= kSplitReleaseStep) {
                release(releasedTo, i - releasedTo);
                releasedTo = i;
            }
            skipSpace();
            if (i < n && data[i] == ',') {
                ++i;
                // The next round demands an opening brace, so a trailing comma as in `[{},]` gives
                // none.
                continue;
            }
            if (i < n && data[i] == ']') {
                ++i;
                break;
            }
            return std::nullopt;
        }
    }
    skipSpace();
    // Hands over what is left since the last step, at least the closing bracket; a small array is
    // released here in one call.
    if (release)
        release(releasedTo, i - releasedTo);
    // Anything but white space after the array makes the whole result none.
    if (i != n)
        return std::nullopt;
    return ranges;
}

// `range` must lie within `bytes`, as nothing here checks it; the ranges from `splitObjectArray`
// do for the same bytes. The raw view avoids copying the element before it is parsed.
std::optional<QJsonValue> parseObject(const QByteArray& bytes, std::pair<qsizetype, qsizetype> range)
{
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(bytes.constData() + range.first, range.second), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return QJsonValue(doc.object());
}

// Finds a top-level member's string value without parsing, as offset and length within `object`,
// quotes excluded: `id` in `{"id":"x7"}` gives {7, 2}. None means either that there is no such
// member or that the scan cannot settle it, so it is no proof of absence. A result is no proof of
// valid JSON either, since numbers, literals and nested values are skipped without being checked.
std::optional<std::pair<qsizetype, qsizetype>> findPlainStringMember(QByteArrayView object, QByteArrayView key)
{
    const char* const data = object.data();
    const qsizetype n = object.size();
    qsizetype i = 0;
    const auto skipSpace = [&] {
        while (i < n && isJsonSpace(data[i]))
            ++i;
    };
    // The content's range of the string that opens at `i`, which then stands past it.
    const auto readString = [&]() -> std::optional<std::pair<qsizetype, qsizetype>> {
        const qsizetype start = i + 1;
        const std::optional<qsizetype> end = closingQuote(data, n, start);
        if (!end)
            return std::nullopt;
        i = *end + 1;
        return std::pair{start, *end - start};
    };
    const auto escaped = [&](std::pair<qsizetype, qsizetype> range) {
        return std::memchr(data + range.first, '\\', std::size_t(range.second)) != nullptr;
    };
    std::optional<std::pair<qsizetype, qsizetype>> found;
    skipSpace();
    if (i >= n || data[i] != '{')
        return std::nullopt;
    ++i;
    for (;;) {
        skipSpace();
        if (i >= n || data[i] != '"')
            return std::nullopt;
        const auto keyRange = readString();
        // An escaped key could spell `key`: the document decides.
        if (!keyRange || escaped(*keyRange))
            return std::nullopt;
        // Raw bytes can be compared because keys with escapes were turned away above.
        const bool wanted = object.sliced(keyRange->first, keyRange->second) == key;
        skipSpace();
        if (i >= n || data[i] != ':')
            return std::nullopt;
        ++i;
        skipSpace();
        if (i >= n)
            return std::nullopt;
        if (data[i] == '"') {
            const auto value = readString();
            if (!value)
                return std::nullopt;
            if (wanted) {
                // A repeated key is ambiguous and gives none, which is why the scan goes on after
                // a first match. An escaped value is refused too, because its raw bytes are not
                // its text.
                if (found || escaped(*value))
                    return std::nullopt;
                found = value;
            }
        } else if (wanted) {
            return std::nullopt;
        } else if (data[i] == '{' || data[i] == '[') {
            // Nested values are jumped over whole, so a member of the same name deeper down does
            // not match.
            const std::optional<qsizetype> close = closingBracket(data, n, i);
            if (!close)
                return std::nullopt;
            i = *close + 1;
        } else {
            // A number or literal: whatever else stands here is the document's to judge.
            while (i < n && !isJsonSpace(data[i]) && !std::strchr(",}]{[\"", data[i]))
                ++i;
        }
        skipSpace();
        if (i < n && data[i] == ',') {
            ++i;
            continue;
        }
        if (i < n && data[i] == '}') {
            ++i;
            skipSpace();
            // The match is handed out once the object has closed and nothing but white space
            // follows.
            return i == n ? found : std::nullopt;
        }
        return std::nullopt;
    }
}

void forEachSlice(qsizetype count, const std::function<void(qsizetype, qsizetype)>& work)
{
    // Read on the calling thread: the setting is thread-local, and a worker would otherwise code
    // dates by its own default.
    const JsonDateCoding coding = currentJsonDateCoding();
    // Slices of fewer than a few dozen elements are not worth a thread.
    pinwharf::forEachSlice(count, 32, [&](qsizetype first, qsizetype last) {
        // Restores the thread's earlier coding when the slice ends, so a reused thread does not
        // carry this one into other work.
        const ScopedJsonDateCoding scoped(coding);
        work(first, last);
    });
}

} // namespace jsonarray

QString uuidString(const QUuid& id)
{
    // Written digit by digit: ids are formatted by the thousand when results and exports are built.
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    // The buffer starts uninitialized, so the writes below must fill it exactly: 32 digits and 4
    // hyphens make 36.
    QString text(36, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    // Writes the highest digit first: 0x2F with two digits gives `2`, then `F`. Leading zeros are
    // kept, which holds the groups at their fixed widths.
    const auto put = [&out](quint64 value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            *out++ = hex[(value >> shift) & 0xF];
    };
    put(id.data1, 8);
    *out++ = u'-';
    put(id.data2, 4);
    *out++ = u'-';
    put(id.data3, 4);
    *out++ = u'-';
    // The first two bytes of `data4` form the fourth group: 0xA1 and 0x0B give `A10B`. The other
    // six follow the last hyphen.
    put(quint64(id.data4[0]) << 8 | id.data4[1], 4);
    *out++ = u'-';
    for (int i = 2; i < 8; ++i)
        put(id.data4[i], 2);
    return text;
}

// Accepts just the bare 8-4-4-4-12 form, in either letter case. The shape is checked here because
// `QUuid::fromString` also takes other spellings, such as one in braces.
std::optional<QUuid> parseUuid(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text[i];
        const bool hyphenSlot = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenSlot ? c != QLatin1Char('-') : !((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    // `fromString` reports failure as the null id, so a null result counts as valid only when the
    // text spells it out.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

namespace {

template <class Char>
std::optional<QByteArray> decodeBase64Of(const Char* in, qsizetype size)
{
    // One pass over the text (note bodies make up most of a notes file): the alphabet, then "=" only as the
    // last one or two characters of a length that is a multiple of four.
    static constexpr auto kValues = [] {
        // Characters outside the alphabet map to -1. That includes `=`, so padding before the
        // final positions is refused like any other stray character.
        std::array<qint8, 128> v{};
        v.fill(-1);
        for (int c = 'A'; c <= 'Z'; ++c)
            v[std::size_t(c)] = qint8(c - 'A');
        for (int c = 'a'; c <= 'z'; ++c)
            v[std::size_t(c)] = qint8(c - 'a' + 26);
        for (int c = '0'; c <= '9'; ++c)
            v[std::size_t(c)] = qint8(c - '0' + 52);
        v['+'] = 62;
        v['/'] = 63;
        return v;
    }();
    if (size % 4 != 0)
        return std::nullopt;
    qsizetype pads = 0;
    if (size > 0 && in[size - 1] == u'=')
        pads = size > 1 && in[size - 2] == u'=' ? 2 : 1;
    QByteArray out;
    // Four characters carry three bytes, less one per pad: 8 characters with one `=` give 5 bytes.
    // Empty text gives an empty array, not none.
    out.resize(size / 4 * 3 - pads);
    char* o = out.data();
    const qsizetype whole = size - (pads > 0 ? 4 : 0);
    for (qsizetype i = 0; i < whole; i += 4) {
        // One test per group of four rather than one per character.
        const auto c0 = std::make_unsigned_t<Char>(in[i]), c1 = std::make_unsigned_t<Char>(in[i + 1]),
                   c2 = std::make_unsigned_t<Char>(in[i + 2]), c3 = std::make_unsigned_t<Char>(in[i + 3]);
        // The OR of the four reaches 128 exactly when one of them does, which keeps the table
        // lookups in range. The unsigned types matter for `char`, where a high byte could
        // otherwise be a negative index.
        if ((c0 | c1 | c2 | c3) >= 128)
            return std::nullopt;
        const int v0 = kValues[c0], v1 = kValues[c1], v2 = kValues[c2], v3 = kValues[c3];
        // -1 has its sign bit set, so one bad character makes the whole OR negative.
        if ((v0 | v1 | v2 | v3) < 0)
            return std::nullopt;
        // Packs four 6-bit values into 24 bits: `TWFu` is 19, 22, 5, 46, which makes 0x4D616E, the
        // bytes of `Man`.
        const quint32 bits = quint32(v0) << 18 | quint32(v1) << 12 | quint32(v2) << 6 | quint32(v3);
        *o++ = char(bits >> 16);
        *o++ = char(bits >> 8);
        *o++ = char(bits);
    }
    if (pads > 0) {
        quint32 bits = 0;
        for (int k = 0; k < 4 - pads; ++k) {
            const auto c = std::make_unsigned_t<Char>(in[whole + k]);
            const int v = c < 128 ? kValues[c] : -1;
            if (v < 0)
                return std::nullopt;
            bits = bits << 6 | quint32(v);
        }
        // Moves the bits to where a full group has them: `TWE=` gives 0x4D6100, of which the upper
        // two bytes are written.
        bits <<= 6 * pads;
        *o++ = char(bits >> 16);
        if (pads == 1)
            *o++ = char(bits >> 8);
    }
    return out;
}

} // namespace

std::optional<QByteArray> decodeBase64Strict(const QString& text)
{
    // `QString` holds UTF-16, so the text is read in place without a converted copy.
    return decodeBase64Of(reinterpret_cast<const char16_t*>(text.constData()), text.size());
}

std::optional<QByteArray> decodeBase64Strict(QByteArrayView text)
{
    return decodeBase64Of(text.data(), text.size());
}

Decoded<QString> JsonCodec<QString>::decode(const QJsonValue& v, const QString& path)
{
    // The kind is checked first because `toString` gives an empty string for other kinds, which
    // would hide wrong data. The codecs below do the same.
    if (!v.isString())
        return decodeFailure(path, QStringLiteral("expected a string"));
    return v.toString();
}

Decoded<bool> JsonCodec<bool>::decode(const QJsonValue& v, const QString& path)
{
    if (!v.isBool())
        return decodeFailure(path, QStringLiteral("expected a Boolean"));
    return v.toBool();
}

Decoded<double> JsonCodec<double>::decode(const QJsonValue& v, const QString& path)
{
    if (!v.isDouble())
        return decodeFailure(path, QStringLiteral("expected a number"));
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return decodeFailure(path, QStringLiteral("number out of range"));
    return d;
}

Decoded<qint64> JsonCodec<qint64>::decode(const QJsonValue& v, const QString& path)
{
    if (!v.isDouble())
        return decodeFailure(path, QStringLiteral("expected an integer"));
    // Qt keeps integer literals exact as qint64; anything else arrives as a double.
    const QVariant variant = v.toVariant();
    // Going through a double would lose digits above 2^53: 9007199254740993 would become
    // 9007199254740992.
    if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int)
        return variant.toLongLong();
    const double d = v.toDouble();
    // 3.0 passes, 3.5 does not. The lower bound is -2^63, which fits; the upper is 2^63, which
    // does not, hence `>=`. Casting a value outside this range would be undefined.
    if (!std::isfinite(d) || d != std::floor(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return decodeFailure(path, QStringLiteral("expected an integer"));
    return static_cast<qint64>(d);
}

Decoded<int> JsonCodec<int>::decode(const QJsonValue& v, const QString& path)
{
    // Reading wide first keeps two failures apart: 3000000000 is an integer out of range, 1.5 is
    // not an integer.
    auto wide = JsonCodec<qint64>::decode(v, path);
    if (!wide)
        return std::unexpected(wide.error());
    if (*wide < std::numeric_limits<int>::min() || *wide > std::numeric_limits<int>::max())
        return decodeFailure(path, QStringLiteral("integer out of range"));
    return static_cast<int>(*wide);
}

namespace {
// Each thread has its own copy and starts with reference seconds until a scope there changes it.
thread_local JsonDateCoding t_dateCoding = JsonDateCoding::referenceSeconds;
}

JsonDateCoding currentJsonDateCoding()
{
    return t_dateCoding;
}

// Keeps the earlier value so scopes can nest. A scope must end on the thread that made it,
// innermost first, or the wrong setting is restored.
ScopedJsonDateCoding::ScopedJsonDateCoding(JsonDateCoding coding) : m_previous(t_dateCoding)
{
    t_dateCoding = coding;
}

ScopedJsonDateCoding::~ScopedJsonDateCoding()
{
    t_dateCoding = m_previous;
}

QJsonValue JsonCodec<Date>::encode(Date d)
{
    if (t_dateCoding == JsonDateCoding::referenceSeconds)
        return d.referenceSeconds();
    // The text form has four-digit years: clamp rather than write what no reader accepts.
    static const Date first = *Date::parseISO8601(QStringLiteral("0001-01-01T00:00:00Z"));
    static const Date last = *Date::parseISO8601(QStringLiteral("9999-12-31T23:59:59Z"));
    const double s = d.referenceSeconds();
    // NaN has no place in an ordering, so it is replaced by a default `Date` before `clamp` can
    // see it.
    const Date clamped = std::isnan(s) ? Date() : std::clamp(d, first, last);
    return clamped.iso8601();
}

void JsonCodec<Date>::write(JsonText& out, Date d)
{
    // A number goes straight to the output without a `QJsonValue` in between; the text form goes
    // through `encode`, which applies its clamping.
    if (t_dateCoding == JsonDateCoding::referenceSeconds)
        out.writeDouble(d.referenceSeconds());
    else
        out.writeString(encode(d).toString());
}

Decoded<Date> JsonCodec<Date>::decode(const QJsonValue& v, const QString& path)
{
    if (t_dateCoding == JsonDateCoding::iso8601) {
        // A value of the wrong kind and text that is no date both end as an empty optional and
        // share one message.
        const auto date = v.isString() ? Date::parseISO8601(v.toString()) : std::nullopt;
        if (!date)
            return decodeFailure(path, QStringLiteral("expected an ISO-8601 date"));
        return *date;
    }
    auto seconds = JsonCodec<double>::decode(v, path);
    // Replaces the number codec's message so the failure names a date. That codec also refuses
    // values that are not finite.
    if (!seconds)
        return decodeFailure(path, QStringLiteral("expected a date (number)"));
    return Date(*seconds);
}

Decoded<QUuid> JsonCodec<QUuid>::decode(const QJsonValue& v, const QString& path)
{
    if (!v.isString())
        return decodeFailure(path, QStringLiteral("expected a UUID string"));
    auto id = parseUuid(v.toString());
    if (!id)
        return decodeFailure(path, QStringLiteral("invalid UUID"));
    return *id;
}

Decoded<QByteArray> JsonCodec<QByteArray>::decode(const QJsonValue& v, const QString& path)
{
    if (!v.isString())
        return decodeFailure(path, QStringLiteral("expected Base64 text"));
    auto bytes = decodeBase64Strict(v.toString());
    if (!bytes)
        return decodeFailure(path, QStringLiteral("invalid Base64"));
    return *bytes;
}

Decoded<QJsonObject> JsonCodec<QJsonObject>::decode(const QJsonValue& v, const QString& path)
{
    if (!v.isObject())
        return decodeFailure(path, QStringLiteral("expected an object"));
    return v.toObject();
}

Decoded<QUrl> JsonCodec<QUrl>::decode(const QJsonValue& v, const QString& path)
{
    if (!v.isString())
        return decodeFailure(path, QStringLiteral("expected a URL string"));
    const QString text = v.toString();
    const QUrl url(text, QUrl::StrictMode);
    // Strict mode rejects malformed text instead of repairing it. No scheme is asked for, so a
    // relative URL passes.
    if (text.isEmpty() || !url.isValid())
        return decodeFailure(path, QStringLiteral("invalid URL"));
    return url;
}

Decoded<JsonReader> JsonReader::open(const QJsonValue& value, const QString& path)
{
    // Without this check `toObject` would give an empty object for another kind, and the error
    // would surface later as missing members.
    if (!value.isObject())
        return decodeFailure(path, QStringLiteral("expected an object"));
    return JsonReader(value.toObject(), path);
}

bool JsonReader::has(QStringView key) const
{
    // A member holding null counts as absent: for `a`, both `{"a":null}` and `{}` give false.
    const auto it = m_object.constFind(key);
    return it != m_object.constEnd() && !it->isNull() && !it->isUndefined();
}

Decoded<QJsonValue> parseJson(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // The path is empty because the failure concerns the whole text; the offset in the message
    // tells where parsing stopped.
    if (error.error != QJsonParseError::NoError)
        return decodeFailure(QString(), QStringLiteral("invalid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    if (doc.isArray())
        return QJsonValue(doc.array());
    if (doc.isObject())
        return QJsonValue(doc.object());
    return decodeFailure(QString(), QStringLiteral("empty JSON document"));
}

QByteArray toCompactJson(const QJsonValue& value)
{
    // `QJsonDocument` can hold an array or an object but no bare scalar, hence the separate way
    // for scalars below.
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    // Scalars: wrap and strip the brackets.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Drops one byte at either end: `["a"]` becomes `"a"`.
    return wrapped.mid(1, wrapped.size() - 2);
}

// `\/` is a valid JSON escape for the slash, so readers get the same strings back: `"a/b"` is
// written as `"a\/b"`.
QByteArray toCompactJsonEscapingSlashes(const QJsonValue& value)
{
    // Outside strings compact JSON has no "/", so every one found belongs to a string.
    return toCompactJson(value).replace('/', "\\/");
}

} // namespace pinwharf
