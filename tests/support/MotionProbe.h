#pragma once

#include "platform/Clock.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ListPresence.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QEnterEvent>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace pinwharf::test {

/// When to look at a motion on the manual clock: `mid` lands inside it, `end` after it, for the spring and
/// for its reduce-motion form.
struct MotionProbe {
    bool reduceMotion;
    double mid;
    double end;
};

/// Spring 0.36 s, or an ease-in-out of 0.16 s.
inline constexpr MotionProbe kListMotion[] = {{false, 0.08, 1.5}, {true, 0.08, 0.17}};
/// Spring 0.28 s, or an ease-out of 0.12 s.
inline constexpr MotionProbe kStandardMotion[] = {{false, 0.06, 1.5}, {true, 0.06, 0.13}};
/// Spring 0.2 s, or a linear 0.08 s.
inline constexpr MotionProbe kPressMotion[] = {{false, 0.04, 1.0}, {true, 0.04, 0.09}};
/// Ease-out 0.12 s, or a linear 0.06 s.
inline constexpr MotionProbe kHoverMotion[] = {{false, 0.05, 0.13}, {true, 0.03, 0.07}};

inline bool strictlyBetween(double value, double a, double b)
{
    return value > std::min(a, b) && value < std::max(a, b);
}

/// A row on its way out of a list, inside its motion: it is fading, and the gap it leaves is closing (the room it
/// takes is strictly between none and its full height), so the rows below move up with it.
inline void expectLeavingMidway(const QWidget* row)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const double share = ListPresence::leavingShare(row);
    EXPECT_TRUE(strictlyBetween(share, 0, 1)) << share;
    const QWidget* room = row->parentWidget();
    EXPECT_TRUE(strictlyBetween(room->height(), 0, row->height())) << room->height() << " of " << row->height();
}

/// Moves the pointer onto `target` and off again with each form of the hover motion: `value` is strictly between
/// `rest` and `hovered` halfway in, `hovered` once in, and `rest` once the pointer has left.
inline void expectHoverInAndOut(QObject* target, ManualClock& clock, const std::function<double()>& value,
                                double rest, double hovered, QPointF at = QPointF(5, 5))
{
    for (const MotionProbe& t : kHoverMotion) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "ease-out");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        QEnterEvent enter(at, at, at);
        QCoreApplication::sendEvent(target, &enter);
        clock.advance(t.mid);
        EXPECT_TRUE(strictlyBetween(value(), rest, hovered)) << value();
        clock.advance(t.end - t.mid);
        EXPECT_NEAR(value(), hovered, 1e-9);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(target, &leave);
        clock.advance(t.end);
        EXPECT_NEAR(value(), rest, 1e-9);
    }
    DesignEnvironment::setReduceMotion(false);
}

} // namespace pinwharf::test
