/*
 * Plants leftover temporaries beside the files of the stores, then runs a second driver that makes
 * those stores write, and expects the leftovers gone. A first driver runs beforehand, because its
 * output supplies the file paths and its run creates the payload folder that one leftover goes
 * into.
 */
#include "faults/FaultTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace pinwharf::test {
namespace {

// A kill in the middle of an atomic write leaves the temporary sibling behind; every later kill would add one
// more. Each store clears what an earlier run left of its own file before it writes again.
TEST(StaleTemporariesTest, EachStoreClearsWhatAKilledWriteLeftOfItsFile)
{
    const auto home = makeFaultHome();
    ASSERT_TRUE(home->isValid());
    FaultRecord record;
    // The test never calls check(): the record serves only to supply the store paths.
    const auto take = [&](const QByteArray& line) { record.take(0, line); };
    {
        DriverProcess first(home->path(), {QStringLiteral("script"), QStringLiteral("clipfile")});
        ASSERT_TRUE(first.waitFor([](const QByteArray& line) { return line == "done"; }, take)) << first.status().constData();
        EXPECT_TRUE(first.finish());
    }
    const StoreFiles& files = record.storeFiles();
    ASSERT_FALSE(files.isEmpty());
    // The planted payload path uses first(), so exactly one folder must exist here.
    QStringList payloadFolders = QDir(files.stationFiles).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(payloadFolders.size(), 1);

    QStringList planted;
    for (const QString& file : {files.stationIndex, files.timers, files.subtasks, files.defaults, files.memory,
                                files.relationships}) {
        const QFileInfo info(file);
        // A file named a.json gets the sibling .a.json.k1ll3d.tmp in the same folder.
        planted.append(info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".k1ll3d.tmp"));
    }
    planted.append(files.stationFiles + u'/' + payloadFolders.first() + QStringLiteral("/.clip-1.bin.k1ll3d.tmp"));
    for (const QString& path : std::as_const(planted)) {
        QFile leftover(path);
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly)) << qPrintable(path);
        leftover.write("half a write");
    }

    // The two creates come before the merge to give it notes to join.
    DriverProcess driver(home->path(), {QStringLiteral("script"), QStringLiteral("clip"), QStringLiteral("timer"),
                                        QStringLiteral("subtask"), QStringLiteral("setting"), QStringLiteral("memory"),
                                        QStringLiteral("create"), QStringLiteral("create"), QStringLiteral("merge")});
    ASSERT_TRUE(driver.waitFor([](const QByteArray& line) { return line == "done"; }, take)) << driver.status().constData();
    EXPECT_TRUE(driver.finish());
    // EXPECT keeps the loop going, so one run names each leftover that survived.
    for (const QString& path : std::as_const(planted))
        EXPECT_FALSE(QFileInfo::exists(path)) << qPrintable(path) << " is still there";
}

} // namespace
} // namespace pinwharf::test
