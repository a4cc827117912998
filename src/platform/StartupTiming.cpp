#include "platform/StartupTiming.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <glib.h>

#include <chrono>
#include <ctime>
#include <memory>

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcStartupTiming, "startup-timing")

namespace {

qint64 wallMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool isGuiThread()
{
    // Before the application object exists only the main thread runs.
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

/// Resident and peak resident memory in MB, from the kernel's status of this process.
std::pair<double, double> residentMegabytes()
{
    std::pair<double, double> out{-1, -1};
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return out;
    const QByteArray text = status.readAll();
    const auto field = [&text](const QByteArray& name) {
        const qsizetype at = text.indexOf(name);
        if (at < 0)
            return -1.0;
        const qsizetype start = at + name.size();
        const QByteArray value = text.mid(start, text.indexOf('\n', start) - start).trimmed();
        return value.left(value.indexOf(' ')).toDouble() / 1024.0; // "123456 kB"
    };
    out = {field(QByteArrayLiteral("VmRSS:")), field(QByteArrayLiteral("VmHWM:"))};
    return out;
}

/// `cpuMicroseconds`: the thread's own CPU time in the stretch, when known (on a loaded machine a stretch
/// runs longer than the work in it).
void logPhase(const char* name, qint64 tookMicroseconds, qint64 cpuMicroseconds = -1)
{
    const auto [rss, hwm] = residentMegabytes();
    const QByteArray cpu =
        cpuMicroseconds >= 0 ? " cpu_ms=" + QByteArray::number(double(cpuMicroseconds) / 1000.0) : QByteArray();
    qCDebug(lcStartupTiming).nospace() << "phase=" << name << " took_ms=" << double(tookMicroseconds) / 1000.0
                                       << " end_wall_us=" << wallMicroseconds()
                                       << " thread=" << (isGuiThread() ? "gui" : "worker") << " rss_mb=" << rss
                                       << " hwm_mb=" << hwm << cpu.constData();
}

qint64 threadCpuNanoseconds()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

} // namespace

StartupPhase::StartupPhase(const char* name) : m_name(name)
{
    if (lcStartupTiming().isDebugEnabled())
        m_timer.start();
}

StartupPhase::~StartupPhase()
{
    if (m_timer.isValid())
        logPhase(m_name, m_timer.nsecsElapsed() / 1000);
}

void logStartupEvent(const char* name)
{
    if (lcStartupTiming().isDebugEnabled())
        logPhase(name, 0);
}

namespace {

/// The GUI thread's stretches between two polls of its glib main context. Qt's glib dispatcher runs every
/// event, timer and paint of a loop turn inside one `g_main_context_iteration`, between its `aboutToBlock` and
/// `awake` signals, so those signals cannot bracket the work: the poll function can, as every turn polls once.
struct GlibStallWatch {
    GMainContext* context = nullptr;
    GPollFunc original = nullptr;
    QThread* thread = nullptr;
    QElapsedTimer clock;
    qint64 busySinceNs = 0;
    qint64 busySinceCpuNs = 0;
    qint64 untilNs = 0;
};
GlibStallWatch* g_glibWatch = nullptr;

gint pollTimingStalls(GPollFD* fds, guint count, gint timeout)
{
    GlibStallWatch& watch = *g_glibWatch;
    if (QThread::currentThread() != watch.thread)
        return watch.original(fds, count, timeout);
    const qint64 micros = (watch.clock.nsecsElapsed() - watch.busySinceNs) / 1000;
    if (micros > 50'000)
        logPhase("gui_thread_stall", micros, (threadCpuNanoseconds() - watch.busySinceCpuNs) / 1000);
    const gint result = watch.original(fds, count, timeout);
    watch.busySinceNs = watch.clock.nsecsElapsed();
    watch.busySinceCpuNs = threadCpuNanoseconds();
    if (watch.busySinceNs > watch.untilNs)
        g_main_context_set_poll_func(watch.context, watch.original);
    return result;
}

/// Qt's own dispatcher sends posted events and timers after `awake`, before the next `aboutToBlock`.
void watchUnixDispatcher(QAbstractEventDispatcher* dispatcher, int seconds)
{
    struct State {
        QElapsedTimer sinceStart;
        QElapsedTimer busy;
        QMetaObject::Connection awake;
        QMetaObject::Connection aboutToBlock;
    };
    auto state = std::make_shared<State>();
    state->sinceStart.start();
    state->busy.start();
    state->awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [state] {
        if (!state->busy.isValid())
            state->busy.start();
    });
    state->aboutToBlock = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                                           [state, seconds] {
        if (state->busy.isValid()) {
            const qint64 micros = state->busy.nsecsElapsed() / 1000;
            if (micros > 50'000)
                logPhase("gui_thread_stall", micros);
            state->busy.invalidate();
        }
        if (state->sinceStart.elapsed() > seconds * 1000LL) {
            QObject::disconnect(state->awake);
            QObject::disconnect(state->aboutToBlock);
        }
    });
}

} // namespace

void watchGuiThreadStalls(int seconds)
{
    if (!lcStartupTiming().isDebugEnabled())
        return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    if (!dispatcher->inherits("QEventDispatcherGlib")) {
        watchUnixDispatcher(dispatcher, seconds);
        return;
    }
    if (g_glibWatch)
        return; // once per process
    // On the GUI thread Qt's glib dispatcher iterates the default context.
    g_glibWatch = new GlibStallWatch;
    g_glibWatch->context = g_main_context_default();
    g_glibWatch->thread = QThread::currentThread();
    g_glibWatch->clock.start();
    g_glibWatch->busySinceCpuNs = threadCpuNanoseconds();
    g_glibWatch->untilNs = seconds * 1'000'000'000LL;
    g_glibWatch->original = g_main_context_get_poll_func(g_glibWatch->context);
    g_main_context_set_poll_func(g_glibWatch->context, &pollTimingStalls);
}

} // namespace pinwharf
