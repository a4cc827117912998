#pragma once

#include "ui/settings/SettingsDetail.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace pinwharf {

class SettingsFormSection;
class SettingsView;

/// Where the pages and rows of the settings plug into `SettingsView`. Register before a view is built
/// (`registerAllPages`); registering again replaces, an empty function removes.

/// The page of a detail sheet, built each time the sheet opens; the sheet owns the widget. A case without a
/// page shows a placeholder with the page's title.
using SettingsPageBuilder = std::function<QWidget*(SettingsView& view)>;
void registerSettingsDetailPage(SettingsDetail detail, SettingsPageBuilder builder);
[[nodiscard]] QWidget* buildSettingsDetailPage(SettingsView& view, SettingsDetail detail);

/// The places of the root list whose rows other features provide. The builder adds its rows to the section;
/// without one the place gets its default: nothing for `profile` and `appearance`, a plain navigation row
/// for `homeDisplay`, `quickCapture` and `notifications`, and for `services` the navigation rows of the AI
/// service, agent access and import and export.
enum class SettingsRootSlot { profile, appearance, homeDisplay, quickCapture, notifications, services };
using SettingsRowsBuilder = std::function<void(SettingsView& view, SettingsFormSection& section)>;
void registerSettingsRootRows(SettingsRootSlot slot, SettingsRowsBuilder builder);
[[nodiscard]] const SettingsRowsBuilder& settingsRootRows(SettingsRootSlot slot);

/// Run each time a view's root page is shown, in the order registered (by name: the same name replaces).
using SettingsRootShownHook = std::function<void(SettingsView& view)>;
void registerSettingsRootShownHook(const QString& name, SettingsRootShownHook hook);
void runSettingsRootShownHooks(SettingsView& view);

/// The page of a detail without a builder, or whose builder gave none: its title, centred, in the secondary
/// colour; follows the language.
class SettingsPlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPlaceholderPage(QString titleKey, QWidget* parent = nullptr);
    [[nodiscard]] QString title() const;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_titleKey;
};

} // namespace pinwharf
