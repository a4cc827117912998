#include "platform/PackedBytes.h"

#include <zstd.h>

#include <atomic>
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

ZSTD_CCtx* makePackContext() { return ZSTD_createCCtx(); }
ZSTD_DCtx* makeUnpackContext() { return ZSTD_createDCtx(); }

std::atomic<ZSTD_CCtx* (*)()> packContextMaker{&makePackContext};
std::atomic<ZSTD_DCtx* (*)()> unpackContextMaker{&makeUnpackContext};
// Bumped when the maker changes: each thread then lets its contexts go.
std::atomic<quint64> makerGeneration{0};

struct Contexts {
    // Null until first needed, and again after a failed attempt: a context that could not be made (no memory
    // at that moment) is tried again at the next use instead of leaving the thread without one for good.
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> pack{nullptr, &ZSTD_freeCCtx};
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> unpack{nullptr, &ZSTD_freeDCtx};
    quint64 generation = 0;
    // The frame is made here and then copied out at its size, so that the held form has no slack.
    QByteArray scratch;

    void follow()
    {
        const quint64 current = makerGeneration.load(std::memory_order_acquire);
        if (generation == current)
            return;
        pack.reset();
        unpack.reset();
        generation = current;
    }
    ZSTD_CCtx* packContext()
    {
        follow();
        if (!pack)
            pack.reset(packContextMaker.load(std::memory_order_acquire)());
        return pack.get();
    }
    ZSTD_DCtx* unpackContext()
    {
        follow();
        if (!unpack)
            unpack.reset(unpackContextMaker.load(std::memory_order_acquire)());
        return unpack.get();
    }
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
    ZSTD_DCtx* context = contexts().unpackContext();
    if (!context)
        return false;
    out.resize(size);
    const size_t made = ZSTD_decompressDCtx(context, out.data(), size_t(size), frame.data(), size_t(frame.size()));
    return !ZSTD_isError(made) && made == size_t(size);
}

} // namespace

PackedBytes::PackedBytes(const QByteArray& bytes) : m_held(bytes), m_size(bytes.size())
{
    if (m_size < kSmallestPacked)
        return;
    Contexts& own = contexts();
    ZSTD_CCtx* context = own.packContext();
    if (!context)
        return;
    const size_t bound = ZSTD_compressBound(size_t(m_size));
    if (own.scratch.size() < qsizetype(bound))
        own.scratch.resize(qsizetype(bound));
    const size_t made =
        ZSTD_compressCCtx(context, own.scratch.data(), bound, bytes.constData(), size_t(m_size), kLevel);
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

QByteArray PackedBytes::bytes() const { return readBytes().value_or(QByteArray()); }

std::optional<QByteArray> PackedBytes::readBytes() const
{
    if (!m_packed)
        return m_held;
    QByteArray out;
    if (!unpackInto(m_held, m_size, out))
        return std::nullopt;
    return out;
}

bool operator==(const PackedBytes& a, const PackedBytes& b)
{
    if (a.m_size != b.m_size)
        return false;
    if (a.m_held.constData() == b.m_held.constData())
        return true;
    if (a.m_packed == b.m_packed)
        return a.m_held == b.m_held;
    // One side was made where no pack context could be had: compare the bytes themselves.
    const PackedBytes& packed = a.m_packed ? a : b;
    const PackedBytes& plain = a.m_packed ? b : a;
    const std::optional<QByteArray> unpacked = packed.readBytes();
    return unpacked && *unpacked == plain.m_held;
}

void PackedBytes::setContextMaker(ContextMaker maker)
{
    packContextMaker.store(maker.pack ? maker.pack : &makePackContext, std::memory_order_release);
    unpackContextMaker.store(maker.unpack ? maker.unpack : &makeUnpackContext, std::memory_order_release);
    makerGeneration.fetch_add(1, std::memory_order_acq_rel);
}

Decoded<PackedBytes> JsonCodec<PackedBytes>::decode(const QJsonValue& v, const QString& path)
{
    Decoded<QByteArray> bytes = JsonCodec<QByteArray>::decode(v, path);
    if (!bytes)
        return std::unexpected(bytes.error());
    return PackedBytes(*bytes);
}

QJsonValue JsonCodec<PackedBytes>::encode(const PackedBytes& b)
{
    const std::optional<QByteArray> bytes = b.readBytes();
    if (!bytes)
        return QJsonValue(QJsonValue::Undefined);
    return JsonCodec<QByteArray>::encode(*bytes);
}

void JsonCodec<PackedBytes>::write(JsonText& out, const PackedBytes& b)
{
    if (!b.isPacked()) {
        out.writeBase64(b.heldForm());
        return;
    }
    // A save writes every body: unpacked into the thread's scratch rather than a buffer of its own each.
    thread_local QByteArray scratch;
    if (unpackInto(b.heldForm(), b.size(), scratch)) {
        out.writeBase64(scratch);
    } else {
        out.writeBase64({});
        out.markIncomplete();
    }
    if (scratch.capacity() > kLargestKeptScratch)
        scratch = QByteArray();
}

} // namespace pinwharf
