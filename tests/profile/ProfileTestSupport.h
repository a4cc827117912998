/*
 * Builds real avatar stores whose side effects a test can count and break. The fixture gives each
 * store an environment of lambdas that capture the fixture, so decodes and writes made by the
 * store show up in the fixture's members, and a flag flipped in mid-test acts on the next write. A
 * store therefore must not outlive the fixture that made it. Paths are worked out afresh from the
 * data directory at each files() call, so the isolated home has to be in place first.
 */
#pragma once

#include "app/profile/ProfileFiles.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "storage/DataDirectory.h"
#include "support/TestSupport.h"
#include "ui/design/PersistentProfileAvatarStore.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace pinwharf::test {

/// A picture file of one colour.
inline QByteArray pictureBytes(QSize size, QColor color = Qt::red, const char* format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

/// Stores over the profile folder of a private home, on a manual clock, counting decodes and writes; the
/// recovery copy can be made to fail.
struct ProfileFixture {
    IsolatedHome home;
    ManualClock clock{Date(800'000'000)};
    // Counts attempts: bytes that decode to a null image count too.
    int decodes = 0;
    bool failRecoveryWrites = false;
    QStringList written; // file names, in order

    [[nodiscard]] std::unique_ptr<PersistentProfileAvatarStore> makeStore()
    {
        PersistentProfileAvatarStore::Environment env;
        env.clock = &clock;
        env.write = [this](const QString& path, const QByteArray& bytes) -> FileResult<> {
            const QString name = QFileInfo(path).fileName();
            // Recorded before the refusal below, so a recovery write that fails is listed as well.
            written.append(name);
            if (failRecoveryWrites && name.startsWith(QStringLiteral("account-profile-recovery-")))
                return fileFailure(FileError::make(FileError::Code::io, path, QStringLiteral("refused by the test")));
            return writeProfileFile(path, bytes);
        };
        env.decodeImage = [this](const QByteArray& bytes) {
            ++decodes;
            return QImage::fromData(bytes);
        };
        return std::make_unique<PersistentProfileAvatarStore>(std::move(env));
    }

    [[nodiscard]] ProfileFileLocations files() const
    {
        return ProfileFileLocations::inFolder(legacyDataDirectoryURL(), ProfileFileLocations::processRecoveryID());
    }
    [[nodiscard]] QStringList recoveryFiles() const
    {
        return QDir(files().folder)
            .entryList({QStringLiteral("account-profile-recovery-*.json")}, QDir::Files | QDir::Hidden);
    }
    void writeProfileFileBytes(const QByteArray& bytes) const
    {
        // A fatal assertion returns from this helper only, which is why it returns void; the
        // calling test runs on.
        ASSERT_TRUE(makePrivateDirectories(files().folder));
        writeFile(files().profile, bytes);
    }
};

} // namespace pinwharf::test
