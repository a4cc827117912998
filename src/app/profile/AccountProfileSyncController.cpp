#include "app/profile/AccountProfileSyncController.h"

#include "platform/Characters.h"

#include <algorithm>

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcProfileSync, "profile-sync")

AccountProfileSyncController::AccountProfileSyncController(Configuration configuration)
    : m_profile(std::move(configuration.profile))
    , m_clock(configuration.clock ? configuration.clock : &Clock::shared())
    , m_persistProfile(std::move(configuration.persistProfile))
{
}

Date AccountProfileSyncController::nextUpdateDate(std::optional<Date> previous) const
{
    return std::max(m_clock->now(), previous.value_or(kDistantPast) + 0.001);
}

FileResult<> AccountProfileSyncController::updateNickname(const QString& text)
{
    const auto& field = m_profile.values.nickname;
    const QString current = field && field->value ? *field->value : QString();
    if (canonicallyEqual(text, current))
        return {};
    AccountProfileState changed = m_profile;
    changed.values.nickname = ProfileCloudArchive::Field<QString>{
        text.isEmpty() ? std::nullopt : std::optional<QString>(text),
        nextUpdateDate(field ? std::optional<Date>(field->updatedAt) : std::nullopt)};
    return adopt(std::move(changed));
}

FileResult<> AccountProfileSyncController::updateAvatar(const std::optional<QByteArray>& bytes)
{
    const auto& field = m_profile.values.avatar;
    if (field && field->value == bytes)
        return {};
    AccountProfileState changed = m_profile;
    changed.values.avatar = ProfileCloudArchive::Field<QByteArray>{
        bytes, nextUpdateDate(field ? std::optional<Date>(field->updatedAt) : std::nullopt)};
    return adopt(std::move(changed));
}

FileResult<> AccountProfileSyncController::adopt(AccountProfileState changed)
{
    if (FileResult<> saved = m_persistProfile(changed); !saved)
        return saved;
    m_profile = std::move(changed);
    if (onProfileChange)
        onProfileChange(m_profile);
    scheduleSync();
    return {};
}

void AccountProfileSyncController::scheduleSync()
{
    // Cloud sync is off in this build: an edit only lives on this device.
}

} // namespace pinwharf
