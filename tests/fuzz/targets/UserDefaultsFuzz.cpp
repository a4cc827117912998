// The user-defaults file: any file reads without failing, and every value read from it can be stored again
// and reads back the same.
#include "FuzzTarget.h"

#include "platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace pinwharf::fuzz::userDefaults {

int fuzzOne(const std::uint8_t* data, std::size_t size)
{
    QDir folder(fuzzScratchFolder() + QStringLiteral("/user-defaults"));
    folder.removeRecursively();
    FUZZ_REQUIRE(folder.mkpath(QStringLiteral(".")));
    const QString path = folder.filePath(QStringLiteral("defaults.json"));
    {
        QFile file(path);
        FUZZ_REQUIRE(file.open(QIODevice::WriteOnly));
        FUZZ_REQUIRE(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    }
    const QVariantMap values = UserDefaults(path).dictionaryRepresentation();

    const QString copyPath = folder.filePath(QStringLiteral("copy.json"));
    {
        UserDefaults copy(copyPath);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            copy.setValue(it.key(), it.value());
    }
    FUZZ_REQUIRE(UserDefaults(copyPath).dictionaryRepresentation() == values);
    return 0;
}

} // namespace pinwharf::fuzz::userDefaults
