#include "faults/FaultTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QRandomGenerator>
#include <QtCore/QThread>

namespace pinwharf::test {
namespace {

int campaignKills()
{
    bool ok = false;
    const int kills = qEnvironmentVariableIntValue("PINWHARF_FAULT_KILLS", &ok);
    return ok && kills > 0 ? kills : 100;
}

// The driver runs create, edit, pin, tag, trash, restore, merge, undo merge, share-inbox import, backup import,
// attachment add and remove, station items, focus timers, subtasks, settings, memory preferences and a kept draft at
// random; it is killed at a random moment, often in the middle of a write, and the files are checked before the next
// driver loads them.
TEST(KillCampaignTest, KilledAtRandomTheStoreLosesNothingAndDuplicatesNothing)
{
    const int kills = campaignKills();
    const quint64 seed = qEnvironmentVariableIsSet("PINWHARF_FAULT_SEED")
        ? qEnvironmentVariable("PINWHARF_FAULT_SEED").toULongLong()
        : QRandomGenerator::global()->generate64();
    std::printf("seed %llu, %d kills\n", static_cast<unsigned long long>(seed), kills);
    QRandomGenerator random(seed);
    const auto home = makeFaultHome();
    ASSERT_TRUE(home->isValid());
    const QString dataFolder = dataFolderUnder(home->path() + QStringLiteral("/data"));

    FaultRecord record;
    QStringList errors;
    for (int run = 0; run < kills; ++run) {
        const auto take = [&](const QByteArray& line) {
            record.take(run, line);
            // Without a failing write no store may report one, keep a change apart or refuse it.
            if (line.startsWith("error ") || line.startsWith("unsaved ") || line.startsWith("refused "))
                errors.append(QString::fromUtf8(line));
        };
        DriverProcess driver(home->path(), {QStringLiteral("stream"), QString::number(random.generate64())});
        if (random.bounded(5) == 0) {
            // During the start: the load, the first save, an inbox import.
            QThread::usleep(random.bounded(0, 20000));
        } else {
            const int confirmed = int(random.bounded(4));
            int seen = 0;
            ASSERT_TRUE(driver.waitFor([&](const QByteArray& line) { return line.startsWith("ok ") && ++seen > confirmed; },
                                       take))
                << "run " << run << ": the driver stalled: " << driver.status().constData();
            QThread::usleep(random.bounded(0, 12000));
        }
        driver.kill(take);
        const QStringList problems = record.check(dataFolder);
        ASSERT_TRUE(problems.isEmpty()) << "after kill " << run + 1 << " (seed " << seed << "):\n"
                                        << qPrintable(problems.join(u'\n'));
        if ((run + 1) % 1000 == 0) {
            std::printf("%d kills, %lld operations confirmed\n", run + 1, static_cast<long long>(record.confirmedCount()));
            std::fflush(stdout);
        }
    }
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join(u'\n'));

    // A last driver finishes cleanly from where the kills left it: what it loads is whole, and its saves sweep
    // what the killed ones left behind.
    DriverProcess last(home->path(), {QStringLiteral("script"), QStringLiteral("create"), QStringLiteral("trash")});
    const auto take = [&](const QByteArray& line) { record.take(kills, line); };
    ASSERT_TRUE(last.waitFor([](const QByteArray& line) { return line == "done"; }, take)) << last.standardError().constData();
    EXPECT_TRUE(last.finish());
    const QStringList problems = record.check(dataFolder);
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(u'\n'));
    std::printf("%d kills, %lld operations confirmed, %lld notes and %lld other entries touched\n", kills,
                static_cast<long long>(record.confirmedCount()), static_cast<long long>(record.noteCount()),
                static_cast<long long>(record.entryCount()));
}

} // namespace
} // namespace pinwharf::test
