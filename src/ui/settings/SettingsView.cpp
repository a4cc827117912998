/*
 * Builds the root settings list and opens one detail sheet at a time over it. The constructor
 * first fills the gaps in the environment from the app model or the shared services, then creates
 * the sections, whose rows may come from registered builders. A click on a navigation row goes
 * through setPresentedDetail(), which is also where a closing sheet reports back, so
 * m_presentedDetail and m_sheet change together. A new language stored in the defaults is sent
 * through the widget tree as an event.
 */
#include "ui/settings/SettingsView.h"

#include "app/AppModel.h"
#include "app/SettingKey.h"
#include "app/services/AppAIAccess.h"
#include "app/StatusToastCenter.h"
#include "platform/AppLanguage.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "storage/NoteStore.h"
#include "ui/root/SettingsWindow.h"
#include "ui/settings/SettingsAboutSection.h"
#include "ui/settings/SettingsDetailSheet.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsLanguageRow.h"
#include "ui/settings/SettingsNavigationRow.h"
#include "ui/settings/SettingsPages.h"
#include "ui/settings/SettingsRowLabel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QShowEvent>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

namespace {

// A free coroutine: it keeps its own copy of the model pointer, whatever happens to the view that started it.
QCoro::Task<void> setReminderSyncThroughModel(QPointer<AppModel> model, bool on)
{
    // The model is checked once, before the call; after that the task is awaited without touching
    // the pointer again.
    if (!model)
        co_return;
    QCoro::Task<void> setting = model->setReminderSyncEnabled(on);
    co_await std::move(setting);
}

} // namespace

SettingsView::SettingsView(QWidget* parent) : SettingsView(Environment{}, parent) {}

SettingsView::SettingsView(Environment environment, QWidget* parent) : QWidget(parent), m_env(std::move(environment))
{
    if (!m_env.defaults)
        m_env.defaults = &UserDefaults::standard();
    if (!m_env.toasts)
        m_env.toasts = &StatusToastCenter::shared();
    if (!m_env.clock)
        m_env.clock = &Clock::shared();
    // Has to follow the defaults above, since the reminder fallback captures that pointer, and
    // come before buildRootPage(), whose row builders can already read the environment.
    fillServiceDefaults();
    setObjectName(QStringLiteral("settingsView"));
    setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new SettingsForm(this);
    layout->addWidget(m_form);
    buildRootPage();

    connect(m_env.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(SettingKeys::appLanguage))
            handleLanguageChange();
    });
}

void SettingsView::fillServiceDefaults()
{
    AppModel* model = m_env.appModel;
    if (!m_env.aiSettings && model)
        m_env.aiSettings = model->aiSettings().settingsStore();
    // Held through a QPointer, because a copied Environment can keep this function longer than the
    // model lives; it then does nothing.
    if (!m_env.scheduleMissingTagBackfill && model)
        m_env.scheduleMissingTagBackfill = [model = QPointer<AppModel>(model)] {
            if (model)
                model->scheduleMissingTagBackfill();
        };
    if (!m_env.noteStore && model)
        m_env.noteStore = &model->noteStore();
    // Captures the note store settled just above, so the two steps cannot be swapped. With no
    // store at all the function is still set and does nothing, which spares callers a check for an
    // empty one.
    if (!m_env.setNoteCloudSyncEnabled)
        m_env.setNoteCloudSyncEnabled = [store = QPointer<NoteStore>(m_env.noteStore)](bool on) {
            if (store)
                store->setCloudSyncEnabled(on);
        };
    // With the app's model the switch goes through it: off empties the reminder lists, on fetches them again.
    if (!m_env.setReminderSyncEnabled && model)
        m_env.setReminderSyncEnabled = [model = QPointer<AppModel>(model)](bool on) {
            return setReminderSyncThroughModel(model, on);
        };
    // Reached without a model and without a function from the caller. The body never suspends, so
    // its captures are read while the lambda still exists.
    if (!m_env.setReminderSyncEnabled)
        m_env.setReminderSyncEnabled = [defaults = m_env.defaults](bool on) -> QCoro::Task<void> {
            defaults->setValue(QString::fromLatin1(SettingKeys::reminderSyncEnabled), on);
            co_return;
        };
}

SettingsView::~SettingsView()
{
    // The sheet is a child: let it go before the rows it may read.
    delete m_sheet.data();
}

SettingsDetailSheet* SettingsView::sheet() const { return m_sheet; }

QString SettingsView::pageTitle() { return L(QStringLiteral("设置")); }

void SettingsView::buildRootPage()
{
    SettingsFormSection* profile = m_form->addSection();
    fillSlot(SettingsRootSlot::profile, *profile);

    SettingsFormSection* personal = m_form->addSection(QStringLiteral("个性化"));
    fillSlot(SettingsRootSlot::appearance, *personal);
    m_languageRow = new SettingsLanguageRow(*m_env.defaults);
    personal->addRow(m_languageRow);
    fillSlot(SettingsRootSlot::homeDisplay, *personal);

    SettingsFormSection* common = m_form->addSection(QStringLiteral("常用功能"));
    fillSlot(SettingsRootSlot::quickCapture, *common);
    fillSlot(SettingsRootSlot::notifications, *common);

    SettingsFormSection* services = m_form->addSection(QStringLiteral("服务"));
    fillSlot(SettingsRootSlot::services, *services);

    SettingsFormSection* about = m_form->addSection(QStringLiteral("关于"));
    addSettingsAboutRows(*this, *about);
}

void SettingsView::fillSlot(SettingsRootSlot slot, SettingsFormSection& section)
{
    // A registered builder replaces the slot's own rows rather than adding to them. Slots are
    // filled once, during construction, so a builder registered later does not change a view that
    // already exists. Profile and appearance have no rows of their own and stay empty without one.
    if (const SettingsRowsBuilder& build = settingsRootRows(slot)) {
        build(*this, section);
        return;
    }
    switch (slot) {
    case SettingsRootSlot::profile:
    case SettingsRootSlot::appearance:
        break;
    case SettingsRootSlot::homeDisplay:
        addNavigationRow(section, Detail::homeDisplay, QStringLiteral("rectangle.grid.1x2"), QStringLiteral("首页显示"));
        break;
    case SettingsRootSlot::quickCapture:
        addNavigationRow(section, Detail::quickCapture, QStringLiteral("note.text.badge.plus"),
                         QStringLiteral("快速收集"));
        break;
    case SettingsRootSlot::notifications:
        addNavigationRow(section, Detail::notifications, QStringLiteral("bell"), QStringLiteral("消息通知"));
        break;
    case SettingsRootSlot::services:
        addNavigationRow(section, Detail::ai, QStringLiteral("sparkles"), QStringLiteral("AI 服务"));
        addNavigationRow(section, Detail::agentAccess, QStringLiteral("powerplug"), QStringLiteral("Agent 授权"));
        addNavigationRow(section, Detail::dataTransfer, QStringLiteral("arrow.up.arrow.down"),
                         QStringLiteral("导入与导出"));
        break;
    }
}

SettingsNavigationRow* SettingsView::addNavigationRow(SettingsFormSection& section, Detail detail,
                                                      const QString& symbolName, const QString& titleKey)
{
    auto* row = new SettingsNavigationRow(new SettingsRowLabel(symbolName, titleKey));
    row->setObjectName(QStringLiteral("settingsRow.") + identifier(detail));
    connectNavigationRow(row, detail);
    section.addRow(row);
    return row;
}

void SettingsView::connectNavigationRow(SettingsNavigationRow* row, Detail detail)
{
    connect(row, &QAbstractButton::clicked, this, [this, detail] { setPresentedDetail(detail); });
}

void SettingsView::setPresentedDetail(std::optional<Detail> detail)
{
    // Also makes it harmless to set the same page twice: the open sheet stays and no signal goes
    // out.
    if (m_presentedDetail == detail)
        return;
    m_presentedDetail = detail;
    if (m_sheet) {
        // One sheet per page: another page replaces it.
        SettingsDetailSheet* old = m_sheet;
        // Cleared before the old sheet is hidden and cut off from this view, so that its closing
        // cannot be taken for the user closing the new page and reset m_presentedDetail.
        m_sheet = nullptr;
        old->disconnect(this);
        old->hide();
        // Deleted later, not here, because this call may come from the sheet's own finished
        // signal, which is still running.
        old->deleteLater();
    }
    if (detail) {
        auto* sheet = new SettingsDetailSheet(*this, *detail);
        m_sheet = sheet;
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            if (m_sheet == sheet)
                setPresentedDetail(std::nullopt);
        });
        // Returns at once instead of waiting for the sheet to close, so listeners to the signal
        // below already find the new sheet in sheet().
        sheet->open();
    }
    Q_EMIT presentedDetailChanged();
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from the taskbar is no new showing of the page.
    if (event->spontaneous())
        return;
    // Runs again at each later showing by the program, such as a return to the tab, so hooks must
    // stand being repeated.
    runSettingsRootShownHooks(*this);
    Q_EMIT rootPageShown();
}

void SettingsView::handleLanguageChange()
{
    // Qt widgets keep the texts they were given: every row and page re-applies its own (QWidget passes the
    // event on to its children, the sheet included).
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(this, &change);
    // Only the settings window takes its title from this page; in any other window the cast gives
    // null and the title is left alone.
    if (auto* settingsWindow = qobject_cast<SettingsWindow*>(window()))
        settingsWindow->setWindowTitle(pageTitle());
}

} // namespace pinwharf
