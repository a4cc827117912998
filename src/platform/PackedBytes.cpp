#include "platform/PackedBytes.h"

#include <zstd.h>

#include <memory>

namespace pinwharf {

namespace {

// Level 1 packs a note's RTF about as small as level 3 does, in half the time; bodies are packed as the notes
// file is read, so this is paid at every start.
constexpr int kLevel = 1;
// Below this a frame's own header eats most of the gain.
constexpr qsizetype kSmallestPacked = 64;
// A thread's scratch buffer past this size is let go after use: one long body should not stay resident.
constexpr qsizetype kLargestKeptScratch = 256 * 1024;

struct Contexts {
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> pack{ZSTD_createCCtx(), &ZSTD_freeCCtx};
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> unpack{ZSTD_createDCtx(), &ZSTD_freeDCtx};
    // The frame is made here and then copied out at its size, so that the held form has no slack.
    QByteArray scratch;
};

// One pair per thread: a context is not thread-safe, and making one for each call costs more than the call.
Contexts& contexts()
{
    thread_local Contexts own;
    return own;
}

/// Unpacks `frame` into `out` (resized to `size`); false when the frame does not give exactly `size` bytes.
bool unpackInto(QByteArrayView frame, qsizetype size, QByteArray& out)
{
    out.resize(size);
    ZSTD_DCtx* context = contexts().unpack.get();
    if (!context)
        return false;
    const size_t made = ZSTD_decompressDCtx(context, out.data(), size_t(size), frame.data(), size_t(frame.size()));
    return !ZSTD_isError(made) && made == size_t(size);
}

} // namespace

PackedBytes::PackedBytes(const QByteArray& bytes) : m_held(bytes), m_size(bytes.size())
{
    if (m_size < kSmallestPacked)
        return;
    Contexts& own = contexts();
    if (!own.pack)
        return;
    const size_t bound = ZSTD_compressBound(size_t(m_size));
    if (own.scratch.size() < qsizetype(bound))
        own.scratch.resize(qsizetype(bound));
    const size_t made =
        ZSTD_compressCCtx(own.pack.get(), own.scratch.data(), bound, bytes.constData(), size_t(m_size), kLevel);
    if (!ZSTD_isError(made) && qsizetype(made) < m_size) {
        m_held = QByteArray(own.scratch.constData(), qsizetype(made));
        m_packed = true;
    }
    if (own.scratch.size() > kLargestKeptScratch)
        own.scratch = QByteArray();
}

PackedBytes PackedBytes::fromPackedForm(QByteArrayView frame)
{
    const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), size_t(frame.size()));
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR || size > quint64(maximumSize))
        return {};
    // Exactly one frame, nothing after it.
    if (ZSTD_findFrameCompressedSize(frame.data(), size_t(frame.size())) != size_t(frame.size()))
        return {};
    QByteArray bytes;
    if (!unpackInto(frame, qsizetype(size), bytes))
        return {};
    // Packed again, so that the held form stays the one these bytes always get.
    return PackedBytes(bytes);
}

QByteArray PackedBytes::bytes() const
{
    if (!m_packed)
        return m_held;
    QByteArray out;
    // Only this class makes packed forms; should one ever fail, empty bytes are what a damaged body reads as.
    if (!unpackInto(m_held, m_size, out))
        return {};
    return out;
}

Decoded<PackedBytes> JsonCodec<PackedBytes>::decode(const QJsonValue& v, const QString& path)
{
    Decoded<QByteArray> bytes = JsonCodec<QByteArray>::decode(v, path);
    if (!bytes)
        return std::unexpected(bytes.error());
    return PackedBytes(*bytes);
}

void JsonCodec<PackedBytes>::write(JsonText& out, const PackedBytes& b)
{
    if (!b.isPacked()) {
        out.writeBase64(b.heldForm());
        return;
    }
    // A save writes every body: unpacked into the thread's scratch rather than a buffer of its own each.
    thread_local QByteArray scratch;
    if (!unpackInto(b.heldForm(), b.size(), scratch))
        scratch.clear();
    out.writeBase64(scratch);
    if (scratch.capacity() > kLargestKeptScratch)
        scratch = QByteArray();
}

} // namespace pinwharf
