// The clipboard station's index file: whatever decodes survives encoding and decoding again.
#include "FuzzTarget.h"

#include "capture/ClipboardHistoryArchive.h"

namespace pinwharf::fuzz::clipboardIndex {

int fuzzOne(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto items = ClipboardHistoryArchive::decodeIndex(bytes);
    if (!items)
        return 0;
    const auto reread = ClipboardHistoryArchive::decodeIndex(ClipboardHistoryArchive::encodeIndex(*items));
    FUZZ_REQUIRE(reread.has_value());
    FUZZ_REQUIRE(*reread == *items);
    return 0;
}

} // namespace pinwharf::fuzz::clipboardIndex
