#include "platform/Parallel.h"

#include <QtCore/QThread>

#include <algorithm>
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

} // namespace pinwharf
