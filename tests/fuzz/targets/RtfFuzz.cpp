// The RTF reader and its plain-text extraction: both agree, the text is never longer than the input, and what
// the reader returns survives the writer and the reader again.
#include "FuzzTarget.h"

#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"
#include "storage/NoteBodyText.h"

namespace pinwharf::fuzz::rtf {

int fuzzOne(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto text = readRtf(bytes);
    const auto plain = readRtfPlainText(bytes);
    FUZZ_REQUIRE(text.has_value() == plain.has_value());
    if (!text)
        return 0;
    FUZZ_REQUIRE(*plain == text->string());
    FUZZ_REQUIRE(std::size_t(plain->size()) <= size);

    const auto reread = readRtf(writeRtf(*text));
    FUZZ_REQUIRE(reread.has_value());
    FUZZ_REQUIRE(reread->string() == text->string());
    FUZZ_REQUIRE(*reread == *text);

    (void)notebody::plainText(bytes);
    return 0;
}

} // namespace pinwharf::fuzz::rtf
