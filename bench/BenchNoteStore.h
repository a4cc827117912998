#pragma once

#include "storage/NoteStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>

namespace pinwharf::bench {

/// Runs the event loop until `store` has read its file or `limitMs` has passed; whether it has.
inline bool waitForDiskLoad(const NoteStore& store, qint64 limitMs = 30000)
{
    QElapsedTimer waited;
    waited.start();
    while (!store.isDiskLoadCompleted() && waited.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return store.isDiskLoadCompleted();
}

} // namespace pinwharf::bench
