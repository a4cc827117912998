#include "platform/Parallel.h"

#include <QtCore/QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

namespace pinwharf {

void forEachSlice(qsizetype count, qsizetype grain, const std::function<void(qsizetype, qsizetype)>& work)
{
    const qsizetype threads =
        std::clamp<qsizetype>(count / std::max<qsizetype>(grain, 1), 1, std::max(1, QThread::idealThreadCount()));
    const auto bound = [&](qsizetype slice) { return count * slice / threads; };
    std::vector<std::thread> helpers;
    helpers.reserve(std::size_t(threads - 1));
    for (qsizetype t = 1; t < threads; ++t)
        helpers.emplace_back([&, t] { work(bound(t), bound(t + 1)); });
    work(bound(0), bound(1));
    for (std::thread& helper : helpers)
        helper.join();
}

void runAtUtilityPriority(const std::function<void()>& work)
{
    // A few steps of niceness: still ahead of idle work, behind the GUI thread when cores run short. Linux keeps
    // the value per thread, and a thread cannot take a lowered one back unprivileged: hence a thread of its own.
    constexpr int kLowerBy = 5;
    std::thread worker([&work] {
        const auto self = static_cast<id_t>(::gettid());
        errno = 0;
        const int current = ::getpriority(PRIO_PROCESS, self);
        if (errno == 0)
            ::setpriority(PRIO_PROCESS, self, std::min(current + kLowerBy, 19));
        work();
    });
    worker.join();
}

} // namespace pinwharf
