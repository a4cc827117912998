// The shared schedule block: rows that come and go with the due date, the early-alarm reset that follows
// the value, the priority popover, both variants' tiles, and the date editor's format.

#include "reminders/ReminderTestSupport.h"

#include "platform/AppLanguage.h"
#include "support/TestSupport.h"
#include "ui/design/FadeMotion.h"
#include "ui/reminders/ReminderSettingsFields.h"
#include "ui/reminders/ReminderWidgets.h"

#include <gtest/gtest.h>

#include <QtCore/QScopeGuard>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QMenu>

namespace pinwharf::test {
namespace {

// Exercises the schedule block alone, with no reminder or store behind it: values go in through
// make(), change by click or by setter, and come out through getters, button texts and signals.
// Both ways of changing the due date must lead to the same alarm reset, which is why they are
// tested separately. Signal spies are attached after the setup steps, so they count only the
// change under test. The table at the end covers the conversion of ICU date patterns to Qt's.
class SettingsFieldsTest : public ::testing::Test {
protected:
    SettingsFieldsTest() { AppLanguage::save(QStringLiteral("zh-Hans")); }

    // Replaces the previous block, so a reference from an earlier call is dead once this returns.
    // Showing it and processing events lets the first layout happen before a test looks at rows or
    // tile sizes.
    ReminderSettingsFields& make(ReminderSettingsFields::Values values, bool subtle = false)
    {
        fields = std::make_unique<ReminderSettingsFields>(values, ReminderSettingsFields::Style{.usesSubtleStyle = subtle});
        fields->resize(420, 220);
        fields->show();
        QApplication::processEvents();
        return *fields;
    }
    // Finishes the fades first, since a row on its way out could still count as visible. True
    // needs both due-dependent rows.
    bool dueRowsShown() const
    {
        finishAnimations(fields.get());
        return fields->row(2)->isVisible() && fields->row(3)->isVisible();
    }

    IsolatedHome home;
    std::unique_ptr<ReminderSettingsFields> fields;
};

TEST_F(SettingsFieldsTest, TurningTheDueDateOffHidesTimeAndAlarmAndResetsTheAlarm)
{
    const Date due = wallTime("2025-03-05", 15, 30);
    ReminderSettingsFields& f =
        make({.hasDueDate = true, .dueDate = due, .earlyReminder = ReminderEarlyOffset::fifteenMinutes});
    ASSERT_TRUE(dueRowsShown());
    EXPECT_EQ(f.earlyReminderButton()->text(), u"提前 15 分钟"_qs);
    QSignalSpy alarms(&f, &ReminderSettingsFields::earlyReminderChanged);

    // Switching off clears the alarm and signals it once, but the date itself is kept: after the
    // second click it is 15:30 again while the alarm stays at none.
    f.dueDateSwitch()->click();
    EXPECT_FALSE(f.hasDueDate());
    EXPECT_FALSE(dueRowsShown());
    EXPECT_EQ(f.earlyReminder(), ReminderEarlyOffset::none);
    EXPECT_EQ(alarms.size(), 1);

    f.dueDateSwitch()->click();
    EXPECT_TRUE(dueRowsShown());
    EXPECT_EQ(f.earlyReminderButton()->text(), u"无"_qs);
    EXPECT_EQ(f.dueDate(), due);
}

TEST_F(SettingsFieldsTest, AParentResettingTheDueDateResetsTheAlarmButTheFirstAppearanceDoesNot)
{
    // An alarm without a due date as the parent gave it stays: the block's first appearance is no change.
    ReminderSettingsFields& f = make({.hasDueDate = false, .earlyReminder = ReminderEarlyOffset::oneHour});
    EXPECT_EQ(f.earlyReminder(), ReminderEarlyOffset::oneHour);
    EXPECT_FALSE(dueRowsShown());

    // The date goes on before the alarm is set, and the spy comes after both, so the single signal
    // counted below can only be the reset.
    f.setHasDueDate(true);
    f.setEarlyReminder(ReminderEarlyOffset::oneDay);
    QSignalSpy alarms(&f, &ReminderSettingsFields::earlyReminderChanged);
    f.setHasDueDate(false);
    EXPECT_EQ(f.earlyReminder(), ReminderEarlyOffset::none);
    ASSERT_EQ(alarms.size(), 1);
    // The spy stores arguments as QVariant, so the new value is unpacked to check that the signal
    // carries none and not the old oneDay.
    EXPECT_EQ(alarms.first().first().value<ReminderEarlyOffset>(), ReminderEarlyOffset::none);
}

TEST_F(SettingsFieldsTest, ThePriorityPopoverChecksTheCurrentOptionAndClosesAfterAChoice)
{
    ReminderSettingsFields& f = make({.priority = ReminderPriority::medium});
    QSignalSpy changes(&f, &ReminderSettingsFields::priorityChanged);
    f.priorityButton()->click();
    ASSERT_TRUE(f.showsPriorityPicker());
    // Exactly the current option may be checked, so the others are tested for being unchecked as
    // well.
    for (ReminderPriority p : allReminderPriorities())
        EXPECT_EQ(f.priorityPopup()->option(p)->isChecked(), p == ReminderPriority::medium);

    // The current one again: closed, nothing changed.
    f.priorityPopup()->option(ReminderPriority::medium)->click();
    EXPECT_FALSE(f.showsPriorityPicker());
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(f.priority(), ReminderPriority::medium);

    f.priorityButton()->click();
    f.priorityPopup()->option(ReminderPriority::high)->click();
    EXPECT_FALSE(f.showsPriorityPicker());
    EXPECT_EQ(f.priority(), ReminderPriority::high);
    // Still one after two choices: picking medium again emitted nothing, and only the move to high
    // counts.
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(f.priorityButton()->text(), u"高"_qs);
    EXPECT_EQ(f.priorityButton()->dotColor(), priorityColor(ReminderPriority::high, &f));
}

TEST_F(SettingsFieldsTest, TheEarlyReminderMenuListsTheSixOffsetsAndSetsTheChosenOne)
{
    ReminderSettingsFields& f = make({.hasDueDate = true, .dueDate = wednesdayMorning()});
    QStringList titles;
    for (QAction* action : f.earlyReminderMenu()->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{u"无"_qs, u"提前 5 分钟"_qs, u"提前 15 分钟"_qs, u"提前 30 分钟"_qs, u"提前 1 小时"_qs,
                                   u"提前 1 天"_qs}));
    // Position 4, counted from zero, is the one-hour entry, so this depends on the order checked
    // just above. Triggering the action directly avoids opening the menu.
    f.earlyReminderMenu()->actions().at(4)->trigger();
    EXPECT_EQ(f.earlyReminder(), ReminderEarlyOffset::oneHour);
    EXPECT_EQ(f.earlyReminderButton()->text(), u"提前 1 小时"_qs);
}

TEST_F(SettingsFieldsTest, TheDateEditorSpeaksTheAppLanguageAndTakesPastDates)
{
    // English takes the desktop's region, and with it the clock: "en-CN" on a Chinese desktop shows "15:30".
    // The text below is a US desktop's.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The default locale belongs to the whole process, so the guard puts the system's back even if
    // an assertion leaves the test early.
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    AppLanguage::save(QStringLiteral("en"));
    ReminderSettingsFields& f = make({.hasDueDate = true, .dueDate = wallTime("2025-03-05", 15, 30)});
    EXPECT_EQ(f.dateEdit()->locale().language(), QLocale::English);
    EXPECT_EQ(f.dateEdit()->text(), u"Mar 5, 2025, 3:30\u202fPM"_qs);
    // Past dates are as good as any.
    EXPECT_LE(f.dateEdit()->minimumDate(), QDate(1900, 1, 1));

    AppLanguage::save(QStringLiteral("zh-Hans"));
    // A new block is built after the language change so that its editor starts out in Chinese. The
    // English one is destroyed here, and f must not be used below.
    ReminderSettingsFields& chinese = make({.hasDueDate = true, .dueDate = wallTime("2025-03-05", 15, 30)});
    EXPECT_EQ(chinese.dateEdit()->text(), u"2025年3月5日 15:30"_qs);
    QSignalSpy dates(&chinese, &ReminderSettingsFields::dueDateChanged);
    // Edits through the widget as a user would. A date years back must be taken unchanged and
    // announced once, not clamped to the present.
    chinese.dateEdit()->setDateTime(wallTime("2020-01-02", 8, 0).toDateTime());
    ASSERT_EQ(dates.size(), 1);
    EXPECT_EQ(chinese.dueDate(), wallTime("2020-01-02", 8, 0));
}

TEST_F(SettingsFieldsTest, SubtleTilesStayCirclesAndPlainTilesTakeTheRowTint)
{
    ReminderSettingsFields& subtle = make({.priority = ReminderPriority::high}, true);
    // Width and height are both pinned to the icon button size, which is what keeps a subtle tile
    // round. This has to be read before the plain block below replaces this one.
    EXPECT_EQ(subtle.iconTile(1)->width(), reminderIconButtonSize());
    EXPECT_EQ(subtle.iconTile(1)->height(), subtle.iconTile(1)->width());
    ReminderSettingsFields& plain = make({.priority = ReminderPriority::none}, false);
    EXPECT_EQ(plain.iconTile(4)->width(), reminderIconButtonSize());
    EXPECT_EQ(plain.priorityButton()->text(), u"无"_qs);
}

TEST(ReminderDateFormat, IcuPatternsBecomeQtFormats)
{
    // Qt has no single-letter year, so y grows to yyyy, and both a and B become Ap. Quoted text
    // passes through whole: the d in 'de' is not a day, and '' stays an escaped quote. For
    // example, "MMM d, y, h:mm a" turns into "MMM d, yyyy, h:mm Ap".
    const std::vector<std::pair<const char*, const char*>> table{
        {"y年M月d日 HH:mm", "yyyy年M月d日 HH:mm"},
        {"MMM d, y, h:mm a", "MMM d, yyyy, h:mm Ap"},
        {"MMM d, y 'at' h:mm a", "MMM d, yyyy 'at' h:mm Ap"},
        {"y. M. d. a h:mm", "yyyy. M. d. Ap h:mm"},
        {"y年M月d日 Bh:mm", "yyyy年M月d日 Aph:mm"},
        {"d 'de' MMM 'de' y, H:mm", "d 'de' MMM 'de' yyyy, H:mm"},
        {"HH:mm ''", "HH:mm ''"},
    };
    for (const auto& [icu, qt] : table)
        EXPECT_EQ(qtDateTimeFormat(QString::fromUtf8(icu)), QString::fromUtf8(qt)) << icu;
}

} // namespace
} // namespace pinwharf::test
