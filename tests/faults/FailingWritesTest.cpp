#include "faults/FaultTestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>

namespace pinwharf::test {
namespace {

/// One kind of file the store writes, and what a failing write of it must look like to the user.
struct FileKind {
    const char* file;
    QStringList script;
    /// The start of the error the store must show; none where the data is safe elsewhere instead (an attachment
    /// stays inline in "notes.json"; an inbox that cannot be emptied stays, its notes skipped by id at the next
    /// import).
    const char* error;
    /// Matching calls the script makes before the one that must fail (the driver writes the inbox itself).
    int skip = 0;
    /// Written without fsync: a failing fsync cannot reach it.
    bool synced = true;
    /// What the driver prints while the fault holds, where the store shows the user nothing: "refused" (the
    /// store kept its old state) or "unsaved" (a store that fails silently; its next write takes the change).
    const char* sign = nullptr;
};

const QList<FileKind>& fileKinds()
{
    static const QList<FileKind> kinds{
        {"notes.json", {QStringLiteral("create")}, "保存失败，将自动重试："},
        {"trash-notes.json", {QStringLiteral("create"), QStringLiteral("trash")}, "废纸篓保存失败，将自动重试。", 0, false},
        {"deleted-notes.json", {QStringLiteral("create"), QStringLiteral("trash")}, "保存失败，将自动重试：", 0, false},
        {"attachments/", {QStringLiteral("create"), QStringLiteral("attach")}, nullptr, 0, false},
        {"share-inbox.json", {QStringLiteral("share")}, nullptr, 1, false},
        {"clipboard-history.json", {QStringLiteral("clip")}, nullptr, 0, false, "refused "},
        {"clipboard-files/", {QStringLiteral("clipfile")}, nullptr, 0, false, "refused "},
        {"reminder-timers.json", {QStringLiteral("timer"), QStringLiteral("await-clear"), QStringLiteral("timer")},
         nullptr, 0, false, "unsaved "},
        {"reminder-subtasks.json", {QStringLiteral("subtask"), QStringLiteral("await-clear"), QStringLiteral("check")},
         nullptr, 0, false, "unsaved "},
        {"note-relationships.json",
         {QStringLiteral("create"), QStringLiteral("create"), QStringLiteral("merge"), QStringLiteral("await-clear"),
          QStringLiteral("undo")},
         nullptr, 0, false, "unsaved "},
        // The relationship store's start writes the file once before the change.
        {"defaults.json", {QStringLiteral("setting")}, nullptr, 1, false, "refused "},
        // The store publishes the failure as it is (no text of its own): any error line will do.
        {"personal-memory.json", {QStringLiteral("memory")}, "", 0, false},
    };
    return kinds;
}

void runFailingWrite(const FileKind& kind, const char* call, bool permanent, const char* error)
{
    const auto home = makeFaultHome();
    ASSERT_TRUE(home->isValid());
    const QString dataFolder = dataFolderUnder(home->path() + QStringLiteral("/data"));
    const QString faultSwitch = home->path() + QStringLiteral("/fault-holds");
    const bool reaches = QByteArrayView(call) != "fsync" || kind.synced;
    // Only a fault that can reach the file holds: a script waiting for it to clear would wait forever.
    if (permanent && reaches) {
        ASSERT_TRUE(QFile(faultSwitch).open(QIODevice::WriteOnly));
    }

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PINWHARF_FAILING_WRITES));
    environment.insert(QStringLiteral("PINWHARF_FAULT_FILE"), QString::fromLatin1(kind.file));
    environment.insert(QStringLiteral("PINWHARF_FAULT_CALL"), QString::fromLatin1(call));
    environment.insert(QStringLiteral("PINWHARF_FAULT_ERRNO"), QString::fromLatin1(error));
    environment.insert(QStringLiteral("PINWHARF_FAULT_SKIP"), QString::number(kind.skip));
    environment.insert(QStringLiteral("PINWHARF_FAULT_COUNT"), permanent ? QStringLiteral("-1") : QStringLiteral("1"));
    environment.insert(QStringLiteral("PINWHARF_FAULT_SWITCH"), permanent ? faultSwitch : QString());
    DriverProcess driver(home->path(), QStringList{QStringLiteral("script")} + kind.script, environment);

    FaultRecord record;
    QList<QByteArray> errors;
    int confirmed = 0;
    bool done = false;
    bool signed_ = false;
    const auto take = [&](const QByteArray& line) {
        done = done || line == "done";
        record.take(0, line);
        if (line.startsWith("error "))
            errors.append(line.mid(6));
        // "ok <seq> <store>" confirms a part only.
        if (line.startsWith("ok ") && line.count(' ') == 1)
            ++confirmed;
        signed_ = signed_ || (kind.sign && line.startsWith(kind.sign));
    };
    const qsizetype operations = kind.script.size() - kind.script.count(QStringLiteral("await-clear"));
    const QByteArray faultLine = "fault: " + QByteArray(call);

    if (permanent && reaches) {
        // While the fault holds: the user is told (or the data is kept elsewhere), the operation is not confirmed,
        // and the files hold what was confirmed before.
        if (kind.error) {
            ASSERT_TRUE(driver.waitFor([](const QByteArray& line) { return line.startsWith("error "); }, take))
                << driver.status().constData();
        } else {
            for (int i = 0; i < 100 && !driver.standardError().contains(faultLine); ++i)
                driver.pump(take, 100);
            ASSERT_TRUE(driver.standardError().contains(faultLine)) << driver.status().constData();
            // Retries run meanwhile; they must not claim success while the fault holds.
            driver.pump(take, 300);
        }
        if (kind.sign) {
            // A loaded machine may print the sign well after the fault.
            if (!signed_)
                driver.waitFor([&](const QByteArray& line) { return line.startsWith(kind.sign); }, take, 10000);
            EXPECT_TRUE(signed_) << "the store did not keep the failed change apart: " << driver.status().constData();
        }
        if (kind.error || kind.sign) {
            EXPECT_LT(confirmed, operations) << "confirmed while the write still failed";
        }
        const QStringList problems = record.check(dataFolder, false);
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(u'\n'));
        ASSERT_TRUE(QFile::remove(faultSwitch));
    }
    // The fault has cleared (or was one failure only): the retry saves everything.
    ASSERT_TRUE(done || driver.waitFor([](const QByteArray& line) { return line == "done"; }, take, 10000))
        << driver.status().constData();
    EXPECT_EQ(confirmed, operations);
    const QStringList problems = record.check(dataFolder, false);
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(u'\n'));
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(driver.standardError().contains(faultLine), reaches) << driver.status().constData();
    // A single failure may go unseen when a newer save replaced the failed one at once; one that holds is shown.
    if (reaches && kind.error && permanent) {
        ASSERT_FALSE(errors.isEmpty());
    }
    for (const QByteArray& shown : std::as_const(errors))
        EXPECT_TRUE(kind.error && shown.startsWith(kind.error)) << shown.constData();
}

// Every file kind × write, fsync, rename × a failure once and a failure that holds until it is cleared.
TEST(FailingWritesTest, EachFileKindReportsFailuresAndSavesOnceTheFaultClears)
{
    int round = 0;
    for (const FileKind& kind : fileKinds()) {
        for (const char* call : {"write", "fsync", "rename"}) {
            for (const bool permanent : {false, true}) {
                const char* error = ++round % 2 ? "EIO" : "ENOSPC";
                SCOPED_TRACE(QStringLiteral("%1 %2 %3 %4")
                                 .arg(QLatin1StringView(kind.file), QLatin1StringView(call),
                                      permanent ? QStringLiteral("permanent") : QStringLiteral("once"),
                                      QLatin1StringView(error))
                                 .toStdString());
                runFailingWrite(kind, call, permanent, error);
            }
        }
    }
}

} // namespace
} // namespace pinwharf::test
