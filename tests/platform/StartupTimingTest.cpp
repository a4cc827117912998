/*
 * Checks that long turns of the GUI thread's event loop are logged, by posting calls that block
 * for a known time and reading the durations back from the captured log lines.
 */
#include "platform/StartupTiming.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

QStringList g_lines;

// A message handler is a plain function pointer and can't capture, so the lines go to a global
// list.
void keepTimingLine(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (QByteArrayView(context.category) == "startup-timing")
        g_lines.push_back(message);
}

// Spins without returning to the event loop, so the whole time belongs to one turn.
void keepBusy(int milliseconds)
{
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < milliseconds) {
    }
}

// The stretches that count are the turns of the running loop (a posted call, a timer, a paint), not only the
// code before it starts.
TEST(StartupTiming, LogsTheLongTurnsOfTheGuiThreadsEventLoop)
{
    QLoggingCategory::setFilterRules(QStringLiteral("startup-timing.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(&keepTimingLine);
    g_lines.clear();
    watchGuiThreadStalls(60);
    QCoreApplication::processEvents();

    // With the limit at 60, the turns of 80 and 120 must be logged and the one of 10 must not,
    // which leaves two stalls.
    for (const int milliseconds : {80, 10, 120}) {
        QMetaObject::invokeMethod(qApp, [milliseconds] { keepBusy(milliseconds); }, Qt::QueuedConnection);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Put back before the assertions, so that a failing one can't leave the handler installed.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    QList<double> stalls;
    static const QRegularExpression stall(QStringLiteral("phase=gui_thread_stall took_ms=([\\d.]+) "));
    for (const QString& line : std::as_const(g_lines))
        if (const QRegularExpressionMatch m = stall.match(line); m.hasMatch())
            stalls.push_back(m.captured(1).toDouble());
    ASSERT_EQ(stalls.size(), 2) << g_lines.join(u'\n').toStdString();
    // Only lower bounds are checked, since a busy machine can stretch a turn.
    EXPECT_GE(stalls[0], 80);
    EXPECT_GE(stalls[1], 120);
}

} // namespace
} // namespace pinwharf
