/*
 * Keeps one process-wide count of the flags that are set, atomic because several threads may
 * change it.
 */
#include "ui/motion/MotionActivity.h"

#include <atomic>

namespace pinwharf {

namespace {
std::atomic<int> g_running{0};
}

void MotionActivity::setActive(bool active)
{
    // Only a real change counts, so repeated calls and the destructor cannot shift the total.
    if (active == m_active)
        return;
    m_active = active;
    g_running += active ? 1 : -1;
}

int MotionActivity::runningCount() { return g_running; }

} // namespace pinwharf
