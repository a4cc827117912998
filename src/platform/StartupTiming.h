#pragma once

#include "platform/Logging.h"

#include <QtCore/QElapsedTimer>

namespace pinwharf {

/// The start-up timing log: `QT_LOGGING_RULES="startup-timing.debug=true"` turns it on (bench/startup reads
/// it). Each line names a phase, how long it took and when it ended as wall-clock microseconds, so a caller
/// that knows when it launched the process can place every phase.
PINWHARF_DECLARE_LOGGING_CATEGORY(lcStartupTiming)

/// Logs one phase from construction to destruction (nothing when the log is off).
class StartupPhase {
public:
    explicit StartupPhase(const char* name);
    ~StartupPhase();
    StartupPhase(const StartupPhase&) = delete;
    StartupPhase& operator=(const StartupPhase&) = delete;

private:
    const char* m_name;
    QElapsedTimer m_timer;
};

/// Logs a moment (a phase of no length).
void logStartupEvent(const char* name);

/// With the log on, logs every stretch longer than 50 ms in which the calling (GUI) thread's event loop did
/// not get back to waiting, for the first `seconds` after the call.
void watchGuiThreadStalls(int seconds);

} // namespace pinwharf
