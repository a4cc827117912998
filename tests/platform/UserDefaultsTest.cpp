/*
 * Checks a typed key-value store kept in a JSON file, mostly by writing through one UserDefaults
 * object and reading through another on the same path. The tests cover type fidelity, refused
 * values, change signals, damaged files and writers in several processes. Two kinds of notice are
 * told apart: a read sees another instance's change at once, while the valueChanged signal for it
 * may come later and is waited for. The last tests use the process-wide instances under an
 * isolated home folder instead of the fixture's temporary one.
 */
#include "platform/UserDefaults.h"

#include "platform/AppGroup.h"
#include "helpers/HelperProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QPoint>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <cmath>
#include <limits>
#include <memory>
#include <sys/stat.h>

using namespace pinwharf;
using pinwharf::test::HelperProcess;
using pinwharf::test::readFile;
using pinwharf::test::waitUntil;
using pinwharf::test::writeFile;

namespace {

// GoogleTest builds a new fixture object for each test, so no test sees another's file. The prefs
// folder is not created here: a first setValue has to succeed although the parent folder is
// missing.
class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.path() + QStringLiteral("/prefs/defaults.json"); }
};

// Takes the first argument of each recorded signal, in order and with repeats kept, so callers can
// check how often a key was announced as well as whether it was.
QStringList keysOf(const QSignalSpy& spy)
{
    QStringList keys;
    for (const QList<QVariant>& call : spy)
        keys.append(call.at(0).toString());
    return keys;
}

TEST_F(UserDefaultsTest, ValuesKeepTheirTypeAcrossInstances)
{
    const qint64 big = (qint64(1) << 53) + 1; // not representable as a double
    const QVariantMap nested{{QStringLiteral("on"), true}, {QStringLiteral("list"), QVariantList{qint64(1), 2.5}}};
    // The values sit where a JSON round trip tends to lose something: 2^53 + 1 is 9007199254740993
    // and would return as 9007199254740992 through a double, 5.0 could return as an integer, and
    // the data holds a zero byte, hence its explicit length of 3.
    const struct {
        const char* key;
        QVariant value;
    } cases[] = {
        {"bool", true},
        {"int", QVariant::fromValue<qint64>(big)},
        {"negative", QVariant::fromValue<qint64>(-3)},
        {"wholeDouble", 5.0},
        {"double", 0.1},
        {"string", QStringLiteral("文珞 \"quoted\"")},
        {"data", QByteArray("\x00\xff\x10", 3)},
        {"date", QVariant::fromValue(Date(788918400.25))},
        {"array", QVariantList{QStringLiteral("a"), false, QVariant::fromValue(Date(1.0))}},
        {"dictionary", nested},
    };
    {
        // The inner scope destroys the writer before the reader exists, so the values have to
        // outlive the object that set them.
        UserDefaults writer(file());
        for (const auto& c : cases)
            writer.setValue(QLatin1String(c.key), c.value);
    }
    UserDefaults reader(file());
    for (const auto& c : cases) {
        const QVariant read = reader.value(QLatin1String(c.key));
        EXPECT_EQ(read, c.value) << c.key;
        // QVariant compares numbers across types, so 5.0 would equal an integer 5 above; only the
        // type check catches that change.
        EXPECT_EQ(read.metaType(), c.value.metaType()) << c.key;
    }
    EXPECT_EQ(reader.integerValue(QStringLiteral("int")), big);
    EXPECT_EQ(reader.dateValue(QStringLiteral("date")), Date(788918400.25));
    EXPECT_EQ(reader.dataValue(QStringLiteral("data")), QByteArray("\x00\xff\x10", 3));
    EXPECT_EQ(reader.dictionaryValue(QStringLiteral("dictionary")), nested);
}

TEST_F(UserDefaultsTest, TypedGettersAnswerOnlyForTheirOwnType)
{
    UserDefaults defaults(file());
    defaults.setValue(QStringLiteral("flag"), QStringLiteral("yes"));
    defaults.setValue(QStringLiteral("count"), 3);
    defaults.setValue(QStringLiteral("ratio"), 3.0);

    // A value of another type reads as nullopt, just as a missing key does, and "yes" is not
    // converted to true. Only contains tells the two cases apart.
    EXPECT_EQ(defaults.boolValue(QStringLiteral("flag")), std::nullopt);
    EXPECT_TRUE(defaults.contains(QStringLiteral("flag")));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("count")), std::nullopt);
    EXPECT_EQ(defaults.integerValue(QStringLiteral("count")), 3);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("count")), 3.0); // an integer also reads as a double
    // The widening goes one way: integer 3 answers as 3.0, but the double 3.0 does not answer as
    // an integer although it is whole.
    EXPECT_EQ(defaults.integerValue(QStringLiteral("ratio")), std::nullopt);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("ratio")), 3.0);
    EXPECT_FALSE(defaults.value(QStringLiteral("absent")).isValid());
    EXPECT_FALSE(defaults.contains(QStringLiteral("absent")));
}

TEST_F(UserDefaultsTest, UnsupportedAndNonFiniteValuesAreRefusedAndChangeNothing)
{
    UserDefaults defaults(file());
    defaults.setValue(QStringLiteral("k"), 1.5);
    // The last entry hides the unsupported point inside a list, so the check has to look into
    // containers and not just at the outer type.
    const QVariant refused[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                QVariant::fromValue(Date(std::nan(""))), QVariant(QPoint(1, 2)),
                                QVariantList{QVariant(QPoint(1, 2))}};
    for (const QVariant& value : refused) {
        defaults.setValue(QStringLiteral("k"), value);
        EXPECT_EQ(defaults.doubleValue(QStringLiteral("k")), 1.5) << value.typeName();
    }
}

TEST_F(UserDefaultsTest, RemovingAKeyAndPrivateFile)
{
    UserDefaults defaults(file());
    defaults.setValue(QStringLiteral("a"), true);
    defaults.setValue(QStringLiteral("b"), true);
    defaults.removeValue(QStringLiteral("a"));
    // Setting an invalid QVariant removes the key, unlike the refused values of the previous test,
    // which leave the old value in place.
    defaults.setValue(QStringLiteral("b"), QVariant());

    EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
    EXPECT_TRUE(UserDefaults(file()).dictionaryRepresentation().isEmpty());
    struct stat st {};
    // The file has to remain after its last key is gone. The mask 07777 also takes in the setuid,
    // setgid and sticky bits, so the mode must be exactly owner read and write.
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(UserDefaultsTest, ChangeSignalNamesEachChangedKeyOnce)
{
    UserDefaults defaults(file());
    defaults.setValue(QStringLiteral("same"), 1);
    QSignalSpy spy(&defaults, &UserDefaults::valueChanged);

    defaults.setValue(QStringLiteral("a"), 1);
    defaults.setValue(QStringLiteral("same"), 1); // unchanged: no signal
    defaults.setValue(QStringLiteral("a"), 2);
    defaults.removeValue(QStringLiteral("a"));
    defaults.removeValue(QStringLiteral("never-set"));

    // The three signals are the set to 1, the change to 2 and the removal. Removing a key that was
    // never set adds none.
    EXPECT_EQ(keysOf(spy), (QStringList{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("a")}));
}

TEST_F(UserDefaultsTest, ChangesThroughAnotherInstanceAreReadAtOnceAndSignalledByTheWatcher)
{
    UserDefaults observer(file());
    observer.setValue(QStringLiteral("kept"), true);
    QSignalSpy spy(&observer, &UserDefaults::valueChanged);

    UserDefaults other(file());
    other.setValue(QStringLiteral("language"), QStringLiteral("en"));
    // There is no wait before this read, so the observer must look at the file itself and not
    // depend on its watcher having fired.
    EXPECT_EQ(observer.stringValue(QStringLiteral("language")), QStringLiteral("en"));

    other.setValue(QStringLiteral("count"), 4);
    ASSERT_TRUE(waitUntil([&] { return keysOf(spy).contains(QStringLiteral("count")); }));
    EXPECT_EQ(observer.integerValue(QStringLiteral("count")), 4);
    EXPECT_FALSE(keysOf(spy).contains(QStringLiteral("kept")));
    // The early read of "language" must neither swallow its signal nor cause a second one. Waiting
    // for "count", which was written later, gives both the time to show.
    EXPECT_EQ(keysOf(spy).count(QStringLiteral("language")), 1);
}

TEST_F(UserDefaultsTest, AnotherProcessesChangesAreSignalled)
{
    UserDefaults observer(file());
    observer.setValue(QStringLiteral("mine"), true);
    QSignalSpy spy(&observer, &UserDefaults::valueChanged);

    // The helper gets a key prefix and a count: with "theirs" and 2 it sets theirs0 and theirs1,
    // each to its own index.
    HelperProcess helper({QStringLiteral("set-defaults"), file(), QStringLiteral("theirs"), QStringLiteral("2")});
    ASSERT_TRUE(helper.expectLine("done"));
    ASSERT_TRUE(helper.finishedCleanly());

    ASSERT_TRUE(waitUntil([&] { return keysOf(spy).contains(QStringLiteral("theirs1")); }));
    EXPECT_TRUE(keysOf(spy).contains(QStringLiteral("theirs0")));
    EXPECT_EQ(observer.integerValue(QStringLiteral("theirs1")), 1);
    EXPECT_EQ(observer.boolValue(QStringLiteral("mine")), true);
}

TEST_F(UserDefaultsTest, UnreadableFileOrValueReadsAsAbsentAndIsReplacedOnTheNextChange)
{
    writeFile(file(), "{not json");
    UserDefaults defaults(file());
    EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());

    // Each stored value is an object with a single type tag. Here "bad" has a fraction under int,
    // "odd" has no tag object, "two" has two tags and "blob" has undecodable data, so only "good"
    // is read. The file is replaced under a live instance, which must notice without a wait.
    writeFile(file(), R"({"good":{"int":1},"bad":{"int":1.5},"odd":7,"two":{"bool":true,"int":1},"blob":{"data":"@@"}})");
    EXPECT_EQ(defaults.dictionaryRepresentation(), (QVariantMap{{QStringLiteral("good"), qint64(1)}}));

    // A change rewrites the file but has to carry over the entries that were readable, so "good"
    // is still there afterwards.
    defaults.setValue(QStringLiteral("next"), true);
    EXPECT_EQ(UserDefaults(file()).boolValue(QStringLiteral("next")), true);
    EXPECT_EQ(UserDefaults(file()).integerValue(QStringLiteral("good")), 1);
}

TEST_F(UserDefaultsTest, AnUnreadableFileIsKeptAsideBeforeTheFirstChangeReplacesIt)
{
    // One input is not JSON at all; the other is valid JSON whose top level is an array instead of
    // an object. Both count as unreadable.
    for (const QByteArray& bytes : {QByteArray("{not json"), QByteArray(R"(["an array"])")}) {
        SCOPED_TRACE(bytes.constData());
        // A folder for each input keeps the first input's copy out of the second one's count.
        const QString folder = dir.path() + QStringLiteral("/") + QString::number(qHash(bytes));
        const QString path = folder + QStringLiteral("/defaults.json");
        writeFile(path, bytes);
        UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("next"), true);
        defaults.setValue(QStringLiteral("after"), true);
        EXPECT_EQ(UserDefaults(path).boolValue(QStringLiteral("next")), true);
        const QStringList copies = QDir(folder).entryList({QStringLiteral("defaults-corrupted-*.json")}, QDir::Files);
        ASSERT_EQ(copies.size(), 1) << "one copy, before the first change only";
        EXPECT_EQ(readFile(folder + QStringLiteral("/") + copies.first()), bytes);
    }
}

TEST(UserDefaultsInstances, StandardAndAppGroupDefaultsLiveWhereTheyShould)
{
    pinwharf::test::IsolatedHome home;
    EXPECT_EQ(UserDefaults::standardFilePath(), home.configHome() + QStringLiteral("/pinwharf/defaults.json"));
    EXPECT_EQ(UserDefaults::standard().filePath(), UserDefaults::standardFilePath());
    // Compares addresses: both calls must return the same object, so code using either one shares
    // its state and signals.
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::forFile(UserDefaults::standardFilePath()));

    UserDefaults* group = sharedGroupDefaults();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->filePath(), home.dataHome() + QLatin1Char('/') + appGroupIdentifier()
                                     + QStringLiteral("/Preferences/") + appGroupIdentifier() + QStringLiteral(".json"));

    // This switch outlasts the test, so it has to be turned back on: the next test needs a
    // non-null group. The checks in between are EXPECT, which lets a failure still reach the
    // reset.
    setAppGroupContainerAvailableForTesting(false);
    EXPECT_EQ(sharedGroupDefaults(), nullptr);
    EXPECT_EQ(appGroupContainerURL(), std::nullopt);
    setAppGroupContainerAvailableForTesting(true);
}

TEST(UserDefaultsInstances, ProcessesChangingDifferentKeysOfTheAppGroupDefaultsLoseNone)
{
    pinwharf::test::IsolatedHome home;
    UserDefaults* group = sharedGroupDefaults();
    ASSERT_NE(group, nullptr);
    const int count = 40;

    HelperProcess first({QStringLiteral("set-defaults"), group->filePath(), QStringLiteral("first."),
                         QString::number(count)});
    HelperProcess second({QStringLiteral("set-defaults"), group->filePath(), QStringLiteral("second."),
                          QString::number(count)});
    // Runs before waiting for either helper, so that three writers can overlap on one file. A
    // writer saving from an outdated snapshot would drop the others' keys.
    for (int i = 0; i < count; ++i)
        group->setValue(QStringLiteral("app.") + QString::number(i), qint64(i));
    ASSERT_TRUE(first.expectLine("done"));
    ASSERT_TRUE(second.expectLine("done"));
    ASSERT_TRUE(first.finishedCleanly());
    ASSERT_TRUE(second.finishedCleanly());

    // A new instance shows what the file holds: 3 prefixes with 40 keys each, 120 in all. The
    // long-lived group instance must then agree with it, without waiting for a signal.
    const QVariantMap all = UserDefaults(group->filePath()).dictionaryRepresentation();
    EXPECT_EQ(all.size(), 3 * count);
    for (const QString& prefix : {QStringLiteral("first."), QStringLiteral("second."), QStringLiteral("app.")})
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(all.value(prefix + QString::number(i)), QVariant::fromValue<qint64>(i)) << qPrintable(prefix) << i;
    EXPECT_EQ(group->dictionaryRepresentation(), all);
}

} // namespace
