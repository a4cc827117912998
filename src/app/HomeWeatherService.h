#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <optional>

namespace pinwharf {

/// The home page's weather as the pages use it: the line after the date, its refresh, the switch, the location
/// access and the error. `OpenMeteoHomeWeatherService` is the one of the app; tests of the pages put fakes here.
class HomeWeatherService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// The one service of the process, made on first use (GUI thread).
    [[nodiscard]] static HomeWeatherService& shared();

    /// Stores `on` under "Pinwharf.homeWeather.enabled"; on refreshes the weather at once, off stops a refresh
    /// and clears the error (the last weather stays; the home page hides it while the switch is off).
    virtual void setEnabled(bool on) = 0;
    /// Whether the location access was refused.
    [[nodiscard]] virtual bool isLocationAccessDenied() const = 0;
    /// Why the weather is unknown, in the user's language; only while no weather is shown.
    [[nodiscard]] virtual std::optional<QString> errorMessage() const = 0;
    /// Opens the desktop's location settings.
    virtual void openLocationSettings() = 0;
    /// The weather shown after the date ("☀️ 晴 21°C"); none until one was fetched.
    [[nodiscard]] virtual std::optional<QString> summary() const { return std::nullopt; }
    /// The weather as assistive technologies read it; none until one was fetched.
    [[nodiscard]] virtual std::optional<QString> accessibilitySummary() const { return std::nullopt; }
    /// Fetches the weather unless the last result is recent enough (`force` always fetches).
    virtual void refresh(bool force) { Q_UNUSED(force); }

Q_SIGNALS:
    /// The location access, the loading state, the error or the weather changed.
    void changed();
};

} // namespace pinwharf
