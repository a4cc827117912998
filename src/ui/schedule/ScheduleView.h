#pragma once

#include "ui/design/FittingLabel.h"
#include "ui/root/RootPages.h"
#include "ui/schedule/CalendarEventEditor.h"
#include "ui/schedule/ScheduleViewState.h"

#include <QtCore/QPointer>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QMenu;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QVariantAnimation;

namespace pinwharf {

class CalendarTimelineView;
class MonthCalendarView;
class WharfPillSegmentedControl;

/// The refresh button: its symbol turns while a load runs.
class ScheduleRefreshButton : public QToolButton {
    Q_OBJECT
public:
    explicit ScheduleRefreshButton(QWidget* parent = nullptr);
    void setTurning(bool turning);
    [[nodiscard]] bool isTurning() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* m_turn = nullptr;
};

/// The "日程" page: a header row (today, paging, the period's title, the mode picker, the calendar filter and
/// refresh) over the month grid or the day/week timeline, the "新建日程" toolbar button, the event editor
/// sheet and the "无法载入日历" alert. A change of mode or period made by navigation or the mode picker slides
/// the new page in from `pageDirection` while a snapshot of the old one slides out (only fades with reduced
/// motion); choices made inside the views change the page at once.
class ScheduleView : public QWidget, public ItemOpeningPage {
    Q_OBJECT
public:
    struct Environment {
        ScheduleViewState::Environment state;
        /// The window toolbar's area for the page's own button (none: no toolbar button, the key still works).
        QWidget* toolbarArea = nullptr;
    };

    explicit ScheduleView(Environment environment, QWidget* parent = nullptr);
    ~ScheduleView() override;

    [[nodiscard]] ScheduleViewState& state() const { return *m_state; }

    [[nodiscard]] QPushButton* todayButton() const { return m_today; }
    [[nodiscard]] QToolButton* previousButton() const { return m_previous; }
    [[nodiscard]] QToolButton* nextButton() const { return m_next; }
    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    [[nodiscard]] WharfPillSegmentedControl* modePicker() const { return m_modePicker; }
    [[nodiscard]] QToolButton* filterButton() const { return m_filterButton; }
    [[nodiscard]] QMenu* filterMenu() const { return m_filterMenu; }
    [[nodiscard]] ScheduleRefreshButton* refreshButton() const { return m_refresh; }
    [[nodiscard]] QToolButton* newEventButton() const { return m_newEvent; }
    /// The content shown now: one of the two views.
    [[nodiscard]] MonthCalendarView* monthView() const { return m_month; }
    [[nodiscard]] CalendarTimelineView* timelineView() const { return m_timeline; }
    [[nodiscard]] QMessageBox* errorAlert() const { return m_alert; }
    [[nodiscard]] CalendarEventEditor* editor() const { return m_editor; }

    /// The page transition running now, if any: the edge the new page enters from, or none for a fade.
    struct Transition {
        std::optional<PageEdge> enteringEdge;
    };
    [[nodiscard]] std::optional<Transition> runningTransition() const;
    /// Ends a running transition at once.
    void finishTransition();

    /// Opens the editor for a new event on `selectedDate`, or for `event`.
    void openEditor(std::optional<CalendarEventSummary> event);
    /// Shows the day of the event or occurrence with this id and opens its editor; nothing when it is gone.
    void openItem(const QString& eventID) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> openEvent(QString eventID);
    void buildHeader(QWidget* header);
    void buildToolbar(QWidget* area);
    void applyState(ScheduleChange how);
    void rebuildContent();
    void rebuildFilterMenu();
    void showErrorIfNeeded();
    void startTransition(const QPixmap& oldPage, ScheduleChange how);
    void layoutContent();
    /// The month's scroller or the timeline: what moves and fades in a change of page.
    [[nodiscard]] QWidget* shownPage() const;

    Environment m_env;
    ScheduleViewState* m_state = nullptr;
    QPushButton* m_today = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    FittingLabel* m_title = nullptr;
    WharfPillSegmentedControl* m_modePicker = nullptr;
    QToolButton* m_filterButton = nullptr;
    QMenu* m_filterMenu = nullptr;
    ScheduleRefreshButton* m_refresh = nullptr;
    QPointer<QToolButton> m_newEvent;
    QWidget* m_contentArea = nullptr;
    MonthCalendarView* m_month = nullptr;
    // Holds the month grid: its six weeks of cells at least 92 high outgrow a small window.
    QScrollArea* m_monthScroller = nullptr;
    CalendarTimelineView* m_timeline = nullptr;
    QString m_shownIdentity;
    QList<CalendarSourceSummary> m_menuCalendars;
    QSet<QString> m_menuSelection;
    QPointer<QMessageBox> m_alert;
    QPointer<CalendarEventEditor> m_editor;

    // The transition: a snapshot of the old page over the new one while both move.
    QWidget* m_oldPage = nullptr;
    QPixmap m_oldPixmap;
    QVariantAnimation* m_transition = nullptr;
    std::optional<PageEdge> m_enteringEdge;
    double m_progress = 1.0;
    bool m_loadedOnce = false;
};

} // namespace pinwharf
