/*
 * Tests a byte holder that keeps its content as a zstd frame when that saves space and plain
 * otherwise, and must give the same bytes, equality, hash and JSON in either form. The inputs come
 * from rtfOf, whose repeated escapes pack well, and from noise, which does not shrink.
 * setContextMaker is a static hook that lets a test make packing or unpacking fail, so it has to
 * be set back before later code relies on either.
 */
#include "platform/PackedBytes.h"

#include <QtCore/QRandomGenerator>

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

// Appends whole units until the size is reached and then cuts the excess: "abc" with size 7 grows
// to 9 bytes and becomes "abcabca". The unit must not be empty if size is above zero, or the loop
// would not end.
QByteArray repeated(QByteArrayView unit, qsizetype size)
{
    QByteArray out;
    while (out.size() < size)
        out.append(unit);
    out.truncate(size);
    return out;
}

QByteArray noise(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each call, so the expected form of the case does not
    // vary between runs.
    QRandomGenerator random(7);
    for (char& c : out)
        c = char(random.bounded(256));
    return out;
}

// Allows 9 bytes per character, though one escape takes 12. rtfOf(240) thus has 2160 bytes of
// escapes, which is 45 whole units of 48 bytes; with the 72 bytes before them and the closing
// brace it is 2233 bytes long.
QByteArray rtfOf(qsizetype characters)
{
    return "{\\rtf1\\ansi\\ansicpg936\\cocoartf2 {\\fonttbl\\f0\\fnil PingFangSC;}\\f0\\fs26 "
        + repeated("\\uc0\\u20170 \\uc0\\u22825 \\uc0\\u19978 \\uc0\\u21320 ", characters * 9) + "}";
}

struct Case {
    const char* name;
    QByteArray bytes;
    // The form expected after construction: true for a compressed frame, false for bytes kept as
    // they are.
    bool packed;
};

const QList<Case>& cases()
{
    static const QList<Case> all = {
        {"empty", QByteArray(), false},
        {"short", QByteArray("{\\rtf1 x}"), false},
        {"note body", rtfOf(240), true},
        {"incompressible", noise(4096), false},
        {"large", rtfOf(400000), true},
    };
    return all;
}

TEST(PackedBytesTest, GivesBackTheBytesItWasMadeOfAndPacksOnlyWhatShrinks)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const PackedBytes held(c.bytes);
        EXPECT_EQ(held.bytes(), c.bytes);
        EXPECT_EQ(held.size(), c.bytes.size());
        EXPECT_EQ(held.isEmpty(), c.bytes.isEmpty());
        EXPECT_EQ(held.isPacked(), c.packed);
        if (c.packed) {
            // Multiplies the small side so that no integer division rounds the limit. For the 2233
            // bytes of rtfOf(240), the held form may take at most 558.
            EXPECT_LT(held.heldForm().size() * 4, c.bytes.size()) << "RTF packs to well under a quarter";
            EXPECT_EQ(PackedBytes::fromPackedForm(held.heldForm()), held);
        }
    }
}

TEST(PackedBytesTest, EqualBytesCompareAndHashEqualWhicheverWayTheyWereMade)
{
    const QByteArray body = rtfOf(240);
    QByteArray otherBody = body;
    // Writing through the index detaches this copy, so `body` keeps its bytes. No 'x' occurs in
    // what rtfOf builds, so the byte really changes.
    otherBody[otherBody.size() / 2] = 'x';
    const PackedBytes a(body);
    // Built from pointer and size, which copies the data, so equality with `a` can't come from a
    // shared buffer.
    const PackedBytes b(QByteArray(body.constData(), body.size()));
    const PackedBytes copy = a;
    EXPECT_EQ(copy.heldForm().constData(), a.heldForm().constData()) << "copies share the held form";
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a, 3), qHash(b, 3));
    EXPECT_EQ(PackedBytes::fromPackedForm(a.heldForm()), b);
    EXPECT_NE(a, PackedBytes(otherBody)) << "same size, one byte apart";
    EXPECT_NE(a, PackedBytes(body.first(body.size() - 1)));
    EXPECT_NE(PackedBytes(QByteArray("{\\rtf1 a}")), PackedBytes(QByteArray("{\\rtf1 b}")));
    EXPECT_EQ(PackedBytes(QByteArray()), PackedBytes());
    PackedBytes cleared = a;
    cleared.clear();
    EXPECT_EQ(cleared, PackedBytes());
}

TEST(PackedBytesTest, ThreadWithoutContextsNeverPassesOffAnEmptyBody)
{
    const QByteArray body = rtfOf(240);
    const PackedBytes packed(body);
    ASSERT_TRUE(packed.isPacked());
    const auto noPacking = +[]() -> ZSTD_CCtx_s* { return nullptr; };
    const auto noUnpacking = +[]() -> ZSTD_DCtx_s* { return nullptr; };

    // Without a compression context the constructor keeps the bytes plain, which yields the same
    // content in the other form. A null entry stands for the usual maker, as the reset with {}
    // shows.
    PackedBytes::setContextMaker({noPacking, nullptr});
    const PackedBytes plain(body);
    const PackedBytes otherPlain(QByteArray(body).replace(body.size() / 2, 1, "x"));
    // Set back before the assertion, because a failing ASSERT leaves the test at once and the hook
    // would stay in place for later tests.
    PackedBytes::setContextMaker({});
    ASSERT_FALSE(plain.isPacked());
    EXPECT_EQ(plain, packed) << "the same bytes, held in two forms";
    EXPECT_EQ(packed, plain);
    EXPECT_NE(otherPlain, packed);

    PackedBytes::setContextMaker({nullptr, noUnpacking});
    EXPECT_EQ(packed.readBytes(), std::nullopt);
    EXPECT_EQ(plain.readBytes(), body) << "a plain form needs no context";
    EXPECT_NE(plain, packed) << "bytes that cannot be read are not known to be equal";
    JsonText text;
    // Each encoder reports the unreadable body in its own way: the text is marked incomplete,
    // encode() returns Undefined, and the list encoder gives nothing at all, even though the first
    // element is readable.
    JsonCodec<PackedBytes>::write(text, packed);
    EXPECT_TRUE(text.isIncomplete());
    EXPECT_EQ(JsonCodec<PackedBytes>::encode(packed), QJsonValue(QJsonValue::Undefined));
    EXPECT_EQ(encodeCompleteJson(QList<PackedBytes>{plain, packed}), std::nullopt);

    // A context that could not be made is tried again at the next use.
    PackedBytes::setContextMaker({});
    EXPECT_EQ(packed.readBytes(), body);
    JsonText again;
    JsonCodec<PackedBytes>::write(again, packed);
    EXPECT_FALSE(again.isIncomplete());
}

/// A record holding a body, as note records do.
struct HeldBody {
    PackedBytes bytes;
    static Decoded<HeldBody> fromJson(const QJsonValue& v, const QString& path)
    {
        Decoded<PackedBytes> bytes = JsonCodec<PackedBytes>::decode(v, path);
        if (!bytes)
            return std::unexpected(bytes.error());
        return HeldBody{*bytes};
    }
    [[nodiscard]] QJsonValue toJson() const { return JsonCodec<PackedBytes>::encode(bytes); }
    void writeJson(JsonText& out) const { JsonCodec<PackedBytes>::write(out, bytes); }
};

TEST(PackedBytesDeathTest, AListWithABodyThatCannotBeUnpackedIsNeverEncodedAsNoText)
{
    // This style starts the test program anew for the child process, instead of going on from a
    // fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QList<HeldBody> list{HeldBody{PackedBytes(rtfOf(240))}};
    ASSERT_TRUE(list.first().bytes.isPacked());
    EXPECT_EQ(encodeJson(list), encodeCompleteJson(list).value_or(QByteArray()));
    // The statement runs in the child process, so the replaced context maker does not reach this
    // one and needs no reset. The last argument is a pattern that the child's error output must
    // match.
    EXPECT_DEATH(
        {
            PackedBytes::setContextMaker({nullptr, +[]() -> ZSTD_DCtx_s* { return nullptr; }});
            (void)encodeJson(list);
        },
        "encodeJson");
}

TEST(PackedBytesTest, DamagedFramesReadAsEmptyBytes)
{
    const QByteArray frame = PackedBytes(rtfOf(240)).heldForm();
    // The cuts below take 4 and 8 bytes from the front and drop 5 from the end, so the frame has
    // to be long enough for them to be real, different truncations.
    ASSERT_GT(frame.size(), 16);
    QByteArray flipped = frame;
    // XOR with a non-zero value is certain to change the byte.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x5a);
    // A frame header naming 2^40 bytes of content and nothing after it.
    const QByteArray huge = QByteArray::fromHex("28b52ffd") + QByteArray::fromHex("e0") + QByteArray::fromHex("0000000000010000");
    const QList<std::pair<const char*, QByteArray>> damaged = {
        {"empty", QByteArray()},
        {"not a frame", QByteArray("{\\rtf1 plain}")},
        {"magic only", frame.first(4)},
        {"cut short", frame.first(frame.size() - 5)},
        {"cut to the header", frame.first(8)},
        {"trailing bytes", frame + "tail"},
        {"two frames", frame + frame},
        {"corrupted", flipped},
        {"names a huge size", huge},
        {"noise", noise(512)},
    };
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        // An input that merely begins with a complete frame, such as the one with a tail or the
        // doubled one, must be refused as a whole and not read up to the first frame's end.
        const PackedBytes read = PackedBytes::fromPackedForm(bytes);
        // A flipped byte in the literals can still unpack to the right size: it must then hold what it unpacked to.
        if (!read.isEmpty()) {
            EXPECT_EQ(std::string(name), "corrupted");
            EXPECT_EQ(read.size(), rtfOf(240).size());
            EXPECT_EQ(read, PackedBytes(read.bytes()));
        }
    }
}

TEST(PackedBytesTest, WritesAndReadsTheSameJsonAsPlainBytes)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        JsonText plain;
        JsonCodec<QByteArray>::write(plain, c.bytes);
        JsonText held;
        JsonCodec<PackedBytes>::write(held, PackedBytes(c.bytes));
        // Equal output means that JSON written from one type can be read as the other.
        EXPECT_EQ(held.bytes(), plain.bytes());
        EXPECT_EQ(JsonCodec<PackedBytes>::encode(PackedBytes(c.bytes)), JsonCodec<QByteArray>::encode(c.bytes));
        const Decoded<PackedBytes> read = JsonCodec<PackedBytes>::decode(JsonCodec<QByteArray>::encode(c.bytes), {});
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->bytes(), c.bytes);
    }
    // Both a string that is not base64 and a value that is no string must give an error, not an
    // empty body.
    EXPECT_FALSE(JsonCodec<PackedBytes>::decode(QJsonValue(QStringLiteral("not base64!")), {}).has_value());
    EXPECT_FALSE(JsonCodec<PackedBytes>::decode(QJsonValue(3), {}).has_value());
}

} // namespace
