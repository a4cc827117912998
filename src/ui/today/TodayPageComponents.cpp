/*
 * Holds the one process-wide set of today page component factories.
 */
#include "ui/today/TodayPageComponents.h"

namespace pinwharf {

TodayPageComponents& todayPageComponents()
{
    static TodayPageComponents components;
    return components;
}

} // namespace pinwharf
