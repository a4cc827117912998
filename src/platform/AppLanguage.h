#pragma once

#include <QtCore/QList>
#include <QtCore/QLocale>
#include <QtCore/QString>

#include <optional>

namespace pinwharf {

/// The UI language the user chose, or `system` to follow the desktop.
class AppLanguage {
public:
    enum Value { system, simplifiedChinese, traditionalChinese, english, japanese, korean };

    constexpr AppLanguage(Value v = system) : m_value(v) {}

    [[nodiscard]] static std::optional<AppLanguage> fromRawValue(QStringView raw);
    [[nodiscard]] QString rawValue() const;
    [[nodiscard]] static QList<AppLanguage> allCases();
    [[nodiscard]] constexpr Value value() const { return m_value; }

    /// The stored choice: the standard defaults first, then the app-group defaults; `system` otherwise.
    /// Never cached.
    [[nodiscard]] static AppLanguage current();
    /// Stores the raw string as given in the app-group defaults (the standard defaults without a container).
    static void save(const QString& raw);
    /// Never `system`. For `system`: the first of the UI languages (`QLocale().uiLanguages()`, "zh-Hans" when
    /// there are none), read by `resolvedFromIdentifier`.
    [[nodiscard]] AppLanguage resolved() const;
    /// "ja…" → japanese, "ko…" → korean, "en…" → english; any other language: traditionalChinese when its script
    /// is Han Traditional ("zh-Hant-TW", and "zh-TW"/"zh-HK" whose likely script it is), else simplifiedChinese
    /// ("de-DE" too).
    [[nodiscard]] static AppLanguage resolvedFromIdentifier(const QString& identifier);

    /// Looks `key` (the Simplified-Chinese text) up in the table of `current()` (of the resolved language for
    /// `system`); a missing entry gives the key. Tables: resources/i18n/<raw value>.json, a flat JSON object
    /// {"浏览随手记": "Browse Quick Notes", …}; Simplified Chinese needs none.
    [[nodiscard]] static QString localizedString(const QString& key);
    /// `key` in the table of `language` (resolved for `system`).
    [[nodiscard]] static QString localizedString(const QString& key, AppLanguage language);

    /// The locale identifier for formatting ("zh-Hans", "en-JP", …; the current locale's own for `system`).
    /// `english` is "en-" + the current locale's region, or "en" when it has none. The current locale is the one
    /// set with QLocale::setDefault, else the environment's (LC_ALL, LC_TIME, LANG).
    [[nodiscard]] QString localeIdentifier() const;
    [[nodiscard]] QLocale locale() const;

    friend constexpr bool operator==(AppLanguage a, AppLanguage b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};

/// Shorthand for `AppLanguage::localizedString`.
[[nodiscard]] inline QString L(const QString& key) { return AppLanguage::localizedString(key); }

} // namespace pinwharf
