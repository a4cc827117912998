#pragma once

#include "platform/Json.h"

#include <QtCore/QByteArray>
#include <QtCore/QHashFunctions>

namespace pinwharf {

/// Bytes held zstd-compressed while nobody reads them (note bodies: the largest part of the notes in memory).
/// A plain value: copies share one buffer. The held form is a function of the bytes alone (bytes that do not
/// shrink, and short ones, stay as they are), so equality and hashing compare held forms without unpacking.
class PackedBytes {
public:
    PackedBytes() = default;
    /// Packs `bytes` (on the calling thread).
    PackedBytes(const QByteArray& bytes); // NOLINT(google-explicit-constructor): assigned like the bytes it holds
    PackedBytes(const char* bytes) : PackedBytes(QByteArray(bytes)) {} // NOLINT(google-explicit-constructor)

    /// From a zstd frame as `packedForm` gives it; a frame that does not unpack, or names no size or a size
    /// over `maximumSize`, gives empty bytes.
    [[nodiscard]] static PackedBytes fromPackedForm(QByteArrayView frame);

    /// The bytes, unpacked for this call when they are held packed.
    [[nodiscard]] QByteArray bytes() const;
    [[nodiscard]] bool isEmpty() const { return m_size == 0; }
    /// The size of the bytes, not of their held form.
    [[nodiscard]] qsizetype size() const { return m_size; }
    void clear() { *this = PackedBytes(); }

    /// Whether the bytes are held compressed, and the held form (the zstd frame, or the bytes themselves).
    [[nodiscard]] bool isPacked() const { return m_packed; }
    [[nodiscard]] const QByteArray& heldForm() const { return m_held; }

    /// Bytes longer than this are refused by `fromPackedForm` (a damaged frame may name any size).
    static constexpr qsizetype maximumSize = qsizetype(1) << 30;

    friend bool operator==(const PackedBytes& a, const PackedBytes& b)
    {
        return a.m_size == b.m_size && a.m_packed == b.m_packed
            && (a.m_held.constData() == b.m_held.constData() || a.m_held == b.m_held);
    }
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
    static QJsonValue encode(const PackedBytes& b) { return JsonCodec<QByteArray>::encode(b.bytes()); }
    static void write(JsonText& out, const PackedBytes& b);
};

} // namespace pinwharf
