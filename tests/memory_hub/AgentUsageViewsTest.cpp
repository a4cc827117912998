/*
 * Drives the usage and memory widgets as a person, a keyboard or a screen reader would, and checks
 * what they show and which signals they send. Entries come from local helpers, and a small lookup
 * function stands in for the note store. Widgets receive a fixed moment and zone where their
 * results depend on them, and the animation tests advance a manual clock by hand. One test renders
 * the widgets to PNG files in both colour schemes. Palette and reduced motion are shared by the
 * whole process, so the tests that change them have to put them back.
 */
#include "storage/NoteStore.h"
#include "support/MotionProbe.h"
#include "support/TestSupport.h"
#include "ui/design/DesignSystem.h"
#include "ui/memory/hub/HubBuildingBlocks.h"
#include "ui/memory/hub/UsageChart.h"
#include "ui/memory/hub/UsageRows.h"
#include "ui/memory/hub/UsageSections.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAccessible>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {
namespace usage_views_test {

const QTimeZone kZone(QByteArrayLiteral("Asia/Shanghai"));

Date at(int y, int m, int d, int h = 12, int min = 0)
{
    return Date::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min), kZone));
}

// Built from kZone while the program starts. Globals in one source file are initialised from top
// to bottom, so this line has to stay below kZone.
const Date kNow = at(2026, 3, 20, 15, 0);

// A negative count means "as many as there are note ids". Passing a count makes the two differ, as
// in a record that reports more uses than it lists.
AgentContextUsageEntry entry(const QString& agent, Date createdAt, QList<int> notes = {}, qint64 count = -1,
                             const QString& kind = QStringLiteral("read"))
{
    AgentContextUsageEntry e;
    e.id = QUuid::createUuid().toString();
    e.agent = agent;
    e.tool = QStringLiteral("render_note_reader");
    e.kind = kind;
    e.createdAt = createdAt;
    for (int n : notes)
        e.noteIDs.append(test::numberedID(n));
    e.noteCount = count < 0 ? e.noteIDs.size() : count;
    return e;
}

// Notes 1…9 exist ("" for note 5, spaces for note 6); others do not.
std::optional<NoteRecord> lookup(const QUuid& id)
{
    // The title of note 5 is empty and that of note 6 is blanks, for the placeholder rule. An id
    // outside 1 to 9 falls through to nullopt and plays a deleted note.
    for (int i = 1; i <= 9; ++i) {
        if (test::numberedID(i) == id) {
            NoteRecord n;
            n.id = id;
            n.title = i == 5 ? QString() : i == 6 ? QStringLiteral("   ") : QStringLiteral("产品周会纪要 %1").arg(i);
            n.syncUpdatedAt = Date(1000 + i);
            return n;
        }
    }
    return std::nullopt;
}

QString picturesDir()
{
    // The environment variable, read at run time, takes precedence over the folder compiled in by
    // the macro of the same name. The macro has to expand to a string literal, as QStringLiteral
    // accepts nothing else.
    const QString dir = qEnvironmentVariableIsSet("PINWHARF_MEMORY_HUB_PICTURES")
        ? qEnvironmentVariable("PINWHARF_MEMORY_HUB_PICTURES")
        : QStringLiteral(PINWHARF_MEMORY_HUB_PICTURES);
    QDir().mkpath(dir);
    return dir;
}

void savePicture(QWidget& widget, const QString& name)
{
    // Grabbing renders the widget directly, so other windows cannot cover the picture. A null
    // image ends this helper alone; the calling test carries on with its next picture.
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(picturesDir() + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

TEST(UsageRowNotesTest, ChipsAndPill)
{
    struct Case {
        const char* name;
        QList<int> notes;
        qint64 count;
        int chips;
        qint64 hidden;
    };
    // At most three chips are shown, and the pill counts the rest: the larger of count and
    // resolved notes, minus the chips. Three notes with a count of 10 hide 7. Five notes with a
    // count of 0 hide 5 − 3 = 2, so the number cannot go negative. If no note resolves there is no
    // pill either, even with a count of 9.
    const Case cases[] = {
        {"four resolvable, count 4", {1, 2, 3, 4}, 4, 3, 1},
        {"three resolvable, count 10", {1, 2, 3}, 10, 3, 7},
        {"none resolves", {20, 21, 22, 23, 24}, 9, 0, 0},
        {"one gone among two", {1, 30}, 2, 1, 1},
        {"count below the resolved", {1, 2, 3, 4, 7}, 0, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UsageRowNotes notes = UsageRowNotes::resolve(entry(QStringLiteral("codex"), kNow, c.notes, c.count), lookup);
        EXPECT_EQ(notes.chips.size(), c.chips);
        EXPECT_EQ(notes.hiddenCount, c.hidden);
    }
    // The placeholder replaces an empty title; a title of blanks is passed through unchanged.
    EXPECT_EQ(usageChipTitle(QString()), QStringLiteral("未命名随手记"));
    EXPECT_EQ(usageChipTitle(QStringLiteral("   ")), QStringLiteral("   "));
}

// Saves the application palette around each test. TearDown also runs after a failed ASSERT, so a
// test that stops halfway cannot leave its colours to the next one.
class UsageViewsTest : public ::testing::Test {
protected:
    void SetUp() override { widgetPalette = QApplication::palette(); }
    void TearDown() override { QApplication::setPalette(widgetPalette); }
    QPalette widgetPalette;
};

TEST_F(UsageViewsTest, ChartHoverKeepsTheNewerColumnAndEachColumnSpeaksItsDay)
{
    UsageChart chart;
    chart.setTimeZone(kZone);
    chart.setNowSource([] { return kNow; });
    chart.setEntries({entry(QStringLiteral("codex"), kNow), entry(QStringLiteral("claude-code"), kNow)});
    chart.resize(600, chart.minimumSizeHint().height());
    // While the pointer crosses a border, the enter of the new column can arrive before the leave
    // of the old one. The late leave of 3 must not clear 4: a leave counts if it names the column
    // now hovered.
    chart.enterColumn(3);
    chart.enterColumn(4);
    chart.leaveColumn(3);
    ASSERT_TRUE(chart.hoveredIndex());
    EXPECT_EQ(*chart.hoveredIndex(), 4);
    chart.leaveColumn(4);
    EXPECT_FALSE(chart.hoveredIndex());

    // The pointer over the last column hovers it; leaving the widget clears.
    const QPoint last = chart.columnRect(13).center().toPoint();
    QTest::mouseMove(&chart, last);
    // This event goes straight to the chart and is handled before sendEvent returns, so the check
    // does not depend on the cursor move above reaching a widget that was not shown.
    QMouseEvent move(QEvent::MouseMove, QPointF(last), chart.mapToGlobal(QPointF(last)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&chart, &move);
    ASSERT_TRUE(chart.hoveredIndex());
    EXPECT_EQ(*chart.hoveredIndex(), 13);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chart, &leave);
    EXPECT_FALSE(chart.hoveredIndex());

    // The chart paints its columns itself, so there are no child widgets for a screen reader to
    // find. Its accessible object has to offer the 14 days as children, each with the same
    // sentence that daySummary builds.
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&chart);
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("最近 14 天每天各 Agent 用随手记的次数"));
    ASSERT_EQ(a11y->childCount(), 14);
    EXPECT_EQ(a11y->child(13)->text(QAccessible::Name), QStringLiteral("今天，共 2 次，Codex 1 次，Claude Code 1 次"));
}

TEST_F(UsageViewsTest, SectionShowsEmptyStateAndAllRecordsButtonByTheRecordsItHolds)
{
    UsageSection section;
    section.setNoteLookup(lookup);
    section.setEntries({}, kNow, kZone);
    EXPECT_TRUE(section.showsEmptyState());
    EXPECT_FALSE(section.showsAllRecordsButton());

    // A record from 30 days ago is outside the fourteen-day window, so the panel stays empty. The
    // button appears all the same, because it depends on every record held and not on the recent
    // ones.
    section.setEntries({entry(QStringLiteral("codex"), kNow + -(30 * 86400.0))}, kNow, kZone);
    EXPECT_TRUE(section.showsEmptyState());
    EXPECT_TRUE(section.showsAllRecordsButton());

    // Six entries an hour apart, 15:00 back to 10:00, all fall on the same day. The chart counts
    // the six while the list stops at four rows.
    QList<AgentContextUsageEntry> six;
    for (int i = 0; i < 6; ++i)
        six.append(entry(QStringLiteral("codex"), kNow + -(i * 3600.0), {1}));
    section.setEntries(six, kNow, kZone);
    EXPECT_FALSE(section.showsEmptyState());
    EXPECT_EQ(section.chart()->model().days.last().total(), 6);
    EXPECT_EQ(section.rows()->rowCount(), 4);
    QSignalSpy all(&section, &UsageSection::showAllRequested);
    section.header()->trailingButton()->click();
    EXPECT_EQ(all.count(), 1);
}

TEST_F(UsageViewsTest, AChipClickOpensItsNoteFromTheMemoryTab)
{
    UsageListView list;
    list.setNoteLookup(lookup);
    list.setNowSource([] { return kNow; });
    list.setTimeZone(kZone);
    list.setFitsContent(true);
    // The width is settled first, then the list is made as tall as its content, so that the row to
    // be clicked lies inside the viewport.
    list.resize(520, 100);
    list.setSections({{QString(), {entry(QStringLiteral("codex"), kNow, {1, 2}, -1, QStringLiteral("write"))}}});
    list.resize(520, int(list.contentHeight()));
    const auto layout = list.rowLayout(0, 0);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->chips.size(), 2);

    QTemporaryDir dir;
    // The store gets a temporary folder, does not start loading, and has an empty step for
    // preparing the folder. The test needs nothing from it but the pending note and its origin.
    NoteStore::Environment env;
    env.dataFolder = dir.path();
    env.startLoad = false;
    env.prepareDataDirectory = [] {};
    NoteStore store(env);
    // Records the origin at the moment the id changes. Whoever reacts to that signal reads the
    // origin at once, so it has to be set before the id; checking both after the click would miss
    // a wrong order.
    std::optional<NoteOpenOrigin> originWhenIDChanged;
    QObject::connect(&store, &NoteStore::pendingOpenNoteIDChanged, &store,
                     [&] { originWhenIDChanged = store.pendingOpenOrigin(); });
    QObject::connect(&list, &UsageListView::noteRequested, &store, [&](const QUuid& id) { openNoteFromContextHub(store, id); });

    // Chip rectangles are relative to their row, so the row's own position has to be added. The
    // click goes to the viewport, which is where a scroll area receives its mouse events.
    const QPoint chip = (list.rowRect(0, 0).topLeft() + layout->chips[1].first.center()).toPoint();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, chip);
    EXPECT_EQ(store.pendingOpenNoteID(), test::numberedID(2));
    ASSERT_TRUE(originWhenIDChanged);
    EXPECT_EQ(*originWhenIDChanged, NoteOpenOrigin::personalMemory);
}

TEST_F(UsageViewsTest, HistorySheetGroupsByDayClosesOnDoneEscapeAndBeforeOpeningANote)
{
    // Two entries from 20 March, at 14:00 and 13:00, and one from the 17th, so two sections are
    // expected.
    const QList<AgentContextUsageEntry> entries{entry(QStringLiteral("codex"), kNow + -(3600), {1}),
                                                entry(QStringLiteral("claude-code"), kNow + -(7200)),
                                                entry(QStringLiteral("codex"), kNow + -(3 * 86400.0))};
    const auto sections = UsageHistorySheet::sectionsFor(entries, kNow, kZone);
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].header, QStringLiteral("今天"));
    EXPECT_EQ(sections[0].entries.size(), 2);
    EXPECT_TRUE(sections[1].header.contains(QStringLiteral("17"))) << sections[1].header.toStdString();
    // Dividers separate rows, so the first row has none above it.
    EXPECT_FALSE(UsageListView::hasDividerAbove(0));
    EXPECT_TRUE(UsageListView::hasDividerAbove(1));

    {
        UsageHistorySheet sheet(entries, nullptr, kZone);
        sheet.show();
        sheet.doneButton()->click();
        EXPECT_FALSE(sheet.isVisible());
        // Done ends the dialog as accepted, which is more than being hidden. The Escape case below
        // checks the closing alone.
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
    }
    {
        UsageHistorySheet sheet(entries, nullptr, kZone);
        sheet.show();
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
    }
    {
        UsageHistorySheet sheet(entries, nullptr, kZone);
        sheet.list()->setNoteLookup(lookup);
        sheet.show();
        // Starts as true so that the test also fails if the handler does not run. The sheet has to
        // be hidden before it emits, or the note would be opened while the sheet still covers the
        // window.
        bool visibleWhenAsked = true;
        QObject::connect(&sheet, &UsageHistorySheet::noteRequested, &sheet,
                         [&](const QUuid&) { visibleWhenAsked = sheet.isVisible(); });
        QSignalSpy asked(&sheet, &UsageHistorySheet::noteRequested);
        const auto layout = sheet.list()->rowLayout(0, 0);
        ASSERT_TRUE(layout);
        ASSERT_EQ(layout->chips.size(), 1);
        const QPoint chip = (sheet.list()->rowRect(0, 0).topLeft() + layout->chips[0].first.center()).toPoint();
        QTest::mouseClick(sheet.list()->viewport(), Qt::LeftButton, Qt::NoModifier, chip);
        ASSERT_EQ(asked.count(), 1);
        EXPECT_FALSE(visibleWhenAsked);
    }
}

TEST_F(UsageViewsTest, MostUsedBarsAndRows)
{
    EXPECT_DOUBLE_EQ(MostUsedSection::filledWidth(270, 9, 9), 270);
    // One use of nine fills a ninth of the track, 270 / 9 = 30. On a track of 27 the same share is
    // 3 and is raised to the minimum of 4, so a rarely used note still has a visible bar.
    EXPECT_DOUBLE_EQ(MostUsedSection::filledWidth(270, 1, 9), 30);
    EXPECT_DOUBLE_EQ(MostUsedSection::filledWidth(27, 1, 9), 4);

    MostUsedSection section;
    // Dereferencing the lookup is valid here because notes 1 and 5 exist in it; other ids above 9
    // would give an empty optional.
    section.setItems({{*lookup(test::numberedID(1)), 9}, {*lookup(test::numberedID(5)), 1}});
    EXPECT_EQ(section.rowCount(), 2);
    QSignalSpy asked(&section, &MostUsedSection::noteRequested);
    // value(1) returns null when there are fewer than two buttons, where indexing would be out of
    // range; the ASSERT below then reports it.
    auto* second = section.findChildren<QAbstractButton*>().value(1);
    ASSERT_NE(second, nullptr);
    // Note 5 has an empty title, so the placeholder has to reach the accessible name as well as
    // the screen.
    EXPECT_EQ(second->accessibleName(), QStringLiteral("未命名随手记"));
    second->click();
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].value<QUuid>(), test::numberedID(5));
}

TEST_F(UsageViewsTest, MemoryRowDeleteOnlyAsksAndStatementStopsAtThreeLines)
{
    PersonalMemoryItem memory;
    // Five hard line breaks' worth of text, so the limit of three lines applies whatever font the
    // machine uses.
    memory.statement = QStringLiteral("第一行\n第二行\n第三行\n第四行\n第五行");
    MemoryRow row(memory, QStringLiteral("来自 3 条随手记"), QStringLiteral("note.text"));
    row.resize(360, row.sizeHint().height());
    row.show();
    QSignalSpy opened(&row, &MemoryRow::openRequested);
    QSignalSpy deleted(&row, &MemoryRow::deleteRequested);
    // The menu is built without being shown, so its actions can be triggered directly and no popup
    // has to be handled.
    QMenu* menu = row.makeContextMenu();
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("查看依据"));
    EXPECT_TRUE(actions[1]->isSeparator());
    // Index 2 is the delete action, after the separator. Triggering it emits a request and must
    // not open the row as well; acting on the request is left to whoever is connected.
    actions[2]->trigger();
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_EQ(opened.count(), 0);
    // Two line breaks make three lines, and the ellipsis shows that text was cut.
    EXPECT_EQ(row.statementLabel()->text().count(QLatin1Char('\n')), 2);
    EXPECT_TRUE(row.statementLabel()->text().endsWith(QStringLiteral("…"))) << row.statementLabel()->text().toStdString();
}

TEST_F(UsageViewsTest, MemoryRowIsAButtonForTheKeyboard)
{
    PersonalMemoryItem memory;
    memory.statement = QStringLiteral("住在杭州");
    QWidget window;
    // A plain button ahead of the row gives Tab somewhere to start. Both widgets belong to the
    // window, which deletes them.
    auto* before = new QPushButton(QStringLiteral("补充一句"), &window);
    auto* row = new MemoryRow(memory, QStringLiteral("来自 3 条随手记"), QStringLiteral("note.text"), &window);
    row->move(0, 40);
    row->resize(360, row->sizeHint().height());
    window.show();
    window.activateWindow();
    // Keyboard focus is given inside an active window, so hasFocus below would fail without this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy opened(row, &MemoryRow::openRequested);
    QSignalSpy deleted(row, &MemoryRow::deleteRequested);

    // With TabFocus the keyboard can reach the row, while a mouse click does not move the focus to
    // it.
    EXPECT_EQ(row->focusPolicy(), Qt::TabFocus);
    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(row->hasFocus());
    QTest::keyClick(row, Qt::Key_Return);
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_EQ(opened.count(), 2);

    // The menu key and Shift+F10 show the row's menu; nothing is deleted by showing it.
    for (const auto& [key, mods] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
                                    std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        QTest::keyClick(row, key, mods);
        QMenu* menu = nullptr;
        // Menus are searched for among the row's children. The one from the previous pass may
        // still exist after closing, so the visible one is chosen.
        for (QMenu* candidate : row->findChildren<QMenu*>())
            if (candidate->isVisible())
                menu = candidate;
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->actions().value(0)->text(), QStringLiteral("查看依据"));
        menu->close();
        // Lets events queued by the close run before the next key is sent.
        QCoreApplication::processEvents();
    }
    // Opening the menu by either key must neither delete nor count as pressing the row, so opened
    // is still 2 from Return and Space.
    EXPECT_EQ(deleted.count(), 0);
    EXPECT_EQ(opened.count(), 2);
}

TEST_F(UsageViewsTest, NoteChipsAreButtonsForTheKeyboard)
{
    UsageListView list;
    list.setNoteLookup(lookup);
    list.setNowSource([] { return kNow; });
    list.setTimeZone(kZone);
    list.setFitsContent(true);
    list.resize(520, 100);
    EXPECT_EQ(list.focusPolicy(), Qt::NoFocus); // nothing to press yet
    // Two rows hold three chips. Having something to press turns the focus policy from NoFocus to
    // TabFocus; without that change an empty list would be a dead stop for Tab.
    list.setSections({{QString(),
                       {entry(QStringLiteral("codex"), kNow, {1, 2}), entry(QStringLiteral("codex"), kNow + -60, {3})}}});
    list.resize(520, int(list.contentHeight()));
    list.show();
    list.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    EXPECT_EQ(list.focusPolicy(), Qt::TabFocus);
    QSignalSpy asked(&list, &UsageListView::noteRequested);

    // The window's activation may have given it the focus already: Tab brings it in anew.
    list.clearFocus();
    list.setFocus(Qt::TabFocusReason);
    // Arriving by Tab selects the first chip. From here Return presses 1, Tab and Right move to 2
    // and 3, Space presses 3 and Left goes back to 2.
    EXPECT_EQ(list.focusedChip(), test::numberedID(1));
    QTest::keyClick(&list, Qt::Key_Return);
    // Tab and the arrows go from chip to chip, across rows.
    QTest::keyClick(&list, Qt::Key_Tab);
    EXPECT_EQ(list.focusedChip(), test::numberedID(2));
    QTest::keyClick(&list, Qt::Key_Right);
    EXPECT_EQ(list.focusedChip(), test::numberedID(3));
    QTest::keyClick(&list, Qt::Key_Space);
    QTest::keyClick(&list, Qt::Key_Left);
    EXPECT_EQ(list.focusedChip(), test::numberedID(2));
    // Two presses gave two requests, for notes 1 and 3. Moving between chips asks for nothing.
    ASSERT_EQ(asked.count(), 2);
    EXPECT_EQ(asked[0][0].value<QUuid>(), test::numberedID(1));
    EXPECT_EQ(asked[1][0].value<QUuid>(), test::numberedID(3));
}

TEST_F(UsageViewsTest, MemoryRowsAndNoteChipsAreButtonsToAssistiveTechnology)
{
    // The ASSERTs inside the lambda leave the lambda and not the test, so the signal counts
    // afterwards are needed to show that the press had an effect.
    const auto expectPressable = [](QAccessibleInterface* button) {
        ASSERT_TRUE(button);
        EXPECT_EQ(button->role(), QAccessible::Button);
        ASSERT_TRUE(button->actionInterface());
        ASSERT_TRUE(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    PersonalMemoryItem memory;
    memory.statement = QStringLiteral("住在杭州");
    MemoryRow row(memory, QStringLiteral("来自 3 条随手记"), QStringLiteral("note.text"));
    QSignalSpy opened(&row, &MemoryRow::openRequested);
    expectPressable(QAccessible::queryAccessibleInterface(&row));
    EXPECT_EQ(opened.count(), 1);

    UsageListView list;
    list.setNoteLookup(lookup);
    list.setNowSource([] { return kNow; });
    list.setTimeZone(kZone);
    list.setFitsContent(true);
    list.setSections({{QString(),
                       {entry(QStringLiteral("codex"), kNow, {1, 2}), entry(QStringLiteral("codex"), kNow + -60, {3})}}});
    list.resize(520, int(list.contentHeight()));
    QSignalSpy asked(&list, &UsageListView::noteRequested);
    QAccessibleInterface* chips = QAccessible::queryAccessibleInterface(&list);
    ASSERT_TRUE(chips);
    // The chips of both rows form one flat list of children, 2 + 1 = 3, in reading order.
    ASSERT_EQ(chips->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chips->child(i)->text(QAccessible::Name), QStringLiteral("产品周会纪要 %1").arg(i + 1));
        // child and indexOfChild have to agree, because assistive tools walk the tree in both
        // directions.
        EXPECT_EQ(chips->indexOfChild(chips->child(i)), i);
        expectPressable(chips->child(i));
    }
    ASSERT_EQ(asked.count(), 3);
    // Pressing child i has to ask for note i + 1, which shows that each accessible child leads to
    // its own chip.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(asked[i][0].value<QUuid>(), test::numberedID(i + 1));
}

TEST_F(UsageViewsTest, TheReadsAndWritesFiguresCountThroughTheNumbersBetween)
{
    // Declared before the chart and therefore destroyed after it, as the chart is given this clock
    // to run on.
    ManualClock clock(kNow);
    UsageChart chart;
    chart.setClock(clock);
    chart.setTimeZone(kZone);
    chart.setNowSource([] { return kNow; });
    QList<AgentContextUsageEntry> entries{entry(QStringLiteral("codex"), kNow)};
    // The first records show at once.
    chart.setEntries(entries);
    EXPECT_EQ(chart.drawnReads(), 1);
    EXPECT_EQ(chart.drawnWrites(), 0);
    for (const test::MotionProbe& t : test::kStandardMotion) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        // This is a process-wide setting and the fixture restores the palette alone, so the test
        // resets it at the end.
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        // Each pass starts from what the previous one left. The first goes from 1 read to 5 and
        // from 0 writes to 2, the second from 5 to 9 and from 2 to 4.
        const double reads = chart.drawnReads();
        const double writes = chart.drawnWrites();
        for (int i = 0; i < 4; ++i)
            entries.append(entry(QStringLiteral("codex"), kNow + -60 * i));
        for (int i = 0; i < 2; ++i)
            entries.append(entry(QStringLiteral("claude"), kNow, {}, -1, QStringLiteral("write")));
        chart.setEntries(entries);
        clock.advance(t.mid);
        // At the middle of the motion the figure must be under way, neither at the old number nor
        // already at the new one. This holds with reduced motion too.
        EXPECT_TRUE(test::strictlyBetween(chart.drawnReads(), reads, reads + 4)) << chart.drawnReads();
        EXPECT_TRUE(test::strictlyBetween(chart.drawnWrites(), writes, writes + 2)) << chart.drawnWrites();
        clock.advance(t.end - t.mid);
        // Compared exactly, so the motion has to settle on the number itself and not just close to
        // it.
        EXPECT_EQ(chart.drawnReads(), reads + 4);
        EXPECT_EQ(chart.drawnWrites(), writes + 2);
        EXPECT_EQ(chart.model().reads, int(reads) + 4);
    }
    DesignEnvironment::setReduceMotion(false);
}

// Pictures to look at beside the design, light and dark.
TEST_F(UsageViewsTest, Pictures)
{
    QList<AgentContextUsageEntry> entries;
    const QStringList agents{QStringLiteral("codex"), QStringLiteral("claude-code"), QStringLiteral("cursor")};
    // (day * 7) % 5 gives 0, 2, 4, 1, 3 and then repeats, so the chart shows empty, low and high
    // columns without random data. The counts of 5 + k exceed the three chips, which brings out
    // the pill for hidden notes.
    for (int day = 0; day < 14; ++day) {
        for (int k = 0; k < (day * 7) % 5; ++k)
            entries.append(entry(agents[(day + k) % 3], kNow + -(day * 86400.0 + k * 600), {1 + k, 2 + k, 3, 4}, 5 + k,
                                 k % 2 ? QStringLiteral("write") : QStringLiteral("read")));
    }
    // Fills today, which the loop leaves empty as 0 % 5 is 0. Notes 5 and 6 bring the placeholder
    // title and the blank one into the picture.
    entries.prepend(entry(QStringLiteral("codex"), kNow + -(60), {5, 6}, 2));
    // Set before sorting, while the entry just added is sure to be at index 0.
    entries[0].purpose = QStringLiteral("整理本周项目进度");
    sortUsageByCreatedAt(entries);

    for (const auto& [name, scheme] : {std::pair{"light", ColorScheme::light}, std::pair{"dark", ColorScheme::dark}}) {
        // The application palette covers widgets that take their colours from it, and the stage
        // gets the same one for its own background.
        QApplication::setPalette(designPalette(scheme));
        {
            QWidget stage;
            stage.setPalette(designPalette(scheme));
            stage.setAutoFillBackground(true);
            auto* layout = new QVBoxLayout(&stage);
            layout->setContentsMargins(24, 24, 24, 24);
            auto* section = new UsageSection(&stage);
            section->setNoteLookup(lookup);
            section->setEntries(entries, kNow, kZone);
            layout->addWidget(section);
            layout->addStretch(1);
            stage.resize(720, 560);
            stage.show();
            // Pending layout and show events have to run first, or the grab could catch the
            // widgets before they have their final size.
            QApplication::processEvents();
            savePicture(stage, QStringLiteral("usage-panel-%1").arg(QLatin1String(name)));
            // Columns 0 and 13 are the two ends, where the tooltip is held inside the chart
            // instead of being centred on its column.
            section->chart()->enterColumn(0);
            savePicture(stage, QStringLiteral("usage-panel-tooltip-first-%1").arg(QLatin1String(name)));
            section->chart()->enterColumn(13);
            savePicture(stage, QStringLiteral("usage-panel-tooltip-last-%1").arg(QLatin1String(name)));
            // Reuses the section that just held data, so this also goes through the change from
            // filled to empty.
            section->setEntries({}, kNow, kZone);
            stage.resize(720, 200);
            QApplication::processEvents();
            savePicture(stage, QStringLiteral("usage-empty-%1").arg(QLatin1String(name)));
        }
        {
            UsageHistorySheet sheet(entries, nullptr, kZone);
            sheet.setPalette(designPalette(scheme));
            sheet.list()->setNoteLookup(lookup);
            sheet.show();
            QApplication::processEvents();
            savePicture(sheet, QStringLiteral("usage-history-%1").arg(QLatin1String(name)));
        }
        {
            QWidget stage;
            stage.setPalette(designPalette(scheme));
            stage.setAutoFillBackground(true);
            auto* layout = new QVBoxLayout(&stage);
            layout->setContentsMargins(24, 24, 24, 24);
            auto* most = new MostUsedSection(&stage);
            most->setItems({{*lookup(test::numberedID(1)), 9}, {*lookup(test::numberedID(2)), 4}, {*lookup(test::numberedID(5)), 1}});
            layout->addWidget(most);
            auto* regular = new ContextPanel(false, &stage);
            regular->contentLayout()->addWidget(new QLabel(QStringLiteral("常规面板"), regular));
            layout->addWidget(regular);
            auto* compact = new ContextPanel(true, &stage);
            PersonalMemoryItem memory;
            // Long text without hard breaks, to show how the statement wraps inside a narrow
            // compact panel.
            memory.statement = QStringLiteral("喜欢在早上写计划，晚上复盘；最近在准备一次关于随手记的分享，希望讲清楚为什么先记下来再整理。");
            auto* row = new MemoryRow(memory, QStringLiteral("来自 3 条随手记"), QStringLiteral("note.text"), compact);
            compact->contentLayout()->addWidget(row);
            layout->addWidget(compact);
            auto* button = new ContextActionButton(QStringLiteral("复制给新 Agent"), QStringLiteral("note.text"), &stage);
            layout->addWidget(button);
            layout->addStretch(1);
            stage.resize(340, 560);
            stage.show();
            QApplication::processEvents();
            // Sent by hand so that the row is drawn as hovered, wherever the real pointer happens
            // to be.
            QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
            QApplication::sendEvent(row, &enter);
            savePicture(stage, QStringLiteral("most-used-and-blocks-%1").arg(QLatin1String(name)));
        }
    }
}

TEST_F(UsageViewsTest, AHoveredColumnsBackdropAndTheTooltipFadeInAndOutOnTheClock)
{
    ManualClock clock(kNow);
    UsageChart chart;
    chart.setClock(clock);
    chart.setTimeZone(kZone);
    chart.setNowSource([] { return kNow; });
    chart.setEntries({entry(QStringLiteral("codex"), kNow)});
    chart.resize(600, chart.minimumSizeHint().height());
    for (const test::MotionProbe& t : test::kStandardMotion) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        // Each pass begins and ends with both values at 0, so the second motion setting starts
        // from rest, just as the first did.
        chart.enterColumn(5);
        clock.advance(t.mid);
        EXPECT_TRUE(test::strictlyBetween(chart.columnHoverAmount(5), 0, 1)) << chart.columnHoverAmount(5);
        EXPECT_TRUE(test::strictlyBetween(chart.tooltipOpacity(), 0, 1)) << chart.tooltipOpacity();
        clock.advance(t.end - t.mid);
        // The backdrop and the tooltip have to arrive at exactly 1 here, and at exactly 0 after
        // the leave, so that no faint trace stays on the chart.
        EXPECT_EQ(chart.columnHoverAmount(5), 1);
        EXPECT_EQ(chart.tooltipOpacity(), 1);
        chart.leaveColumn(5);
        // Leaving has to fade as well: right after the leave the values are still on their way
        // down, although the column no longer counts as hovered.
        clock.advance(t.mid);
        EXPECT_TRUE(test::strictlyBetween(chart.columnHoverAmount(5), 0, 1));
        EXPECT_TRUE(test::strictlyBetween(chart.tooltipOpacity(), 0, 1));
        clock.advance(t.end - t.mid);
        EXPECT_EQ(chart.columnHoverAmount(5), 0);
        EXPECT_EQ(chart.tooltipOpacity(), 0);
    }
    // Puts the shared setting back, so that tests run later in this process see normal motion.
    DesignEnvironment::setReduceMotion(false);
}

} // namespace usage_views_test
} // namespace pinwharf
