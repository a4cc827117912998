/*
 * Drives the sheet that names a new collection, without ever showing it. Each test sets onCreate,
 * enters a title and confirms with Return or the button. The callback's result decides what
 * follows: true accepts the sheet, false keeps it open with a message so that the user can try
 * again.
 */
#include "ui/notes/CreateNoteCollectionSheet.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

TEST(CreateCollectionSheet, NameRulesButtonStateAndReturn)
{
    struct Case {
        const char* name;
        int noteCount;
        QString typed;
        bool enabled;
    };
    // The button needs both a title that is more than spaces and at least one note. The third case
    // keeps its outer spaces all the way to the callback.
    const Case cases[] = {
        {"spaces only", 2, u"   "_qs, false},
        {"a name", 2, u"读书"_qs, true},
        {"spaces around are passed on", 1, u"  读书  "_qs, true},
        {"no notes", 0, u"读书"_qs, false},
    };
    for (const Case& c : cases) {
        CreateNoteCollectionSheet sheet(c.noteCount);
        // A list and not a flag, so that a Return handled by both the field and the button would
        // show up as two entries.
        QStringList created;
        sheet.onCreate = [&](const QString& title) {
            created.append(title);
            return true;
        };
        EXPECT_EQ(sheet.titleField()->placeholderText(), u"合集名称"_qs) << c.name;
        EXPECT_FALSE(sheet.createButton()->isEnabled()) << c.name;
        sheet.titleField()->setText(c.typed);
        EXPECT_EQ(sheet.createButton()->isEnabled(), c.enabled) << c.name;
        // Sent in the disabled cases too, where Return must neither create anything nor accept the
        // sheet.
        QTest::keyClick(sheet.titleField(), Qt::Key_Return);
        // Return creates exactly once, with the name as typed.
        EXPECT_EQ(created, c.enabled ? QStringList{c.typed} : QStringList{}) << c.name;
        EXPECT_EQ(sheet.result() == QDialog::Accepted, c.enabled) << c.name;
    }
}

TEST(CreateCollectionSheet, CountsTheNotesAndRetriesAfterAFailure)
{
    CreateNoteCollectionSheet sheet(3);
    bool counted = false;
    for (QLabel* label : sheet.findChildren<QLabel*>())
        counted = counted || label->text() == u"已选 3 项"_qs;
    EXPECT_TRUE(counted);

    int attempts = 0;
    // Fails once and then succeeds: the first call compares 1 > 1, the second 2 > 1.
    sheet.onCreate = [&](const QString&) { return ++attempts > 1; };
    sheet.titleField()->setText(u"旅行"_qs);
    sheet.createButton()->click();
    EXPECT_TRUE(sheet.saveFailed());
    EXPECT_NE(sheet.result(), QDialog::Accepted);
    bool failureShown = false;
    // Tests isHidden() because the sheet is never shown: isVisible() would be false for its labels
    // in any case.
    for (QLabel* label : sheet.findChildren<QLabel*>())
        failureShown = failureShown || (label->text() == u"暂时无法创建合集，请稍后重试。"_qs && !label->isHidden());
    EXPECT_TRUE(failureShown);
    // The typed name survives the failure, so the second click needs no new input.
    EXPECT_EQ(sheet.titleField()->text(), u"旅行"_qs);

    sheet.createButton()->click();
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

} // namespace
} // namespace pinwharf
