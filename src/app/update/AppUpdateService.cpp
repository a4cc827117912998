/*
 * Supplies the fallback behaviour of an update service without a source, with reminders held in a
 * set of entry strings, and stores the update on offer in the alert.
 */
#include "app/update/AppUpdateService.h"

#include <QtCore/QStringList>

namespace pinwharf {

QString AppUpdateService::reminderEntry(const AppUpdate& update)
{
    return QStringList{update.destination.host(), update.version, update.build.value_or(QString())}.join(
        QLatin1Char(':'));
}

QCoro::Task<AppUpdateService::CheckResult> AppUpdateService::checkForUpdate(bool /*force*/)
{
    co_return CheckResult{};
}

bool AppUpdateService::hasRemindedVersion(const AppUpdate& update) const
{
    return m_reminded.contains(reminderEntry(update));
}

void AppUpdateService::markReminded(const AppUpdate& update)
{
    m_reminded.insert(reminderEntry(update));
}

void AppUpdateService::setPrompt(std::optional<AppUpdate> prompt)
{
    m_prompt = std::move(prompt);
    // Emitted on every call, even when the same prompt is set again.
    Q_EMIT promptChanged();
}

} // namespace pinwharf
