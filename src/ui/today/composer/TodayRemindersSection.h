#pragma once

#include "model/ReminderRecords.h"
#include "platform/Clock.h"
#include "platform/ZonedCalendar.h"
#include "ui/motion/Motion.h"
#include "ui/today/composer/TodaySymbolButton.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QVBoxLayout;

namespace pinwharf {

class AnimatedValue;
class AppModel;
class TodayReminderRow;

/// The reminders completed today that the section shows below the open ones: of `completed`, in order, those
/// whose completion date lies in `now`'s day and whose id is not among `open`, the first three.
[[nodiscard]] QList<ReminderSummary> todayCompletedReminders(const QList<ReminderSummary>& completed,
                                                             const QList<ReminderSummary>& open, Date now,
                                                             const ZonedCalendar& calendar);

/// A row's second line: what the state says, else the due time ("%@，已过时间" when it has passed).
struct TodayReminderSubtitle {
    QString text;
    bool overdue = false;
    friend bool operator==(const TodayReminderSubtitle&, const TodayReminderSubtitle&) = default;
};
[[nodiscard]] std::optional<TodayReminderSubtitle> todayReminderSubtitle(const ReminderSummary& reminder,
                                                                         bool isPendingCompletion, Date now);

/// "今日提醒" on the today page: today's open reminders with a circle to tick each off, then those completed
/// today. A tick waits 2 s before it is written, and a second tick inside that window takes it back; ticks
/// still waiting when the section goes away, or when the app quits, are written at once.
class TodayRemindersSection : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        /// Required: the lists, the writes, the sheets.
        AppModel* appModel = nullptr;
        /// Default the app model's.
        Clock* clock = nullptr;
        /// Default the user's calendar.
        std::function<ZonedCalendar()> calendar;
        /// "全部提醒": the reminders tab.
        std::function<void()> onShowAll;
    };

    static constexpr double kUndoSeconds = 2.0;
    static constexpr int kCompletedShown = 3;

    explicit TodayRemindersSection(Environment environment, QWidget* parent = nullptr);
    ~TodayRemindersSection() override;

    [[nodiscard]] const QList<ReminderSummary>& reminders() const { return m_reminders; }
    [[nodiscard]] const QList<ReminderSummary>& completed() const { return m_completed; }
    [[nodiscard]] bool isPendingCompletion(const QString& reminderID) const { return m_pending.contains(reminderID); }
    /// The rows shown, not those on their way out.
    [[nodiscard]] QList<TodayReminderRow*> rows() const;
    [[nodiscard]] bool showsEmptyState() const;
    /// The count beside the heading; empty while there are no open reminders.
    [[nodiscard]] QString countText() const;

    /// A row's circle.
    void toggleCompletion(const ReminderSummary& reminder);
    /// The section goes away: every waiting tick is written now, one after another in list order.
    void commitPendingCompletions();
    void presentComposer();
    void edit(const ReminderSummary& reminder);

    /// Writes still running from any section (a quit waits for them, at most `kQuitWaitSeconds`).
    [[nodiscard]] static int runningWrites();
    static constexpr double kQuitWaitSeconds = 2.0;
    /// Commits every section's waiting ticks and waits for the running writes, at most `kQuitWaitSeconds` on
    /// `clock`. Runs at the application's quit.
    static void finishWritesBeforeQuit(Clock& clock);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void reload();
    void rebuild();
    void rebuildNow();
    void removePending(const QString& reminderID);

    Environment m_env;
    QPointer<AppModel> m_model;
    QList<ReminderSummary> m_reminders;
    QList<ReminderSummary> m_completed;
    QSet<QString> m_updating;
    QHash<QString, CancellationToken> m_pending;
    QWidget* m_count = nullptr;
    QVBoxLayout* m_list = nullptr;
    QPointer<QWidget> m_sheet;
    bool m_built = false;
    bool m_rebuildQueued = false;
    bool m_listShown = false;
};

/// One reminder: the circle (a spinner while its write runs), the title, the subtitle, the chevron on hover.
class TodayReminderRow : public QWidget {
    Q_OBJECT
public:
    TodayReminderRow(ReminderSummary reminder, bool isPendingCompletion, bool isUpdating, Date now, Clock& clock,
                     QWidget* parent = nullptr);

    [[nodiscard]] const ReminderSummary& reminder() const { return m_reminder; }
    [[nodiscard]] bool isDone() const { return m_reminder.isCompleted || m_pending; }
    [[nodiscard]] bool isUpdating() const { return m_updating; }
    [[nodiscard]] const std::optional<TodayReminderSubtitle>& subtitle() const { return m_subtitle; }
    /// "点击撤销完成" or "标记为已完成".
    [[nodiscard]] QString circleHelp() const;
    [[nodiscard]] QWidget* circle() const { return m_circle; }
    /// Degrees the progress indicator has turned while the write runs; 0 when none shows.
    [[nodiscard]] double progressAngle() const;
    [[nodiscard]] QWidget* textArea() const { return m_text; }
    /// The circle swaps from the look it had (done or open).
    void swapCircleFrom(bool wasDone, const Motion& motion);
    /// The hover background and chevron: 0 … 1, animated.
    [[nodiscard]] double hoverAmount() const;

Q_SIGNALS:
    void toggled();
    void editRequested();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ReminderSummary m_reminder;
    bool m_pending;
    bool m_updating;
    std::optional<TodayReminderSubtitle> m_subtitle;
    void setHovering(bool hovering);
    [[nodiscard]] static QString circleSymbol(bool done);
    [[nodiscard]] static TodaySymbolButton::ColorOf circleColor(bool done);

    Clock& m_clock;
    AnimatedValue* m_hover;
    QGraphicsOpacityEffect* m_chevronOpacity = nullptr;
    bool m_hovering = false;
    QWidget* m_circle = nullptr;
    QWidget* m_text = nullptr;
    QWidget* m_chevron = nullptr;
};

} // namespace pinwharf
