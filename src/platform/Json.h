#pragma once

#include "platform/Date.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <algorithm>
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

// ---- Value codecs ----------------------------------------------------------------------------

/// Coding of one value type. Records provide `static Decoded<T> fromJson(const QJsonValue&, const QString& path)`
/// and `QJsonValue toJson() const`; enumerations provide `enumFromRaw(const QString&, E&) -> bool` and
/// `enumToRaw(E) -> QString` found by argument-dependent lookup.
template <class T, class Enable = void>
struct JsonCodec {
    static Decoded<T> decode(const QJsonValue& v, const QString& path) { return T::fromJson(v, path); }
    static QJsonValue encode(const T& value) { return value.toJson(); }
};

template <>
struct JsonCodec<QString> {
    static Decoded<QString> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(const QString& s) { return s; }
};
template <>
struct JsonCodec<bool> {
    static Decoded<bool> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(bool b) { return b; }
};
template <>
struct JsonCodec<double> {
    static Decoded<double> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(double d) { return d; }
};
template <>
struct JsonCodec<qint64> {
    static Decoded<qint64> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(qint64 i) { return i; }
};
template <>
struct JsonCodec<int> {
    static Decoded<int> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(int i) { return i; }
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
};
template <>
struct JsonCodec<QUuid> {
    static Decoded<QUuid> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(const QUuid& id) { return uuidString(id); }
};
template <>
struct JsonCodec<QByteArray> {
    static Decoded<QByteArray> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(const QByteArray& b) { return QString::fromLatin1(b.toBase64()); }
};
template <>
struct JsonCodec<QJsonObject> {
    static Decoded<QJsonObject> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(const QJsonObject& o) { return o; }
};
template <>
struct JsonCodec<QJsonValue> {
    static Decoded<QJsonValue> decode(const QJsonValue& v, const QString&) { return v; }
    static QJsonValue encode(const QJsonValue& v) { return v; }
};

/// An absolute URL as its text; text that does not parse as a URL is refused.
template <>
struct JsonCodec<QUrl> {
    static Decoded<QUrl> decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }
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
[[nodiscard]] std::optional<QList<std::pair<qsizetype, qsizetype>>> splitObjectArray(const QByteArray& bytes);
/// One element parsed alone; none when it is not valid JSON.
[[nodiscard]] std::optional<QJsonValue> parseObject(const QByteArray& bytes, std::pair<qsizetype, qsizetype> range);
/// Compact text of one object.
[[nodiscard]] QByteArray compactObject(const QJsonObject& object);
/// Runs `work(first, last)` over [0, count) in contiguous slices on up to the ideal thread count, the
/// current thread's date coding in force on each; returns when all are done.
void forEachSlice(qsizetype count, const std::function<void(qsizetype first, qsizetype last)>& work);

template <class T>
concept Record = requires(const T& t, const QJsonValue& v, const QString& path) {
    { T::fromJson(v, path) };
    { t.toJson() } -> std::convertible_to<QJsonValue>;
};

/// The same result, error included, as decoding the whole document: elements are decoded in slices and the
/// failure of the lowest index wins. None when the text is not a well-formed array of objects.
template <Record T>
std::optional<Decoded<QList<T>>> decodeInParallel(const QByteArray& bytes)
{
    const auto ranges = splitObjectArray(bytes);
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
        for (qsizetype i = first; i < last; ++i) {
            auto value = parseObject(bytes, ranges->at(i));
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

/// The same bytes as the compact text of the whole array; none when an element is not an object.
template <Record T>
std::optional<QByteArray> encodeInParallel(const QList<T>& list)
{
    if (list.isEmpty())
        return QByteArray("[]");
    std::vector<QByteArray> slices(std::size_t(list.size()));
    std::vector<char> failed(std::size_t(list.size()), 0);
    forEachSlice(list.size(), [&](qsizetype first, qsizetype last) {
        QByteArray& text = slices[std::size_t(first)];
        for (qsizetype i = first; i < last; ++i) {
            const QJsonValue value = JsonCodec<T>::encode(list.at(i));
            if (!value.isObject()) {
                failed[std::size_t(first)] = 1;
                return;
            }
            if (i > 0)
                text += ',';
            text += compactObject(value.toObject());
        }
    });
    qsizetype size = 2;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        if (failed[i])
            return std::nullopt;
        size += slices[i].size();
    }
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

template <class T>
[[nodiscard]] Decoded<T> decodeJson(const QByteArray& bytes)
{
    if constexpr (jsonarray::IsRecordList<T>::value) {
        if (bytes.size() >= jsonarray::kParallelBytes) {
            if (auto decoded = jsonarray::decodeInParallel<typename jsonarray::IsRecordList<T>::Element>(bytes))
                return std::move(*decoded);
        }
    }
    auto value = parseJson(bytes);
    if (!value)
        return std::unexpected(value.error());
    return JsonCodec<T>::decode(*value, QString());
}

template <class T>
[[nodiscard]] QByteArray encodeJson(const T& value)
{
    if constexpr (jsonarray::IsRecordList<T>::value) {
        // A rough size: records of a few hundred bytes and more.
        if (value.size() >= 512) {
            if (auto text = jsonarray::encodeInParallel(value))
                return std::move(*text);
        }
    }
    return toCompactJson(JsonCodec<T>::encode(value));
}

} // namespace pinwharf
