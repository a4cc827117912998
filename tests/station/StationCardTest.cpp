/*
 * Tests one clipboard card and the image preview as standalone widgets, on items built in memory,
 * without a page or a history service. A test drives the widget through setters, buttons,
 * synthetic mouse events or the accessibility interface, then reads the result from query methods,
 * rendered pixels or counters raised by the callbacks given to the constructor. Where an age or
 * the copy check mark matters, a ManualClock is passed in and moved by hand, and finishAnimations
 * brings fades and lifts to their end. The preview tests wait for a background load instead.
 */
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/FadeMotion.h"
#include "ui/station/ClipboardImagePreview.h"
#include "ui/station/ClipboardItemCard.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>
#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// Parts that a test leaves out stay nullopt instead of turning into empty strings, so a card built
// from the result takes its missing-value paths.
ClipboardHistoryItem stationItem(ClipboardPayloadKind kind, std::optional<QString> text = std::nullopt,
                                 std::optional<QString> name = std::nullopt,
                                 std::optional<QString> type = std::nullopt)
{
    ClipboardHistoryItem item;
    item.kind = kind;
    item.text = std::move(text);
    item.fileName = std::move(name);
    item.fileContentType = std::move(type);
    // A fixed date keeps ages exact: a clock set to 800'000'000 + 120 sees this item as 120
    // seconds, or 2 minutes, old.
    item.createdAt = Date(800'000'000);
    return item;
}

TEST(StationCardTest, FileSymbolByContentTypeFirstMatchWins)
{
    // The rows fix the precedence as well as the plain matches. "audio/x-zip-sound" fits both
    // audio and zip and must give waveform, so audio is decided before archives. PDF is compared
    // without regard to case but as a whole string: with "; charset=binary" behind it the type
    // falls through to doc, as a missing one does.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral("audio/mpeg"), QStringLiteral("waveform")},
        {QStringLiteral("audio/x-zip-sound"), QStringLiteral("waveform")},
        {QStringLiteral("application/pdf"), QStringLiteral("doc.richtext")},
        {QStringLiteral("Application/PDF"), QStringLiteral("doc.richtext")},
        {QStringLiteral("application/pdf; charset=binary"), QStringLiteral("doc")},
        {QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"), QStringLiteral("tablecells")},
        {QStringLiteral("application/vnd.ms-excel"), QStringLiteral("tablecells")},
        {QStringLiteral("video/mp4"), QStringLiteral("film")},
        {QStringLiteral("application/zip"), QStringLiteral("doc.zipper")},
        {QStringLiteral("application/x-7z-archive"), QStringLiteral("doc.zipper")},
        {QStringLiteral("text/plain"), QStringLiteral("doc")},
        {std::nullopt, QStringLiteral("doc")},
    };
    for (const auto& [type, symbol] : cases) {
        SCOPED_TRACE(type.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(fileSymbolName(stationItem(ClipboardPayloadKind::file, {}, {}, type)), symbol);
    }
}

TEST(StationCardTest, ShowsTheContentAsTheKindAsks)
{
    IsolatedHome home;
    // Set before the first card is built, because the age and the fallback title checked below are
    // localized.
    UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("zh-Hans"));
    ManualClock clock(Date(800'000'000 + 120));
    ClipboardItemCard text(stationItem(ClipboardPayloadKind::text, QStringLiteral("1\n2\n3\n4\n5\n6\n7")), {}, clock);
    text.resize(300, ClipboardItemCard::kHeight);
    EXPECT_EQ(text.previewTextLines().size(), 5);
    EXPECT_TRUE(text.previewTextLines().front() == QStringLiteral("1"));
    EXPECT_TRUE(text.footerNameText(400).isEmpty());
    EXPECT_EQ(text.ageText(), QStringLiteral("2分钟前"));

    ClipboardItemCard noText(stationItem(ClipboardPayloadKind::text), {}, clock);
    // Joining first lets both an empty list and a single blank line count as no preview.
    EXPECT_TRUE(noText.previewTextLines().join(QString()).isEmpty());

    ClipboardItemCard nameless(stationItem(ClipboardPayloadKind::file), {}, clock);
    EXPECT_EQ(nameless.fileTitle(), QStringLiteral("文件"));
    EXPECT_TRUE(nameless.footerNameText(400).isEmpty());

    const QString longName = QStringLiteral("a-very-long-picture-name-that-cannot-fit-anywhere-at-all.png");
    ClipboardItemCard named(stationItem(ClipboardPayloadKind::image, {}, longName), {}, clock);
    EXPECT_EQ(named.footerNameText(1000), QStringLiteral("· ") + longName);
    // The argument is the room for the text: 1000 takes the whole name, 80 does not. The cut has
    // to fall in the middle, with the ellipsis U+2026 between the first letters and ".png", so
    // that the file type stays readable.
    const QString cut = named.footerNameText(80);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("· a")));
    EXPECT_TRUE(cut.endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(cut.contains(QChar(0x2026)));

    ClipboardItemCard unnamed(stationItem(ClipboardPayloadKind::image), {}, clock);
    EXPECT_TRUE(unnamed.footerNameText(400).isEmpty());
}

TEST(StationCardTest, FillIsMoreTransparentInTheDark)
{
    struct Case {
        ColorScheme scheme;
        int alpha;
    };
    // The expected alphas are truncated to whole steps: 0.60 * 255 is 153, and 0.86 * 255 is 219.3
    // and becomes 219. The tolerance of 2 below absorbs rounding in premultiplied painting.
    for (const Case& c : {Case{ColorScheme::dark, int(0.60 * 255)}, Case{ColorScheme::light, int(0.86 * 255)}}) {
        ClipboardItemCard card(stationItem(ClipboardPayloadKind::file, {}, QStringLiteral("x.pdf")), {});
        card.setPalette(designPalette(c.scheme));
        card.resize(300, ClipboardItemCard::kHeight);
        QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground keeps Qt from laying the window background
        // under the card, which would hide the transparency that is measured here.
        card.render(&image, {}, {}, QWidget::DrawChildren);
        // Inside the card, away from its content and border.
        EXPECT_NEAR(qAlpha(image.pixel(150, 30)), c.alpha, 2);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0); // outside the rounded corner
    }
}

TEST(StationCardTest, TheCheckMarkStaysUntilAWhileAfterTheLastCopy)
{
    ManualClock clock;
    int copies = 0;
    ClipboardItemCard card(stationItem(ClipboardPayloadKind::text, QStringLiteral("x")), {.onCopy = [&] { ++copies; }},
                           clock);
    // Copies happen at 0 and 1.0 s. At 2.1 s the second is only 1.1 s old, so the mark still
    // shows; at 2.25 s it is 1.25 s old and the mark is gone. Each copy thus restarts the wait,
    // and a timer left from the first must not clear the mark early.
    card.copyWithFeedback();
    clock.advance(1.0);
    card.copyButton()->click();
    EXPECT_EQ(copies, 2);
    clock.advance(1.1);
    EXPECT_TRUE(card.didCopy());
    clock.advance(0.15);
    EXPECT_FALSE(card.didCopy());
}

TEST(StationCardTest, HoverLiftsTheCardAndFadesTheButtonsUnlessMotionIsReducedOrSelecting)
{
    struct Case {
        bool reduceMotion;
        bool selecting;
        qreal hoveredScale;
        bool showsButtons;
    };
    // Reduced motion takes away the lift but keeps the buttons, while selection mode takes away
    // both.
    for (const Case& c : {Case{false, false, 1.01, true}, Case{true, false, 1.0, true},
                          Case{false, true, 1.0, false}}) {
        SCOPED_TRACE(testing::Message() << "reduce motion " << c.reduceMotion << ", selecting " << c.selecting);
        DesignEnvironment::setReduceMotion(c.reduceMotion);
        ClipboardItemCard card(stationItem(ClipboardPayloadKind::text, QStringLiteral("x")), {});
        card.resize(300, ClipboardItemCard::kHeight);
        card.show();
        card.setSelecting(c.selecting);
        card.setHovering(true);
        EXPECT_DOUBLE_EQ(card.currentScale(), 1.0) << "the lift is animated, not a jump";
        finishAnimations(&card);
        EXPECT_DOUBLE_EQ(card.currentScale(), c.hoveredScale);
        EXPECT_EQ(card.actionBar()->isVisible(), c.showsButtons);
        EXPECT_DOUBLE_EQ(card.actionBarOpacity(), c.showsButtons ? 1.0 : 0.0);

        card.setHovering(false);
        // In selection mode the buttons were never shown, so there is no fade to check and the
        // second operand lets that case pass.
        EXPECT_TRUE(card.actionBar()->isVisible() || !c.showsButtons) << "the buttons fade out, not vanish";
        finishAnimations(&card);
        EXPECT_DOUBLE_EQ(card.currentScale(), 1.0);
        // The bar ends hidden, not just at zero opacity, since a transparent widget would still
        // take mouse clicks.
        EXPECT_FALSE(card.actionBar()->isVisible());
    }
    // The setting is static and outlives this test, so it is put back for the tests that run after
    // it.
    DesignEnvironment::setReduceMotion(false);
}

TEST(StationCardTest, AssistiveTechnologiesSeeTheSelectionAndCanCopy)
{
    int copies = 0;
    ManualClock clock;
    ClipboardItemCard card(stationItem(ClipboardPayloadKind::text, QStringLiteral("x")),
                           {.onCopy = [&] { ++copies; }}, clock);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&card);
    ASSERT_NE(access, nullptr);

    // The flag is kept even outside selection mode but reported only within it: turning the mode
    // on is enough to make selected appear, with no second setSelected call.
    card.setSelected(true);
    EXPECT_FALSE(access->state().selected) << "outside selection mode nothing is selectable";
    card.setSelecting(true);
    EXPECT_TRUE(access->state().selectable);
    EXPECT_TRUE(access->state().selected);
    card.setSelected(false);
    EXPECT_FALSE(access->state().selected);

    QAccessibleActionInterface* actions = access->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QStringLiteral("复制")));
    // Actions are run by the localized name they are listed under. This one has to do what the
    // button does, calling onCopy once and raising the check mark.
    actions->doAction(QStringLiteral("复制"));
    EXPECT_EQ(copies, 1);
    EXPECT_TRUE(card.didCopy());
}

TEST(StationCardTest, MenusAndClicksFollowKindAndMode)
{
    struct Case {
        ClipboardPayloadKind kind;
        bool offersPreview;
    };
    for (const Case& c : {Case{ClipboardPayloadKind::text, false}, Case{ClipboardPayloadKind::file, false},
                          Case{ClipboardPayloadKind::image, true}}) {
        int previews = 0, toggles = 0, deletes = 0;
        ClipboardItemCard card(stationItem(c.kind), {.onToggleSelection = [&] { ++toggles; },
                                                     .onPreview = [&] { ++previews; },
                                                     .onDelete = [&] { ++deletes; }});
        QStringList texts;
        const std::unique_ptr<QMenu> menu(card.makeContextMenu());
        for (QAction* action : menu->actions())
            texts.append(action->text());
        EXPECT_EQ(texts.contains(QStringLiteral("查看大图")), c.offersPreview);
        EXPECT_TRUE(texts.contains(QStringLiteral("复制")));
        EXPECT_TRUE(texts.contains(QStringLiteral("删除")));

        card.resize(300, ClipboardItemCard::kHeight);
        card.show();
        card.setSelecting(true);
        card.setHovering(true);
        EXPECT_FALSE(card.actionBar()->isVisible()); // the badge replaces the buttons
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(100, 60));
        QTest::mouseDClick(&card, Qt::LeftButton, {}, QPoint(100, 60));
        EXPECT_EQ(previews, 0);
        // mouseDClick sends several button events on top of the single click, so the exact number
        // of toggles is left open.
        EXPECT_GE(toggles, 1);
        // The card still counts as hovered, so leaving selection mode must bring the buttons back
        // without a new setHovering call.
        card.setSelecting(false);
        finishAnimations(&card);
        EXPECT_TRUE(card.actionBar()->isVisible());
        const int togglesBefore = toggles;
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(100, 60));
        EXPECT_EQ(toggles, togglesBefore);
        QTest::mouseDClick(&card, Qt::LeftButton, {}, QPoint(100, 60));
        EXPECT_EQ(previews, 1); // the page decides what a preview of a non-image does
        card.deleteButton()->click();
        EXPECT_EQ(deletes, 1);
    }
}

TEST(StationPreviewTest, EndsInThePlaceholderOrThePicture)
{
    IsolatedHome home;
    ClipboardHistoryItem nothing = stationItem(ClipboardPayloadKind::image);
    ClipboardImagePreview failed(nothing);
    EXPECT_EQ(failed.titleText(), QStringLiteral("图片预览"));
    EXPECT_GE(failed.minimumWidth(), 560);
    EXPECT_GE(failed.minimumHeight(), 420);
    EXPECT_EQ(failed.closeButton()->toolTip(), plainTextToolTip(QStringLiteral("关闭")));
    EXPECT_EQ(failed.closeButton()->accessibleName(), QStringLiteral("关闭预览"));
    failed.show();
    ASSERT_TRUE(waitUntil([&] { return failed.state() != ClipboardImagePreview::State::loading; }));
    EXPECT_EQ(failed.state(), ClipboardImagePreview::State::failed);

    // Undecodable inline bytes fall back to the file.
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::green);
    const QString path = home.root() + QStringLiteral("/p.png");
    ASSERT_TRUE(picture.save(path));
    ClipboardHistoryItem stored = stationItem(ClipboardPayloadKind::image, {}, QStringLiteral("p.png"));
    stored.imageData = QByteArray("junk");
    stored.filePath = path;
    ClipboardImagePreview shown(stored);
    EXPECT_EQ(shown.titleText(), QStringLiteral("p.png"));
    shown.show();
    ASSERT_TRUE(waitUntil([&] { return shown.state() != ClipboardImagePreview::State::loading; }));
    EXPECT_EQ(shown.state(), ClipboardImagePreview::State::shown);
    // The 30 x 20 size shows that the picture came from the file, because the junk bytes carry
    // none.
    EXPECT_EQ(ClipboardImagePreview::loadImage(stored.imageData, path).size(), QSize(30, 20));
}

TEST(StationPreviewTest, ClosingBeforeTheLoadEndsDropsTheResult)
{
    // Held by shared_ptr and captured by value, so the loader keeps both semaphores alive even if
    // the test returns first.
    auto gate = std::make_shared<QSemaphore>();
    auto finished = std::make_shared<QSemaphore>();
    ClipboardImagePreview preview(stationItem(ClipboardPayloadKind::image), nullptr,
                                  [gate, finished](std::optional<QByteArray>, std::optional<QString>) {
                                      // Blocks the load until the preview has been closed, which
                                      // makes the order certain instead of a race.
                                      gate->acquire();
                                      QImage image(4, 4, QImage::Format_RGB32);
                                      image.fill(Qt::red);
                                      finished->release();
                                      return image;
                                  });
    preview.show();
    preview.closeButton()->click();
    EXPECT_FALSE(preview.isVisible());
    gate->release();
    // The limit of 5000 ms turns a loader that never finishes into a failure instead of a hang.
    ASSERT_TRUE(finished->tryAcquire(1, 5000));
    // finished is released before the loader returns, so the pool is drained as well and events
    // are processed a few times. A result wrongly passed on thus gets its chance to arrive before
    // the state is read.
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(preview.state(), ClipboardImagePreview::State::loading);
}

} // namespace
