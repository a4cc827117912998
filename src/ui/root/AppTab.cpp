/*
 * Keeps the fixed texts of each tab in one static table and answers the name, title and symbol
 * queries from it. Going from a stored name back to a tab scans the tab list and compares against
 * the same table, so both directions agree.
 */
#include "ui/root/AppTab.h"

#include "platform/AppLanguage.h"

namespace pinwharf {

namespace {

struct TabInfo {
    const char16_t* raw;
    const char16_t* title;
    const char* symbol;
};

const TabInfo& info(AppTab tab)
{
    // Indexed by the enum's numeric value, so rows must stay in the declaration order of `AppTab`;
    // a new tab needs a row at the same position.
    static const TabInfo table[] = {
        {u"today", u"今日", "sun.max"},
        {u"schedule", u"日程", "calendar"},
        {u"reminders", u"提醒事项", "checklist"},
        {u"notes", u"随手记", "note.text"},
        {u"memory", u"上下文", "person.text.rectangle"},
        {u"clipboard", u"中转站", "tray.full"},
        {u"graph", u"星图", "point.3.filled.connected.trianglepath.dotted"},
        {u"collections", u"全部合集", "square.grid.2x2"},
        {u"recentlyDeleted", u"最近删除", "trash"},
        {u"settings", u"设置", "gearshape"},
    };
    return table[static_cast<int>(tab)];
}

} // namespace

const QList<AppTab>& allAppTabs()
{
    static const QList<AppTab> tabs{AppTab::today,   AppTab::schedule,  AppTab::reminders,   AppTab::notes,
                                    AppTab::memory,  AppTab::clipboard, AppTab::graph,       AppTab::collections,
                                    AppTab::recentlyDeleted, AppTab::settings};
    return tabs;
}

QString rawValue(AppTab tab)
{
    return QString::fromUtf16(info(tab).raw);
}

std::optional<AppTab> appTabFromRawValue(QStringView raw)
{
    // Searches only the tabs in `allAppTabs()`, so one left out there could not be found by its
    // name.
    for (AppTab tab : allAppTabs())
        if (raw == QStringView(info(tab).raw))
            return tab;
    return std::nullopt;
}

QString titleKey(AppTab tab)
{
    return QString::fromUtf16(info(tab).title);
}

QString title(AppTab tab)
{
    return L(titleKey(tab));
}

QString symbol(AppTab tab)
{
    return QString::fromLatin1(info(tab).symbol);
}

} // namespace pinwharf
