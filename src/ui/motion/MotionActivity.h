#pragma once

namespace pinwharf {

/// Whether any clock-driven motion of the interface is playing, so that a picture of a page can wait until the
/// page has settled. One flag per animation object; it counts while set and stops counting when the object goes.
class MotionActivity {
public:
    MotionActivity() = default;
    ~MotionActivity() { setActive(false); }
    MotionActivity(const MotionActivity&) = delete;
    MotionActivity& operator=(const MotionActivity&) = delete;

    void setActive(bool active);

    /// Animations playing now, in every thread.
    [[nodiscard]] static int runningCount();

private:
    bool m_active = false;
};

} // namespace pinwharf
