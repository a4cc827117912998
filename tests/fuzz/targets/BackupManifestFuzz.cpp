// The backup manifest: what decodes survives encoding and decoding again, and restoring records from it
// either gives records or a typed error, with or without the files it names.
#include "FuzzTarget.h"

#include "notes/NoteArchiveManifest.h"
#include "platform/Json.h"

namespace pinwharf::fuzz::backupManifest {

int fuzzOne(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto manifest = NoteArchiveManifest::decode(bytes);
    if (manifest) {
        const auto reread = NoteArchiveManifest::decode(manifest->encode());
        FUZZ_REQUIRE(reread.has_value());
        FUZZ_REQUIRE(*reread == *manifest);
    }

    const auto noFile = [](const QString&) { return std::optional<QByteArray>(); };
    const auto everyFile = [](const QString& path) {
        if (path.endsWith(QStringLiteral(".rtf")))
            return std::optional<QByteArray>(QByteArrayLiteral("{\\rtf1\\ansi 正文\\par}"));
        return std::optional<QByteArray>(path.toUtf8());
    };
    const auto without = NoteArchiveManifest::restoreRecords(bytes, noFile);
    const auto with = NoteArchiveManifest::restoreRecords(bytes, everyFile);
    FUZZ_REQUIRE(without.has_value() == manifest.has_value());
    FUZZ_REQUIRE(with.has_value() == manifest.has_value());
    if (manifest) {
        FUZZ_REQUIRE(without->records.size() == manifest->notes.size());
        FUZZ_REQUIRE(with->records.size() == manifest->notes.size());
        // Restored notes go into "notes.json": they must read back as they are.
        const auto saved = decodeJson<QList<NoteRecord>>(encodeJson(with->records));
        FUZZ_REQUIRE(saved.has_value() && *saved == with->records);
    }
    return 0;
}

} // namespace pinwharf::fuzz::backupManifest
