/*
 * Checks the menu bar side of capture: the tray mark and timer label, the popup with its timer row
 * and stop dialog, the voice recording calls and the elapsed time text. The fixture owns a timer
 * store on the test clock, and setting or clearing its active session drives both the label and
 * the popup. The popup comes from the same FloatingCaptureServices object as the floating panel,
 * so the two share one draft. The stop callbacks merely append to `stops`, which leaves the
 * session running after an answer. Some tests also save pictures for viewing by eye; no check
 * reads them back.
 */
#include "model/DateTexts.h"
#include "../floating_capture/FloatingCaptureFixture.h"

#include "app/SettingKey.h"
#include "capture/VoiceCaptureController.h"
#include "platform/UserDefaults.h"
#include "reminders/ReminderTimerStore.h"
#include "ui/capture/FloatingCaptureServices.h"
#include "ui/capture/MenuBarCaptureView.h"
#include "ui/capture/MenuBarPanel.h"
#include "ui/capture/MenuBarTimerLabel.h"
#include "ui/capture/PenrillMenuBarMark.h"
#include "ui/design/AppearanceController.h"
#include "ui/design/DesignSystem.h"

#include <QtCore/QDir>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QSystemTrayIcon>

namespace pinwharf::test {
namespace {

void saveMenuBarPicture(const QImage& image, const QString& name)
{
    // Creates missing parent folders and succeeds when the folder is already there, so a test can
    // save a picture without any setup.
    QDir().mkpath(QStringLiteral(PINWHARF_MENUBAR_SCREENSHOT_DIR));
    image.save(QStringLiteral(PINWHARF_MENUBAR_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

class MenuBarTest : public FloatingCaptureFixture {
protected:
    MenuBarTest()
    {
        ReminderTimerStore::Environment env;
        env.clock = &clock;
        // Kept under the fixture's own folder, so timers written by one test stay apart from the
        // user's data.
        env.dataFolder = folder.path() + QStringLiteral("/timers");
        timers = std::make_unique<ReminderTimerStore>(std::move(env));
    }
    ~MenuBarTest() override
    {
        // The services go first, because the popup's environment holds a raw pointer to the timer
        // store.
        services.reset();
        timers.reset();
    }

    void startSession(const QString& title, double secondsAgo = 0)
    {
        ReminderTimerSession session;
        session.reminderID = QStringLiteral("reminder-1");
        session.title = title;
        // Moving the start back makes a session look as if it had been running: 59 gives an
        // elapsed time of 0:59 at once, without touching the clock.
        session.startDate = clock.now() + -secondsAgo;
        timers->setActiveSession(session);
    }

    MenuBarCaptureView::Environment menuBarEnvironment()
    {
        MenuBarCaptureView::Environment env;
        env.timers = timers.get();
        env.clock = &clock;
        // Records the request without ending the session, so a test can tell the two kinds of stop
        // apart and open the dialog again.
        env.stopTimer = [this] { stops.push_back(QStringLiteral("stop")); };
        env.stopTimerAndCompleteReminder = [this] { stops.push_back(QStringLiteral("stop and complete")); };
        return env;
    }

    /// The popup over the shared draft, shown at a point.
    MenuBarPanel& showPopup()
    {
        // A second call replaces the services, so a reference returned by an earlier call must not
        // be used any more. Start a session before this call when the popup should open with the
        // timer row.
        services = std::make_shared<FloatingCaptureServices>(environment());
        services->setMenuBarEnvironment(menuBarEnvironment());
        services->showMenuBarPanel(QPoint(600, 30));
        settle();
        return *services->menuBarPanel();
    }

    QMessageBox* openDialog(MenuBarCaptureView& view)
    {
        // The click has to return while the box is still open, so this works only with a dialog
        // that does not block in its own event loop. The result is null when no box was opened.
        view.stopButton()->click();
        settle();
        return view.findChild<QMessageBox*>();
    }
    void choose(QMessageBox* box, const QString& text)
    {
        // Buttons are found by their visible text, so a changed label has to be changed in the
        // tests too.
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == text) {
                button->click();
                settle();
                // Leaves the loop at once, because the click may close the box and take its
                // remaining buttons with it.
                return;
            }
        }
        // Not fatal: the test goes on, and its later checks fail as well.
        ADD_FAILURE() << "no button " << text.toStdString();
    }

    std::unique_ptr<ReminderTimerStore> timers;
    std::shared_ptr<FloatingCaptureServices> services;
    QStringList stops;
};

TEST_F(MenuBarTest, TheMarkFollowsTheDesktopSchemeWhateverTheAppForces)
{
    struct Case {
        const char* forced;
        ColorScheme desktop;
    };
    // The first two cases force the opposite of the desktop scheme, so a mark that followed the
    // app's setting would get the wrong colour in the checks below.
    for (const Case c : {Case{"dark", ColorScheme::light}, Case{"light", ColorScheme::dark}, Case{"", ColorScheme::dark},
                         Case{"", ColorScheme::light}}) {
        SCOPED_TRACE(c.forced);
        UserDefaults defaults(folder.path() + QStringLiteral("/defaults.json"));
        if (*c.forced)
            defaults.setValue(QString::fromLatin1(SettingKeys::appearance), QString::fromLatin1(c.forced));
        AppearanceController appearance(defaults);
        appearance.setDesktopScheme(c.desktop);
        MenuBarTimerLabel label(*timers, appearance);
        // At scale 1 a pixel position equals a position in the 18 by 18 drawing. ARGB32 is not
        // premultiplied, so the red value read below is not darkened by a partly transparent edge.
        const QImage mark = label.image(1).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(mark.size(), QSize(18, 18));
        EXPECT_EQ(label.image(2).size(), QSize(36, 36));
        // The name holds only the desktop scheme, so the four cases leave two files and a later
        // case replaces an earlier one.
        saveMenuBarPicture(label.image(2), QStringLiteral("mark-%1").arg(c.desktop == ColorScheme::dark ? u"dark" : u"light"));

        EXPECT_EQ(qAlpha(mark.pixel(9, 9)), 0);
        // Each bar lies between 3.1 and 8.2 from the centre (9, 9), along both axes and in both directions.
        for (const QPoint inside : {QPoint(9, 14), QPoint(9, 3), QPoint(14, 9), QPoint(3, 9)})
            EXPECT_GT(qAlpha(mark.pixel(inside)), 200) << inside.x() << "," << inside.y();
        // Pixel 11 covers 11 to 12 and pixel 6 covers 6 to 7, both 2 to 3 from the centre and so
        // just inside the start of the bars at 3.1. The limit of 40 leaves room for smoothing.
        for (const QPoint gap : {QPoint(9, 11), QPoint(9, 6), QPoint(11, 9), QPoint(6, 9)})
            EXPECT_LT(qAlpha(mark.pixel(gap)), 40) << gap.x() << "," << gap.y();
        // This pixel spans 8 to 9 from the centre and the bar ends at 8.2, so at most a fifth is
        // covered: an alpha of about 51, below the limit of 80.
        EXPECT_LT(qAlpha(mark.pixel(9, 17)), 80);
        const int red = qRed(mark.pixel(9, 14));
        // The mark has to stand out from the desktop: light on a dark scheme, dark on a light one.
        if (c.desktop == ColorScheme::dark) {
            EXPECT_GT(red, 200);
        } else {
            EXPECT_LT(red, 60);
        }
    }
}

TEST_F(MenuBarTest, TheLabelShowsTheTimerWhileASessionRunsAndRedrawsForTheDesktop)
{
    UserDefaults defaults(folder.path() + QStringLiteral("/defaults.json"));
    AppearanceController appearance(defaults);
    appearance.setDesktopScheme(ColorScheme::light);
    MenuBarTimerLabel label(*timers, appearance);
    QSystemTrayIcon tray;
    // The label writes its tool tip to this tray icon, which is never shown; the test reads the
    // text back from it.
    label.attach(&tray);
    EXPECT_FALSE(label.showsTimer());
    EXPECT_EQ(tray.toolTip(), u"文珞"_qs);
    EXPECT_EQ(label.image(), PenrillMenuBarMark::image(ColorScheme::light));

    // No turn of the event loop follows, so the label has to react while the store is changing its
    // session.
    startSession(QStringLiteral("写周报"));
    EXPECT_TRUE(label.showsTimer());
    EXPECT_EQ(tray.toolTip(), u"文珞正在计时"_qs);
    const QImage timer = label.image(2);
    saveMenuBarPicture(timer, QStringLiteral("timer-light"));
    EXPECT_NE(timer, PenrillMenuBarMark::image(ColorScheme::light, 2));
    EXPECT_EQ(timer.size(), QSize(36, 36));

    // Created after the session has started, so the single count below belongs to the scheme
    // change alone.
    QSignalSpy changed(&label, &MenuBarTimerLabel::changed);
    appearance.setDesktopScheme(ColorScheme::dark);
    EXPECT_EQ(changed.count(), 1);
    // Session and clock are the same as for `timer`, so the difference can only come from the
    // scheme.
    EXPECT_NE(label.image(2), timer);

    timers->setActiveSession(std::nullopt);
    EXPECT_FALSE(label.showsTimer());
    EXPECT_EQ(tray.toolTip(), u"文珞"_qs);
    // The idle mark has to be drawn for the new scheme, not the one in force when the timer
    // started.
    EXPECT_EQ(label.image(), PenrillMenuBarMark::image(ColorScheme::dark));
}

TEST_F(MenuBarTest, ThePopupShowsTheRunningTimerAboveTheSharedCaptureView)
{
    MenuBarPanel& popup = showPopup();
    MenuBarCaptureView& view = *popup.view();
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(view.width(), 344);
    EXPECT_FALSE(view.timerRow()->isVisible());
    // The shared capture view is used here without a pin button.
    EXPECT_EQ(view.captureView()->pinButton(), nullptr);
    saveMenuBarPicture(popup.window()->grab().toImage(), QStringLiteral("popup-idle"));

    // One draft with the floating panel.
    services->store().setText(QStringLiteral("菜单栏里写的草稿"));
    services->showFloatingPanel(QPoint(300, 300));
    settle();
    EXPECT_EQ(services->panel().captureView()->memoTextView()->toPlainText(), u"菜单栏里写的草稿"_qs);
    // The panel took the focus: the popup went away.
    EXPECT_FALSE(popup.isVisible());
    // Hidden first, so that the panel no longer competes for the focus when the popup comes back.
    services->panel().hide();
    // Shows the same popup object again, which is why `popup` and `view` are still used below.
    services->showMenuBarPanel(QPoint(600, 30));
    settle();
    EXPECT_TRUE(popup.isVisible());

    // The title is far too long for a popup 344 wide, so the row must cope with it. The 59 seconds
    // put the next tick right on the change to a full minute.
    startSession(QStringLiteral("整理第三季度的客户回访记录并把要点同步给产品、设计和运营团队的每一位同事"), 59);
    settle();
    EXPECT_TRUE(view.timerRow()->isVisible());
    EXPECT_EQ(view.elapsedLabel()->text(), u"0:59"_qs);
    // Remembered to show below that the length of the title does not change the height of the row.
    const int longRowHeight = view.timerRow()->height();
    saveMenuBarPicture(popup.window()->grab().toImage(), QStringLiteral("popup-timer"));
    advance(1);
    EXPECT_EQ(view.elapsedLabel()->text(), u"1:00"_qs);
    // 60 seconds have passed already; 3605 more make 3665, which is one hour, one minute and five
    // seconds.
    advance(3600 + 5);
    EXPECT_EQ(view.elapsedLabel()->text(), u"1:01:05"_qs);

    // Replaces the running session directly, without clearing it first, so the row has to update
    // in place.
    startSession(QStringLiteral("短"), 0);
    settle();
    EXPECT_EQ(view.timerTitle(), u"短"_qs);
    EXPECT_EQ(view.timerRow()->height(), longRowHeight);

    timers->setActiveSession(std::nullopt);
    settle();
    EXPECT_FALSE(view.timerRow()->isVisible());
}

TEST_F(MenuBarTest, TheStopButtonAsksFirstAndEachAnswerDoesItsOwnStop)
{
    startSession(QStringLiteral("写周报"), 600);
    MenuBarCaptureView& view = *showPopup().view();
    EXPECT_EQ(view.stopButton()->toolTip(), plainTextToolTip(u"结束计时"_qs));

    QMessageBox* box = openDialog(view);
    // Fatal, since the lines below use the box.
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(view.isConfirmingStop());
    // Opening the dialog must not stop anything by itself.
    EXPECT_TRUE(stops.isEmpty());
    EXPECT_EQ(box->windowTitle(), u"结束计时"_qs);
    QStringList answers;
    for (QAbstractButton* button : box->buttons())
        answers.push_back(button->text());
    // Sorted so the check does not depend on the order of the buttons. By code unit 仅 (U+4EC5)
    // comes before 取 (U+53D6) and 结 (U+7ED3).
    answers.sort();
    EXPECT_EQ(answers, (QStringList{u"仅结束计时"_qs, u"取消"_qs, u"结束并完成待办"_qs}));

    choose(box, QStringLiteral("取消"));
    EXPECT_FALSE(view.isConfirmingStop());
    EXPECT_TRUE(stops.isEmpty());
    // Cancelling keeps the session, so the stop button can be used again below.
    EXPECT_TRUE(timers->activeSession());

    choose(openDialog(view), QStringLiteral("仅结束计时"));
    EXPECT_EQ(stops, QStringList{u"stop"_qs});
    // Opens once more because the first stop was only recorded. The list then holds one entry per
    // answer, which shows that neither answer triggers the other's callback.
    choose(openDialog(view), QStringLiteral("结束并完成待办"));
    EXPECT_EQ(stops, (QStringList{u"stop"_qs, u"stop and complete"_qs}));
}

/// Records into nothing and ends at once.
class SilentRecorder final : public AudioRecorder {
public:
    std::expected<void, QString> record(const QString&) override { return {}; }
    // Reports the end from within the call, so the test needs no event loop turn between stopping
    // and checking.
    void stop() override { Q_EMIT stopped(); }
    QString actualLocation() const override { return {}; }
};

TEST_F(MenuBarTest, CaptureLinksStartAndStopTheVoiceRecorder)
{
    VoiceCaptureController::Environment env;
    env.noteStore = store.get();
    env.clock = &clock;
    env.folder = folder.path() + QStringLiteral("/recordings");
    env.makeRecorder = [] { return std::make_unique<SilentRecorder>(); };
    VoiceCaptureController voice(std::move(env));
    services = std::make_shared<FloatingCaptureServices>(environment());
    services->setVoiceCapture(&voice);
    // Called through the base interface, so the checks cover the overrides a caller reaches
    // without knowing the concrete class.
    CaptureServices& links = *services;
    // A stop with no recording under way must change nothing.
    links.stopVoiceRecording();
    EXPECT_FALSE(voice.isRecording());
    links.startVoiceRecording();
    EXPECT_TRUE(voice.isRecording());
    links.stopVoiceRecording();
    EXPECT_FALSE(voice.isRecording());
}

TEST(MenuBarElapsedTextTest, CountsMinutesThenHours)
{
    struct Case {
        double seconds;
        const char16_t* text;
    };
    // Negative times clamp to zero and fractions are cut off, so 59.9 stays at 0:59. Minutes get a
    // leading zero only once there are hours: 65 gives 1:05, while 3725 is 3600 + 120 + 5 and
    // gives 1:02:05.
    for (const Case c : {Case{0, u"0:00"}, Case{-4, u"0:00"}, Case{59.9, u"0:59"}, Case{65, u"1:05"},
                         Case{3599, u"59:59"}, Case{3600, u"1:00:00"}, Case{3725, u"1:02:05"},
                         Case{36'000 + 61, u"10:01:01"}})
        EXPECT_EQ(formatElapsedTime(c.seconds), QString::fromUtf16(c.text)) << c.seconds;
}

} // namespace
} // namespace pinwharf::test
