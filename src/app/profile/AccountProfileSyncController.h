#pragma once

#include "app/profile/AccountProfileState.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/Logging.h"

#include <functional>
#include <optional>

namespace pinwharf {

PINWHARF_DECLARE_LOGGING_CATEGORY(lcProfileSync)

/// Holds the persisted profile and turns the user's edits into new field values. Every new profile is
/// written through `persistProfile` before it is adopted; a failed write leaves the profile as it was.
/// Cloud sync is not part of this build: the state stays `localOnly` and no sync is ever scheduled.
/// Used on the GUI thread only.
class AccountProfileSyncController {
public:
    using PersistProfile = std::function<FileResult<>(const AccountProfileState&)>;

    struct Configuration {
        AccountProfileState profile;
        /// Gives `now`. Default `Clock::shared()`.
        Clock* clock = nullptr;
        PersistProfile persistProfile;
    };

    explicit AccountProfileSyncController(Configuration configuration);

    [[nodiscard]] const AccountProfileState& profile() const { return m_profile; }
    [[nodiscard]] ProfileSyncState syncState() const { return m_syncState; }

    /// Called with each adopted profile.
    std::function<void(const AccountProfileState&)> onProfileChange;
    /// Called when `syncState` changes.
    std::function<void(ProfileSyncState)> onSyncStateChange;
    /// Called with the kind of each sync failure (never user content).
    std::function<void(const QString& errorKind)> onSyncError;

    /// The nickname as typed (not trimmed); empty clears it. Text canonically equal to the current nickname
    /// (an absent one counts as empty) changes nothing.
    [[nodiscard]] FileResult<> updateNickname(const QString& text);
    /// The avatar JPEG, or none to remove it. Bytes equal to the current field's value change nothing; with no
    /// avatar field at all, a removal still writes a field without value, so it wins over older pictures.
    [[nodiscard]] FileResult<> updateAvatar(const std::optional<QByteArray>& bytes);

    /// The date of a field changed now: the later of now and 1 ms after its previous date (the distant past
    /// when there was no field), so a field's date always grows, also when this clock runs behind.
    [[nodiscard]] Date nextUpdateDate(std::optional<Date> previous) const;

private:
    FileResult<> adopt(AccountProfileState changed);
    void scheduleSync();

    AccountProfileState m_profile;
    ProfileSyncState m_syncState = ProfileSyncState::localOnly;
    Clock* m_clock;
    PersistProfile m_persistProfile;
};

} // namespace pinwharf
