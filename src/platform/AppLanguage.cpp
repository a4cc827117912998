// Provisional: replaced by the full implementation over the user defaults.
#include "platform/AppLanguage.h"

namespace pinwharf {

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

AppLanguage AppLanguage::current() { return system; }
void AppLanguage::save(const QString&) {}
AppLanguage AppLanguage::resolved() const { return m_value == system ? simplifiedChinese : *this; }
QString AppLanguage::localizedString(const QString& key) { return key; }
QString AppLanguage::localeIdentifier() const { return QStringLiteral("zh-Hans"); }
QLocale AppLanguage::locale() const { return QLocale(QStringLiteral("zh_CN")); }

} // namespace pinwharf
