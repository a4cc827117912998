#pragma once

#include "ui/motion/Motion.h"
#include "ui/starmap/ConnectionGraphLayout.h"
#include "ui/starmap/ConnectionsGraphModel.h"

#include <QtCore/QHash>

namespace pinwharf {

/// The scale and opacity one star is drawn with.
struct StarLook {
    double scale = 1;
    double opacity = 1;
    friend bool operator==(const StarLook&, const StarLook&) = default;
};

/// How every star and nebula looks in one state: note and topic stars by id (a selected topic star grows to
/// 1.08), and each topic's nebula intensity.
struct StarLookSnapshot {
    QHash<QUuid, StarLook> notes;
    QHash<QString, StarLook> topics;
    QHash<QString, double> nebulae;

    [[nodiscard]] static StarLookSnapshot of(const ConnectionGraphLayout& layout, const ConnectionsGraphState& state);
    friend bool operator==(const StarLookSnapshot&, const StarLookSnapshot&) = default;
};

/// The looks as drawn, following the state's: the note stars' scale with its own spring, everything else with the
/// motion of the change that moved it (so a change made without animation jumps). A change while one runs starts
/// from what is on screen. Times are the clock's monotonic seconds.
class StarLookMotion {
public:
    /// Jumps to `looks`.
    void reset(StarLookSnapshot looks);
    /// Heads for `looks`: note scales with `noteScaleMotion`, the rest with `motion`.
    void setTarget(StarLookSnapshot looks, const Motion& motion, const Motion& noteScaleMotion, double now);
    [[nodiscard]] const StarLookSnapshot& target() const { return m_target; }
    /// The looks to draw at `now`.
    [[nodiscard]] StarLookSnapshot displayed(double now) const;
    [[nodiscard]] bool isAnimating(double now) const;

private:
    struct Channel {
        StarLookSnapshot from;
        double startedAt = 0;
        Motion motion;
        [[nodiscard]] double progress(double now) const { return motion.progress(now - startedAt); }
        [[nodiscard]] bool isRunning(double now) const { return !motion.isFinished(now - startedAt); }
    };
    StarLookSnapshot m_target;
    Channel m_noteScales;
    Channel m_rest;
};

} // namespace pinwharf
