#include "faults/FaultTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <sys/mount.h>
#include <unistd.h>

namespace pinwharf::test {
namespace {

/// A small tmpfs of its own, filled to the last byte by one file until `makeRoom`.
class FullTmpfs {
public:
    explicit FullTmpfs(const QString& mountPoint) : m_mountPoint(mountPoint)
    {
        m_mounted = ::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=4m,mode=0700") == 0;
    }
    ~FullTmpfs()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
    }
    [[nodiscard]] bool mounted() const { return m_mounted; }

    /// Writes until the file system refuses; true once it is full.
    bool fill()
    {
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        for (qint64 chunk = 65536; chunk >= 1; chunk /= 2)
            while (filler.write(QByteArray(chunk, 'f')) == chunk && filler.flush()) {
            }
        return true;
    }
    bool makeRoom() { return QFile::remove(fillerPath()); }

private:
    QString fillerPath() const { return m_mountPoint + QStringLiteral("/filler"); }
    QString m_mountPoint;
    bool m_mounted = false;
};

// The disk fills up under a running store: creating, editing, trashing and attaching fail and are shown, nothing
// is confirmed or lost meanwhile, and everything is saved once space comes back.
TEST(FullDiskTest, AFullDiskIsShownAndEverythingIsSavedOnceSpaceComesBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting the small tmpfs needs root; run the faults tests as root to cover a full disk";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    FullTmpfs disk(home.path());
    if (!disk.mounted())
        GTEST_SKIP() << "this machine does not let the test mount a tmpfs (" << std::strerror(errno) << ")";
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/data")));
    const QString dataFolder = dataFolderUnder(home.path() + QStringLiteral("/data"));

    // The first save lands; then the disk is full.
    FaultRecord record;
    QList<QByteArray> errors;
    bool done = false;
    const auto take = [&](const QByteArray& line) {
        record.take(0, line);
        done = done || line == "done";
        if (line.startsWith("error "))
            errors.append(line.mid(6));
    };
    {
        DriverProcess first(home.path(), {QStringLiteral("script"), QStringLiteral("create")});
        ASSERT_TRUE(first.waitFor([](const QByteArray& line) { return line == "done"; }, take)) << first.status().constData();
        EXPECT_TRUE(first.finish());
    }
    ASSERT_TRUE(disk.fill());
    done = false;

    DriverProcess driver(home.path(), {QStringLiteral("script"), QStringLiteral("edit"), QStringLiteral("trash"),
                                       QStringLiteral("create"), QStringLiteral("attach")});
    ASSERT_TRUE(driver.waitFor([](const QByteArray& line) { return line.startsWith("error "); }, take))
        << driver.status().constData();
    EXPECT_TRUE(errors.first().startsWith("保存失败，将自动重试：")) << errors.first().constData();
    EXPECT_TRUE(errors.first().contains("No space left on device")) << errors.first().constData();
    driver.pump(take, 300);
    EXPECT_FALSE(done) << "confirmed on a full disk";
    QStringList problems = record.check(dataFolder, false);
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(u'\n'));

    ASSERT_TRUE(disk.makeRoom());
    ASSERT_TRUE(done || driver.waitFor([](const QByteArray& line) { return line == "done"; }, take))
        << driver.status().constData();
    problems = record.check(dataFolder, false);
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(u'\n'));
    EXPECT_TRUE(driver.finish());
}

} // namespace
} // namespace pinwharf::test
