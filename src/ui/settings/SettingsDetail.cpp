/*
 * Keeps the fixed facts of the settings pages in one table and answers lookups in both directions.
 * A page leads to its title key, identifier and sheet height by index, while a text leads back to
 * its page by a linear search. The table's order is therefore part of its meaning, and it also
 * gives the order of the page list.
 */
#include "ui/settings/SettingsDetail.h"

#include <array>

namespace pinwharf {

namespace {
struct DetailInfo {
    SettingsDetail detail;
    const char16_t* raw;
    const char* identifier;
    int height;
};

// Rows must stand in the order of the enum, because detailInfo uses the enum value as the index:
// `ai` has the value 3 and so reads the fourth row, height 550. A new page needs its row at the
// same position and a larger array size.
constexpr std::array<DetailInfo, 9> kSettingsDetails{{
    {SettingsDetail::homeDisplay, u"首页显示", "homeDisplay", 400},
    {SettingsDetail::quickCapture, u"快速收集", "quickCapture", 310},
    {SettingsDetail::notifications, u"消息通知", "notifications", 440},
    {SettingsDetail::ai, u"AI 服务", "ai", 550},
    {SettingsDetail::agentAccess, u"Agent 授权", "agentAccess", 550},
    {SettingsDetail::dataTransfer, u"导入与导出", "dataTransfer", 310},
    {SettingsDetail::feedback, u"反馈与建议", "feedback", 490},
    {SettingsDetail::privacy, u"隐私协议", "privacy", 550},
    {SettingsDetail::releaseNotes, u"更新记录", "releaseNotes", 550},
}};

const DetailInfo& detailInfo(SettingsDetail detail) { return kSettingsDetails[static_cast<size_t>(detail)]; }
} // namespace

const QList<SettingsDetail>& allSettingsDetails()
{
    // Built on the first call and shared afterwards, so callers get a reference that stays valid.
    static const QList<SettingsDetail> all = [] {
        QList<SettingsDetail> list;
        for (const DetailInfo& entry : kSettingsDetails)
            list.append(entry.detail);
        return list;
    }();
    return all;
}

QString rawValue(SettingsDetail detail) { return QString::fromUtf16(detailInfo(detail).raw); }

// The match is exact and case-sensitive, against the untranslated title.
std::optional<SettingsDetail> settingsDetailFromRawValue(QStringView raw)
{
    for (const DetailInfo& entry : kSettingsDetails)
        if (raw == QStringView(entry.raw))
            return entry.detail;
    return std::nullopt;
}

QString identifier(SettingsDetail detail) { return QString::fromLatin1(detailInfo(detail).identifier); }

std::optional<SettingsDetail> settingsDetailFromIdentifier(QStringView identifier)
{
    for (const DetailInfo& entry : kSettingsDetails)
        if (identifier == QLatin1String(entry.identifier))
            return entry.detail;
    return std::nullopt;
}

int settingsSheetHeight(SettingsDetail detail) { return detailInfo(detail).height; }

} // namespace pinwharf
