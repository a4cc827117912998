/*
 * Checks the formatting controls from the outside: which actions they offer, their size and place,
 * and what a press delivers. A Recorder hands its callback to the widget under test, the test
 * clicks buttons or triggers menu items, and the recorded actions are compared in order. The last
 * test puts the bar in its scrolling host and takes that through three widths, each step starting
 * from the state the one before left behind.
 */
#include "ui/notes/editor/EditorFormatBar.h"
#include "ui/notes/editor/RichTextControlBar.h"

#include <gtest/gtest.h>

#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <vector>

namespace pinwharf {
namespace {

using A = RichTextFormatAction;

// The callback keeps a pointer to this object, so a recorder must outlive the bar it feeds and
// must not move. The tests declare it before the bar, so it is destroyed after it.
struct Recorder {
    std::vector<A> actions;
    std::function<void(A)> callback() { return [this](A a) { actions.push_back(a); }; }
};

TEST(RichTextControlBar, OffersElevenActionsInOrderWithoutShortcuts)
{
    Recorder recorder;
    RichTextControlBar bar(recorder.callback(), 28);
    bar.show();

    struct Expected {
        const char* label;
        A action;
    };
    const Expected buttons[] = {
        {"缩小文字", A::decreaseFontSize}, {"放大文字", A::increaseFontSize}, {"加粗", A::bold},
        {"斜体", A::italic},              {"下划线", A::underline},          {"项目符号", A::bulletList},
        {"编号列表", A::numberedList},     {"清单", A::checklist},
    };
    std::vector<A> want;
    // Starting from the style button makes the first table entry prove its place too. right() is
    // the last pixel inside a widget, so a strictly greater left edge means no overlap.
    int previousX = bar.paragraphStyleButton()->geometry().right();
    for (const Expected& e : buttons) {
        FormatBarButton* button = bar.button(e.action);
        ASSERT_NE(button, nullptr) << e.label;
        EXPECT_EQ(button->accessibleName(), QString::fromUtf8(e.label));
        EXPECT_TRUE(button->toolTip().contains(QString::fromUtf8(e.label)));
        EXPECT_TRUE(button->shortcut().isEmpty()) << e.label;
        EXPECT_EQ(button->size(), QSize(28, 28)) << e.label;
        EXPECT_GT(button->geometry().left(), previousX) << e.label; // left to right, in table order
        previousX = button->geometry().right();
        button->click();
        want.push_back(e.action);
    }
    EXPECT_EQ(recorder.actions, want);

    // The paragraph-style menu: three plain items, nothing else.
    EXPECT_EQ(bar.paragraphStyleButton()->accessibleName(), QStringLiteral("段落样式"));
    EXPECT_EQ(bar.paragraphStyleButton()->size(), QSize(28, 28));
    const QList<QAction*> items = bar.paragraphStyleMenu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("标题"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("正文"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("引用"));
    // The eight button clicks are still recorded and would otherwise stand in front of the menu's
    // actions.
    recorder.actions.clear();
    for (QAction* item : items) {
        EXPECT_TRUE(item->shortcut().isEmpty());
        item->trigger();
    }
    EXPECT_EQ(recorder.actions, (std::vector<A>{A::title, A::body, A::quote}));

    // No control for the three actions the bar leaves out.
    for (A missing : {A::strikethrough, A::indent, A::outdent})
        EXPECT_EQ(bar.button(missing), nullptr);

    // Two dividers, 22 points tall, whatever the button size.
    RichTextControlBar big(recorder.callback(), 40);
    const QList<QWidget*> dividers = big.findChildren<QWidget*>(QStringLiteral("formatBarDivider"));
    ASSERT_EQ(dividers.size(), 2);
    for (QWidget* divider : dividers)
        EXPECT_EQ(divider->height(), 22);
    EXPECT_EQ(big.button(A::bold)->size(), QSize(40, 40));
}

TEST(RichTextControlBar, DisabledBarDeliversNothing)
{
    Recorder recorder;
    QWidget host;
    auto* bar = new RichTextControlBar(recorder.callback(), 28, &host);
    host.show();
    host.setEnabled(false);
    // click() and trigger() do nothing on a disabled target. Qt passes the host's state on to
    // child widgets, but menu actions are not widgets, so the bar has to switch them itself.
    bar->button(A::bold)->click();
    bar->button(A::checklist)->click();
    for (QAction* item : bar->paragraphStyleMenu()->actions()) {
        EXPECT_FALSE(item->isEnabled());
        item->trigger();
    }
    EXPECT_FALSE(bar->paragraphStyleButton()->isEnabled());
    EXPECT_TRUE(recorder.actions.empty());

    host.setEnabled(true);
    bar->paragraphStyleMenu()->actions().at(2)->trigger();
    EXPECT_EQ(recorder.actions, (std::vector<A>{A::quote}));
}

TEST(EditorFormatBar, FullWidthWhenItFitsScrollsInACapsuleWhenNot)
{
    Recorder recorder;
    EditorFormatBar formatBar(recorder.callback());
    const int ideal = formatBar.bar()->sizeHint().width();
    EXPECT_EQ(formatBar.sizeHint().height(), EditorFormatBar::toolbarHeight());

    formatBar.resize(ideal + 200, EditorFormatBar::toolbarHeight());
    formatBar.show();
    EXPECT_EQ(formatBar.variant(), EditorFormatBar::Variant::fixed);
    EXPECT_EQ(formatBar.capsuleRect().width(), ideal); // the capsule hugs the bar at the leading edge
    EXPECT_EQ(formatBar.capsuleRect().left(), 0);
    EXPECT_EQ(formatBar.scroller()->horizontalScrollBar()->maximum(), 0);

    formatBar.resize(160, EditorFormatBar::toolbarHeight());
    EXPECT_EQ(formatBar.variant(), EditorFormatBar::Variant::scrolling);
    EXPECT_EQ(formatBar.capsuleRect().width(), 160);
    EXPECT_FALSE(formatBar.scroller()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(formatBar.scroller()->verticalScrollBar()->isVisible());
    QScrollBar* scroll = formatBar.scroller()->horizontalScrollBar();
    // The viewport is no wider than the 160-point capsule, so a bar laid out at its ideal width
    // leaves at least ideal - 160 to scroll. A smaller maximum would mean squeezed controls.
    EXPECT_GE(scroll->maximum(), ideal - 160);
    // Every control is still reachable: scrolled to the end, the last one is inside the capsule.
    scroll->setValue(scroll->maximum());
    FormatBarButton* last = formatBar.bar()->button(A::checklist);
    const QRect lastInScroller(last->mapTo(formatBar.scroller()->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(formatBar.scroller()->viewport()->rect().contains(lastInScroller));
    last->click();
    EXPECT_EQ(recorder.actions, (std::vector<A>{A::checklist}));

    // One point of spare width is enough for the fixed form. The scroll bar was left at its
    // maximum above, so the value 0 shows that the offset is reset and the first controls are not
    // left cut off.
    formatBar.resize(ideal + 1, EditorFormatBar::toolbarHeight());
    EXPECT_EQ(formatBar.variant(), EditorFormatBar::Variant::fixed);
    EXPECT_EQ(scroll->value(), 0);
}

} // namespace
} // namespace pinwharf
