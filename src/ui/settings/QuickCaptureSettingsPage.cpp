/*
 * Builds the settings page for a global shortcut: an on/off switch, a recorder with a restore
 * button, and an input monitoring row that is hidden once access is granted. The page's own button
 * handlers store a setting, ask the controller or show a toast, and leave the widgets as they are.
 * Changes come back through valueChanged and inputMonitoringStateChanged, upon which refresh
 * derives enabled states, visibility and texts from the stored values and the controller. Language
 * and palette changes run retranslate, which ends in refresh.
 */
#include "ui/settings/QuickCaptureSettingsPage.h"

#include "app/SettingKey.h"
#include "app/StatusToastCenter.h"
#include "capture/QuickCaptureShortcut.h"
#include "capture/QuickCaptureShortcutController.h"
#include "platform/AppLanguage.h"
#include "platform/UserDefaults.h"
#include "ui/capture/QuickCaptureShortcutRecorderButton.h"
#include "ui/design/Accessibility.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsRowLabel.h"
#include "ui/settings/SettingsSecondaryText.h"
#include "ui/settings/SettingsSwitch.h"
#include "ui/settings/SettingsView.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

namespace {

/// A labelled row: the row label, flexible space, then the controls, 8 apart.
QWidget* quickCaptureLabelledRow(SettingsRowLabel* label, QHBoxLayout*& controls)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(label);
    layout->addStretch(1);
    // An output parameter: whatever the caller's pointer held is replaced. Adding this layout to
    // the row's own means that widgets put into it later become children of the row.
    controls = new QHBoxLayout;
    controls->setSpacing(8);
    layout->addLayout(controls);
    return row;
}

// Returns text already looked up in the current language, so it has to be called again after a
// language change; refresh does that.
QString inputMonitoringStateTitle(QuickCaptureInputMonitoringState state)
{
    switch (state) {
    case QuickCaptureInputMonitoringState::granted: return L(QStringLiteral("已允许"));
    case QuickCaptureInputMonitoringState::denied: return L(QStringLiteral("未允许"));
    case QuickCaptureInputMonitoringState::unknown: return L(QStringLiteral("待确认"));
    }
    // Reached for a value outside the three enumerators, which gives an empty text. Leaving out a
    // default case lets compilers warn when a new state is not handled.
    return {};
}

} // namespace

// A controller set in the view's environment takes precedence over the shared one. It is held in a
// QPointer, which turns null if the controller is destroyed, hence the checks before each use.
QuickCaptureSettingsPage::QuickCaptureSettingsPage(SettingsView& view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_controller(view.environment().quickCaptureController ? view.environment().quickCaptureController
                                                             : &QuickCaptureShortcutController::shared())
{
    setObjectName(QStringLiteral("quickCaptureSettingsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    layout->addWidget(form);
    // The desktop's tray takes the place of the menu bar.
    SettingsFormSection* section = form->addSection(
        std::nullopt,
        QStringLiteral("在任何 App 里按下快捷键，都能叫出文珞的输入框记一笔。系统托盘里的文珞也能随时记。"));
    UserDefaults& defaults = view.defaults();

    m_enabled = new SettingsSwitchRow(new SettingsRowLabel(QStringLiteral("keyboard"), QStringLiteral("启用快捷输入")));
    m_enabled->setObjectName(QStringLiteral("quickCaptureEnabledRow"));
    // Ties the switch to the stored setting. The rest of the page learns of a flip through the
    // valueChanged connection below.
    bindSwitchToSetting(*m_enabled->toggle(), defaults, QString::fromLatin1(SettingKeys::quickCaptureShortcutEnabled));
    section->addRow(m_enabled);

    QHBoxLayout* controls = nullptr;
    QWidget* shortcutRow =
        quickCaptureLabelledRow(new SettingsRowLabel(QStringLiteral("command"), QStringLiteral("快捷键")), controls);
    shortcutRow->setObjectName(QStringLiteral("quickCaptureShortcutRow"));
    m_recorder = QuickCaptureShortcutRecorderButton::bound(defaults, m_controller.data());
    controls->addWidget(m_recorder);
    m_restore = new QToolButton;
    m_restore->setObjectName(QStringLiteral("restoreDefaultShortcutButton"));
    m_restore->setAutoRaise(true);
    m_restore->setCursor(Qt::PointingHandCursor);
    controls->addWidget(m_restore);
    connect(m_restore, &QToolButton::clicked, this, &QuickCaptureSettingsPage::restoreDefaultShortcut);
    section->addRow(shortcutRow);

    // The call points controls at this row's layout, so the widgets added from here on no longer
    // land in the shortcut row.
    m_monitoringRow =
        quickCaptureLabelledRow(new SettingsRowLabel(QStringLiteral("hand.raised"), QStringLiteral("输入监听")), controls);
    m_monitoringRow->setObjectName(QStringLiteral("inputMonitoringRow"));
    m_monitoringState = new SettingsSecondaryText;
    controls->addWidget(m_monitoringState);
    m_monitoringButton = new QPushButton;
    m_monitoringButton->setObjectName(QStringLiteral("inputMonitoringButton"));
    controls->addWidget(m_monitoringButton);
    // The state is read at the moment of the click, not taken from the button's text. Unknown
    // leads to a request, while denied leads to the toast that explains the limit.
    connect(m_monitoringButton, &QPushButton::clicked, this, [this] {
        if (m_controller && m_controller->inputMonitoringState() == QuickCaptureInputMonitoringState::unknown)
            requestInputMonitoring();
        else
            openInputMonitoringSettings();
    });
    section->addRow(m_monitoringRow);

    // Changes to other settings are ignored. The flag stored by requestInputMonitoring does not
    // pass this filter either; the outcome of a request reaches the page through the controller's
    // signal.
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(SettingKeys::quickCaptureShortcutEnabled)
            || key == QLatin1String(SettingKeys::quickCaptureShortcut))
            refresh();
    });
    if (m_controller)
        connect(m_controller, &QuickCaptureShortcutController::inputMonitoringStateChanged, this,
                &QuickCaptureSettingsPage::refresh);
    // Gives the widgets their first texts and states. It must stay last, since it and the refresh
    // it ends in use the widgets created above.
    retranslate();
}

// Touches no widget. The store's valueChanged signal runs refresh, which then disables the restore
// button because the stored value equals the double tap.
void QuickCaptureSettingsPage::restoreDefaultShortcut()
{
    m_view.defaults().setValue(QString::fromLatin1(SettingKeys::quickCaptureShortcut),
                               QuickCaptureShortcut::kDoubleTapValue);
}

// The flag is stored before the controller is asked, and also when the controller no longer
// exists.
void QuickCaptureSettingsPage::requestInputMonitoring()
{
    m_view.defaults().setValue(QuickCaptureShortcutController::kRequestedKey, true);
    // No prompt exists here: asking is reading whether the display hands over its keys.
    if (m_controller)
        m_controller->requestInputMonitoring();
}

// Needs a toast centre in the view's environment, as the pointer is used without a check.
void QuickCaptureSettingsPage::openInputMonitoringSettings()
{
    m_view.environment().toasts->show(
        L(QStringLiteral("全局快捷键需要 X11 会话：在 Wayland 下，只有文珞在前台时才能响应快捷键。")));
}

// Recomputes everything from the settings and the controller and keeps no state of its own, so it
// can run any number of times and from any of the signals.
void QuickCaptureSettingsPage::refresh()
{
    const UserDefaults& defaults = m_view.defaults();
    m_recorder->setEnabled(readBoolSetting(defaults, QString::fromLatin1(SettingKeys::quickCaptureShortcutEnabled)));
    // Depends on the stored shortcut alone: the default can be restored even while the switch is
    // off and the recorder disabled.
    m_restore->setEnabled(readTextSetting(defaults, QString::fromLatin1(SettingKeys::quickCaptureShortcut))
                          != QuickCaptureShortcut::kDoubleTapValue);
    // A destroyed controller counts as unknown, which keeps the row visible.
    const QuickCaptureInputMonitoringState state =
        m_controller ? m_controller->inputMonitoringState() : QuickCaptureInputMonitoringState::unknown;
    m_monitoringRow->setVisible(state != QuickCaptureInputMonitoringState::granted);
    m_monitoringState->setText(inputMonitoringStateTitle(state));
    // Unknown offers to allow access and denied offers the system settings, matching the two
    // branches of the click handler.
    m_monitoringButton->setText(L(state == QuickCaptureInputMonitoringState::unknown ? QStringLiteral("允许")
                                                                                      : QStringLiteral("打开系统设置")));
}

void QuickCaptureSettingsPage::retranslate()
{
    const QString restore = L(QStringLiteral("恢复双击右 Ctrl"));
    m_restore->setToolTip(plainTextToolTip(restore));
    // The button shows an icon without text, so this name is what a screen reader has to announce.
    m_restore->setAccessibleName(restore);
    // The colour is passed in when the icon is made, so a palette change needs a new icon;
    // changeEvent therefore runs this method for both kinds of event.
    m_restore->setIcon(symbolIcon(QStringLiteral("arrow.counterclockwise"),
                                  schemeColors(colorSchemeOf(window())).primary));
    refresh();
}

void QuickCaptureSettingsPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
}

} // namespace pinwharf
