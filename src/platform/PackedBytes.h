#pragma once

#include "platform/Json.h"

#include <QtCore/QByteArray>
#include <QtCore/QHashFunctions>

#include <optional>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace pinwharf {

/// Bytes held zstd-compressed while nobody reads them (note bodies: the largest part of the notes in memory).
/// A plain value: copies share one buffer. The held form is a function of the bytes alone (bytes that do not
/// shrink, and short ones, stay as they are), so equality and hashing compare held forms without unpacking;
/// the one exception, bytes left plain on a thread that could not make a pack context, costs an unpacking
/// comparison and hashes apart from the packed form (a changed hash only means work done again).
class PackedBytes {
public:
    PackedBytes() = default;
    /// Packs `bytes` (on the calling thread).
    PackedBytes(const QByteArray& bytes); // NOLINT(google-explicit-constructor): assigned like the bytes it holds
    PackedBytes(const char* bytes) : PackedBytes(QByteArray(bytes)) {} // NOLINT(google-explicit-constructor)

    /// From a zstd frame as `packedForm` gives it; a frame that does not unpack, or names no size or a size
    /// over `maximumSize`, gives empty bytes.
    [[nodiscard]] static PackedBytes fromPackedForm(QByteArrayView frame);

    /// The bytes, unpacked for this call when they are held packed; empty when they cannot be unpacked now.
    /// Only for readers that look at the bytes: one that keeps, sends or replaces them uses `readBytes`.
    [[nodiscard]] QByteArray bytes() const;
    /// The bytes, or none when they are held packed and cannot be unpacked now (no memory for a context):
    /// never to be taken for an empty body.
    [[nodiscard]] std::optional<QByteArray> readBytes() const;
    [[nodiscard]] bool isEmpty() const { return m_size == 0; }
    /// The size of the bytes, not of their held form.
    [[nodiscard]] qsizetype size() const { return m_size; }
    void clear() { *this = PackedBytes(); }

    /// Whether the bytes are held compressed, and the held form (the zstd frame, or the bytes themselves).
    [[nodiscard]] bool isPacked() const { return m_packed; }
    [[nodiscard]] const QByteArray& heldForm() const { return m_held; }

    /// Bytes longer than this are refused by `fromPackedForm` (a damaged frame may name any size).
    static constexpr qsizetype maximumSize = qsizetype(1) << 30;

    /// Makes a thread's zstd contexts; either may give null, as under an allocation failure. Setting a maker
    /// (or `{}` for zstd's own) makes every thread make its contexts anew at its next use.
    struct ContextMaker {
        ZSTD_CCtx_s* (*pack)() = nullptr;
        ZSTD_DCtx_s* (*unpack)() = nullptr;
    };
    static void setContextMaker(ContextMaker maker);

    /// Bytes that could not be packed when they were made (no context on that thread) are held plain: those
    /// are compared unpacked with packed ones, so equal bytes still compare equal.
    friend bool operator==(const PackedBytes& a, const PackedBytes& b);
    /// Compare `bytes()` on purpose, or hold both sides packed: a plain comparison would pack the other side.
    friend bool operator==(const PackedBytes&, const QByteArray&) = delete;
    friend bool operator==(const QByteArray&, const PackedBytes&) = delete;
    friend size_t qHash(const PackedBytes& b, size_t seed = 0) { return qHash(b.m_held, seed); }

private:
    QByteArray m_held;
    qsizetype m_size = 0;
    bool m_packed = false;
};

template <>
struct JsonCodec<PackedBytes> {
    static Decoded<PackedBytes> decode(const QJsonValue& v, const QString& path);
    /// Bytes that cannot be unpacked give no value, so that the key is left out rather than written empty.
    static QJsonValue encode(const PackedBytes& b);
    /// Bytes that cannot be unpacked mark `out` incomplete.
    static void write(JsonText& out, const PackedBytes& b);
};

} // namespace pinwharf
