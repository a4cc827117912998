#pragma once

#include "model/ReminderRecords.h"
#include "platform/Clock.h"
#include "platform/ZonedCalendar.h"
#include "ui/design/WharfPanel.h"
#include "ui/root/RootPages.h"
#include "ui/reminders/ReminderComposerView.h"
#include "ui/reminders/ReminderRow.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <optional>

class QAbstractButton;
class QAction;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace pinwharf {

class AppModel;
class ReminderEditorView;
class ReminderModePicker;
class ReminderSubtaskStore;
class ReminderTimerStore;
struct RootPageContext;

/// Which open reminders the page lists.
enum class ReminderListMode { all, upcoming };
[[nodiscard]] QString rawValue(ReminderListMode mode);
/// "全部" / "未来三天", looked up.
[[nodiscard]] QString title(ReminderListMode mode);

/// A panel of reminder rows under a title. Rows are kept per reminder id and updated in place: only rows
/// whose id appears or disappears are made or dropped, and a row moves when its place changes. Every row
/// but the last has a divider under it. An animated change brings rows in and takes them out with the list
/// motion, fading and moving from the top edge; the panel shows while it has rows, leaving ones included.
class ReminderListPanel : public WharfPanel {
    Q_OBJECT
public:
    using RowFactory = std::function<ReminderRow*(const ReminderRowState&, QWidget* parent)>;

    ReminderListPanel(RowFactory factory, Clock& clock, QWidget* parent = nullptr);
    /// Shown as written (no lookup).
    void setTitle(const QString& title);
    [[nodiscard]] QString title() const;
    void setStates(const QList<ReminderRowState>& states, bool animated = false);
    /// In list order; rows on their way out are not listed.
    [[nodiscard]] QList<ReminderRow*> rows() const;
    /// Rows on their way out.
    [[nodiscard]] QList<ReminderRow*> leavingRows() const;
    /// 0 gone … 1 fully in: the share of its height a row takes and its opacity.
    [[nodiscard]] double presence(const ReminderRow* row) const;
    [[nodiscard]] ReminderRow* row(const QString& reminderID) const;
    /// Whether the divider under the row shows.
    [[nodiscard]] bool hasDividerAfter(const QString& reminderID) const;

private:
    class Entry;
    RowFactory m_factory;
    Clock& m_clock;
    QLabel* m_title = nullptr;
    QVBoxLayout* m_list = nullptr;
    QList<Entry*> m_order;
    QHash<QString, Entry*> m_entries;
};

/// The "提醒事项" page: the open reminders (all, or those of the next three days) and, on request, the
/// completed ones; every action is an app-model operation started in a task of its own. The lists follow
/// the app model's published lists in their order; the running timer and the subtasks come from the two
/// stores, which the page only reads.
class RemindersView : public QWidget, public ItemOpeningPage {
    Q_OBJECT
public:
    struct Environment {
        AppModel* appModel = nullptr;
        /// Default: the app model's stores (none without them).
        ReminderTimerStore* timers = nullptr;
        ReminderSubtaskStore* subtasks = nullptr;
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Default `ZonedCalendar::current()`: "today" of the three-day list and the due texts' zone.
        std::optional<ZonedCalendar> calendar;
        /// The page's part of the window toolbar (may be null).
        QWidget* toolbarArea = nullptr;
    };

    explicit RemindersView(Environment environment, QWidget* parent = nullptr);
    ~RemindersView() override;

    /// `completedReminders` as the page lists it: unchanged in `all` mode; in `upcoming` mode only those due
    /// in [start of today, start of today + 3 days) (the end is `now` should that day not be computable).
    [[nodiscard]] static QList<ReminderSummary> completedList(ReminderListMode mode,
                                                              const QList<ReminderSummary>& completed, Date now,
                                                              const ZonedCalendar& calendar);

    [[nodiscard]] ReminderListMode listMode() const { return m_listMode; }
    void setListMode(ReminderListMode mode);
    [[nodiscard]] bool showsCompleted() const { return m_showsCompleted; }
    void setShowsCompleted(bool shown);
    [[nodiscard]] const std::optional<ReminderSummary>& editingReminder() const { return m_editingReminder; }
    [[nodiscard]] const std::optional<ReminderSummary>& timerPendingStop() const { return m_timerPendingStop; }

    /// The rows' actions, as the page runs them.
    void toggleCompletion(const ReminderSummary& reminder);
    void edit(const ReminderSummary& reminder);
    void addToCalendar(const ReminderSummary& reminder);
    void pressTimer(const ReminderSummary& reminder);
    void toggleSubtask(const ReminderSubtask& subtask, const ReminderSummary& reminder);
    /// The toolbar's refresh: always fetches.
    void refresh();
    /// Opens the editor of the reminder with this id, open or completed, after a refresh when the lists do not
    /// hold it yet (an alert can come before the lists caught up with the store).
    void openItem(const QString& reminderID) override;
    /// The toolbar's "plus": a new composer sheet.
    void presentComposer();
    [[nodiscard]] bool isComposerPresented() const { return m_composer != nullptr; }

    [[nodiscard]] ReminderListPanel* openPanel() const { return m_openPanel; }
    [[nodiscard]] ReminderListPanel* completedPanel() const { return m_completedPanel; }
    [[nodiscard]] QWidget* emptyState() const { return m_empty; }
    [[nodiscard]] QLabel* emptyStateTitle() const { return m_emptyTitle; }
    [[nodiscard]] QAbstractButton* modeButton(ReminderListMode mode) const;
    /// Where the picker's selection is drawn: 0 under "全部" … 1 under "未来三天"; it moves with a mode change.
    [[nodiscard]] double modeSelection() const;
    [[nodiscard]] QToolButton* refreshButton() const { return m_refreshButton; }
    [[nodiscard]] QToolButton* optionsButton() const { return m_optionsButton; }
    [[nodiscard]] QToolButton* newReminderButton() const { return m_newReminderButton; }
    /// The open composer sheet; null when none.
    [[nodiscard]] ReminderComposerView* composer() const { return m_composer; }
    [[nodiscard]] QAction* showsCompletedAction() const { return m_showsCompletedAction; }
    /// The open editor sheet; null when none.
    [[nodiscard]] ReminderEditorView* editor() const;
    /// The row of a reminder in either panel; null when not listed.
    [[nodiscard]] ReminderRow* row(const QString& reminderID) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildToolbar(QWidget* area);
    void syncLists();
    [[nodiscard]] ReminderRowState rowState(const ReminderSummary& reminder) const;
    [[nodiscard]] ReminderRow* makeRow(const ReminderRowState& state, QWidget* parent);
    void presentStopDialog();
    [[nodiscard]] std::optional<ReminderSummary> listedReminder(const QString& reminderID) const;
    QCoro::Task<void> openReminder(QString reminderID);

    Environment m_env;
    Clock& m_clock;
    ZonedCalendar m_calendar;
    ReminderListMode m_listMode = ReminderListMode::all;
    bool m_showsCompleted = false;
    std::optional<ReminderSummary> m_editingReminder;
    std::optional<ReminderSummary> m_timerPendingStop;
    CancellationToken m_appearance;

    QScrollArea* m_scroll = nullptr;
    std::array<QAbstractButton*, 2> m_modeButtons{};
    ReminderModePicker* m_modePicker = nullptr;
    ReminderListPanel* m_openPanel = nullptr;
    ReminderListPanel* m_completedPanel = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QPointer<QToolButton> m_refreshButton;
    QPointer<QToolButton> m_optionsButton;
    QPointer<QToolButton> m_newReminderButton;
    QPointer<ReminderComposerView> m_composer;
    QAction* m_showsCompletedAction = nullptr;
    QPointer<ReminderEditorView> m_editor;
};

/// The reminders tab's page for the window (`registerRootPage(AppTab::reminders, &buildRemindersPage)`).
[[nodiscard]] QWidget* buildRemindersPage(const RootPageContext& context);

} // namespace pinwharf
