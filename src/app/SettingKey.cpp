/*
 * Holds the tables of known settings with their defaults and reads values through them. A read
 * asks the store first and looks up the table only when the store gives no value of the wanted
 * type. The AI service mode is the exception: it is read from the store directly and turned into
 * an enum, with its own fallback.
 */
#include "app/SettingKey.h"

#include "platform/UserDefaults.h"

namespace pinwharf {

namespace {
SettingKey onSwitch(const char* key) { return {QString::fromLatin1(key), SettingKey::Type::boolean, true}; }
SettingKey offSwitch(const char* key) { return {QString::fromLatin1(key), SettingKey::Type::boolean, false}; }
SettingKey text(const char* key, const char* fallback)
{
    return {QString::fromLatin1(key), SettingKey::Type::text, QString::fromLatin1(fallback)};
}
} // namespace

const QList<SettingKey>& settingsWindowKeys()
{
    using namespace SettingKeys;
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const QList<SettingKey> table{
        text(appearance, "system"),
        text(appLanguage, "system"),
        onSwitch(quickCaptureShortcutEnabled),
        text(quickCaptureShortcut, "right-command-double-tap"),
        onSwitch(homeWeatherEnabled),
        onSwitch(homeReminders),
        onSwitch(homeRandomReview),
        onSwitch(homeYesterdayEcho),
        onSwitch(homeFollowUp),
        onSwitch(homeCollections),
        text(aiServiceMode, "custom"),
        onSwitch(noteCloudSyncEnabled),
        onSwitch(reminderSyncEnabled),
    };
    return table;
}

const QList<SettingKey>& ownedSettingKeys()
{
    using namespace SettingKeys;
    static const QList<SettingKey> table{
        offSwitch(hourlyRestReminderEnabled),  offSwitch(dailyReviewReminderEnabled),
        offSwitch(weeklyReviewReminderEnabled), offSwitch(monthlyReviewReminderEnabled),
        offSwitch(usesOfficialAI),
    };
    return table;
}

std::optional<SettingKey> settingKey(QStringView key)
{
    // A linear search that returns a copy of the entry; a key present in both tables would give
    // the window's entry.
    for (const QList<SettingKey>* table : {&settingsWindowKeys(), &ownedSettingKeys()})
        for (const SettingKey& entry : *table)
            if (entry.key == key)
                return entry;
    return std::nullopt;
}

bool readBoolSetting(const UserDefaults& defaults, QStringView key)
{
    const QString name = key.toString();
    // Tests whether a value is present, not whether it is true: a stored false must not fall
    // through to a default of true.
    if (const auto stored = defaults.boolValue(name))
        return *stored;
    const auto entry = settingKey(key);
    // A text entry reads false here, whatever its default text.
    return entry && entry->type == SettingKey::Type::boolean && entry->defaultValue.toBool();
}

QString readTextSetting(const UserDefaults& defaults, QStringView key)
{
    if (auto stored = defaults.stringValue(key.toString()))
        return *stored;
    const auto entry = settingKey(key);
    // A Boolean entry gives its default as "true" or "false"; an unknown key gives a null string.
    return entry ? entry->defaultValue.toString() : QString();
}

AIServiceMode aiServiceModeFromRawValue(const std::optional<QString>& raw)
{
    return raw && *raw == QLatin1String("official") ? AIServiceMode::official : AIServiceMode::custom;
}

QString rawValue(AIServiceMode mode)
{
    return mode == AIServiceMode::official ? QStringLiteral("official") : QStringLiteral("custom");
}

AIServiceMode readAIServiceMode(const UserDefaults& defaults)
{
    // Skips the table, so an absent key becomes `custom` through the conversion. The table's
    // default for this key says the same, and the two must stay in step.
    return aiServiceModeFromRawValue(defaults.stringValue(QString::fromLatin1(SettingKeys::aiServiceMode)));
}

} // namespace pinwharf
