/*
 * Checks the round avatar view: the initial it derives from a nickname, how it crops a picture,
 * where it accepts the mouse, and how it follows its store. Each test builds an in-memory store
 * and hands it to the views, so a picture set on the store has to reach them without further
 * calls. Drawing is judged by grabbing a view and testing single pixels for red, and event
 * delivery by a counting event filter.
 */
#include "profile/ProfileTestSupport.h"
#include "ui/design/ProfileAvatarView.h"
#include "ui/design/ProfileServices.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

/// Counts the events of one type that reach a widget.
class EventCounter : public QObject {
public:
    EventCounter(QWidget* target, QEvent::Type type) : m_type(type) { target->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            ++count;
        // False lets the event go on to the widget, so counting changes nothing in its behaviour.
        return false;
    }

private:
    QEvent::Type m_type;
};

bool isRed(QRgb pixel)
{
    // Bounds instead of an exact colour, because the tested pixels have been encoded, scaled and
    // drawn.
    return qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
}

/// Green, red, red, blue in four vertical bands.
QByteArray bandedPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int quarter = size.width() / 4;
    painter.fillRect(0, 0, quarter, size.height(), Qt::green);
    painter.fillRect(quarter, 0, 2 * quarter, size.height(), Qt::red);
    // The last band takes what the division leaves over, since a new QImage starts with undefined
    // pixels: at a width of 402 a quarter is 100 and blue covers 102 columns.
    painter.fillRect(3 * quarter, 0, size.width() - 3 * quarter, size.height(), Qt::blue);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(ProfileAvatarView, InitialIsTheFirstCharacterOfTheTrimmedNickname)
{
    struct Case {
        QString nickname, initial;
    };
    // Blank text, the ideographic space U+3000 included, falls back to 我. A character is what the
    // reader sees as one: the family joined by U+200D stays whole, and e with a combining accent
    // is upper-cased together with its accent.
    for (const Case& c : {Case{QStringLiteral("  alice"), QStringLiteral("A")}, Case{QString(), QStringLiteral("我")},
                          Case{QStringLiteral(" \n\u3000 "), QStringLiteral("我")},
                          Case{QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 家"),
                               QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467")},
                          Case{QStringLiteral("e\u0301clair"), QStringLiteral("E\u0301")},
                          Case{QStringLiteral("林小满"), QStringLiteral("林")}}) {
        EXPECT_EQ(avatarInitial(c.nickname), c.initial) << qPrintable(c.nickname);
    }
    InMemoryProfileAvatarStore store;
    ProfileAvatarView view(store, QStringLiteral(" bob"), 40, QFont());
    EXPECT_EQ(view.initial(), QStringLiteral("B"));
    EXPECT_EQ(view.size(), QSize(40, 40));
}

TEST(ProfileAvatarView, AWideImageFillsTheCircleCroppedAtTheSides)
{
    InMemoryProfileAvatarStore store;
    // In a 400 × 100 picture red covers columns 100 to 299, and the centred square crop keeps 150
    // to 249. Squeezing the full width into 60 pixels would put green at x = 3.
    ASSERT_TRUE(store.updateAvatar(bandedPicture({400, 100})));
    ProfileAvatarView view(store, QStringLiteral("Lin"), 60, QFont());
    const QImage shot = view.grab().toImage();
    // Only the red middle half shows, from edge to edge of the circle: not squeezed, not letterboxed.
    for (const QPoint p : {QPoint(30, 30), QPoint(30, 3), QPoint(30, 56), QPoint(3, 30), QPoint(56, 30)})
        EXPECT_TRUE(isRed(shot.pixel(p))) << p.x() << "," << p.y() << " " << std::hex << shot.pixel(p);
}

TEST(ProfileAvatarView, OnlyTheCircleTakesPresses)
{
    InMemoryProfileAvatarStore store;
    QWidget window;
    window.resize(100, 100);
    auto* view = new ProfileAvatarView(store, QString(), 60, QFont(), &window);
    view->move(20, 20);
    EventCounter presses(view, QEvent::MouseButtonPress);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Clicks go to the window handle so that Qt itself picks the widget under the point; sent
    // straight to the view they would skip that choice.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(22, 22)); // the view's corner
    EXPECT_EQ(presses.count, 0);
    EXPECT_EQ(window.childAt(22, 22), nullptr);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(presses.count, 1);

    // The circle has its centre at (30, 30) and radius 30. The point (2, 2) is 39.6 away and (52,
    // 52) is 31.1 away, both outside, while (30, 1) is 29 away and inside.
    EXPECT_FALSE(view->circleContains(QPointF(2, 2)));
    EXPECT_TRUE(view->circleContains(QPointF(30, 1)));
    EXPECT_FALSE(view->circleContains(QPointF(52, 52)));
}

TEST(ProfileAvatarView, ANewAvatarRedrawsEveryViewAndReplacesTheirOwnInitials)
{
    InMemoryProfileAvatarStore store;
    store.updateNickname(QStringLiteral("Lin"));
    QWidget window;
    auto* first = new ProfileAvatarView(store, QStringLiteral("alice"), 40, QFont(), &window);
    auto* second = new ProfileAvatarView(store, QStringLiteral("bob"), 40, QFont(), &window);
    second->move(50, 0);
    window.resize(100, 50);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Lets the first paints finish before the counters below are installed, so that they count
    // only what the new avatar causes.
    QApplication::processEvents();
    EXPECT_EQ(first->initial(), QStringLiteral("A"));
    EXPECT_EQ(second->initial(), QStringLiteral("B"));
    EXPECT_FALSE(isRed(second->grab().toImage().pixel(20, 20)));

    EventCounter firstPaints(first, QEvent::Paint);
    EventCounter secondPaints(second, QEvent::Paint);
    ASSERT_TRUE(store.updateAvatar(test::pictureBytes({80, 80}, Qt::red)));
    // Repaints arrive through the event loop, hence the wait. The counts are the real proof,
    // because grab() draws a view afresh even if it never asked for a repaint.
    ASSERT_TRUE(test::waitUntil([&] { return firstPaints.count > 0 && secondPaints.count > 0; }));
    for (ProfileAvatarView* view : {first, second})
        EXPECT_TRUE(isRed(view->grab().toImage().pixel(20, 20)));
}

} // namespace
} // namespace pinwharf
