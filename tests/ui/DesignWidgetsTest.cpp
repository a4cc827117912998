/*
 * Drives the design widgets one at a time with simulated clicks and keys, then checks what they
 * emit, store, measure and paint. Toast expiry and delayed nickname saving run on a ManualClock
 * that the tests move by hand, so neither needs a real wait. A StatusToastCenter is the state
 * shared between parts: overlays draw its current toast, and the profile view reports avatar
 * results to it. Geometry and labels of an overlay are mostly read after finishTransitions, so
 * that the values are the settled ones. Expected texts are the Simplified Chinese wording.
 */
#include "ui/design/DesignSystem.h"
#include "ui/design/ExternalUrl.h"
#include "ui/design/UpdateButton.h"
#include "ui/design/PressScaleButton.h"
#include "ui/design/SidebarProfileView.h"
#include "ui/design/StatusToastOverlay.h"
#include "ui/design/WharfPillSegmentedControl.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QScrollArea>

namespace pinwharf {
namespace {

// Values run from 1 to 3 while positions run from 0 to 2. The control is constructed and signals
// with values, but pillRect and isSelected take positions, so value 2 is the pill at position 1.
QList<WharfPillSegmentedControl::Option> threeOptions()
{
    return {{1, QStringLiteral("全部")}, {2, QStringLiteral("今天")}, {3, QStringLiteral("本周")}};
}

TEST(PillControlTest, SelectedPillIsFilledAndClickWritesTheValue)
{
    WharfPillSegmentedControl pills(threeOptions(), 2);
    pills.resize(300, pills.sizeHint().height());
    QSignalSpy spy(&pills, &WharfPillSegmentedControl::selectionChanged);
    // The initial selection is drawn settled, without an animation.
    const QImage image = pills.grab().toImage();
    const QRectF selected = pills.pillRect(1);
    // Probe the capsule's fill just inside its left end, away from the text.
    const QColor fill = image.pixelColor(QPoint(int(selected.left() + selected.height() / 2), int(selected.top() + 3)));
    EXPECT_EQ(fill.rgb(), schemeColors(&pills).textBackground.rgb());
    const QRectF other = pills.pillRect(0);
    // Same offset inside the neighbouring pill, so the two samples differ only by the selection
    // fill and not by where they were taken.
    const QColor unselected = image.pixelColor(QPoint(int(other.left() + other.height() / 2), int(other.top() + 3)));
    EXPECT_NE(unselected.rgb(), fill.rgb());

    QTest::mouseClick(&pills, Qt::LeftButton, {}, pills.pillRect(2).center().toPoint());
    QTest::mouseClick(&pills, Qt::LeftButton, {}, pills.pillRect(2).center().toPoint());
    ASSERT_EQ(spy.count(), 2); // clicking the selected pill writes again
    // The pill at position 2 carries value 3, and the signal reports the value.
    EXPECT_EQ(spy.at(1).at(0).toInt(), 3);
    EXPECT_TRUE(pills.isSelected(2));
}

TEST(PillControlTest, SelectionMatchingNothingOrSeveral)
{
    // No option has the value 9. The control accepts it and leaves every pill unselected instead
    // of falling back to the first.
    WharfPillSegmentedControl none(threeOptions(), 9);
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_FALSE(none.isSelected(i));
    // Selection is matched by value, not by position, so two options sharing the value 1 are both
    // selected.
    WharfPillSegmentedControl twins({{1, QStringLiteral("甲")}, {1, QStringLiteral("乙")}, {2, QStringLiteral("丙")}}, 1);
    EXPECT_TRUE(twins.isSelected(0));
    EXPECT_TRUE(twins.isSelected(1));
    EXPECT_FALSE(twins.isSelected(2));
}

TEST(PressScaleTest, ReduceMotionKeepsTheSizeButStillDims)
{
    // The first argument is the pressed state, the second reduced motion. Reduced motion cancels
    // the shrink to 0.975, but opacity does not take it as an argument, so a press still gives
    // feedback.
    EXPECT_EQ(PressScaleButtonStyle::scale(true, false), 0.975);
    EXPECT_EQ(PressScaleButtonStyle::scale(true, true), 1.0);
    EXPECT_EQ(PressScaleButtonStyle::opacity(true), 0.74);
    EXPECT_EQ(PressScaleButtonStyle::scale(false, false), 1.0);
}

// Member order matters: center refers to clock, and the overlay uses center. Destruction runs in
// reverse, so host goes first and takes its child overlay along while center and clock still
// exist. That is why overlay is a plain pointer that is not deleted here.
class ToastOverlayTest : public ::testing::Test {
protected:
    ManualClock clock;
    StatusToastCenter center{clock};
    QWidget host;
    StatusToastOverlay* overlay = nullptr;
    void SetUp() override
    {
        host.resize(800, 600);
        overlay = new StatusToastOverlay(center, 18, &host);
        host.show();
    }
};

TEST_F(ToastOverlayTest, CapsuleSitsAtTheBottomCentreAndNeverExceeds320)
{
    // 200 wide characters cannot fit on two lines of a capsule at most 320 wide, which forces both
    // the width limit and the ellipsis (U+2026) at the end of the second line.
    center.show(QString(200, QChar(u'长')));
    overlay->finishTransitions();
    const QRect capsule = overlay->capsuleGeometryInHost();
    EXPECT_LE(capsule.width(), 320);
    // QRect::bottom() is the last row inside the rectangle, one less than the edge. With the
    // margin of 18 the edge lies at 582 and bottom() is 581.
    EXPECT_EQ(capsule.bottom() + 1, 600 - 18);
    EXPECT_NEAR(capsule.center().x(), 400, 1);
    EXPECT_EQ(overlay->currentLabel()->displayedLines().size(), 2);
    EXPECT_TRUE(overlay->currentLabel()->displayedLines().last().endsWith(QChar(0x2026)));

    // Narrow windows keep 24 points on each side.
    host.resize(300, 400);
    // In this host 300 - 2 * 24 = 252 is less than 320, so the side margins set the width here and
    // not the fixed limit.
    overlay->finishTransitions();
    const QRect narrow = overlay->capsuleGeometryInHost();
    EXPECT_GE(narrow.left(), 24);
    EXPECT_LE(narrow.right(), 300 - 24);

    // The capsule's pixels are where the geometry says: its fill is at the centre.
    const QImage image = host.grab().toImage();
    // Four pixels inside the capsule's left end, compared with x = 4 on the same row, which lies
    // in the side margin and so shows the host's background.
    const QColor centre = image.pixelColor(narrow.left() + 4, narrow.center().y());
    EXPECT_NE(centre.rgb(), image.pixelColor(4, narrow.center().y()).rgb());
}

TEST_F(ToastOverlayTest, NewToastGivesANewCapsule)
{
    center.show(QStringLiteral("一"));
    overlay->finishTransitions();
    // A QPointer turns null if the old label is deleted. A raw pointer could compare equal to a
    // new label allocated at the same address.
    QPointer<StatusToastLabel> first = overlay->currentLabel();
    // The text is the same on purpose: a new capsule is due for each show call, not just for a
    // changed message.
    center.show(QStringLiteral("一"));
    EXPECT_NE(overlay->currentLabel(), first.data());
    center.show(std::nullopt);
    EXPECT_EQ(overlay->currentLabel(), nullptr);
}

TEST_F(ToastOverlayTest, UndoDismissesFirstSoTheUndoToastStays)
{
    int runs = 0;
    // The action shows a toast of its own while the click is still being handled. Were the old
    // toast dismissed after the action ran, that dismissal would clear the new message too.
    center.show(QStringLiteral("已删除"), [&] {
        ++runs;
        center.show(QStringLiteral("已恢复"));
    });
    overlay->finishTransitions();
    ASSERT_NE(overlay->currentLabel()->undoButton(), nullptr);
    overlay->currentLabel()->undoButton()->click();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(center.currentMessage(), QStringLiteral("已恢复"));
    // The toast shown by the action has its own expiry and is gone once the clock has moved by 4.
    clock.advance(4);
    EXPECT_FALSE(center.toast().has_value());
}

TEST_F(ToastOverlayTest, ClickOnTheMessageDismisses)
{
    center.show(QStringLiteral("点我"));
    overlay->finishTransitions();
    StatusToastLabel* label = overlay->currentLabel();
    QTest::mouseClick(label, Qt::LeftButton, {}, label->capsuleRect().center().toPoint());
    EXPECT_FALSE(center.toast().has_value());
}

TEST(ToastHostTest, AToastShowsInTheWindowTheUserIsIn)
{
    ManualClock clock;
    StatusToastCenter center{clock};
    QWidget main;
    QWidget settings;
    for (QWidget* window : {&main, &settings})
        window->resize(600, 400);
    auto* inMain = new StatusToastOverlay(center, 18, &main);
    auto* inSettings = new StatusToastOverlay(center, 18, &settings);
    main.show();
    settings.show();

    settings.activateWindow();
    // Window activation is asynchronous, and the overlay is picked by the active window, so
    // showing a toast before this wait could pick the wrong one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
    center.show(QStringLiteral("已保存"));
    EXPECT_EQ(StatusToastOverlay::hostFor(center), inSettings);
    EXPECT_NE(inSettings->currentLabel(), nullptr);
    EXPECT_EQ(inMain->currentLabel(), nullptr);

    // A dialog in front of the settings window counts as the settings window.
    QDialog sheet(&settings);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    center.show(QStringLiteral("已复制"));
    EXPECT_NE(inSettings->currentLabel(), nullptr);
    EXPECT_EQ(inMain->currentLabel(), nullptr);
    sheet.hide();

    // A toast stays where it started; the next one goes where the user is then.
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    // Activation alone moves nothing; the host is chosen again by the next show call.
    EXPECT_NE(inSettings->currentLabel(), nullptr);
    center.show(QStringLiteral("已删除"));
    EXPECT_NE(inMain->currentLabel(), nullptr);
    EXPECT_EQ(inSettings->currentLabel(), nullptr);
    center.show(std::nullopt);
    EXPECT_EQ(inMain->currentLabel(), nullptr);
}

TEST(UpdateButtonTest, UpdateNowOpensOnlyHttpsDestinations)
{
    struct Case {
        const char* url;
        bool opened;
    };
    for (const Case c : {Case{"https://example.org/app.deb", true}, Case{"http://example.org/app.deb", false},
                         Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false}}) {
        SCOPED_TRACE(c.url);
        QList<QUrl> opened;
        // Records the URL instead of launching anything. The lambda refers to this iteration's
        // list, so it is replaced at the end of the iteration, before the list goes away.
        setExternalUrlOpenerForTesting([&](const QUrl& u) {
            opened << u;
            return true;
        });
        UpdateButton button(AppUpdate{QStringLiteral("2.1"), std::nullopt, std::nullopt,
                                         QUrl(QString::fromLatin1(c.url)), false});
        button.click();
        ASSERT_TRUE(button.showsDetails());
        auto* details = button.popover()->findChild<UpdateDetailsView*>();
        ASSERT_NE(details, nullptr);
        details->updateNowButton()->click();
        // The popover closes for refused destinations as well; only the call to the opener depends
        // on the scheme.
        EXPECT_FALSE(button.showsDetails());
        EXPECT_EQ(opened.size(), c.opened ? 1 : 0);
        setExternalUrlOpenerForTesting({});
    }
}

TEST(UpdateButtonTest, DetailsShowNotesOnlyWhenNotBlankAndCapTheirHeight)
{
    // Notes made only of whitespace count as none, so no notes area is created at all and
    // notesArea() is null.
    AppUpdate update{QStringLiteral("2.1"), QStringLiteral("7"), QStringLiteral(" \n\t "), QUrl(), false};
    UpdateDetailsView blank(update);
    EXPECT_EQ(blank.notesArea(), nullptr);
    EXPECT_EQ(blank.titleLabel()->text(), QStringLiteral("文珞 2.1 已可更新。"));
    QString longNotes;
    // Sixty lines are far taller than the limit, so the height must equal kMaxNotesHeight exactly.
    for (int i = 0; i < 60; ++i)
        longNotes += QStringLiteral("修复了第 %1 个问题。\n").arg(i);
    update.notes = longNotes;
    UpdateDetailsView full(update);
    ASSERT_NE(full.notesArea(), nullptr);
    EXPECT_EQ(full.notesArea()->height(), UpdateDetailsView::kMaxNotesHeight);
}

// The view is built from the other three members, so it is declared last and destroyed first.
class ProfileViewTest : public ::testing::Test {
protected:
    ManualClock clock;
    StatusToastCenter toasts{clock};
    InMemoryProfileAvatarStore store;
    SidebarProfileView view{store, toasts, clock};
};

TEST_F(ProfileViewTest, DisplayNameAndStatus)
{
    store.updateNickname(QStringLiteral("  小林 \n"));
    EXPECT_EQ(view.displayName(), QStringLiteral("小林"));
    // A nickname that is empty after trimming falls back to the default name, which the accessible
    // name below then contains.
    store.updateNickname(QStringLiteral("   "));
    EXPECT_EQ(view.displayName(), QStringLiteral("我的文珞"));

    const SchemeColors& c = schemeColors(ColorScheme::light);
    struct Case {
        const char16_t* status;
        QColor color;
    };
    // The colour is derived from the status text itself. The last case carries a reason after the
    // colon and still has to come out red.
    for (const Case& k : {Case{u"已同步", c.green}, Case{u"正在同步", c.blue}, Case{u"等待同步", c.orange},
                          Case{u"已关闭", c.red}, Case{u"同步失败：网络不可用", c.red}}) {
        EXPECT_EQ(SidebarProfileView::statusColor(QString::fromUtf16(k.status), ColorScheme::light), k.color);
    }
    view.setCloudStatus(LocalizedText(QStringLiteral("正在同步")));
    EXPECT_EQ(view.statusText(), QStringLiteral("云同步 正在同步"));
    EXPECT_EQ(view.accessibleName(), QStringLiteral("个人资料，我的文珞，云同步 正在同步"));
}

TEST_F(ProfileViewTest, ACutStatusLineIsReadWholeInTheTooltip)
{
    // The sidebar's width: the recovery status does not fit, a short one does. Shown, as in the sidebar: a hidden
    // widget gets its resize event only when it is shown.
    view.show();
    view.resize(180, view.sizeHint().height());
    view.setCloudStatus(LocalizedText(QStringLiteral("本地数据需要先恢复")));
    ASSERT_TRUE(view.isStatusLineElided());
    EXPECT_TRUE(view.toolTip().contains(QStringLiteral("个人资料")));
    EXPECT_TRUE(view.toolTip().contains(QStringLiteral("云同步 本地数据需要先恢复")));

    // The width is unchanged, so a new status alone must update both the elision and the tooltip.
    view.setCloudStatus(LocalizedText(QStringLiteral("已同步")));
    EXPECT_FALSE(view.isStatusLineElided());
    EXPECT_FALSE(view.toolTip().contains(QStringLiteral("云同步")));
    view.setCloudStatus(LocalizedText(QStringLiteral("本地数据需要先恢复")));
    // Now the text stays and only the width grows, so a resize must update them too.
    view.resize(view.sizeHint());
    EXPECT_FALSE(view.isStatusLineElided()) << "wide enough: nothing to add";
    EXPECT_FALSE(view.toolTip().contains(QStringLiteral("云同步")));
}

TEST_F(ProfileViewTest, NicknameIsSavedAfterAPauseOrAtOnceOnReturnAndClose)
{
    view.setShowingProfile(true);
    QLineEdit* field = view.nicknameField();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("Lin"));
    EXPECT_EQ(view.displayName(), QStringLiteral("Lin")); // shown before it is saved
    EXPECT_EQ(store.nicknameUpdateCount(), 0);
    // Typing starts a delay of 0.5: nothing is saved at 0.4, and the further 0.1 saves the three
    // keystrokes as one update.
    clock.advance(0.4);
    EXPECT_EQ(store.nicknameUpdateCount(), 0);
    clock.advance(0.1);
    EXPECT_EQ(store.nicknameUpdateCount(), 1);
    EXPECT_EQ(store.nickname(), QStringLiteral("Lin"));

    QTest::keyClicks(field, QStringLiteral("a"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(store.nickname(), QStringLiteral("Lina"));

    QTest::keyClicks(field, QStringLiteral("!"));
    view.setShowingProfile(false);
    EXPECT_EQ(store.nickname(), QStringLiteral("Lina!"));
    // Return and closing each saved once, making three updates in all. Moving past the delay shows
    // that neither left a pending save behind to write again.
    clock.advance(1);
    EXPECT_EQ(store.nicknameUpdateCount(), 3);
}

TEST_F(ProfileViewTest, AvatarImportAndRemovalReportThroughToasts)
{
    test::IsolatedHome home;
    // An empty list means that no file was chosen, which is neither a success nor an error, so no
    // toast appears.
    view.importAvatar(QStringList{});
    EXPECT_FALSE(toasts.toast().has_value());

    const QString textFile = home.root() + QStringLiteral("/not-a-picture.png");
    // The name ends in .png but the content is text, so the import has to fail on decoding and
    // leave the store empty.
    test::writeFile(textFile, QByteArrayLiteral("just some text"));
    view.importAvatar(QStringList{textFile});
    EXPECT_EQ(toasts.currentMessage(), QStringLiteral("头像更新失败：无法读取这张图片。"));
    EXPECT_FALSE(store.image().has_value());

    // The error text passed in is appended to the same failure prefix.
    view.importAvatar(std::unexpected(QStringLiteral("没有权限")));
    EXPECT_EQ(toasts.currentMessage(), QStringLiteral("头像更新失败：没有权限"));

    QImage picture(900, 600, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString pictureFile = home.root() + QStringLiteral("/face.png");
    ASSERT_TRUE(picture.save(pictureFile));
    view.setShowingProfile(true);
    // isVisibleTo ignores whether the popover itself is on screen. The popover is opened before
    // the import, so the button has to appear in one that is already open.
    EXPECT_FALSE(view.removeAvatarButton()->isVisibleTo(view.popover()));
    view.importAvatar(QStringList{pictureFile});
    EXPECT_EQ(toasts.currentMessage(), QStringLiteral("头像已更新。"));
    ASSERT_TRUE(store.image().has_value());
    EXPECT_EQ(store.image()->width(), 512); // scaled to fit, never up
    EXPECT_TRUE(view.removeAvatarButton()->isVisibleTo(view.popover()));

    view.removeAvatarButton()->click();
    EXPECT_EQ(toasts.currentMessage(), QStringLiteral("头像已移除。"));
    EXPECT_FALSE(store.image().has_value());
}

} // namespace
} // namespace pinwharf
