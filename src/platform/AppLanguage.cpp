#include "platform/AppLanguage.h"

#include "platform/AppGroup.h"
#include "platform/CountText.h"
#include "platform/Logging.h"
#include "platform/UserDefaults.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QRegularExpression>

#include <map>

// The tables are compiled into this static library; nothing else references them, so register them by hand.
static void registerTranslationResources() { Q_INIT_RESOURCE(i18n); }

namespace pinwharf {

namespace {

const QString kLanguageKey = QStringLiteral("Pinwharf.appLanguage");

std::optional<QString> storedLanguage()
{
    if (auto raw = UserDefaults::standard().stringValue(kLanguageKey))
        return raw;
    UserDefaults* group = sharedGroupDefaults();
    return (group ? *group : UserDefaults::standard()).stringValue(kLanguageKey);
}

/// A translation: one text, or for a count text its forms by plural category ("one" where the language has a
/// singular; "other" always).
struct Translation {
    QString other;
    QString one;
};

/// The translation table of a localisation folder, from the compiled-in resources. The tables cannot change
/// while the process runs, so each is parsed once; the language choice itself is read on every lookup.
const QHash<QString, Translation>* translationTable(const QString& folder)
{
    static QMutex mutex;
    static std::map<QString, QHash<QString, Translation>> tables;
    QMutexLocker locker(&mutex);
    static const bool registered = (registerTranslationResources(), true);
    Q_UNUSED(registered);
    auto found = tables.find(folder);
    if (found != tables.end())
        return &found->second;

    QHash<QString, Translation> table;
    QFile file(QStringLiteral(":/i18n/") + folder + QStringLiteral(".json"));
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isString()) {
                table.insert(it.key(), {it.value().toString(), {}});
            } else if (it.value().isObject()) {
                const QJsonObject forms = it.value().toObject();
                if (forms.value(QStringLiteral("other")).isString())
                    table.insert(it.key(), {forms.value(QStringLiteral("other")).toString(),
                                            forms.value(QStringLiteral("one")).toString()});
            }
        }
    }
    return &tables.emplace(folder, std::move(table)).first->second;
}

/// The current locale's POSIX-style name ("ja_JP", "en", "C"). A locale set with QLocale::setDefault wins;
/// otherwise the environment as the C library reads it, which keeps "no region" distinguishable (QLocale
/// always fills in a likely region).
QString currentLocaleName()
{
    const QLocale current;
    if (current != QLocale::system())
        return current.name();
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return QLocale::system().name();
}

/// Whether the current locale names no language at all: "C", "C.UTF-8", "POSIX".
bool currentLocaleHasNoLanguage()
{
    QString name = currentLocaleName();
    for (const QChar cut : {QLatin1Char('.'), QLatin1Char('@')})
        name = name.left(name.indexOf(cut) < 0 ? name.size() : name.indexOf(cut));
    return name == u"C" || name == u"POSIX";
}

/// "ja_JP.UTF-8" → "JP"; "zh_Hant_TW" → "TW"; "en", "C" → empty.
QString regionOf(const QString& localeName)
{
    QString base = localeName;
    base = base.left(base.indexOf(QLatin1Char('.')) < 0 ? base.size() : base.indexOf(QLatin1Char('.')));
    base = base.left(base.indexOf(QLatin1Char('@')) < 0 ? base.size() : base.indexOf(QLatin1Char('@')));
    static const QRegularExpression separators(QStringLiteral("[_-]"));
    const QStringList parts = base.split(separators, Qt::SkipEmptyParts);
    static const QRegularExpression region(QStringLiteral("^([A-Za-z]{2}|[0-9]{3})$"));
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (region.match(parts[i]).hasMatch())
            return parts[i].toUpper();
    return {};
}

} // namespace

std::optional<AppLanguage> AppLanguage::fromRawValue(QStringView raw)
{
    for (AppLanguage l : allCases())
        if (l.rawValue() == raw)
            return l;
    return std::nullopt;
}

QString AppLanguage::rawValue() const
{
    switch (m_value) {
    case system: return QStringLiteral("system");
    case simplifiedChinese: return QStringLiteral("zh-Hans");
    case traditionalChinese: return QStringLiteral("zh-Hant");
    case english: return QStringLiteral("en");
    case japanese: return QStringLiteral("ja");
    case korean: return QStringLiteral("ko");
    }
    return QStringLiteral("system");
}

QList<AppLanguage> AppLanguage::allCases()
{
    return {system, simplifiedChinese, traditionalChinese, english, japanese, korean};
}

AppLanguage AppLanguage::current()
{
    const auto raw = storedLanguage();
    if (!raw)
        return system;
    return fromRawValue(*raw).value_or(system);
}

void AppLanguage::save(const QString& raw)
{
    UserDefaults* group = sharedGroupDefaults();
    (group ? *group : UserDefaults::standard()).setValue(kLanguageKey, raw);
}

AppLanguage AppLanguage::resolved() const
{
    if (m_value != system)
        return *this;
    const QStringList preferred = QLocale().uiLanguages();
    return resolvedFromIdentifier(preferred.isEmpty() ? QStringLiteral("zh-Hans") : preferred.first());
}

AppLanguage AppLanguage::resolvedFromIdentifier(const QString& identifier)
{
    const QLocale locale(identifier);
    switch (locale.language()) {
    case QLocale::Japanese: return japanese;
    case QLocale::Korean: return korean;
    case QLocale::English: return english;
    default: break;
    }
    return locale.script() == QLocale::TraditionalHanScript ? traditionalChinese : simplifiedChinese;
}

QString AppLanguage::localizedString(const QString& key) { return localizedString(key, current()); }

QString AppLanguage::localizedString(const QString& key, AppLanguage chosen)
{
    const AppLanguage language = chosen.resolved();
    if (language == simplifiedChinese)
        return key;
    const QHash<QString, Translation>* table = translationTable(language.rawValue());
    const auto found = table->constFind(key);
    return found == table->constEnd() ? key : found->other;
}

QString localizedCountString(const QString& key, qint64 count)
{
    const AppLanguage language = AppLanguage::current().resolved();
    if (language == AppLanguage::simplifiedChinese)
        return key;
    const QHash<QString, Translation>* table = translationTable(language.rawValue());
    const auto found = table->constFind(key);
    if (found == table->constEnd())
        return key;
    // Of the app's languages only English tells one from many; Chinese, Japanese and Korean have one form.
    if (language == AppLanguage::english && count == 1 && !found->one.isEmpty())
        return found->one;
    return found->other;
}

QString AppLanguage::localeIdentifier() const
{
    switch (m_value) {
    case system: {
        // "C" and "POSIX" are no language tags (ICU refuses them): dates then follow the language the texts
        // resolved to, so a note never mixes a Chinese sentence with an English date.
        if (currentLocaleHasNoLanguage())
            return resolved().localeIdentifier();
        QString name = currentLocaleName();
        for (const QChar cut : {QLatin1Char('.'), QLatin1Char('@')})
            name = name.left(name.indexOf(cut) < 0 ? name.size() : name.indexOf(cut));
        return name.replace(QLatin1Char('_'), QLatin1Char('-'));
    }
    case english: {
        const QString region = regionOf(currentLocaleName());
        return region.isEmpty() ? QStringLiteral("en") : QStringLiteral("en-") + region;
    }
    default:
        return rawValue();
    }
}

QLocale AppLanguage::locale() const
{
    if (m_value == system && !currentLocaleHasNoLanguage())
        return QLocale();
    return QLocale(localeIdentifier());
}

} // namespace pinwharf
