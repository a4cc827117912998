#include "faults/FaultTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

/// One change on a full disk: the script, and the line that shows the store kept it apart meanwhile.
struct FullDiskCase {
    QStringList script;
    /// "error …": the start of what the user is told; otherwise the driver's "refused"/"unsaved" line.
    QByteArray sign;
};

// The disk fills up under running stores: the notes (creating, editing, trashing, attaching), the station, the
// focus timers and subtasks, the settings and the memory fail and are shown or kept apart, nothing is confirmed or
// lost meanwhile, and everything is saved once space comes back.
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
    // The silent stores' scripts wait at "await-clear" while this exists.
    const QString faultSwitch = home.path() + QStringLiteral("/disk-full");

    // The first save lands; then the disk is full.
    FaultRecord record;
    int run = 0;
    QList<QByteArray> lines;
    bool done = false;
    const auto take = [&](const QByteArray& line) {
        record.take(run, line);
        done = done || line == "done";
        lines.append(line);
    };
    {
        DriverProcess first(home.path(), {QStringLiteral("script"), QStringLiteral("create")});
        ASSERT_TRUE(first.waitFor([](const QByteArray& line) { return line == "done"; }, take)) << first.status().constData();
        EXPECT_TRUE(first.finish());
    }

    const QList<FullDiskCase> cases{
        {{QStringLiteral("edit"), QStringLiteral("trash"), QStringLiteral("create"), QStringLiteral("attach")},
         "error 保存失败，将自动重试："},
        {{QStringLiteral("clip")}, "refused "},
        {{QStringLiteral("clipfile")}, "refused "},
        {{QStringLiteral("timer"), QStringLiteral("subtask"), QStringLiteral("await-clear"), QStringLiteral("timer"),
          QStringLiteral("check")},
         "unsaved "},
        {{QStringLiteral("setting")}, "refused "},
        {{QStringLiteral("memory")}, "error "},
    };
    for (const FullDiskCase& row : cases) {
        SCOPED_TRACE(row.script.join(u' ').toStdString());
        ++run;
        lines.clear();
        done = false;
        ASSERT_TRUE(disk.fill());
        ASSERT_TRUE(QFile(faultSwitch).open(QIODevice::WriteOnly));
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PINWHARF_FAULT_SWITCH"), faultSwitch);
        DriverProcess driver(home.path(), QStringList{QStringLiteral("script")} + row.script, environment);
        ASSERT_TRUE(driver.waitFor([&](const QByteArray& line) { return line.startsWith(row.sign); }, take))
            << driver.status().constData();
        if (row.sign.startsWith("error ")) {
            const QByteArray shown = *std::ranges::find_if(lines, [](const QByteArray& l) { return l.startsWith("error "); });
            EXPECT_TRUE(shown.startsWith(row.sign)) << shown.constData();
            // The C library's own words for the cause, in the desktop's language, as the app shows them.
            EXPECT_TRUE(shown.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)).toUtf8())) << shown.constData();
        }
        driver.pump(take, 300);
        EXPECT_FALSE(done) << "confirmed on a full disk";
        QStringList problems = record.check(dataFolder, false);
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(u'\n'));

        ASSERT_TRUE(disk.makeRoom());
        ASSERT_TRUE(QFile::remove(faultSwitch));
        ASSERT_TRUE(done || driver.waitFor([](const QByteArray& line) { return line == "done"; }, take))
            << driver.status().constData();
        EXPECT_TRUE(driver.finish());
        problems = record.check(dataFolder);
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(u'\n'));
    }
}

} // namespace
} // namespace pinwharf::test
