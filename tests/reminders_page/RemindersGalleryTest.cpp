// Pictures of rows in each state, both variants of the schedule fields and the editor, written for people
// to look at (PINWHARF_REMINDERS_GALLERY_DIR), and probed where the design fixes a colour.

#include "reminders/ReminderTestSupport.h"

#include "platform/AppLanguage.h"
#include "support/PictureProbe.h"
#include "support/TestSupport.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/FadeMotion.h"
#include "ui/design/PageBackground.h"
#include "ui/design/WharfPanel.h"
#include "ui/reminders/ReminderEditorView.h"
#include "ui/reminders/ReminderRow.h"
#include "ui/reminders/ReminderSettingsFields.h"
#include "ui/reminders/ReminderWidgets.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QEnterEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf::test {
namespace {

// PINWHARF_GALLERY_DIR takes precedence over the directory compiled in. mkpath() also creates
// missing parents, and its result is not checked here, so a folder that cannot be made shows up as
// a failed save in saveGrab().
QString remindersGalleryDir()
{
    const QString dir = qEnvironmentVariableIsSet("PINWHARF_GALLERY_DIR") ? qEnvironmentVariable("PINWHARF_GALLERY_DIR")
                                                                         : QStringLiteral(PINWHARF_REMINDERS_GALLERY_DIR);
    QDir().mkpath(dir);
    return dir;
}

// Pending events run first so that layout and show handling are done, then running animations are
// driven to their end. The picture therefore shows settled states and not a frame of a fade. RGB32
// drops the alpha channel, which leaves plain opaque colours for the probes. The name comes
// without an extension, and the same image is both written and returned.
QImage saveGrab(QWidget* widget, const QString& name)
{
    QCoreApplication::processEvents();
    finishAnimations(widget);
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(image.save(remindersGalleryDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
    return image;
}

class RemindersGallery : public ::testing::Test {
protected:
    // Members are built before this body runs, so the language is saved with the isolated home
    // already in place, and before a test creates its first widget.
    RemindersGallery() { AppLanguage::save(QStringLiteral("zh-Hans")); }

    ReminderRow* addRow(QVBoxLayout* layout, ReminderRowState state)
    {
        // The row starts without a parent, and adding it to the layout hands it to the panel's
        // widget, which then owns it. It holds a pointer to the fixture's clock, which outlives
        // the panel because the panel is local to the test body.
        auto* row = new ReminderRow(std::move(state), {}, {.clock = &clock, .calendar = ZonedCalendar(kShanghai)});
        layout->addWidget(row);
        return row;
    }
    // The title doubles as id and syncID, so titles have to differ within a test. A timer session
    // refers to a reminder by repeating its title.
    static ReminderSummary reminder(const QString& title, std::optional<Date> due, int priority)
    {
        ReminderSummary r;
        r.id = title;
        r.syncID = title;
        r.title = title;
        r.priority = priority;
        if (due)
            r.dueDate = *due;
        return r;
    }

    IsolatedHome home;
    ManualClock clock{wednesdayMorning()};
};

TEST_F(RemindersGallery, RowsInEachState)
{
    WharfPanel panel(16);
    // The light palette is set explicitly because the probes below compare with the light scheme's
    // colours.
    panel.setPalette(designPalette(ColorScheme::light));
    panel.resize(640, 560);
    QVBoxLayout* layout = panel.contentLayout();
    ReminderRow* high = addRow(layout, {.reminder = reminder(u"交季度报告"_qs, wednesdayMorning() + 3 * 3600, 1)});
    ReminderSummary withNotes = reminder(u"预约牙医复诊"_qs, wallTime("2026-01-06", 9, 30), 5);
    withNotes.notes = u"带上上次的检查单，顺便问一下洗牙的时间"_qs;
    addRow(layout, {.reminder = withNotes});
    const ReminderSummary trip = reminder(u"整理出差报销单据"_qs, wednesdayMorning() + 2 * 86400, 9);
    addRow(layout, {.reminder = trip,
                    .subtasks = {{QUuid::createUuid(), u"打印机票行程单"_qs, true},
                                 {QUuid::createUuid(), u"贴好酒店发票"_qs, false}}});
    ReminderTimerSession session;
    session.reminderID = u"给阳台的花浇水"_qs;
    session.title = session.reminderID;
    // The session began 25 * 60 + 12 = 1512 seconds before the clock's now, so the row has a
    // running time of 25:12 to show.
    session.startDate = clock.now() + -(25 * 60 + 12.0);
    // The session's reminderID equals this row's id, which makes it the timing row.
    ReminderRow* timing = addRow(layout, {.reminder = reminder(u"给阳台的花浇水"_qs, std::nullopt, 0), .activeTimer = session});
    // The same session goes to a row with a different id, so this one shows the timer of a row
    // that has to wait, along with its updating state.
    ReminderRow* updating =
        addRow(layout, {.reminder = reminder(u"还图书馆的书"_qs, wednesdayMorning() + 86400, 0), .isUpdating = true, .activeTimer = session});
    ReminderSummary done = reminder(u"准备周会幻灯片"_qs, wednesdayMorning() + -3600.0, 3);
    done.isCompleted = true;
    addRow(layout, {.reminder = done});
    // The stretch takes up the spare height, so the rows keep their own heights at the top of the
    // panel.
    layout->addStretch(1);
    panel.show();
    const QPointF at(5, 5);
    // No real pointer is involved: the row is hovered by sending it an enter event. It has to come
    // before saveGrab(), which finishes the animations the hover starts.
    QEnterEvent enter(at, at, high->mapToGlobal(at));
    QApplication::sendEvent(high, &enter);
    const QImage image = saveGrab(&panel, u"rows-light"_qs);

    // The toggle of priority 1 is red; the timing row's capsule is tinted red; the idle timer of another row
    // is the schedule accent at low opacity.
    const auto within = [&](QWidget* w) { return QRect(w->mapTo(&panel, QPoint(0, 0)), w->size()); };
    const SchemeColors& c = schemeColors(ColorScheme::light);
    // Rectangles are mapped into the panel's coordinates because the picture is of the whole
    // panel.
    EXPECT_GT(countNear(image, within(high->toggleButton()), c.red, 40), 10);
    EXPECT_GT(countNear(image, within(timing->timerButton()), c.red, 60), 10);
    EXPECT_EQ(countNear(image, within(updating->toggleButton()), AppColor::scheduleAccent(), 30), 0);
    EXPECT_TRUE(high->calendarButton()->isVisible());
}

TEST_F(RemindersGallery, FieldsInBothVariantsAndTheEditor)
{
    for (bool subtle : {false, true}) {
        QWidget stage;
        stage.setPalette(designPalette(ColorScheme::light));
        stage.resize(460, 240);
        // The background is created before the fields, so it stays beneath them in the stacking
        // order of siblings. It is not in the layout, hence the resize by hand.
        auto* background = new PageBackground(&stage);
        background->resize(stage.size());
        auto* layout = new QVBoxLayout(&stage);
        auto* fields = new ReminderSettingsFields(
            {.hasDueDate = true, .dueDate = wallTime("2025-03-06", 15, 30), .priority = ReminderPriority::high,
             .earlyReminder = ReminderEarlyOffset::fifteenMinutes},
            {.showsContainer = true, .usesSubtleStyle = subtle}, &stage);
        layout->addWidget(fields);
        stage.show();
        const QImage image = saveGrab(&stage, subtle ? u"fields-subtle"_qs : u"fields-plain"_qs);
        // Tile 4 is the priority tile, here with high priority. Its rectangle is taken in stage
        // coordinates to match the grabbed image.
        const QRect tile(fields->iconTile(4)->mapTo(&stage, QPoint(0, 0)), fields->iconTile(4)->size());
        const SchemeColors& c = schemeColors(ColorScheme::light);
        // The priority tile: red under the plain variant, the accent's symbol on a faint circle under the subtle one.
        if (subtle) {
            EXPECT_EQ(countNear(image, tile, c.red, 60), 0);
            EXPECT_GT(countNear(image, tile, AppColor::appAccent(), 50), 0);
        } else {
            // The count has to exceed the tile's width in pixels, so a few stray reddish edge
            // pixels are not enough.
            EXPECT_GT(countNear(image, tile, c.red, 24), tile.width());
        }
    }

    ReminderSummary r = reminder(u"交季度报告"_qs, wallTime("2025-03-06", 17, 0), 5);
    r.notes = u"附上销售数据"_qs;
    ReminderEditorView editor(r, {.clock = &clock});
    editor.setPalette(designPalette(ColorScheme::light));
    editor.resize(460, 560);
    editor.show();
    const QImage image = saveGrab(&editor, u"editor"_qs);
    EXPECT_FALSE(image.isNull());
    // The editor is opened on a reminder that already has a title, and saving must be possible
    // without an edit first.
    EXPECT_TRUE(editor.saveButton()->isEnabled());
}

} // namespace
} // namespace pinwharf::test
