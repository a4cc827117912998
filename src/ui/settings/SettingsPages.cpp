/*
 * Holds the tables through which other features plug pages, row groups and hooks into the settings
 * view, and draws the page shown when a detail has none. Registration stores a callback under an
 * enum value or a name, and building or showing looks it up later, so registration has to come
 * first. The tables are function-local statics shared by every view, with no lock around their
 * contents.
 */
#include "ui/settings/SettingsPages.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>

#include <array>
#include <utility>
#include <vector>

namespace pinwharf {

namespace {

// Indexed by the enum's value without a bounds check: a detail with value 9 or more needs a larger
// array.
std::array<SettingsPageBuilder, 9>& pageBuilders()
{
    static std::array<SettingsPageBuilder, 9> builders;
    return builders;
}

std::array<SettingsRowsBuilder, 6>& rowBuilders()
{
    static std::array<SettingsRowsBuilder, 6> builders;
    return builders;
}

std::vector<std::pair<QString, SettingsRootShownHook>>& shownHooks()
{
    static std::vector<std::pair<QString, SettingsRootShownHook>> hooks;
    return hooks;
}

} // namespace

void registerSettingsDetailPage(SettingsDetail detail, SettingsPageBuilder builder)
{
    pageBuilders()[static_cast<size_t>(detail)] = std::move(builder);
}

// A missing builder and a builder that returns null end the same way, in the placeholder.
QWidget* buildSettingsDetailPage(SettingsView& view, SettingsDetail detail)
{
    if (const SettingsPageBuilder& build = pageBuilders()[static_cast<size_t>(detail)])
        if (QWidget* page = build(view))
            return page;
    return new SettingsPlaceholderPage(rawValue(detail));
}

void registerSettingsRootRows(SettingsRootSlot slot, SettingsRowsBuilder builder)
{
    rowBuilders()[static_cast<size_t>(slot)] = std::move(builder);
}

// The reference points into the table, so a later registration for the slot shows through it. An
// unfilled slot yields an empty function, which must be tested before it is called.
const SettingsRowsBuilder& settingsRootRows(SettingsRootSlot slot) { return rowBuilders()[static_cast<size_t>(slot)]; }

void registerSettingsRootShownHook(const QString& name, SettingsRootShownHook hook)
{
    auto& hooks = shownHooks();
    // Replacing in place keeps the hook's position in the running order.
    const auto found =
        std::find_if(hooks.begin(), hooks.end(), [&name](const auto& entry) { return entry.first == name; });
    if (found != hooks.end()) {
        if (hook)
            found->second = std::move(hook);
        else
            hooks.erase(found);
    } else if (hook) {
        hooks.emplace_back(name, std::move(hook));
    }
}

void runSettingsRootShownHooks(SettingsView& view)
{
    // A copy: a hook may register another.
    const auto hooks = shownHooks();
    for (const auto& [name, hook] : hooks)
        hook(view);
}

SettingsPlaceholderPage::SettingsPlaceholderPage(QString titleKey, QWidget* parent)
    : QWidget(parent), m_titleKey(std::move(titleKey))
{
    setObjectName(QStringLiteral("settingsPlaceholderPage"));
}

QString SettingsPlaceholderPage::title() const { return L(m_titleKey); }

void SettingsPlaceholderPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The title is looked up while painting, so a repaint is enough.
    if (event->type() == QEvent::LanguageChange)
        update();
}

void SettingsPlaceholderPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(designFont(TextStyle::title3, QFont::DemiBold));
    painter.setPen(schemeColors(colorSchemeOf(window())).secondary);
    painter.drawText(rect(), Qt::AlignCenter, title());
}

} // namespace pinwharf
