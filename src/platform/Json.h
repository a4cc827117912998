#pragma once

#include "platform/Date.h"
#include "platform/JsonText.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QtGlobal>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <algorithm>
#include <atomic>
#include <concepts>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace pinwharf {

/// A decoding failure with the key path where it happened, e.g. "[3].attachments[0].id".
struct DecodeError {
    QString path;
    QString message;
    [[nodiscard]] QString describe() const { return path.isEmpty() ? message : path + QStringLiteral(": ") + message; }
    friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

[[nodiscard]] inline std::unexpected<DecodeError> decodeFailure(const QString& path, const QString& message)
{
    return std::unexpected(DecodeError{path, message});
}

[[nodiscard]] QString jsonKeyPath(const QString& base, QStringView key);
[[nodiscard]] QString jsonIndexPath(const QString& base, qsizetype index);
/// The path a decoder is given on its first try; a failed try is repeated with the real path, so decoders
/// (pure apart from fresh ids and the clock) never build path texts on success.
[[nodiscard]] const QString& jsonNoPath();

// ---- UUIDs and bytes -------------------------------------------------------------------------

/// 36 upper-case characters.
[[nodiscard]] QString uuidString(const QUuid& id);
/// Accepts only the 36-character hyphenated form, in either case (no braces).
[[nodiscard]] std::optional<QUuid> parseUuid(QStringView text);
/// Base64 with padding; anything else (bad characters, missing padding) is refused.
[[nodiscard]] std::optional<QByteArray> decodeBase64Strict(const QString& text);
/// The same over ASCII text, as it stands in a file.
[[nodiscard]] std::optional<QByteArray> decodeBase64Strict(QByteArrayView text);

// ---- Value codecs ----------------------------------------------------------------------------

/// Coding of one value type. Records provide `static Decoded<T> fromJson(const QJsonValue&, const QString& path)`
/// and `QJsonValue toJson() const`, and large ones also `void writeJson(JsonText&) const` writing the same
/// text without building a document; enumerations provide `enumFromRaw(const QString&, E&) -> bool` and
/// `enumToRaw(E) -> QString` found by argument-dependent lookup.
template <class T, class Enable = void>
struct JsonCodec {
    static Decoded<T> decode(const QJsonValue& v, const QString& path) { return T::fromJson(v, path); }
    static QJsonValue encode(const T& value) { return value.toJson(); }
    static void write(JsonText& out, const T& value)
    {
        if constexpr (requires { value.writeJson(out); })
            value.writeJson(out);
        else
            out.writeValue(value.toJson());
    }
};

/// Writes one value as its codec's `encode` would have it printed.
template <class T>
void writeJsonValue(JsonText& out, const T& value)
{
    if constexpr (requires { JsonCodec<T>::write(out, value); })
        JsonCodec<T>::write(out, value);
    else
        out.writeValue(JsonCodec<T>::encode(value));
}

template <>
struct JsonCodec<QString> {
    static Decoded<QString> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(const QString& s) { return s; }
    static void write(JsonText& out, const QString& s) { out.writeString(s); }
};
template <>
struct JsonCodec<bool> {
    static Decoded<bool> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(bool b) { return b; }
    static void write(JsonText& out, bool b) { out.writeBool(b); }
};
template <>
struct JsonCodec<double> {
    static Decoded<double> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(double d) { return d; }
    static void write(JsonText& out, double d) { out.writeDouble(d); }
};
template <>
struct JsonCodec<qint64> {
    static Decoded<qint64> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(qint64 i) { return i; }
    static void write(JsonText& out, qint64 i) { out.writeInteger(i); }
};
template <>
struct JsonCodec<int> {
    static Decoded<int> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(int i) { return i; }
    static void write(JsonText& out, int i) { out.writeInteger(i); }
};
/// How dates are coded on the current thread: seconds since 2001 (every stored file) or, inside a
/// `ScopedJsonDateCoding(JsonDateCoding::iso8601)`, "yyyy-MM-ddTHH:mm:ssZ" text (the backup manifest) —
/// like an encoder's date strategy, it reaches every record coded inside the scope.
enum class JsonDateCoding { referenceSeconds, iso8601 };
[[nodiscard]] JsonDateCoding currentJsonDateCoding();
class ScopedJsonDateCoding {
public:
    explicit ScopedJsonDateCoding(JsonDateCoding coding);
    ~ScopedJsonDateCoding();
    ScopedJsonDateCoding(const ScopedJsonDateCoding&) = delete;
    ScopedJsonDateCoding& operator=(const ScopedJsonDateCoding&) = delete;

private:
    JsonDateCoding m_previous;
};

template <>
struct JsonCodec<Date> {
    static Decoded<Date> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(Date d);
    static void write(JsonText& out, Date d);
};
template <>
struct JsonCodec<QUuid> {
    static Decoded<QUuid> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(const QUuid& id) { return uuidString(id); }
    static void write(JsonText& out, const QUuid& id) { out.writeUuid(id); }
};
template <>
struct JsonCodec<QByteArray> {
    static Decoded<QByteArray> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(const QByteArray& b) { return QString::fromLatin1(b.toBase64()); }
    static void write(JsonText& out, const QByteArray& b) { out.writeBase64(b); }
};
template <>
struct JsonCodec<QJsonObject> {
    static Decoded<QJsonObject> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(const QJsonObject& o) { return o; }
    static void write(JsonText& out, const QJsonObject& o) { out.writeValue(o); }
};
template <>
struct JsonCodec<QJsonValue> {
    static Decoded<QJsonValue> decode(const QJsonValue& v, const QString&) { return v; }
    static QJsonValue encode(const QJsonValue& v) { return v; }
    static void write(JsonText& out, const QJsonValue& v) { out.writeValue(v); }
};

/// An absolute URL as its text; text that does not parse as a URL is refused.
template <>
struct JsonCodec<QUrl> {
    static Decoded<QUrl> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }
    static void write(JsonText& out, const QUrl& url) { out.writeString(url.toString(QUrl::FullyEncoded)); }
};

template <class E>
concept RawEnum = std::is_enum_v<E> && requires(E e, const QString& s) {
    { enumToRaw(e) } -> std::convertible_to<QString>;
    { enumFromRaw(s, e) } -> std::convertible_to<bool>;
};

template <RawEnum E>
struct JsonCodec<E> {
    static Decoded<E> decode(const QJsonValue& v, const QString& path)
    {
        if (!v.isString())
            return decodeFailure(path, QStringLiteral("expected a string"));
        E e{};
        if (!enumFromRaw(v.toString(), e))
            return decodeFailure(path, QStringLiteral("unknown value \"%1\"").arg(v.toString()));
        return e;
    }
    static QJsonValue encode(E e) { return QString(enumToRaw(e)); }
    static void write(JsonText& out, E e) { out.writeString(QString(enumToRaw(e))); }
};

template <class T>
struct JsonCodec<QList<T>> {
    static Decoded<QList<T>> decode(const QJsonValue& v, const QString& path)
    {
        if (!v.isArray())
            return decodeFailure(path, QStringLiteral("expected an array"));
        const QJsonArray array = v.toArray();
        QList<T> out;
        out.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QJsonValue value = array.at(i);
            // Paths cost an allocation each: made only to name a failure.
            auto item = JsonCodec<T>::decode(value, jsonNoPath());
            if (!item)
                return std::unexpected(JsonCodec<T>::decode(value, jsonIndexPath(path, i)).error());
            out.push_back(std::move(*item));
        }
        return out;
    }
    static QJsonValue encode(const QList<T>& list)
    {
        QJsonArray array;
        for (const T& item : list)
            array.append(JsonCodec<T>::encode(item));
        return array;
    }
    static void write(JsonText& out, const QList<T>& list)
    {
        JsonText::ArrayMark mark = out.beginArray();
        for (const T& item : list) {
            out.arrayElement(mark);
            writeJsonValue(out, item);
        }
        out.endArray(mark);
    }
};

/// A JSON object keyed by text; key order is not significant.
template <class T>
struct JsonCodec<QMap<QString, T>> {
    static Decoded<QMap<QString, T>> decode(const QJsonValue& v, const QString& path)
    {
        if (!v.isObject())
            return decodeFailure(path, QStringLiteral("expected an object"));
        const QJsonObject object = v.toObject();
        QMap<QString, T> out;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            auto item = JsonCodec<T>::decode(it.value(), jsonKeyPath(path, it.key()));
            if (!item)
                return std::unexpected(item.error());
            out.insert(it.key(), std::move(*item));
        }
        return out;
    }
    static QJsonValue encode(const QMap<QString, T>& map)
    {
        QJsonObject object;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            object.insert(it.key(), JsonCodec<T>::encode(it.value()));
        return object;
    }
    static void write(JsonText& out, const QMap<QString, T>& map)
    {
        const JsonText::ObjectMark mark = out.beginObject();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            out.key(mark, it.key());
            writeJsonValue(out, it.value());
        }
        out.endObject(mark);
    }
};

// ---- Reading an object -----------------------------------------------------------------------

/// Reads the fields of one JSON object in the order a record's table lists them. The first failure is kept
/// and later reads become no-ops, so a decoder reads like its table and checks `error()` once at the end.
/// A missing key and a null value both count as absent; a present value of the wrong type is an error.
class JsonReader {
public:
    JsonReader(const QJsonObject& object, QString path) : m_object(object), m_path(std::move(path)) {}

    /// Checks that the value is an object and builds a reader over it.
    [[nodiscard]] static Decoded<JsonReader> open(const QJsonValue& value, const QString& path);

    [[nodiscard]] bool has(QStringView key) const;
    [[nodiscard]] const QJsonObject& object() const { return m_object; }
    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] QString pathOf(QStringView key) const { return jsonKeyPath(m_path, key); }

    /// Absent is an error.
    template <class T>
    void required(QStringView key, T& out)
    {
        if (m_error)
            return;
        if (!has(key)) {
            fail(key, QStringLiteral("missing key"));
            return;
        }
        take<T>(key, out);
    }

    /// Absent gives nullopt.
    template <class T>
    void optional(QStringView key, std::optional<T>& out)
    {
        if (m_error)
            return;
        if (!has(key)) {
            out.reset();
            return;
        }
        T value{};
        if (take<T>(key, value))
            out = std::move(value);
    }

    /// Absent gives the default.
    template <class T, class D>
    void withDefault(QStringView key, T& out, D&& defaultValue)
    {
        if (m_error)
            return;
        if (!has(key)) {
            out = std::forward<D>(defaultValue);
            return;
        }
        take<T>(key, out);
    }

    /// Absent, or an unknown enumeration value, gives nullopt; a value of another JSON type is still an error.
    template <RawEnum E>
    void optionalLenientEnum(QStringView key, std::optional<E>& out)
    {
        if (m_error)
            return;
        out.reset();
        if (!has(key))
            return;
        const QJsonValue v = m_object.value(key);
        if (!v.isString()) {
            fail(key, QStringLiteral("expected a string"));
            return;
        }
        E e{};
        if (enumFromRaw(v.toString(), e))
            out = e;
    }

    void fail(QStringView key, const QString& message)
    {
        if (!m_error)
            m_error = DecodeError{pathOf(key), message};
    }
    void failWith(DecodeError error)
    {
        if (!m_error)
            m_error = std::move(error);
    }

    [[nodiscard]] const std::optional<DecodeError>& error() const { return m_error; }
    [[nodiscard]] bool ok() const { return !m_error; }

    /// Returns `value` or the first error.
    template <class T>
    [[nodiscard]] Decoded<T> finish(T&& value) const
    {
        if (m_error)
            return std::unexpected(*m_error);
        return std::forward<T>(value);
    }

private:
    template <class T>
    bool take(QStringView key, T& out)
    {
        const QJsonValue value = m_object.value(key);
        auto decoded = JsonCodec<T>::decode(value, jsonNoPath());
        if (!decoded) {
            m_error = JsonCodec<T>::decode(value, pathOf(key)).error();
            return false;
        }
        out = std::move(*decoded);
        return true;
    }

    QJsonObject m_object;
    QString m_path;
    std::optional<DecodeError> m_error;
};

// ---- Writing an object -----------------------------------------------------------------------

/// Builds a JSON object field by field; optional fields are written only when present.
class JsonWriter {
public:
    template <class T>
    JsonWriter& put(const QString& key, const T& value)
    {
        m_object.insert(key, JsonCodec<T>::encode(value));
        return *this;
    }
    template <class T>
    JsonWriter& put(const QString& key, const std::optional<T>& value)
    {
        if (value)
            m_object.insert(key, JsonCodec<T>::encode(*value));
        return *this;
    }
    JsonWriter& put(const QString& key, const char* value) = delete;

    [[nodiscard]] QJsonObject object() const { return m_object; }

private:
    QJsonObject m_object;
};

/// Writes an object's fields as text with the calls of `JsonWriter`, so that a record keeps one field table
/// for `toJson` and `writeJson`: a template over the writer, called with either.
class JsonObjectText {
public:
    explicit JsonObjectText(JsonText& out) : m_out(out), m_mark(out.beginObject()) {}
    JsonObjectText(const JsonObjectText&) = delete;
    JsonObjectText& operator=(const JsonObjectText&) = delete;

    template <class T>
    JsonObjectText& put(const QString& key, const T& value)
    {
        m_out.key(m_mark, key);
        writeJsonValue(m_out, value);
        return *this;
    }
    template <class T>
    JsonObjectText& put(const QString& key, const std::optional<T>& value)
    {
        if (value)
            put(key, *value);
        return *this;
    }
    JsonObjectText& put(const QString& key, const char* value) = delete;

    /// Closes the object; nothing may be put after.
    void finish() { m_out.endObject(m_mark); }

private:
    JsonText& m_out;
    JsonText::ObjectMark m_mark;
};

// ---- Documents -------------------------------------------------------------------------------

/// Parses JSON text; the top level may be an object or an array.
[[nodiscard]] Decoded<QJsonValue> parseJson(const QByteArray& bytes);
[[nodiscard]] QByteArray toCompactJson(const QJsonValue& value);
/// `toCompactJson` with every "/" written "\/", as some stored documents are; readers take either form.
[[nodiscard]] QByteArray toCompactJsonEscapingSlashes(const QJsonValue& value);

namespace jsonarray {

/// Lists at least this long in bytes are coded element by element on several threads.
inline constexpr qsizetype kParallelBytes = 1 << 20;

/// The byte ranges (offset, length) of the elements of the array `bytes` holds, when it is one array of
/// objects with nothing but white space around; none for anything else (the caller parses it whole, which
/// also names the fault of malformed text).
/// Called with ranges of the text a decoder is done with (it may still read them again, only slower), so a
/// mapped file's pages can go back while a long list is decoded.
using ReleaseBytes = std::function<void(qsizetype offset, qsizetype length)>;

/// Text scanned or decoded is handed to `release` in steps of about this many bytes.
inline constexpr qsizetype kReleaseStep = 1 << 18;

[[nodiscard]] std::optional<QList<std::pair<qsizetype, qsizetype>>> splitObjectArray(const QByteArray& bytes,
                                                                                     const ReleaseBytes& release = {});
/// One element parsed alone; none when it is not valid JSON.
[[nodiscard]] std::optional<QJsonValue> parseObject(const QByteArray& bytes, std::pair<qsizetype, qsizetype> range);
/// Where the string value of `key` lies in the object text `object` (offset, length of what stands between its
/// quotes), when `key` is a member of the object itself exactly once and its value is a string without escapes.
/// None for anything else, malformed text included: the caller then parses the whole object.
[[nodiscard]] std::optional<std::pair<qsizetype, qsizetype>> findPlainStringMember(QByteArrayView object,
                                                                                   QByteArrayView key);
/// Runs `work(first, last)` over [0, count) in contiguous slices on up to the ideal thread count, the
/// current thread's date coding in force on each; returns when all are done.
void forEachSlice(qsizetype count, const std::function<void(qsizetype first, qsizetype last)>& work);

template <class T>
concept Record = requires(const T& t, const QJsonValue& v, const QString& path) {
    { T::fromJson(v, path) };
    { t.toJson() } -> std::convertible_to<QJsonValue>;
};

/// A record that can read its own text without a document for the common case; none means "parse it whole".
template <class T>
concept RecordWithTextFastPath = Record<T> && requires(QByteArrayView text) {
    { T::fromJsonTextFast(text) } -> std::same_as<std::optional<T>>;
};

/// The same result, error included, as decoding the whole document: elements are decoded in slices and the
/// failure of the lowest index wins. None when the text is not a well-formed array of objects.
template <Record T>
std::optional<Decoded<QList<T>>> decodeInParallel(const QByteArray& bytes, const ReleaseBytes& release = {})
{
    const auto ranges = splitObjectArray(bytes, release);
    if (!ranges)
        return std::nullopt;
    if (ranges->isEmpty())
        return Decoded<QList<T>>(QList<T>());
    struct Slice {
        QList<T> items;
        std::optional<DecodeError> error;
        bool malformed = false;
    };
    std::vector<Slice> slices(std::size_t(ranges->size()));
    std::vector<std::pair<qsizetype, qsizetype>> bounds;
    std::mutex boundsLock;
    forEachSlice(ranges->size(), [&](qsizetype first, qsizetype last) {
        Slice& slice = slices[std::size_t(first)];
        slice.items.reserve(last - first);
        qsizetype releasedTo = ranges->at(first).first;
        for (qsizetype i = first; i < last; ++i) {
            const auto [offset, length] = ranges->at(i);
            std::optional<T> fast;
            // Only while no element failed: after a failure every later one is checked for malformed text.
            if constexpr (RecordWithTextFastPath<T>)
                if (!slice.error)
                    fast = T::fromJsonTextFast(QByteArrayView(bytes).sliced(offset, length));
            std::optional<QJsonValue> value;
            if (!fast)
                value = parseObject(bytes, {offset, length});
            if (release && offset + length - releasedTo >= kReleaseStep) {
                release(releasedTo, offset + length - releasedTo);
                releasedTo = offset + length;
            }
            if (fast) {
                slice.items.push_back(std::move(*fast));
                continue;
            }
            if (!value) {
                slice.malformed = true;
                break;
            }
            if (slice.error)
                continue; // a later element may still be malformed text, which takes precedence
            auto item = JsonCodec<T>::decode(*value, jsonNoPath());
            if (!item) {
                slice.error = JsonCodec<T>::decode(*value, jsonIndexPath(QString(), i)).error();
                continue;
            }
            slice.items.push_back(std::move(*item));
        }
        if (release && last > first)
            release(releasedTo, ranges->at(last - 1).first + ranges->at(last - 1).second - releasedTo);
        std::lock_guard lock(boundsLock);
        bounds.emplace_back(first, last);
    });
    std::sort(bounds.begin(), bounds.end());
    for (const auto& [first, last] : bounds)
        if (slices[std::size_t(first)].malformed)
            return std::nullopt;
    QList<T> out;
    out.reserve(ranges->size());
    for (const auto& [first, last] : bounds) {
        Slice& slice = slices[std::size_t(first)];
        if (slice.error)
            return Decoded<QList<T>>(std::unexpected(std::move(*slice.error)));
        for (T& item : slice.items)
            out.push_back(std::move(item));
        slice.items = {};
    }
    return Decoded<QList<T>>(std::move(out));
}

/// The same bytes as the compact text of the whole array, written in slices on several threads; none when
/// a slice came out incomplete (see `JsonText::markIncomplete`).
template <Record T>
std::optional<QByteArray> encodeInParallel(const QList<T>& list)
{
    if (list.isEmpty())
        return QByteArray("[]");
    std::vector<QByteArray> slices(std::size_t(list.size()));
    std::atomic<bool> incomplete{false};
    forEachSlice(list.size(), [&](qsizetype first, qsizetype last) {
        JsonText text;
        for (qsizetype i = first; i < last; ++i) {
            if (i > 0)
                text.writeRaw(",");
            writeJsonValue(text, list.at(i));
        }
        if (text.isIncomplete())
            incomplete = true;
        slices[std::size_t(first)] = text.take();
    });
    if (incomplete)
        return std::nullopt;
    qsizetype size = 2;
    for (const QByteArray& slice : slices)
        size += slice.size();
    QByteArray out;
    out.reserve(size);
    out += '[';
    for (QByteArray& slice : slices) {
        out += slice;
        slice = {};
    }
    out += ']';
    return out;
}

template <class T>
struct IsRecordList : std::false_type {};
template <Record T>
struct IsRecordList<QList<T>> : std::true_type {
    using Element = T;
};

} // namespace jsonarray

/// `release` (see `jsonarray::ReleaseBytes`) is told of text the decoder is done with as it goes.
template <class T>
[[nodiscard]] Decoded<T> decodeJson(const QByteArray& bytes, const jsonarray::ReleaseBytes& release = {})
{
    if constexpr (jsonarray::IsRecordList<T>::value) {
        if (bytes.size() >= jsonarray::kParallelBytes) {
            if (auto decoded =
                    jsonarray::decodeInParallel<typename jsonarray::IsRecordList<T>::Element>(bytes, release))
                return std::move(*decoded);
        }
    }
    auto value = parseJson(bytes);
    if (!value)
        return std::unexpected(value.error());
    return JsonCodec<T>::decode(*value, QString());
}

/// None when a value in it could not be read (a note body that did not unpack), so that no text with a
/// stand-in in its place ever replaces what is stored. Writers of anything holding note bodies use this.
template <class T>
[[nodiscard]] std::optional<QByteArray> encodeCompleteJson(const T& value)
{
    if constexpr (jsonarray::IsRecordList<T>::value) {
        // A rough size: records of a few hundred bytes and more.
        if (value.size() >= 512)
            return jsonarray::encodeInParallel(value);
    }
    JsonText text;
    writeJsonValue(text, value);
    if (text.isIncomplete())
        return std::nullopt;
    return text.take();
}

/// Record lists that may hold note bodies are written through `encodeCompleteJson` (or `fileText`): a list
/// with a body that cannot be read here stops the program rather than give a text for an empty file.
template <class T>
[[nodiscard]] QByteArray encodeJson(const T& value)
{
    if constexpr (jsonarray::IsRecordList<T>::value) {
        std::optional<QByteArray> text = encodeCompleteJson(value);
        if (!text)
            qFatal("encodeJson: a value in the list could not be read; write it through encodeCompleteJson");
        return std::move(*text);
    } else {
        return toCompactJson(JsonCodec<T>::encode(value));
    }
}

} // namespace pinwharf
