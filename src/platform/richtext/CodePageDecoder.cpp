/*
 * Turns bytes in a legacy code page into UTF-16 and maps RTF charset numbers to such pages.
 * decodeCodePage() hands UTF-8 straight to Qt and takes an ICU converter for other pages from a
 * small cache held per thread. The cache fills itself through openConverter(), which falls back to
 * windows-1252 when ICU cannot open the page; if that fails too, the bytes are read as Latin-1.
 * Results are appended, so text already in the output stays.
 */
#include "platform/richtext/CodePageDecoder.h"

#include <unicode/ucnv.h>

#include <array>
#include <memory>

namespace pinwharf::richtext {

int codePageForCharset(int charset)
{
    switch (charset) {
    case 2: return 1252; // symbol fonts: no better guess
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 949; // Johab: ICU has no converter; Wansung covers the common syllables
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return 0;
    }
}

namespace {

struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterClose>;

// The caller owns the result and must close it; ConverterCache does so through ConverterPtr.
UConverter* openConverter(int codePage)
{
    QByteArray name;
    switch (codePage) {
    case 437: name = "ibm-437"; break;
    case 850: name = "ibm-850"; break;
    case 10000: name = "macintosh"; break;
    default: name = "windows-" + QByteArray::number(codePage); break;
    }
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.constData(), &status);
    if (U_FAILURE(status) || !c) {
        status = U_ZERO_ERROR;
        c = ucnv_open("windows-1252", &status);
    }
    return U_SUCCESS(status) ? c : nullptr;
}

// Converters are costly to open and not thread-safe to share: keep a few per thread.
struct ConverterCache {
    struct Entry {
        int codePage = -1;
        ConverterPtr converter;
    };
    std::array<Entry, 4> entries;
    std::size_t next = 0;

    UConverter* get(int codePage)
    {
        for (Entry& e : entries)
            if (e.codePage == codePage && e.converter)
                return e.converter.get();
        // Slots are reused in turn, not by last use: a fifth page takes the slot of the first, and
        // reset() closes the converter held there.
        Entry& slot = entries[next];
        next = (next + 1) % entries.size();
        slot.codePage = codePage;
        slot.converter.reset(openConverter(codePage));
        return slot.converter.get();
    }
};

} // namespace

void decodeCodePage(int codePage, const char* bytes, qsizetype size, QString& out)
{
    if (size <= 0)
        return;
    if (codePage <= 0)
        codePage = 1252;
    if (codePage == 65001) {
        out += QString::fromUtf8(bytes, size);
        return;
    }
    thread_local ConverterCache cache;
    UConverter* c = cache.get(codePage);
    if (!c) {
        out += QString::fromLatin1(bytes, size);
        return;
    }
    // Clears any state an earlier call left in the cached converter, so each call decodes on its
    // own.
    ucnv_reset(c);
    const qsizetype start = out.size();
    // Every byte gives at most two UTF-16 units.
    out.resize(start + 2 * size);
    UChar* target = reinterpret_cast<UChar*>(out.data()) + start;
    UChar* const targetBegin = target;
    const char* source = bytes;
    UErrorCode status = U_ZERO_ERROR;
    // Flush is true because the input is complete: a lone lead byte at the end counts as malformed
    // instead of waiting for more. The call advances `target`, which gives the length written.
    ucnv_toUnicode(c, &target, targetBegin + 2 * size, &source, bytes + size, nullptr, true, &status);
    qsizetype written = U_SUCCESS(status) ? target - targetBegin : 0;
    // Cuts the spare room; after a failure `written` is 0 and `out` is back at its old length.
    out.resize(start + written);
    // Single-byte converters substitute SUB (U+001A) for unmapped bytes.
    for (qsizetype i = start; i < out.size(); ++i)
        if (out[i] == QChar(0x1A))
            out[i] = QChar(QChar::ReplacementCharacter);
}

} // namespace pinwharf::richtext
