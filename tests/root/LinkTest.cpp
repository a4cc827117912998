/*
 * Checks pinwharf links at two levels: as a plain mapping from string to action, and end to end,
 * where a second process hands each link over a socket to a root view living in this test.
 * launch() returns once that process has ended and the link has been handled, so the lines after
 * it can read the result directly.
 */
#include "RootTestSupport.h"

#include "platform/Json.h"
#include "platform/SingleInstance.h"
#include "ui/root/AppLink.h"

#include <QtCore/QProcess>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

using Kind = AppLinkAction::Kind;

// One row of the table. The defaults let rows that are not captures name just the link and the
// expected kind.
struct RouteCase {
    const char* link;
    Kind kind;
    std::optional<QString> text = std::nullopt;
    bool voice = false;
    bool panel = false;
};

TEST(AppLinkRoute, Table)
{
    // Scheme, host and mode are compared exactly, capitals included. For captures, `url` wins over
    // `text`, an empty text equals none, escapes are decoded once and a plus sign stays a plus.
    // Only the action stop-voice stops the voice; the action `stop` leaves an ordinary capture.
    // The panel shows unless the link asks for voice and brings no text: mode=voice alone gives no
    // panel, text=hi with mode=voice gives both.
    const RouteCase cases[] = {
        {"pinwharf://notes", Kind::openNotes},
        {"pinwharf://merge-game", Kind::mergeGame},
        {"pinwharf://Notes", Kind::ignore},
        {"Pinwharf://notes", Kind::ignore},
        {"pinwharf:notes", Kind::ignore},
        {"pinwharf://", Kind::ignore},
        {"other://notes", Kind::ignore},
        {"pinwharf://note", Kind::ignore},
        {"pinwharf://note?id", Kind::ignore},
        {"pinwharf://note?id={01234567-89ab-cdef-0123-456789abcdef}", Kind::ignore},
        {"pinwharf://capture?action=stop-voice&text=x", Kind::stopVoice},
        {"pinwharf://capture?action=stop&text=x", Kind::capture, QStringLiteral("x"), false, true},
        {"pinwharf://capture", Kind::capture, std::nullopt, false, true},
        {"pinwharf://capture?text=", Kind::capture, std::nullopt, false, true},
        {"pinwharf://capture?mode=voice", Kind::capture, std::nullopt, true, false},
        {"pinwharf://capture?text=hi&mode=voice", Kind::capture, QStringLiteral("hi"), true, true},
        {"pinwharf://capture?url=https%3A%2F%2Fa.example%2F%3Fq%3D1&text=t", Kind::capture,
         QStringLiteral("https://a.example/?q=1"), false, true},
        {"pinwharf://capture?text=%E4%BD%A0+%E5%A5%BD", Kind::capture, QStringLiteral("你+好"), false, true},
        {"pinwharf://capture?mode=Voice", Kind::capture, std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const AppLinkAction action = routeAppLink(QString::fromUtf8(c.link));
        EXPECT_EQ(action.kind, c.kind);
        // Text, voice and panel are compared for captures alone; the other kinds are settled by
        // the kind itself.
        if (c.kind != Kind::capture)
            continue;
        EXPECT_EQ(action.captureText, c.text);
        EXPECT_EQ(action.startsVoice, c.voice);
        EXPECT_EQ(action.showsPanel, c.panel);
    }
}

TEST(AppLinkRoute, LinkTextIsCutAtAGraphemeBoundary)
{
    bool cut = false;
    // Text exactly as long as the limit is kept whole and not reported as cut.
    EXPECT_EQ(capLinkText(QStringLiteral("abc"), 3, &cut), QStringLiteral("abc"));
    EXPECT_FALSE(cut);
    // "é" as e + combining accent: one character, two units.
    const QString decomposed = QStringLiteral("e\u0301e\u0301e\u0301");
    // The string has six units but three characters. A limit of 2 keeps two characters, which is
    // four units, and never parts a letter from its accent.
    EXPECT_EQ(capLinkText(decomposed, 2, &cut), QStringLiteral("e\u0301e\u0301"));
    EXPECT_TRUE(cut);
    // A limit of 3 keeps all six units, which shows that characters are counted and not units.
    EXPECT_EQ(capLinkText(decomposed, 3, &cut), decomposed);
    EXPECT_FALSE(cut);
}

/// The running app is this test: a root view listening on the single-instance socket. Each link is
/// handed over by a second launch of the real binary.
class LinkFromSecondLaunch : public ::testing::Test {
protected:
    // Declared before `view`, which is built from it, and destroyed after it.
    RootFixture f;
    std::unique_ptr<RootView> view = f.makeView();
    SingleInstance instance;

    void SetUp() override
    {
        ASSERT_TRUE(instance.listen());
        QObject::connect(&instance, &SingleInstance::argumentsReceived, view.get(), [this](const QStringList& args) {
            for (const QString& argument : args)
                view->handleOpenURL(argument);
            // Counted after the links were handled, so a caller that sees the number rise can rely
            // on the view's new state.
            ++received;
        });
    }

    // A failed ASSERT in here ends this helper but not the test that called it.
    void launch(const QString& link)
    {
        const int before = received;
        QProcess second;
        // The child inherits this process's environment; only the platform plugin is replaced, so
        // it needs no display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(PINWHARF_APP_BINARY), {link});
        ASSERT_TRUE(second.waitForStarted());
        // The child talks to a socket served by this very process, so the wait must keep the event
        // loop turning. QProcess::waitForFinished() would block the loop and the two could end up
        // waiting for each other.
        ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
        ASSERT_TRUE(waitUntil([&] { return received > before; }, 5000)) << "the link never arrived";
    }

    // Moves the view away from notes and drops any open request, so that the result of an earlier
    // link cannot pass for that of the next.
    void reset()
    {
        view->selectTab(AppTab::today);
        (void)f.store->takePendingOpenRequest();
    }

    int received = 0;
};

TEST_F(LinkFromSecondLaunch, NoteLinks)
{
    const QUuid id = QUuid::createUuid();
    const QString upper = uuidString(id);
    const QString valid = QStringLiteral("pinwharf://note?id=") + upper;

    struct Case {
        QString link;
        bool opens;
    };
    // The id may be in either case, while scheme, host and the name `id` must match exactly. With
    // a repeated id the first one decides: nope followed by a valid id opens nothing, the reverse
    // order opens the note.
    const Case cases[] = {
        {valid, true},
        {QStringLiteral("pinwharf://note?id=") + upper.toLower(), true},
        {QStringLiteral("PINWHARF://note?id=") + upper, false},
        {QStringLiteral("Pinwharf://note?id=") + upper, false},
        {QStringLiteral("pinwharf://Note?id=") + upper, false},
        {QStringLiteral("pinwharf://note?ID=") + upper, false},
        {QStringLiteral("pinwharf://note?id=nope&id=") + upper, false},
        {valid + QStringLiteral("&id=nope"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.link));
        reset();
        launch(c.link);
        if (c.opens) {
            EXPECT_EQ(view->selection(), QStringLiteral("notes"));
            EXPECT_EQ(f.store->pendingOpenNoteID(), id);
            EXPECT_EQ(f.store->pendingOpenOrigin(), NoteOpenOrigin::notes);
        } else {
            EXPECT_EQ(view->selection(), QStringLiteral("today"));
            EXPECT_FALSE(f.store->pendingOpenNoteID());
        }
    }
}

TEST_F(LinkFromSecondLaunch, CaptureTextArrivesDecodedAndClearsPendingRequests)
{
    // Both requests are left over from before the link; a capture link must clear them, or they
    // could later pull the view away from the captured text.
    f.group.setValue(QString::fromLatin1(kPendingTabKey), QStringLiteral("memory"));
    f.group.setValue(QString::fromLatin1(kPendingCaptureFocusKey), true);
    launch(QStringLiteral("pinwharf://capture?url=%E4%BD%A0%E5%A5%BD%20x&text=later"));
    EXPECT_EQ(view->selection(), QStringLiteral("notes"));
    EXPECT_EQ(f.capture->draftTexts, QStringList{QStringLiteral("你好 x")});
    EXPECT_EQ(f.capture->panelShows, 1);
    EXPECT_EQ(f.capture->lastPanelPoint, QPoint(40, 50));
    EXPECT_FALSE(f.group.contains(QString::fromLatin1(kPendingTabKey)));
    EXPECT_FALSE(f.group.contains(QString::fromLatin1(kPendingCaptureFocusKey)));
}

TEST_F(LinkFromSecondLaunch, StopVoiceLeavesThePendingTab)
{
    f.group.setValue(QString::fromLatin1(kPendingTabKey), QStringLiteral("memory"));
    launch(QStringLiteral("pinwharf://capture?action=stop-voice"));
    // Stopping the voice also goes to notes, but unlike a text capture it does not use up the
    // pending tab.
    EXPECT_EQ(view->selection(), QStringLiteral("notes"));
    EXPECT_EQ(f.capture->voiceStops, 1);
    EXPECT_EQ(f.group.stringValue(QString::fromLatin1(kPendingTabKey)), QStringLiteral("memory"));
}

TEST_F(LinkFromSecondLaunch, VoiceLinkAsksBeforeRecording)
{
    view->show();
    launch(QStringLiteral("pinwharf://capture?mode=voice"));
    EXPECT_EQ(f.capture->voiceStarts, 0);
    EXPECT_EQ(f.capture->panelShows, 0);
    // launch() has returned with the question still open, so handling the link does not wait for
    // the answer.
    QMessageBox* ask = view->voiceConfirmation();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->text(), QStringLiteral("开始录音？"));
    ask->reject();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.capture->voiceStarts, 0);

    launch(QStringLiteral("pinwharf://capture?mode=voice"));
    ask = view->voiceConfirmation();
    ASSERT_TRUE(ask);
    // The button is found by its label, as the message box may hold others; clicking it is what
    // starts the recording.
    for (QAbstractButton* button : ask->buttons())
        if (button->text() == QStringLiteral("开始录音"))
            button->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.capture->voiceStarts, 1);
}

TEST(LinkText, OverlongTextIsCutWithAToast)
{
    RootFixture f;
    auto view = f.makeView();
    // Plain ASCII letters make one character equal to one unit, so the size checked below is the
    // limit itself. Five letters are over.
    const QString longText(kMaxLinkTextLength + 5, QLatin1Char('a'));
    view->handleOpenURL(QStringLiteral("pinwharf://capture?text=") + longText);
    ASSERT_EQ(f.capture->draftTexts.size(), 1);
    EXPECT_EQ(f.capture->draftTexts[0].size(), kMaxLinkTextLength);
    // The message must name the limit; either spelling of the number is accepted, with or without
    // a separator.
    ASSERT_TRUE(f.toasts.currentMessage());
    EXPECT_TRUE(f.toasts.currentMessage()->contains(QStringLiteral("100,000"))
                || f.toasts.currentMessage()->contains(QStringLiteral("100000")));
}

} // namespace
} // namespace pinwharf::test
