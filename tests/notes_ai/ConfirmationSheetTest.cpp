/*
 * Drives the sheet that confirms a suggested reminder by itself, without a page or a note store.
 * The fixture sets a manual clock, builds the sheet in New York time and hands it a callback that
 * appends each answer to a list. The tests work the switch, pickers, buttons and keys, then read
 * the sheet or that list. An empty list means the callback never ran, while an entry without a
 * value means a reminder confirmed without a date.
 */
#include "platform/AppLanguage.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"
#include "ui/design/DesignSystem.h"
#include "ui/notes/ai/ReminderSuggestionConfirmationSheet.h"

#include <QtCore/QTimeZone>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTimeEdit>

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

// A fixed zone keeps the results independent of the machine, and this one has the clock change
// that the skipped hour below needs.
const ZonedCalendar kNewYork("America/New_York");

NoteReminderSuggestion suggestion(std::optional<Date> due, QString title = u"交房租"_qs)
{
    NoteReminderSuggestion s;
    s.title = std::move(title);
    s.displayText = s.title;
    if (due)
        s.dueDate = FiniteDate(*due);
    return s;
}

// Seconds are added afterwards as a double, so a fraction such as 12.5 survives; the QTime here
// takes whole hours and minutes only.
Date newYork(int year, int month, int day, int hour, int minute, double seconds = 0)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone("America/New_York")))
        .addingSeconds(seconds);
}

class ConfirmationSheet : public ::testing::Test {
protected:
    // Clears earlier answers, so one test can build several sheets. The callback captures the
    // fixture, so the sheet must not outlive the test.
    std::unique_ptr<ReminderSuggestionConfirmationSheet> sheet(std::optional<Date> due, Date now)
    {
        clock.setNow(now);
        confirmed.clear();
        return std::make_unique<ReminderSuggestionConfirmationSheet>(
            suggestion(due), [this](std::optional<Date> d) { confirmed.push_back(d); }, clock, nullptr, kNewYork);
    }

    IsolatedHome home;
    ManualClock clock;
    std::vector<std::optional<Date>> confirmed;
};

TEST_F(ConfirmationSheet, ASuggestedDateIsOnAndComesBackExactly)
{
    // The time picker shows 15:00, so a date rebuilt from the pickers would lose the 12.5 seconds.
    // The exact comparison at the end shows that an untouched suggestion is passed on as it came.
    const Date due = newYork(2025, 6, 2, 15, 0, 12.5);
    const auto s = sheet(due, newYork(2025, 6, 1, 9, 0));
    EXPECT_TRUE(s->dueDateSwitch()->isChecked());
    EXPECT_FALSE(s->dueDateRow()->isHidden());
    EXPECT_EQ(s->dateEdit()->date(), QDate(2025, 6, 2));
    EXPECT_EQ(s->timeEdit()->time(), QTime(15, 0));
    s->show();
    QTest::keyClick(s.get(), Qt::Key_Return);
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0], due);
}

TEST_F(ConfirmationSheet, WithoutADateItStartsOffAndSwitchingOnGivesTomorrowAtThisTime)
{
    struct Case {
        const char* name;
        Date now;
        Date want;
    };
    // In the second case 02:30 on 8 March is 07:30 UTC at five hours behind. On 9 March the offset
    // is four hours, and the same 07:30 UTC reads 03:30.
    const Case cases[] = {
        {"ordinary day", newYork(2025, 6, 1, 9, 41, 30), newYork(2025, 6, 2, 9, 41, 30)},
        // 02:30 does not exist on the day the clocks go forward: the time moves forward with them.
        {"skipped local time", newYork(2025, 3, 8, 2, 30), newYork(2025, 3, 9, 3, 30)},
    };
    for (const Case& c : cases) {
        const auto s = sheet(std::nullopt, c.now);
        EXPECT_FALSE(s->dueDateSwitch()->isChecked()) << c.name;
        EXPECT_TRUE(s->dueDateRow()->isHidden()) << c.name;
        EXPECT_FALSE(s->chosenDueDate()) << c.name;
        s->dueDateSwitch()->click();
        EXPECT_FALSE(s->dueDateRow()->isHidden()) << c.name;
        EXPECT_EQ(s->chosenDueDate(), c.want) << c.name;
    }
}

TEST_F(ConfirmationSheet, SwitchingOffKeepsTheDateButPassesNone)
{
    const auto s = sheet(newYork(2025, 6, 2, 15, 0), newYork(2025, 6, 1, 9, 0));
    s->dateEdit()->setDate(QDate(2025, 6, 5));
    s->timeEdit()->setTime(QTime(8, 15));
    // Once edited, the pickers decide: 5 June at 08:15 replaces the suggested 2 June at 15:00.
    EXPECT_EQ(s->chosenDueDate(), newYork(2025, 6, 5, 8, 15));
    // The switch goes off, on and off again. The middle step shows that the edited date survived,
    // and the last leaves it off, so confirming passes no date although the pickers still hold
    // one.
    s->dueDateSwitch()->click();
    EXPECT_TRUE(s->dueDateRow()->isHidden());
    s->dueDateSwitch()->click();
    EXPECT_EQ(s->dateEdit()->date(), QDate(2025, 6, 5));
    s->dueDateSwitch()->click();
    s->confirmButton()->click();
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0], std::nullopt);
}

TEST_F(ConfirmationSheet, EscapeClosesWithoutCallingBack)
{
    const auto s = sheet(newYork(2025, 6, 2, 15, 0), newYork(2025, 6, 1, 9, 0));
    s->show();
    QTest::keyClick(s.get(), Qt::Key_Escape);
    EXPECT_TRUE(confirmed.empty());
    EXPECT_EQ(s->result(), QDialog::Rejected);
    EXPECT_FALSE(s->isVisible());
}

TEST_F(ConfirmationSheet, PickersSpeakTheAppLanguageAndALongTitleIsCut)
{
    // The default locale is shared by the whole process, so it is kept here and put back at the
    // end.
    const QLocale saved;
    // The locale is set against the app language on purpose: an English month name can then only
    // come from the app language.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    AppLanguage::save(u"en"_qs);
    const QString title = QString(u"把下个月要交的所有材料整理好并且发给房东确认 "_qs).repeated(10);
    ReminderSuggestionConfirmationSheet s(suggestion(newYork(2025, 3, 14, 15, 0), title), {}, clock, nullptr, kNewYork);
    EXPECT_TRUE(s.dateEdit()->text().contains(u"March"_qs)) << s.dateEdit()->text().toStdString();
    EXPECT_EQ(s.width(), ReminderSuggestionConfirmationSheet::kWidth);

    QLabel* shown = s.titleLabel();
    EXPECT_NE(shown->text(), title);
    EXPECT_TRUE(shown->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(shown->toolTip(), plainTextToolTip(title));
    // As tall as four lines of the title's characters, never taller.
    QLabel fourLines(u"把\n把\n把\n把"_qs);
    // Text height depends on the font, so both measuring labels take the title's. More than three
    // lines and at most four means the cut title uses the full room.
    fourLines.setFont(shown->font());
    QLabel threeLines(u"把\n把\n把"_qs);
    threeLines.setFont(shown->font());
    EXPECT_LE(shown->heightForWidth(shown->width()), fourLines.sizeHint().height());
    EXPECT_GT(shown->heightForWidth(shown->width()), threeLines.sizeHint().height());
    QLocale::setDefault(saved);
}

} // namespace
} // namespace pinwharf::test
