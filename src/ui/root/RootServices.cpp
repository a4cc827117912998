/*
 * Gives the update service its default behaviour: a check completes with a default result,
 * reminded updates are remembered by key, and setting a prompt signals listeners.
 */
#include "ui/root/RootServices.h"

namespace pinwharf {

namespace {

// A missing build leaves an empty last part, so version 2.1 with build 7 and 2.1 without one have
// different keys.
QString reminderKey(const AppUpdate& update)
{
    return QStringList{update.destination.host(), update.version, update.build.value_or(QString())}.join(
        QLatin1Char(':'));
}

} // namespace

QCoro::Task<AppUpdateService::CheckResult> AppUpdateService::checkForUpdate(bool /*force*/)
{
    co_return CheckResult{};
}

bool AppUpdateService::hasRemindedVersion(const AppUpdate& update) const
{
    return m_reminded.contains(reminderKey(update));
}

void AppUpdateService::markReminded(const AppUpdate& update)
{
    m_reminded.insert(reminderKey(update));
}

void AppUpdateService::setPrompt(std::optional<AppUpdate> prompt)
{
    m_prompt = std::move(prompt);
    Q_EMIT promptChanged();
}

} // namespace pinwharf
