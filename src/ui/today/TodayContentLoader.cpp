/*
 * Computes the day content on a worker thread and publishes it on return, keyed by day and store
 * revisions. reload takes the key, copies the inputs and runs compute; the completion handler
 * either stores the result with its key or starts over.
 */
#include "ui/today/TodayContentLoader.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFuture>

#include <qcorofuture.h>

namespace pinwharf {

namespace {

QString todayContentKeyText(const ContentKey& key)
{
    // Seventeen significant digits keep any two different doubles apart, so different days never
    // share a key text.
    return QStringLiteral("%1/%2/%3/%4")
        .arg(key.day.referenceSeconds(), 0, 'g', 17)
        .arg(key.notes)
        .arg(key.review)
        .arg(key.relationships);
}

} // namespace

TodayContentLoader::TodayContentLoader(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
    if (!m_env.compute)
        m_env.compute = [](const Inputs& inputs, const ContentKey& key, const CancellationToken& token) {
            return makeDayContent(inputs.notes, inputs.reviewableIDs, inputs.calendar, key, kTodayNoteLimit,
                                  inputs.archive, false, inputs.tints, token);
        };
}

void TodayContentLoader::reload()
{
    const ContentKey key = m_env.currentKey();
    if (m_contentKey == key && !m_task.key())
        return;
    m_task.run<std::optional<DayContent>>(
        todayContentKeyText(key),
        [this, key](CancellationToken token) -> QCoro::Task<std::optional<DayContent>> {
            QFuture<DayContent> computing =
                QtConcurrent::run([compute = m_env.compute, inputs = m_env.readInputs(), key, token] {
                    return compute(inputs, key, token);
                });
            DayContent content = co_await computing;
            if (token.isCancelled())
                co_return std::nullopt;
            co_return content;
        },
        [this, key](std::optional<DayContent> content) {
            // Ends the finished task first; while it still has a key, isCurrent stays false.
            m_task.cancel();
            if (!content)
                return;
            const ContentKey now = m_env.currentKey();
            // The day is not compared: content finished just after midnight is still shown, but
            // under its old key, so isCurrent reports false.
            if (now.notes != key.notes || now.review != key.review || now.relationships != key.relationships) {
                // The stores moved on: the computation for their new key gives the content.
                reload();
                return;
            }
            m_content = std::move(*content);
            m_contentKey = key;
            Q_EMIT contentChanged();
        });
}

void TodayContentLoader::cancel()
{
    m_task.cancel();
}

} // namespace pinwharf
