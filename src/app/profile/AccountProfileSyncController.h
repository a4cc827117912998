#pragma once

#include "app/profile/AccountProfileState.h"
#include "cloud/ProfileCloudSyncing.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/Logging.h"
#include "platform/Timing.h"

#include <QtCore/QObject>

#include <functional>
#include <memory>
#include <optional>

namespace pinwharf {

PINWHARF_DECLARE_LOGGING_CATEGORY(lcProfileSync)

/// Holds the persisted profile, turns the user's edits into new field values and keeps the values in step with
/// the account's cloud record. Every new profile is written through `persistProfile` before it is adopted; a
/// failed write leaves the profile as it was. An edit syncs 0.65 s after the last of a burst; while the window
/// is in front a sync runs at once and then every 15 s. One sync at a time: requests that arrive meanwhile make
/// one more pass of the running sync, at most four passes, then a debounced sync follows. GUI thread only.
class AccountProfileSyncController : public QObject {
    Q_OBJECT
public:
    using PersistProfile = std::function<FileResult<>(const AccountProfileState&)>;

    static constexpr double kDebounceSeconds = 0.65;
    static constexpr double kRefreshSeconds = 15;
    /// Calls of the cloud per sync.
    static constexpr int kMaximumPasses = 4;

    struct Configuration {
        AccountProfileState profile;
        /// Gives `now` and the waits. Default `Clock::shared()`.
        Clock* clock = nullptr;
        PersistProfile persistProfile;
        /// The cloud exchange; needed when `cloudEnabled`.
        std::shared_ptr<ProfileCloudSyncing> cloud;
        /// Whether the profile syncs at all (a cloud server is configured).
        bool cloudEnabled = false;
    };

    explicit AccountProfileSyncController(Configuration configuration, QObject* parent = nullptr);
    ~AccountProfileSyncController() override;

    [[nodiscard]] const AccountProfileState& profile() const { return m_profile; }
    [[nodiscard]] ProfileSyncState syncState() const { return m_syncState; }
    [[nodiscard]] bool cloudEnabled() const { return m_cloudEnabled; }
    [[nodiscard]] bool isSyncing() const { return m_isSyncing; }

    /// Called with each adopted profile.
    std::function<void(const AccountProfileState&)> onProfileChange;
    /// Called when `syncState` changes.
    std::function<void(ProfileSyncState)> onSyncStateChange;
    /// Called with each sync failure except a cancellation.
    std::function<void(const ProfileSyncError&)> onSyncError;

    /// The nickname as typed (not trimmed); empty clears it. Text canonically equal to the current nickname
    /// (an absent one counts as empty) changes nothing.
    [[nodiscard]] FileResult<> updateNickname(const QString& text);
    /// The avatar JPEG, or none to remove it. Bytes equal to the current field's value change nothing; with no
    /// avatar field at all, a removal still writes a field without value, so it wins over older pictures.
    [[nodiscard]] FileResult<> updateAvatar(const std::optional<QByteArray>& bytes);

    /// The date of a field changed now: the later of now and 1 ms after its previous date (the distant past
    /// when there was no field), so a field's date always grows, also when this clock runs behind.
    [[nodiscard]] Date nextUpdateDate(std::optional<Date> previous) const;

    /// Starts (true) or stops (false) the foreground refresh: a sync at once, then one every 15 s. Stopping
    /// cancels a sync the refresh is running; it ends as `pending`.
    void setForegroundActive(bool active);
    /// One sync; done when it ends (or joined the running sync as one more pass). Never fails: the outcome is
    /// in `syncState` and `onSyncError`.
    [[nodiscard]] QCoro::Task<void> syncNow();
    /// A sync 0.65 s after the last call (state `pending`); nothing when the cloud is off.
    void scheduleSync();

private:
    FileResult<> adopt(AccountProfileState changed);
    [[nodiscard]] QCoro::Task<void> sync(CancellationToken cancel);
    /// Applies an exchange's result to a copy of the current profile and adopts it when it differs; a failed
    /// save of it is returned.
    [[nodiscard]] FileResult<> applyExchange(const ProfileCloudExchange& exchange);
    void endSync(const ProfileSyncError& error);
    void setSyncState(ProfileSyncState state);

    AccountProfileState m_profile;
    ProfileSyncState m_syncState = ProfileSyncState::localOnly;
    Clock* m_clock;
    PersistProfile m_persistProfile;
    std::shared_ptr<ProfileCloudSyncing> m_cloud;
    bool m_cloudEnabled = false;
    Debouncer m_scheduledSync;
    std::optional<CancellationToken> m_foregroundSync;
    bool m_isSyncing = false;
    bool m_syncAgain = false;
};

} // namespace pinwharf
