// The ZIP container reader: entries it accepts come back unchanged after the writer stores them again, and a
// whole backup read from the same bytes either gives records or a typed error.
#include "FuzzTarget.h"

#include "notes/NoteArchiveImporter.h"
#include "notes/ZipContainer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimeZone>

namespace pinwharf::fuzz::zip {

namespace {

// Small limits keep one input from allocating what the fuzzer's memory cap forbids.
ZipReaderLimits fuzzZipLimits()
{
    ZipReaderLimits limits;
    limits.maxArchiveBytes = 4 << 20;
    limits.maxTotalEntryBytes = 16 << 20;
    limits.maxEntries = 1000;
    return limits;
}

} // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto entries = readStoredZipEntries(bytes, fuzzZipLimits());

    NoteImportOptions options;
    options.zipLimits = fuzzZipLimits();
    (void)readZipBackup(bytes, options);

    if (!entries)
        return 0;
    // The writer stores names in NFC; only names already in that form can come back as they were.
    for (auto it = entries->cbegin(); it != entries->cend(); ++it)
        if (it.key() != it.key().normalized(QString::NormalizationForm_C))
            return 0;

    QDir folder(fuzzScratchFolder() + QStringLiteral("/zip"));
    folder.removeRecursively();
    FUZZ_REQUIRE(folder.mkpath(QStringLiteral(".")));
    const QString path = folder.filePath(QStringLiteral("again.zip"));
    auto writer = StreamingZipArchiveWriter::create(path, {}, QTimeZone::utc());
    FUZZ_REQUIRE(writer.has_value());
    for (auto it = entries->cbegin(); it != entries->cend(); ++it) {
        const auto added = (*writer)->addData(it.key(), it.value(), Date(0));
        FUZZ_REQUIRE(added.has_value());
    }
    FUZZ_REQUIRE((*writer)->finish().has_value());

    QFile file(path);
    FUZZ_REQUIRE(file.open(QIODevice::ReadOnly));
    const auto reread = readStoredZipEntries(file.readAll(), fuzzZipLimits());
    FUZZ_REQUIRE(reread.has_value());
    FUZZ_REQUIRE(*reread == *entries);
    return 0;
}

} // namespace pinwharf::fuzz::zip
