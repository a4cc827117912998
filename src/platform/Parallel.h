#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QtGlobal>

#include <functional>
#include <utility>

namespace pinwharf {

/// Runs `work(first, last)` over [0, count) in contiguous slices of at least `grain` items, on up to the ideal
/// thread count (the calling thread takes the first slice); returns when every slice is done. For pure,
/// thread-safe work over large lists, such as decoding or encoding thousands of notes.
void forEachSlice(qsizetype count, qsizetype grain, const std::function<void(qsizetype first, qsizetype last)>& work);

/// Runs `work` on a thread of its own at a lower scheduling priority than the caller's (the threads it starts,
/// `forEachSlice`'s among them, inherit it) and returns when it is done: background work that may overlap the
/// GUI thread's turns without taking their cores.
void runAtUtilityPriority(const std::function<void()>& work);

/// Hands `work` from any thread to the GUI thread's next turn. The application object receives it, never the
/// owner the work is about: a worker must not post to an object the GUI thread may be destroying, so `work`
/// checks there (a QPointer read on the GUI thread) whether its owner is still alive.
template <class Work>
void postToGuiThread(Work&& work)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::forward<Work>(work), Qt::QueuedConnection);
}

} // namespace pinwharf
