#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

namespace pinwharf {

class UserDefaults;

/// One user setting in the standard defaults: its key, value type and the default that applies while the key
/// is absent (or, for a Boolean, while it holds something that is not a Boolean).
struct SettingKey {
    enum class Type { boolean, text };

    QString key;
    Type type = Type::boolean;
    QVariant defaultValue;
};

namespace SettingKeys {
// Bound by the settings window, in its declaration order.
inline constexpr char appearance[] = "Pinwharf.appearance";
inline constexpr char appLanguage[] = "Pinwharf.appLanguage";
inline constexpr char quickCaptureShortcutEnabled[] = "Pinwharf.quickCaptureShortcutEnabled";
inline constexpr char quickCaptureShortcut[] = "Pinwharf.quickCaptureShortcut";
inline constexpr char homeWeatherEnabled[] = "Pinwharf.homeWeather.enabled";
inline constexpr char homeReminders[] = "Pinwharf.homeDisplay.reminders";
inline constexpr char homeRandomReview[] = "Pinwharf.homeDisplay.randomReview";
inline constexpr char homeYesterdayEcho[] = "Pinwharf.homeDisplay.yesterdayEcho";
inline constexpr char homeFollowUp[] = "Pinwharf.homeDisplay.followUp";
inline constexpr char homeCollections[] = "Pinwharf.homeDisplay.collections";
inline constexpr char aiServiceMode[] = "Pinwharf.ai.serviceMode";
inline constexpr char noteCloudSyncEnabled[] = "Pinwharf.sync.notes.enabled";
inline constexpr char reminderSyncEnabled[] = "Pinwharf.sync.reminders.enabled";
// Owned elsewhere and shown by the settings window through their owners.
inline constexpr char hourlyRestReminderEnabled[] = "Pinwharf.hourlyRestReminderEnabled";
inline constexpr char dailyReviewReminderEnabled[] = "Pinwharf.dailyReviewReminderEnabled";
inline constexpr char weeklyReviewReminderEnabled[] = "Pinwharf.weeklyReviewReminderEnabled";
inline constexpr char monthlyReviewReminderEnabled[] = "Pinwharf.monthlyReviewReminderEnabled";
inline constexpr char usesOfficialAI[] = "Pinwharf.ai.usesOfficialAI";
} // namespace SettingKeys

/// The thirteen settings the settings window binds, in declaration order.
[[nodiscard]] const QList<SettingKey>& settingsWindowKeys();
/// The five switches other parts own (the four reminders and the official AI), all off by default.
[[nodiscard]] const QList<SettingKey>& ownedSettingKeys();
/// The entry of either table, or none for a key of neither.
[[nodiscard]] std::optional<SettingKey> settingKey(QStringView key);

/// A Boolean setting: the stored Bool, else the table's default ("yes" under a default-on key reads true,
/// under a default-off key false). A key of neither table with no Bool stored reads false.
[[nodiscard]] bool readBoolSetting(const UserDefaults& defaults, QStringView key);
/// A text setting: the stored text, else the table's default. Callers apply their own reading of the value
/// (`AppAppearance`, `AppLanguage`, `AIServiceMode`).
[[nodiscard]] QString readTextSetting(const UserDefaults& defaults, QStringView key);

/// Which AI service card the settings show as chosen.
enum class AIServiceMode { official, custom };
/// Exactly "official" is `official`; any other text ("Official" too) and none is `custom`.
[[nodiscard]] AIServiceMode aiServiceModeFromRawValue(const std::optional<QString>& raw);
[[nodiscard]] QString rawValue(AIServiceMode mode);
[[nodiscard]] AIServiceMode readAIServiceMode(const UserDefaults& defaults);

} // namespace pinwharf
