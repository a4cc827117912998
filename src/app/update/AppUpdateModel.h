#pragma once

#include "app/update/AppUpdateService.h"
#include "app/update/AppUpdateSource.h"
#include "platform/Date.h"

#include <functional>
#include <memory>
#include <optional>

namespace pinwharf {

class Clock;
class UserDefaults;

/// The one checker of the process (GUI thread): one check at a time, every caller during a check gets that
/// check's result; unless forced, a result is reused for 15 minutes after a failure and 6 hours otherwise,
/// measured from the end of the last check. Remembers in the standard defaults which updates were already
/// announced ("Pinwharf.appUpdate.remindedVersions", the last 32, oldest first).
///
/// Without a source (a build that names no release feed) every check answers `unavailable` at once.
class AppUpdateModel final : public AppUpdateService {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<AppUpdateSource::Result>()>;
    struct Environment {
        /// Clock::shared() when null.
        Clock* clock = nullptr;
        /// UserDefaults::standard() when null.
        UserDefaults* defaults = nullptr;
        /// Asks the release feed; empty means no update source.
        Fetch fetchLatestUpdate;

        /// Asks `feed` (or nothing when nullopt).
        [[nodiscard]] static Fetch fetchFrom(std::optional<AppUpdateSource::Feed> feed);
    };

    static constexpr double failureReuseSeconds = 900;
    static constexpr double successReuseSeconds = 21'600;
    static constexpr qsizetype maxRemindedVersions = 32;
    static inline const QString reminderKey = QStringLiteral("Pinwharf.appUpdate.remindedVersions");

    explicit AppUpdateModel(Environment environment, QObject* parent = nullptr);
    ~AppUpdateModel() override;

    /// The process-wide model over the build's feed.
    [[nodiscard]] static std::shared_ptr<AppUpdateModel> shared();

    [[nodiscard]] bool hasUpdateSource() const override { return bool(m_env.fetchLatestUpdate); }
    [[nodiscard]] QCoro::Task<CheckResult> checkForUpdate(bool force) override;
    [[nodiscard]] std::optional<AppUpdate> available() const override { return m_available; }
    void setAvailable(std::optional<AppUpdate> update);
    [[nodiscard]] bool isChecking() const { return m_isChecking; }

    [[nodiscard]] bool hasRemindedVersion(const AppUpdate& update) const override;
    void markReminded(const AppUpdate& update) override;

Q_SIGNALS:
    void isCheckingChanged();

private:
    struct Flight;
    struct LastCheck {
        Date date;
        CheckResult result;
    };
    [[nodiscard]] UserDefaults& defaults() const;
    [[nodiscard]] QStringList remindedVersions() const;
    void setIsChecking(bool checking);

    Environment m_env;
    std::optional<AppUpdate> m_available;
    bool m_isChecking = false;
    std::shared_ptr<Flight> m_inFlight;
    std::optional<LastCheck> m_lastCheck;
};

} // namespace pinwharf
