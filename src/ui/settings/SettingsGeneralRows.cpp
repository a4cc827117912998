/*
 * Builds the appearance, quick capture and notification rows of the settings root page and
 * registers them together with the detail pages. The appearance row ties a segmented picker to a
 * stored setting in both directions. The other two rows carry a function that works out their
 * status text, and signals from the settings store or the app model make them ask it again. The
 * registration function at the end links these builders to their slots and pages.
 */
#include "ui/settings/SettingsGeneralRows.h"

#include "app/AppModel.h"
#include "app/SettingBinding.h"
#include "app/SettingKey.h"
#include "platform/AppLanguage.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"
#include "ui/design/Accessibility.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/WharfPillSegmentedControl.h"
#include "ui/settings/HomeDisplaySettingsPage.h"
#include "ui/settings/NotificationSettingsPage.h"
#include "ui/settings/QuickCaptureSettingsPage.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsNavigationRow.h"
#include "ui/settings/SettingsPages.h"
#include "ui/settings/SettingsProfileRow.h"
#include "ui/settings/SettingsRowLabel.h"
#include "ui/settings/SettingsSecondaryText.h"
#include "ui/settings/SettingsSummaries.h"
#include "ui/settings/SettingsView.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>

namespace pinwharf {

namespace {

QString appearanceOptionTitle(AppAppearance appearance)
{
    switch (appearance.value()) {
    case AppAppearance::system: return L(QStringLiteral("自动"));
    case AppAppearance::light: return L(QStringLiteral("浅色"));
    case AppAppearance::dark: return L(QStringLiteral("深色"));
    }
    // Reached only for a value outside the three cases, which then has an empty title.
    return {};
}

// Shared builder of the rows that open a detail page and show a status. The content is created
// here as a SettingsSummaryRowContent, which is what makes the callers' static_cast of
// row->content() valid.
SettingsNavigationRow* addSummaryRow(SettingsView& view, SettingsFormSection& section, SettingsDetail detail,
                                     const QString& symbolName, const QString& titleKey,
                                     std::function<QString()> summary)
{
    // Neither widget has a parent at first: the navigation row takes the content, and the
    // section's card then takes the row.
    auto* content = new SettingsSummaryRowContent(symbolName, titleKey, std::move(summary));
    auto* row = new SettingsNavigationRow(content);
    row->setObjectName(QStringLiteral("settingsRow.") + identifier(detail));
    view.connectNavigationRow(row, detail);
    section.addRow(row);
    return row;
}

} // namespace

SettingsAppearanceRow::SettingsAppearanceRow(UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , m_binding(new SettingBinding(defaults, QString::fromLatin1(SettingKeys::appearance), this))
    , m_picker(new WharfPillSegmentedControl)
{
    setObjectName(QStringLiteral("settingsAppearanceRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    auto* label = new SettingsRowLabel(QStringLiteral("circle.lefthalf.filled"), QStringLiteral("外观"));
    // The picker carries the title as its accessible name, so a visible label in the accessibility
    // tree would announce it twice.
    hideFromAccessibility(label);
    row->addWidget(label);
    row->addStretch(1);
    m_picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_picker, 0, Qt::AlignVCenter);
    const auto name = [this, label] { m_picker->setAccessibleName(label->title()); };
    connect(label, &SettingsRowLabel::textChanged, this, name);
    // The label already has its text by now, so the first name must be set by hand; textChanged
    // covers later changes.
    name();
    // Options and selection are filled before selectionChanged is connected, so building the row
    // cannot write to the settings.
    retranslate();

    connect(m_picker, &WharfPillSegmentedControl::selectionChanged, this, [this](const QVariant& value) {
        // Ends the circle between picker and setting: when a stored change moves the selection,
        // the value reported back equals the stored one and is not written again.
        if (m_binding->textValue() != value.toString())
            m_binding->setText(value.toString());
    });
    // Brings in changes made elsewhere, so the picker does not depend on being the only writer of
    // the setting.
    connect(m_binding, &SettingBinding::changed, this,
            [this] { m_picker->setSelection(m_binding->textValue()); });
}

// The titles are part of the options, so a new language means replacing the whole list. The
// selection is then set from the stored value, not from what the picker showed before.
void SettingsAppearanceRow::retranslate()
{
    QList<WharfPillSegmentedControl::Option> options;
    for (AppAppearance appearance : AppAppearance::allCases())
        options.append({appearance.rawValue(), appearanceOptionTitle(appearance)});
    m_picker->setOptions(std::move(options));
    // Selection is by raw value: a stored value of no option selects none.
    m_picker->setSelection(m_binding->textValue());
}

void SettingsAppearanceRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

SettingsSummaryRowContent::SettingsSummaryRowContent(const QString& symbolName, const QString& titleKey,
                                                     std::function<QString()> summary, QWidget* parent)
    : QWidget(parent), m_text(std::move(summary)), m_summary(new SettingsSecondaryText(TextStyle::body, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(SettingsRowLabel::kSpacing);
    // The stretch gives the label all spare width and pushes the summary to the trailing edge.
    layout->addWidget(new SettingsRowLabel(symbolName, titleKey), 1);
    // The layout's own spacing counts once between label and summary, because a spacer item gets
    // none itself. Added to this remainder it makes 12, as long as kSpacing is not above 12.
    layout->addSpacing(12 - SettingsRowLabel::kSpacing);
    m_summary->setObjectName(QStringLiteral("settingsRowSummary"));
    layout->addWidget(m_summary);
    refresh();
}

// Asks for the text again and sets it only if it differs, so frequent signals cause no needless
// relayout. An empty function gives an empty summary.
void SettingsSummaryRowContent::refresh()
{
    const QString text = m_text ? m_text() : QString();
    if (m_summary->text() != text)
        m_summary->setText(text);
}

void SettingsSummaryRowContent::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The summary is finished text, not a key, so the function has to run again to give it in the
    // new language.
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

void addSettingsAppearanceRow(SettingsView& view, SettingsFormSection& section)
{
    section.addRow(new SettingsAppearanceRow(view.defaults()));
}

void addSettingsQuickCaptureRow(SettingsView& view, SettingsFormSection& section)
{
    UserDefaults& defaults = view.defaults();
    // The summary function holds a reference to the settings store, so the store must outlive the
    // row.
    SettingsNavigationRow* row =
        addSummaryRow(view, section, SettingsDetail::quickCapture, QStringLiteral("note.text.badge.plus"),
                      QStringLiteral("快速收集"), [&defaults] { return quickCaptureShortcutSummary(defaults); });
    auto* content = static_cast<SettingsSummaryRowContent*>(row->content());
    // With the content as context object the connection ends when the content is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(&defaults, &UserDefaults::valueChanged, content, [content](const QString& key) {
        // Only these two keys lead to a refresh; a change to another setting leaves the summary
        // alone.
        if (key == QLatin1String(SettingKeys::quickCaptureShortcutEnabled)
            || key == QLatin1String(SettingKeys::quickCaptureShortcut))
            content->refresh();
    });
}

void addSettingsNotificationsRow(SettingsView& view, SettingsFormSection& section)
{
    // A QPointer turns null when the model is destroyed, so the summary function then passes on
    // null instead of a dangling pointer.
    QPointer<AppModel> model(view.environment().appModel);
    SettingsNavigationRow* row = addSummaryRow(view, section, SettingsDetail::notifications, QStringLiteral("bell"),
                                               QStringLiteral("消息通知"),
                                               [model] { return notificationSummary(model.data()); });
    auto* content = static_cast<SettingsSummaryRowContent*>(row->content());
    // Without a model the row is still added, but only a language change refreshes its summary.
    if (model)
        QObject::connect(model, &AppModel::stateChanged, content, &SettingsSummaryRowContent::refresh);
}

void refreshNotificationPermission(SettingsView& view)
{
    // The model owns the read: it ends and stores its result whatever happens to the view.
    if (AppModel* model = view.environment().appModel)
        detach(model->refreshNotificationPermission());
}

} // namespace pinwharf

namespace pinwharf {

// Connects slots and detail pages to the functions that fill them. A further general page needs
// its factory added here, and a root row needs its slot.
void registerGeneralSettingsPages()
{
    registerSettingsRootRows(SettingsRootSlot::profile, &addSettingsProfileRow);
    registerSettingsRootRows(SettingsRootSlot::appearance, &addSettingsAppearanceRow);
    registerSettingsRootRows(SettingsRootSlot::quickCapture, &addSettingsQuickCaptureRow);
    registerSettingsRootRows(SettingsRootSlot::notifications, &addSettingsNotificationsRow);
    registerSettingsRootShownHook(QStringLiteral("notificationPermission"),
                                  [](SettingsView& view) { refreshNotificationPermission(view); });
    // The stated return type makes each factory give a QWidget*; left to deduction, the three
    // lambdas would return three different pointer types.
    registerSettingsDetailPage(SettingsDetail::notifications,
                               [](SettingsView& view) -> QWidget* { return new NotificationSettingsPage(view); });
    registerSettingsDetailPage(SettingsDetail::quickCapture,
                               [](SettingsView& view) -> QWidget* { return new QuickCaptureSettingsPage(view); });
    // Only the page is registered for this detail: neither of the summary rows built above opens
    // it.
    registerSettingsDetailPage(SettingsDetail::homeDisplay,
                               [](SettingsView& view) -> QWidget* { return new HomeDisplaySettingsPage(view); });
}

} // namespace pinwharf
