// "notes.json" and its elements: whatever decodes must survive being saved and read back unchanged, and the
// parallel decoder of large archives must agree with the plain one.
#include "FuzzTarget.h"

#include "model/NoteRecord.h"
#include "platform/Json.h"

namespace pinwharf::fuzz::notesArchive {

int fuzzOne(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    if (auto notes = decodeJson<QList<NoteRecord>>(bytes)) {
        const QByteArray saved = encodeJson(*notes);
        const auto reread = decodeJson<QList<NoteRecord>>(saved);
        FUZZ_REQUIRE(reread.has_value());
        FUZZ_REQUIRE(*reread == *notes);
        const auto parallel = jsonarray::decodeInParallel<NoteRecord>(saved);
        FUZZ_REQUIRE(parallel.has_value());
        FUZZ_REQUIRE(parallel->has_value() && **parallel == *notes);
    }

    if (auto note = decodeJson<NoteRecord>(bytes)) {
        const auto reread = decodeJson<NoteRecord>(encodeJson(*note));
        FUZZ_REQUIRE(reread.has_value());
        FUZZ_REQUIRE(*reread == *note);
    }
    return 0;
}

} // namespace pinwharf::fuzz::notesArchive
