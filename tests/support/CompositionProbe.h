#pragma once

#include <QtGui/QInputMethodEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace pinwharf::test {

/// An input method at work in the empty `field`: `placeholder` gives way as soon as "ni hao" is being
/// composed (and the host's queued updates, run by `settle`, keep it away), comes back when the composition is
/// cancelled, and stays away once "你好" is committed.
inline void expectPlaceholderGivesWayToComposition(QWidget* field, const QWidget* placeholder,
                                                   const std::function<void()>& settle)
{
    ASSERT_TRUE(placeholder->isVisible()) << "over the empty field";
    QInputMethodEvent composing(QStringLiteral("ni hao"), {});
    QApplication::sendEvent(field, &composing);
    EXPECT_FALSE(placeholder->isVisible()) << "while composing";
    settle();
    EXPECT_FALSE(placeholder->isVisible()) << "while composing, after the host's updates";
    QInputMethodEvent cancel;
    QApplication::sendEvent(field, &cancel);
    settle();
    EXPECT_TRUE(placeholder->isVisible()) << "after a cancel";
    QApplication::sendEvent(field, &composing);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你好"));
    QApplication::sendEvent(field, &commit);
    settle();
    EXPECT_FALSE(placeholder->isVisible()) << "after the commit";
}

} // namespace pinwharf::test
