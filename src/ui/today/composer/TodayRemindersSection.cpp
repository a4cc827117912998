/*
 * Shows today's open and recently completed reminders as rows and writes ticks back through the
 * app model. A model change runs reload, which compares the new lists with the shown ones and
 * queues one rebuild; rebuildNow then makes new rows and hands them to ListPresence. A tick is
 * first held in m_pending for an undo window, slept through by a coroutine, and written only after
 * it. Hiding or destroying the section, or quitting, cancels those sleeps and writes at once. A
 * tracker shared by the sections counts running writes, so that the quit can wait for them.
 */
#include "ui/today/composer/TodayRemindersSection.h"

#include "app/AppMessages.h"
#include "app/AppModel.h"
#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "platform/Timing.h"
#include "ui/design/Accessibility.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/design/ListPresence.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/MotionPresets.h"
#include "ui/reminders/ReminderComposerView.h"
#include "ui/reminders/ReminderEditorView.h"
#include "ui/today/TodayText.h"
#include "ui/today/composer/TodaySymbolButton.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtGui/QEnterEvent>
#include <QtGui/QHideEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

#include <algorithm>

namespace pinwharf {

namespace {

/// The writes started by any section, and the sections alive, for the quit.
struct ReminderWriteTracker {
    // Counts running calls of writeReminderCompletions, not reminders: a batch of three counts as
    // one.
    int running = 0;
    QList<QPointer<TodayRemindersSection>> sections;
    // Set while finishWritesBeforeQuit waits. The loop lives on that function's stack, and the
    // QPointer turns null when it goes, so a write that ends later does not touch it.
    QPointer<QEventLoop> quitWait;
    bool quitHooked = false;
};

ReminderWriteTracker& reminderWriteTracker()
{
    static ReminderWriteTracker tracker;
    return tracker;
}

/// Writes the completions (or reopenings) one after another, counted while they run.
QCoro::Task<void> writeReminderCompletions(QPointer<AppModel> model, QList<ReminderSummary> reminders, bool completed)
{
    ReminderWriteTracker& tracker = reminderWriteTracker();
    // QCoro tasks start at once and run to their first suspension, so the count is already up when
    // the call returns. finishWritesBeforeQuit reads it right after its commits and relies on
    // this.
    ++tracker.running;
    for (const ReminderSummary& reminder : reminders) {
        // The model can be destroyed while a write is awaited. The rest of the batch is then
        // dropped, but the count below is still lowered.
        if (!model)
            break;
        QCoro::Task<void> writing = model->setReminderCompleted(reminder, completed);
        co_await std::move(writing);
    }
    // The last running write ends the quit's wait; with two running, the first to finish only
    // lowers the count to 1.
    if (--tracker.running == 0 && tracker.quitWait)
        tracker.quitWait->quit();
}

// Waits out the undo window, then writes the completion. The parameters are taken by value because
// the coroutine outlives the call that started it; the section and the model are held weakly, as
// either may go during the sleep.
QCoro::Task<void> completeAfterUndoWindow(QPointer<TodayRemindersSection> section, QPointer<AppModel> model,
                                          Clock* clock, ReminderSummary reminder, CancellationToken token,
                                          std::function<void(TodayRemindersSection&, const QString&)> leavePending)
{
    QCoro::Task<bool> sleeping = clock->sleep(TodayRemindersSection::kUndoSeconds, token);
    const bool slept = co_await std::move(sleeping);
    // A cancelled token means that the tick was undone, or that commitPendingCompletions has taken
    // over the write. Going on would complete an undone reminder or write the same one twice. The
    // token is checked as well as the result, for a cancel that comes between the end of the sleep
    // and this line.
    if (!slept || token.isCancelled())
        co_return;
    // The pending mark goes before the write starts, so a commit during the write no longer finds
    // this reminder and cannot write it a second time.
    if (section)
        leavePending(*section, reminder.id);
    QCoro::Task<void> writing = writeReminderCompletions(model, {reminder}, true);
    co_await std::move(writing);
}

/// A hairline in the primary colour, at the divider's strength times 0.6.
class ReminderDivider final : public QWidget {
public:
    explicit ReminderDivider(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), withOpacity(schemeColors(this).primary, 0.1 * 0.6));
    }
};

/// The circle while a write runs: the small turning progress indicator.
class ReminderProgress final : public QWidget {
public:
    ReminderProgress(Clock& clock, QWidget* parent) : QWidget(parent), m_turn(new SpinnerTurn(*this, clock))
    {
        setObjectName(QStringLiteral("todayReminderProgress"));
        setFixedSize(20, 20);
        m_turn->setSpinning(true);
    }
    [[nodiscard]] double angle() const { return m_turn->angle(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The inset of 4 on each side leaves a 12 by 12 square for the spinner inside the 20 by 20
        // widget, which has the size of the circle button it stands in for.
        paintProgressSpinner(p, QRectF(rect()).adjusted(4, 4, -4, -4), m_turn->angle(), schemeColors(this).secondary);
    }

private:
    SpinnerTurn* m_turn;
};

/// The row's text area: a plain button over its labels.
class ReminderTextArea final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    // QAbstractButton leaves paintEvent pure virtual, so it has to be defined; it stays empty
    // because the child labels draw the content.
    void paintEvent(QPaintEvent*) override {}
};

QLabel* reminderPlainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Without this, QLabel guesses the format, and a text that looks like markup would be rendered
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // Lets clicks through to the button under the label; otherwise the text would be a dead spot
    // in the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// Keeps the input order and stops at kCompletedShown. "Today" is the calendar's day, not the last
// 24 hours: at 00:10 a reminder completed at 23:30 is already left out, though only 40 minutes
// have passed.
QList<ReminderSummary> todayCompletedReminders(const QList<ReminderSummary>& completed,
                                               const QList<ReminderSummary>& open, Date now,
                                               const ZonedCalendar& calendar)
{
    QSet<QString> openIDs;
    for (const ReminderSummary& reminder : open)
        openIDs.insert(reminder.id);
    const QDate today = calendar.day(now);
    QList<ReminderSummary> shown;
    for (const ReminderSummary& reminder : completed) {
        if (shown.size() == TodayRemindersSection::kCompletedShown)
            break;
        // A reminder without a completion date cannot be placed on a day and is skipped. One that
        // is also in the open list is skipped too, or it would get two rows with the same key.
        if (!reminder.completionDate || calendar.day(*reminder.completionDate) != today || openIDs.contains(reminder.id))
            continue;
        shown.push_back(reminder);
    }
    return shown;
}

// The first matching case wins: a pending tick, then a completed reminder, then the due time. An
// open reminder without a due date gets no subtitle, so its row has one line of labels less.
std::optional<TodayReminderSubtitle> todayReminderSubtitle(const ReminderSummary& reminder, bool isPendingCompletion,
                                                           Date now)
{
    if (isPendingCompletion)
        return TodayReminderSubtitle{L(QStringLiteral("已完成 · 点击圆圈可撤销")), false};
    if (reminder.isCompleted)
        return TodayReminderSubtitle{L(QStringLiteral("已完成")), false};
    if (!reminder.dueDate)
        return std::nullopt;
    const Date due = *reminder.dueDate;
    const QString time = formatShortTime(due);
    // The comparison is strict: a reminder due at 09:00 still shows the plain time at 09:00 sharp
    // and counts as overdue just after.
    if (due < now)
        return TodayReminderSubtitle{fillArgument(L(QStringLiteral("%@，已过时间")), time), true};
    return TodayReminderSubtitle{time, false};
}

// ---- Section -----------------------------------------------------------------------------------------------

TodayRemindersSection::TodayRemindersSection(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment)), m_model(m_env.appModel)
{
    setObjectName(QStringLiteral("todayRemindersSection"));
    // A clock that was passed in wins, then the app model's, then the shared one; from here on
    // m_env.clock is set.
    if (!m_env.clock)
        m_env.clock = m_env.appModel ? &m_env.appModel->clock() : &Clock::shared();
    if (!m_env.calendar)
        m_env.calendar = [] { return ZonedCalendar::current(); };
    ReminderWriteTracker& tracker = reminderWriteTracker();
    tracker.sections.removeAll(nullptr);
    tracker.sections.push_back(this);
    // Hooked once for the process, by the first section made while an application object exists.
    // The application is the context of the connection, so it does not end with that section.
    if (!tracker.quitHooked && QCoreApplication::instance()) {
        tracker.quitHooked = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                         [] { finishWritesBeforeQuit(Clock::shared()); });
    }

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 0, 8, 6);
    header->setSpacing(8);
    auto* title = new TodayText(L(QStringLiteral("今日提醒")), designFont(TextStyle::headline), TodayText::Tone::primary,
                                1, this);
    markAsHeading(title);
    header->addWidget(title, 0, Qt::AlignBottom);
    auto* count = new TodayText(QString(), designFont(TextStyle::subheadline), TodayText::Tone::tertiary, 1, this);
    count->setObjectName(QStringLiteral("todayRemindersCount"));
    m_count = count;
    header->addWidget(count, 0, Qt::AlignBottom);
    header->addStretch(1);
    auto* add = new TodaySymbolButton(QStringLiteral("plus"), 11, QSize(22, 22),
                                      [](const QWidget*) { return AppColor::appAccent(); }, this);
    add->setCircleFill([](const QWidget*) { return withOpacity(AppColor::appAccent(), 0.12); });
    add->setObjectName(QStringLiteral("todayRemindersAdd"));
    add->setHelp(L(QStringLiteral("新建提醒")));
    connect(add, &QAbstractButton::clicked, this, &TodayRemindersSection::presentComposer);
    header->addWidget(add, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    auto* list = new QWidget(this);
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    stack->addWidget(list);

    auto* divider = new ReminderDivider(this);
    stack->addSpacing(0);
    stack->addWidget(divider);
    stack->addSpacing(2);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(8, 6, 8, 6);
    auto* all = new TodayLabelButton(L(QStringLiteral("全部提醒")), QStringLiteral("chevron.right"),
                                     TodayLabelButton::SymbolPlacement::trailing, 9,
                                     designFont(TextStyle::caption, QFont::Medium), AppColor::appAccent(), this);
    all->setObjectName(QStringLiteral("todayRemindersShowAll"));
    all->setHelp(L(QStringLiteral("打开提醒事项")));
    connect(all, &QAbstractButton::clicked, this, [this] {
        if (m_env.onShowAll)
            m_env.onShowAll();
    });
    footer->addWidget(all);
    footer->addStretch(1);
    stack->addLayout(footer);

    if (m_model)
        connect(m_model, &AppModel::stateChanged, this, &TodayRemindersSection::reload);
    // Only queues the first build, so the list is still empty when the constructor returns.
    // Without a model, nothing is built.
    reload();
}

TodayRemindersSection::~TodayRemindersSection()
{
    // The writes below announce themselves through the app model; this section no longer listens.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    // Keeps commitPendingCompletions from queueing a rebuild of a section that is going away.
    m_built = false;
    // Ticks still in their undo window are written now, not lost. The write holds the model and
    // copies of the reminders, not this section.
    commitPendingCompletions();
    reminderWriteTracker().sections.removeAll(this);
}

// Returns the rows in layout order, passing over the dividers, the empty state and rows that are
// on their way out.
QList<TodayReminderRow*> TodayRemindersSection::rows() const
{
    QList<TodayReminderRow*> rows;
    for (int i = 0; i < m_list->count(); ++i)
        if (auto* row = qobject_cast<TodayReminderRow*>(m_list->itemAt(i)->widget()); row && !ListPresence::isLeaving(row))
            rows.push_back(row);
    return rows;
}

// Judged from the data, not the widgets, so it can be ahead of the list until the queued rebuild
// has run.
bool TodayRemindersSection::showsEmptyState() const
{
    return m_reminders.isEmpty() && m_completed.isEmpty();
}

QString TodayRemindersSection::countText() const
{
    // The cast rests on the constructor, which sets m_count to a TodayText.
    return static_cast<TodayText*>(m_count)->text();
}

void TodayRemindersSection::reload()
{
    if (!m_model)
        return;
    QList<ReminderSummary> reminders = m_model->todayReminders();
    QList<ReminderSummary> completed =
        todayCompletedReminders(m_model->completedReminders(), reminders, m_env.clock->now(), m_env.calendar());
    QSet<QString> updating = m_model->updatingReminderIDs();
    // A model signal that leaves all three values as they were costs no rebuild. m_built lets the
    // first call through even when everything is empty; without it the empty state would not be
    // built.
    if (m_built && reminders == m_reminders && completed == m_completed && updating == m_updating)
        return;
    m_reminders = std::move(reminders);
    m_completed = std::move(completed);
    m_updating = std::move(updating);
    rebuild();
}

void TodayRemindersSection::rebuild()
{
    // On the next turn: a row must not go while its own click is delivered, and nothing is built while the
    // window around the section is being torn down.
    m_built = true;
    // Several requests in one turn become one build. rebuildNow reads the members when it runs, so
    // it shows the latest state, whichever request queued it.
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    // Qt discards the queued call if the section is destroyed before it is delivered.
    QMetaObject::invokeMethod(this, &TodayRemindersSection::rebuildNow, Qt::QueuedConnection);
}

void TodayRemindersSection::rebuildNow()
{
    // Cleared first, so that a request made during the build queues another one.
    m_rebuildQueued = false;
    struct Shown {
        bool done;
        bool updating;
    };
    // Records how the present rows look before they are replaced: the circles compare against it
    // below, and the order of ids decides whether the list moves.
    QHash<QString, Shown> shown;
    QStringList shownIDs;
    for (TodayReminderRow* row : rows()) {
        shown.insert(row->reminder().id, {row->isDone(), row->isUpdating()});
        shownIDs.append(row->reminder().id);
    }
    // Counts open reminders only; completed rows are left out, and a pending tick still counts
    // while the model lists the reminder as open. At zero the label is hidden.
    static_cast<TodayText*>(m_count)->setText(m_reminders.isEmpty() ? QString()
                                                                     : AppLanguage::current().locale().toString(
                                                                           qlonglong(m_reminders.size())));
    m_count->setVisible(!m_reminders.isEmpty());
    QWidget* list = m_list->parentWidget();
    QList<QWidget*> next;
    QStringList ids;
    if (showsEmptyState()) {
        auto* empty = new QWidget(list);
        empty->setObjectName(QStringLiteral("todayRemindersEmpty"));
        auto* column = new QVBoxLayout(empty);
        column->setContentsMargins(8, 6, 8, 6);
        column->setSpacing(2);
        column->addWidget(new TodayText(L(QStringLiteral("今天很清爽")), designFont(TextStyle::body, QFont::Medium),
                                        TodayText::Tone::primary, 1, empty));
        column->addWidget(new TodayText(L(QStringLiteral("暂时没有到期的提醒。")), designFont(TextStyle::caption),
                                        TodayText::Tone::secondary, 1, empty));
        next.append(empty);
    }
    const Date now = m_env.clock->now();
    const bool reduceMotion = DesignEnvironment::reduceMotion();
    // Open reminders come first, then the completed ones. Dividers stand only between rows: three
    // rows make five widgets.
    for (const QList<ReminderSummary>* part : {&m_reminders, &m_completed}) {
        for (const ReminderSummary& reminder : *part) {
            if (!next.isEmpty()) {
                // The divider above a row goes with it, so the whole gap closes.
                auto* divider = new ReminderDivider(list);
                // The prefix keeps the divider's key apart from that of its row, which is the bare
                // id.
                ListPresence::setKey(divider, QStringLiteral("divider:") + reminder.id);
                next.append(divider);
            }
            auto* row = new TodayReminderRow(reminder, m_pending.contains(reminder.id), m_updating.contains(reminder.id),
                                             now, *m_env.clock, list);
            ListPresence::setKey(row, reminder.id);
            ids.append(reminder.id);
            // The handlers keep a copy of the reminder as this row shows it, so a click acts on
            // the state that was on screen.
            connect(row, &TodayReminderRow::toggled, this, [this, reminder] { toggleCompletion(reminder); });
            connect(row, &TodayReminderRow::editRequested, this, [this, reminder] { edit(reminder); });
            // Animates the circle only for a row that was there before, whose done state has
            // flipped, and that shows no spinner before or after; a spinner has no symbol to
            // change from.
            if (const auto was = shown.constFind(reminder.id); was != shown.cend() && !was->updating &&
                                                                !row->isUpdating() && was->done != row->isDone())
                row->swapCircleFrom(was->done, MotionPreset::press(reduceMotion));
            next.append(row);
        }
    }
    // The list moves when its rows change, not when a row only changes its look, and only once it has shown
    // the reminders of a finished fetch: the first fill comes in place.
    const bool animated = m_listShown && ids != shownIDs && isVisible();
    // Set after animated has been worked out, so the fill that sets it still comes in place. For
    // example, a first fill with A and B appears at once, and a later change to B alone moves the
    // list.
    if (isVisible() && !(m_model && m_model->isFetchingRemindersFromEventStore()))
        m_listShown = true;
    ListPresence::replace(*m_list, next, *m_env.clock, animated ? MotionPreset::list(reduceMotion) : Motion::none(),
                          [](const QWidget*) { return PresenceTransition{}; });
}

void TodayRemindersSection::toggleCompletion(const ReminderSummary& reminder)
{
    if (reminder.isCompleted) {
        // Reopening has no undo window.
        detach(writeReminderCompletions(m_model, {reminder}, false));
        return;
    }
    if (m_pending.contains(reminder.id)) {
        // Undo: the entry leaves the map and its sleeping coroutine returns without writing.
        m_pending.take(reminder.id).cancel();
        rebuild();
        return;
    }
    CancellationToken token;
    // Entered before the coroutine starts, since that runs at once and removes the entry when its
    // sleep ends. The token kept here is how an undo or an early commit reaches the sleep.
    m_pending.insert(reminder.id, token);
    detach(completeAfterUndoWindow(this, m_model, m_env.clock, reminder, token,
                                   [](TodayRemindersSection& section, const QString& id) { section.removePending(id); }));
    rebuild();
}

void TodayRemindersSection::removePending(const QString& reminderID)
{
    // An id that is no longer pending changes nothing on screen, so no rebuild is queued.
    if (m_pending.remove(reminderID) > 0)
        rebuild();
}

// Ends the undo windows early and writes their reminders now. It can be called repeatedly: hiding
// and then destroying the section writes each tick once, because the first call empties the map.
void TodayRemindersSection::commitPendingCompletions()
{
    if (m_pending.isEmpty())
        return;
    const QHash<QString, CancellationToken> pending = std::exchange(m_pending, {});
    // Cancelled before the writes start, so that no sleeping coroutine writes the same reminder as
    // well.
    for (const CancellationToken& token : pending)
        token.cancel();
    QList<ReminderSummary> due;
    // m_pending holds only ids, so the reminders are taken from the last reload. A pending id that
    // is no longer in that open list is dropped without a write.
    for (const ReminderSummary& reminder : m_reminders)
        if (pending.contains(reminder.id))
            due.push_back(reminder);
    // One coroutine takes the whole batch and writes it in list order.
    if (!due.isEmpty())
        detach(writeReminderCompletions(m_model, due, true));
    if (m_built)
        rebuild();
}

void TodayRemindersSection::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window is still there; a page left or closed is not.
    if (!event->spontaneous()) {
        commitPendingCompletions();
        // What changed while away is in place when the page shows again.
        m_listShown = false;
    }
}

void TodayRemindersSection::presentComposer()
{
    // m_sheet is shared with edit: while one sheet is set, neither method opens another.
    if (!m_model || m_sheet)
        return;
    ReminderComposerView::Environment environment{.appModel = m_model, .clock = m_env.clock};
    environment.calendar = m_env.calendar;
    auto* sheet = new ReminderComposerView(std::move(environment), this);
    // Closing a widget normally just hides it; without this, closed sheets would pile up as
    // children until the section is destroyed.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    sheet->open();
}

void TodayRemindersSection::edit(const ReminderSummary& reminder)
{
    if (!m_model || m_sheet)
        return;
    auto* sheet = new ReminderEditorView(reminder, {.appModel = m_model, .clock = m_env.clock}, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_sheet = sheet;
    sheet->open();
}

int TodayRemindersSection::runningWrites()
{
    return reminderWriteTracker().running;
}

// Commits the pending ticks of the living sections, then keeps events running until the writes are
// done or kQuitWaitSeconds have passed.
void TodayRemindersSection::finishWritesBeforeQuit(Clock& clock)
{
    ReminderWriteTracker& tracker = reminderWriteTracker();
    // Walks a copy, so the loop stays valid if the registry changes during a commit; a section
    // destroyed meanwhile reads as null and is skipped.
    for (const QPointer<TodayRemindersSection>& section : QList(tracker.sections))
        if (section)
            section->commitPendingCompletions();
    // Returns when there is nothing to wait for, or when an outer call is already waiting; a
    // second loop would replace the one that the last write has to end.
    if (tracker.running == 0 || tracker.quitWait)
        return;
    // The application's own loop is ending by now, so a local one delivers the events that
    // suspended writes need to resume.
    QEventLoop loop;
    tracker.quitWait = &loop;
    TimerHandle bound = clock.schedule(kQuitWaitSeconds, &loop, [&loop] { loop.quit(); });
    loop.exec();
    // The timer's callback refers to the loop on this stack, so it must not fire after the return.
    bound.cancel();
}

// ---- Row ---------------------------------------------------------------------------------------------------

double TodayReminderRow::progressAngle() const
{
    // The constructor puts a ReminderProgress into m_circle only when m_updating is set; otherwise
    // the circle is a button and the angle is 0.
    const auto* progress = m_updating ? static_cast<const ReminderProgress*>(m_circle) : nullptr;
    return progress ? progress->angle() : 0;
}

TodayReminderRow::TodayReminderRow(ReminderSummary reminder, bool isPendingCompletion, bool isUpdating, Date now,
                                   Clock& clock, QWidget* parent)
    : QWidget(parent), m_reminder(std::move(reminder)), m_pending(isPendingCompletion), m_updating(isUpdating),
      m_clock(clock), m_hover(new AnimatedValue(clock, 0, this))
{
    setObjectName(QStringLiteral("todayReminderRow"));
    setAttribute(Qt::WA_Hover);
    // Worked out once: the row does not change its look in place, and a new state arrives as a new
    // row from rebuildNow.
    m_subtitle = todayReminderSubtitle(m_reminder, m_pending, now);
    const bool done = isDone();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 7, 8, 7);
    row->setSpacing(10);
    // While a write runs the circle is a spinner instead of a button, so the row cannot be toggled
    // again until it is rebuilt.
    if (m_updating) {
        m_circle = new ReminderProgress(clock, this);
    } else {
        auto* circle = new TodaySymbolButton(circleSymbol(done), 16, QSize(20, 20), circleColor(done), this);
        circle->setObjectName(QStringLiteral("todayReminderCircle"));
        circle->setHelp(circleHelp());
        connect(circle, &QAbstractButton::clicked, this, &TodayReminderRow::toggled);
        m_circle = circle;
    }
    row->addWidget(m_circle, 0, Qt::AlignVCenter);

    auto* area = new ReminderTextArea(this);
    area->setObjectName(QStringLiteral("todayReminderText"));
    area->setCursor(Qt::PointingHandCursor);
    area->setToolTip(plainTextToolTip(L(QStringLiteral("编辑提醒"))));
    // The button has no text of its own, so assistive tools get the title from here.
    area->setAccessibleName(m_reminder.title);
    connect(area, &QAbstractButton::clicked, this, &TodayReminderRow::editRequested);
    auto* line = new QHBoxLayout(area);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    QFont titleFont = designFont(TextStyle::body);
    titleFont.setStrikeOut(done);
    auto* title = new TodayText(m_reminder.title, titleFont, done ? TodayText::Tone::secondary : TodayText::Tone::primary,
                                2, area);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    if (m_subtitle) {
        const SchemeColors& colors = schemeColors(this);
        texts->addWidget(reminderPlainLabel(m_subtitle->text, designFont(TextStyle::caption),
                                            m_subtitle->overdue ? colors.orange : colors.secondary, area));
    }
    line->addLayout(texts, 1);
    line->addSpacing(4);
    auto* chevron = new QLabel(area);
    // The chevron keeps its space even while invisible, so the text does not wrap differently on
    // hover.
    chevron->setFixedSize(10, 10);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_chevronOpacity = new QGraphicsOpacityEffect(chevron);
    m_chevronOpacity->setOpacity(0);
    chevron->setGraphicsEffect(m_chevronOpacity);
    m_chevron = chevron;
    line->addWidget(chevron, 0, Qt::AlignVCenter);
    m_text = area;
    row->addWidget(area, 1);
    // One animated value drives both the chevron's opacity and, through the repaint, the row's
    // background, so the two fade together.
    connect(m_hover, &AnimatedValue::valueChanged, this, [this](double value) {
        m_chevronOpacity->setOpacity(std::clamp(value, 0.0, 1.0));
        update();
    });
}

QString TodayReminderRow::circleSymbol(bool done)
{
    return done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
}

TodaySymbolButton::ColorOf TodayReminderRow::circleColor(bool done)
{
    if (done)
        return [](const QWidget*) { return AppColor::appAccent(); };
    return [](const QWidget* w) { return withOpacity(schemeColors(w).secondary, 0.7); };
}

// The new circle already has its final look; it is given the old symbol and colour to change from.
// With a spinner the cast gives null and nothing happens.
void TodayReminderRow::swapCircleFrom(bool wasDone, const Motion& motion)
{
    if (auto* circle = qobject_cast<TodaySymbolButton*>(m_circle))
        circle->swapFrom(circleSymbol(wasDone), circleColor(wasDone), m_clock, motion);
}

double TodayReminderRow::hoverAmount() const
{
    return m_hover->value();
}

QString TodayReminderRow::circleHelp() const
{
    return isDone() ? L(QStringLiteral("点击撤销完成")) : L(QStringLiteral("标记为已完成"));
}

void TodayReminderRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void TodayReminderRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void TodayReminderRow::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    // Drawn anew on entering, so it follows the current colours and pixel ratio. It stays in place
    // on leaving, when the fade-out still needs it.
    if (hovering)
        static_cast<QLabel*>(m_chevron)->setPixmap(
            symbolPixmap(QStringLiteral("chevron.right"), 10, schemeColors(this).tertiary, devicePixelRatioF()));
    m_hover->setTarget(hovering ? 1.0 : 0.0, MotionPreset::hover(DesignEnvironment::reduceMotion()));
}

void TodayReminderRow::paintEvent(QPaintEvent*)
{
    const double hover = std::clamp(m_hover->value(), 0.0, 1.0);
    if (hover <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    // The tint peaks at an alpha of 0.045; halfway through the fade it is 0.0225.
    p.fillPath(shape, withOpacity(schemeColors(this).primary, 0.045 * hover));
}

} // namespace pinwharf
