/*
 * Builds the service rows of the root list and registers them together with the AI page and a hook
 * for the address fields. The two sync rows bind a switch to a stored setting and, on a click,
 * also tell the environment, so storing and acting stay separate steps. The AI and note sync rows
 * listen to their stores and rewrite their texts on each change. Connections use a widget of the
 * row as context and end with it.
 */
#include "ui/settings/SettingsServicesSection.h"

#include "ai/service/AISettingsStore.h"
#include "app/SettingKey.h"
#include "platform/AppLanguage.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/settings/AISettingsPage.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsNavigationRow.h"
#include "ui/settings/SettingsPages.h"
#include "ui/settings/SettingsRowLabel.h"
#include "ui/settings/SettingsSwitch.h"
#include "ui/settings/SettingsView.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

namespace pinwharf {

namespace {

/// The AI row's content: the row label, flexible space, the summary.
class AIServiceRowContent : public QWidget {
public:
    // Shares ownership of the store, so it lives at least as long as the row. The store may be
    // null, and the summary then stays "未配置".
    AIServiceRowContent(std::shared_ptr<AISettingsStore> store, QWidget* parent = nullptr)
        : QWidget(parent), m_store(std::move(store))
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(new SettingsRowLabel(QStringLiteral("sparkles"), QStringLiteral("AI 服务")), 1);
        m_summary = new QLabel(this);
        m_summary->setObjectName(QStringLiteral("aiServiceSummary"));
        m_summary->setTextFormat(Qt::PlainText);
        m_summary->setFont(designFont(TextStyle::body));
        // Lets a click on the summary reach the row's button.
        m_summary->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Inside the row's button a label would take the button's text role.
        m_summary->setForegroundRole(QPalette::WindowText);
        layout->addWidget(m_summary);
        if (m_store)
            connect(m_store.get(), &AISettingsStore::changed, this, [this] { retranslate(); });
        retranslate();
        applyColors();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::LanguageChange)
            retranslate();
        else if (event->type() == QEvent::PaletteChange)
            applyColors();
    }

private:
    void retranslate()
    {
        m_summary->setText(m_store ? aiServiceSummary(*m_store) : L(QStringLiteral("未配置")));
    }
    // Sets the summary's palette rather than this widget's, so `changeEvent` is not triggered
    // again.
    void applyColors()
    {
        QPalette palette = m_summary->palette();
        palette.setColor(QPalette::WindowText, schemeColors(colorSchemeOf(window())).secondary);
        m_summary->setPalette(palette);
    }

    std::shared_ptr<AISettingsStore> m_store;
    QLabel* m_summary = nullptr;
};

// Adds the note sync switch, whose subtitle appears while sync is on and its status is a problem.
// The defaults are captured by reference and must outlive the label.
void addNoteSyncRow(SettingsView& view, SettingsFormSection& section)
{
    auto* label = new SettingsRowLabel(QStringLiteral("icloud"), QStringLiteral("随手记同步"));
    auto* row = new SettingsSwitchRow(label);
    row->setObjectName(QStringLiteral("settingsRow.noteSync"));
    const QString key = QString::fromLatin1(SettingKeys::noteCloudSyncEnabled);
    // The binding comes first, so the setting is stored by the time the click handler below runs.
    // `clicked` is not emitted when code sets the switch, so a setting changed elsewhere moves the
    // switch without calling the environment.
    bindSwitchToSetting(*row->toggle(), view.defaults(), key);
    // `clicked` follows `toggled`, with which the binding stored the value.
    QObject::connect(row->toggle(), &QAbstractButton::clicked, row, [&view](bool on) {
        if (const auto& setEnabled = view.environment().setNoteCloudSyncEnabled)
            setEnabled(on);
    });
    // A guarded pointer, because the update can also be started by the defaults after the store is
    // gone; it then shows no problem.
    QPointer<NoteStore> store(view.environment().noteStore);
    UserDefaults& defaults = view.defaults();
    // All three conditions are needed for the red line. With sync switched off, for example, an
    // old failure in the store is hidden instead of shown.
    auto update = [label, store, &defaults, key] {
        const bool on = readBoolSetting(defaults, key);
        if (on && store && isNoteSyncProblem(store->cloudStatusText().key())) {
            label->setSubtitle(store->cloudStatusText());
            label->setSubtitleColor(schemeColors(colorSchemeOf(label->window())).red);
        } else {
            label->setSubtitle(std::nullopt);
        }
    };
    if (store)
        QObject::connect(store, &NoteStore::cloudStatusChanged, label, update);
    // The signal reports every changed setting, so other keys are filtered out. It also catches
    // changes that did not come from this switch.
    QObject::connect(&defaults, &UserDefaults::valueChanged, label, [update, key](const QString& changed) {
        if (changed == key)
            update();
    });
    // The signals report later changes; this call shows the state the row starts with.
    update();
    section.addRow(row);
}

// Unlike the note sync row, the subtitle is fixed and no sync status is shown.
void addReminderSyncRow(SettingsView& view, SettingsFormSection& section)
{
    auto* label = new SettingsRowLabel(QStringLiteral("checklist"), QStringLiteral("待办同步"),
                                       QStringLiteral("提醒事项"));
    auto* row = new SettingsSwitchRow(label);
    row->setObjectName(QStringLiteral("settingsRow.reminderSync"));
    bindSwitchToSetting(*row->toggle(), view.defaults(), QString::fromLatin1(SettingKeys::reminderSyncEnabled));
    QObject::connect(row->toggle(), &QAbstractButton::clicked, row, [&view](bool on) {
        // Runs to its end: a later click starts its own run and cancels nothing.
        if (const auto& setEnabled = view.environment().setReminderSyncEnabled)
            detach(setEnabled(on));
    });
    section.addRow(row);
}

} // namespace

// With the official service chosen, a stored key is not consulted: an unconfigured official
// service gives "未配置" even if a key exists.
QString aiServiceSummary(const AISettingsStore& store)
{
    // A stored official choice in a build without the official service leaves AI without a service.
    if (store.usesOfficialAI())
        return L(store.isConfigured() ? QStringLiteral("官方 AI") : QStringLiteral("未配置"));
    return L(store.hasAPIKey() ? QStringLiteral("已配置") : QStringLiteral("未配置"));
}

// Compares keys, not translated texts, so the answer does not depend on the language. "已同步"
// matches the list, and a key starting with "已同步，" is caught by the prefix test. Anything else
// counts as a problem, including an empty key or a status added later, so a new harmless status
// has to be listed here.
bool isNoteSyncProblem(const QString& cloudStatusKey)
{
    for (const QString& key : {QStringLiteral("等待同步"), QStringLiteral("正在同步"), QStringLiteral("已同步")})
        if (cloudStatusKey == key)
            return false;
    return !cloudStatusKey.startsWith(QStringLiteral("已同步，"));
}

// Runs whenever the root page is shown, so an address typed but not saved is replaced by the saved
// one. Without a store the fields keep their values.
void loadAIAddressFields(SettingsView& view)
{
    const std::shared_ptr<AISettingsStore>& store = view.environment().aiSettings;
    if (!store)
        return;
    // The comparison has to come before the copy, which makes both sides equal. If the fields
    // already match the saved values, the status line stays.
    SettingsView::ViewState& state = view.viewState();
    // The status line spoke of the address that was typed; beside the saved one it would read as its verdict.
    if (state.baseURL != store->baseURL() || state.model != store->model())
        state.statusMessage.reset();
    state.baseURL = store->baseURL();
    state.model = store->model();
}

// The order of the calls is the order of the rows. The AI row has its own content with a summary,
// so it is named and connected by hand, where the plain rows leave that to `addNavigationRow`.
void addSettingsServiceRows(SettingsView& view, SettingsFormSection& section)
{
    auto* ai = new SettingsNavigationRow(new AIServiceRowContent(view.environment().aiSettings));
    ai->setObjectName(QStringLiteral("settingsRow.") + identifier(SettingsDetail::ai));
    view.connectNavigationRow(ai, SettingsDetail::ai);
    section.addRow(ai);
    view.addNavigationRow(section, SettingsDetail::agentAccess, QStringLiteral("powerplug"),
                          QStringLiteral("Agent 授权"));
    addNoteSyncRow(view, section);
    addReminderSyncRow(view, section);
    view.addNavigationRow(section, SettingsDetail::dataTransfer, QStringLiteral("arrow.up.arrow.down"),
                          QStringLiteral("导入与导出"));
}

// Has to run before a view is built. Running it twice does no harm: the slots are overwritten and
// the hook is replaced by its name.
void registerAISettingsPages()
{
    registerSettingsDetailPage(SettingsDetail::ai,
                               [](SettingsView& view) -> QWidget* { return new AISettingsPage(view); });
    registerSettingsRootRows(SettingsRootSlot::services, &addSettingsServiceRows);
    registerSettingsRootShownHook(QStringLiteral("aiAddressFields"), &loadAIAddressFields);
}

} // namespace pinwharf
