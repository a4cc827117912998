#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <optional>

namespace pinwharf {

class UserDefaults;

/// The home page's weather as the settings use it: switched on and off, its location access and its error.
class HomeWeatherService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// The one service of the process, made on first use (GUI thread).
    [[nodiscard]] static HomeWeatherService& shared();

    /// Stores `on` under "Pinwharf.homeWeather.enabled"; on refreshes the weather, off stops a refresh and
    /// clears the weather and its error.
    virtual void setEnabled(bool on) = 0;
    /// Whether the location access was refused.
    [[nodiscard]] virtual bool isLocationAccessDenied() const = 0;
    /// Why the last refresh failed, in the user's language; none after a success.
    [[nodiscard]] virtual std::optional<QString> errorMessage() const = 0;
    /// Opens the desktop's location settings.
    virtual void openLocationSettings() = 0;
    /// The weather shown after the date ("晴 21°"); none until one was fetched.
    [[nodiscard]] virtual std::optional<QString> summary() const { return std::nullopt; }
    /// The weather as assistive technologies read it; none until one was fetched.
    [[nodiscard]] virtual std::optional<QString> accessibilitySummary() const { return std::nullopt; }
    /// Fetches the weather unless the last result is recent enough (`force` always fetches).
    virtual void refresh(bool force) { Q_UNUSED(force); }

Q_SIGNALS:
    /// The location access, the error or the weather changed.
    void changed();
};

/// Stands in until the home page's weather is built: it stores the switch and never fails or is refused.
class HomeWeatherStandIn final : public HomeWeatherService {
    Q_OBJECT
public:
    explicit HomeWeatherStandIn(UserDefaults& defaults, QObject* parent = nullptr);

    void setEnabled(bool on) override;
    [[nodiscard]] bool isLocationAccessDenied() const override { return false; }
    [[nodiscard]] std::optional<QString> errorMessage() const override { return std::nullopt; }
    void openLocationSettings() override {}

private:
    UserDefaults& m_defaults;
};

} // namespace pinwharf
