/*
 * Builds one reminder row from a ReminderRowState and keeps its widgets in step with it. Clicks
 * change nothing in the row itself: they call the matching callback in Actions, and the outcome
 * becomes visible when a new state arrives through setState, which runs apply for the contents and
 * applyButtons for the fading buttons. Hover is the row's own input and touches only those
 * buttons. While the row is visible and its reminder is the one being timed, applyTimer and
 * scheduleTick call each other through the clock, one tick per second of running time.
 */
#include "ui/reminders/ReminderRow.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/FadeMotion.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/SymbolSwap.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/MotionPresets.h"
#include "ui/reminders/ReminderWidgets.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

constexpr int kRowToggleSide = 20;
constexpr int kRowSymbolSide = 18;

// Plain text keeps a title or note that contains markup from being rendered as rich text. The
// label lets mouse events through, so a click on it lands on the widget behind, which is what
// makes a whole ReminderSubtaskButton clickable.
QLabel* rowPlainLabel(const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Changes one role on a copy of the label's palette, so the other colours stay as they were.
void setRowLabelColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

/// The digits of the running time keep their width as they change.
QFont timerDigitsFont()
{
    // Size and weight come from the caption style and only the families from the system's
    // fixed-pitch font. A font that reports no family list falls back to its single family name.
    QFont font = designFont(TextStyle::caption, QFont::DemiBold);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies(fixed.families().isEmpty() ? QStringList{fixed.family()} : fixed.families());
    return font;
}

} // namespace

// ---- Toggle -----------------------------------------------------------------------------------------------

ReminderToggleButton::ReminderToggleButton(QWidget* parent)
    : QAbstractButton(parent), m_spinner(new SpinnerTurn(*this, Clock::shared()))
{
    setFixedSize(kRowToggleSide, kRowToggleSide);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click does not move the keyboard focus to it.
    setFocusPolicy(Qt::TabFocus);
}

void ReminderToggleButton::setLook(bool completed, bool updating, const QColor& color)
{
    m_completed = completed;
    m_color = color;
    m_updating = updating;
    m_spinner->setSpinning(updating);
    update();
}

void ReminderToggleButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Updating takes precedence over completed: the indicator replaces the circle whatever
    // m_completed holds. The 20 pixel square less 3 on each side leaves 14 for it.
    if (m_updating) {
        const qreal angle = m_spinner->angle();
        paintProgressSpinner(p, QRectF(rect()).adjusted(3, 3, -3, -3), angle, schemeColors(this).secondary);
        return;
    }
    const QString symbol = m_completed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
    // A held button is drawn fainter as press feedback, since this paint code replaces any style
    // drawing.
    const QColor color = isDown() ? withOpacity(m_color, 0.7) : m_color;
    p.drawPixmap(0, 0, symbolPixmap(symbol, kRowToggleSide, color, devicePixelRatioF()));
}

// ---- Timer button -----------------------------------------------------------------------------------------

ReminderTimerButton::ReminderTimerButton(Clock& clock, QWidget* parent)
    : QAbstractButton(parent), m_swap(std::make_unique<AnimatedValue>(clock, 1))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The swap value starts at 1, the settled position, so a new button shows its symbol without
    // motion. Each later change of the value repaints; qOverload picks the update() without
    // arguments.
    connect(m_swap.get(), &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
}

// Defined here because the header only forward-declares AnimatedValue, and unique_ptr needs the
// complete type to delete it.
ReminderTimerButton::~ReminderTimerButton() = default;

double ReminderTimerButton::symbolSwapProgress() const
{
    return m_swap->value();
}

void ReminderTimerButton::setLook(bool timing, const QString& elapsed, const QColor& tint)
{
    // Compares the length of the time, not its text. The digits share one width, so going from
    // 0:58 to 0:59 needs only a repaint, while 9:59 to 10:00 needs a new layout. Must be worked
    // out before the members below are overwritten.
    const bool resized = timing != m_timing || elapsed.size() != m_elapsed.size();
    // The first look is not a change.
    if (timing != m_timing && m_looked) {
        // Jumps back to 0 without motion, then runs to 1. Without the jump the value would already
        // rest at its target and nothing would move.
        m_swap->setTarget(0, Motion::none());
        m_swap->setTarget(1, MotionPreset::standard(DesignEnvironment::reduceMotion()));
    }
    // Set after the test above, so a row created while its timer runs shows the stop symbol at
    // once.
    m_looked = true;
    m_timing = timing;
    m_elapsed = elapsed;
    m_tint = tint;
    // Makes the parent layout ask sizeHint again; update() alone would repaint at the old width.
    if (resized)
        updateGeometry();
    update();
}

QSize ReminderTimerButton::sizeHint() const
{
    if (!m_timing)
        return {30, 30};
    const QFontMetrics metrics(timerDigitsFont());
    // Left margin 9, symbol 10, gap 6, text, right margin 9: a time 40 pixels wide gives 74.
    // paintEvent uses the same numbers, so change both together.
    return {std::max(30, 9 + 10 + 6 + metrics.horizontalAdvance(m_elapsed) + 9), 30};
}

void ReminderTimerButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = m_tint;
    if (!isEnabled())
        tint = withOpacity(tint, 0.45);
    p.fillPath(capsulePath(QRectF(rect())), withOpacity(tint, m_timing ? 0.14 : 0.1));
    constexpr int symbolSide = 10;
    const QString symbol = m_timing ? QStringLiteral("stop.fill") : QStringLiteral("play.fill");
    // While timing, the symbol spans x 9 to 19 and its centre lies at 14; when idle it sits in the
    // middle of the button.
    const QPointF centre = m_timing ? QPointF(9 + symbolSide / 2.0, height() / 2.0) : QRectF(rect()).center();
    // The swap: the symbol left behind shrinks away while the new one grows in at its place.
    const QString before = m_timing ? QStringLiteral("play.fill") : QStringLiteral("stop.fill");
    // The outgoing symbol is derived from m_timing, as there are just two, so no earlier look has
    // to be stored.
    paintSymbolSwap(p, QRectF(centre - QPointF(symbolSide / 2.0, symbolSide / 2.0), QSizeF(symbolSide, symbolSide)),
                    before, tint, symbol, tint, m_swap->value(), devicePixelRatioF());
    if (!m_timing)
        return;
    p.setFont(timerDigitsFont());
    p.setPen(tint);
    // The time starts at 9 + 10 + 6 = 25, right after the symbol and its gap.
    p.drawText(QRectF(9 + symbolSide + 6, 0, width() - 9 - symbolSide - 6, height()), Qt::AlignVCenter | Qt::AlignLeft,
               m_elapsed);
}

// ---- Subtask entry ----------------------------------------------------------------------------------------

ReminderSubtaskButton::ReminderSubtaskButton(const ReminderSubtask& subtask, QWidget* parent)
    : QAbstractButton(parent), m_subtask(subtask)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    const QFont font = designFont(TextStyle::subheadline);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_icon = rowPlainLabel(font, this);
    // The icon is as tall as one line of the title. Both are aligned from the top, so the circle
    // stays beside the first line when a long title wraps.
    const int side = QFontMetrics(font).height();
    const QColor iconColor = subtask.isCompleted ? platformAccent(this) : AppColor::scheduleAccent();
    m_icon->setPixmap(symbolPixmap(subtask.isCompleted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                   side, iconColor, devicePixelRatioF()));
    m_icon->setFixedSize(side, side);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    QFont titleFont = font;
    titleFont.setStrikeOut(subtask.isCompleted);
    m_title = rowPlainLabel(titleFont, this);
    m_title->setText(subtask.title);
    m_title->setWordWrap(true);
    setRowLabelColor(m_title, subtask.isCompleted ? schemeColors(this).secondary : schemeColors(this).primary);
    layout->addWidget(m_title, 1);
    // This text is not painted; the title label shows the title.
    setText(subtask.title);
    // Names what a click would do, then the title, so a completed entry is announced with the
    // action that reopens it.
    setAccessibleName(fillPlaceholders(
        L(QStringLiteral("%@：%@")),
        {L(subtask.isCompleted ? QStringLiteral("标记未完成") : QStringLiteral("标记完成")), subtask.title}));
}

// QAbstractButton leaves paintEvent pure virtual, so an override is required. It stays empty
// because the two child labels draw everything.
void ReminderSubtaskButton::paintEvent(QPaintEvent*) {}

// ---- Row --------------------------------------------------------------------------------------------------

ReminderRow::ReminderRow(ReminderRowState state, Actions actions, Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_state(std::move(state))
    , m_actions(std::move(actions))
    , m_clock(environment.clock ? *environment.clock : Clock::shared())
    , m_calendarZone(environment.calendar.value_or(ZonedCalendar::current()))
{
    setObjectName(QStringLiteral("reminderRow"));
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 11, 0, 11);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignTop);

    m_toggle = new ReminderToggleButton(this);
    m_toggle->setObjectName(QStringLiteral("completionToggle"));
    // The callback is looked up at click time, so setActions takes effect without reconnecting. An
    // empty callback is skipped; the other buttons work the same way.
    connect(m_toggle, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onToggle)
            m_actions.onToggle();
    });
    layout->addWidget(m_toggle, 0, Qt::AlignTop);

    auto* column = new QWidget(this);
    auto* text = new QVBoxLayout(column);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(5);
    m_title = rowPlainLabel(designFont(TextStyle::body, QFont::Medium), column);
    m_title->setObjectName(QStringLiteral("reminderTitle"));
    m_title->setWordWrap(true);
    text->addWidget(m_title);

    m_subtaskBlock = new QWidget(column);
    m_subtaskLayout = new QVBoxLayout(m_subtaskBlock);
    m_subtaskLayout->setContentsMargins(2, 0, 0, 0);
    m_subtaskLayout->setSpacing(6);
    m_subtaskCounter = rowPlainLabel(designFont(TextStyle::caption), m_subtaskBlock);
    m_subtaskCounter->setObjectName(QStringLiteral("subtaskCounter"));
    setRowLabelColor(m_subtaskCounter, schemeColors(this).secondary);
    // The counter is the first item of this layout. applySubtasks removes and appends only
    // buttons, which keeps it on top.
    m_subtaskLayout->addWidget(m_subtaskCounter);
    text->addWidget(m_subtaskBlock);

    m_notes = rowPlainLabel(designFont(TextStyle::subheadline), column);
    m_notes->setObjectName(QStringLiteral("reminderNotes"));
    m_notes->setWordWrap(true);
    // Limits the notes to about two lines: a line spacing of 17 gives 2 * 17 + 2 = 36 pixels.
    // Longer text wraps and is cut off below that.
    m_notes->setMaximumHeight(2 * QFontMetrics(m_notes->font()).lineSpacing() + 2);
    m_notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setRowLabelColor(m_notes, schemeColors(this).secondary);
    text->addWidget(m_notes);

    m_dueLine = new QWidget(column);
    auto* due = new QHBoxLayout(m_dueLine);
    due->setContentsMargins(0, 0, 0, 0);
    due->setSpacing(5);
    auto* dueIcon = rowPlainLabel(font(), m_dueLine);
    dueIcon->setFixedSize(14, 14);
    dueIcon->setPixmap(symbolPixmap(QStringLiteral("calendar"), 14, schemeColors(this).secondary, devicePixelRatioF()));
    due->addWidget(dueIcon);
    m_dueLabel = rowPlainLabel(designFont(TextStyle::caption), m_dueLine);
    m_dueLabel->setObjectName(QStringLiteral("dueLabel"));
    setRowLabelColor(m_dueLabel, schemeColors(this).secondary);
    due->addWidget(m_dueLabel, 1);
    text->addWidget(m_dueLine);
    layout->addWidget(column, 1);

    const int side = reminderIconButtonSize();
    m_calendar = new ReminderSymbolButton(QStringLiteral("calendar.badge.plus"), kRowSymbolSide, side, this);
    m_calendar->setObjectName(QStringLiteral("calendarButton"));
    m_calendar->setToolTip(plainTextToolTip(L(QStringLiteral("添加到日历（30 分钟）"))));
    m_calendar->setAccessibleName(L(QStringLiteral("添加到日历")));
    connect(m_calendar, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onCalendar)
            m_actions.onCalendar();
    });
    layout->addWidget(m_calendar, 0, Qt::AlignTop);

    m_timer = new ReminderTimerButton(m_clock, this);
    m_timer->setObjectName(QStringLiteral("timerButton"));
    connect(m_timer, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onTimer)
            m_actions.onTimer();
    });
    layout->addWidget(m_timer, 0, Qt::AlignTop);

    m_edit = new ReminderSymbolButton(QStringLiteral("info.circle"), kRowSymbolSide, side, this);
    m_edit->setObjectName(QStringLiteral("editButton"));
    m_edit->setToolTip(plainTextToolTip(L(QStringLiteral("编辑提醒事项"))));
    m_edit->setAccessibleName(L(QStringLiteral("编辑提醒事项")));
    connect(m_edit, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onEdit)
            m_actions.onEdit();
    });
    layout->addWidget(m_edit, 0, Qt::AlignTop);

    // Hover-only buttons keep their place while hidden, so the row never shifts under the pointer.
    for (QWidget* button : {static_cast<QWidget*>(m_calendar), static_cast<QWidget*>(m_timer)}) {
        QSizePolicy policy = button->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
    }
    // Both motions must exist before applyButtons runs, because it dereferences them.
    m_calendarMotion = std::make_unique<FadeMotion>(m_calendar, &hoverMotion);
    m_timerMotion = std::make_unique<FadeMotion>(m_timer, &standardMotion);
    // Both buttons start hidden, and applyButtons(false) then settles them without a fade. The row
    // is not visible yet, so apply arms no tick; showEvent does that later.
    m_calendar->hide();
    m_timer->hide();
    apply();
    applyButtons(false);
}

ReminderRow::~ReminderRow()
{
    // Stops the tick first, so no applyTimer can reach a row being torn down. The motions go next,
    // while their buttons still exist; QWidget's destructor deletes those children afterwards.
    m_tick.cancel();
    m_calendarMotion.reset();
    m_timerMotion.reset();
}

void ReminderRow::setState(ReminderRowState state)
{
    // An equal state costs nothing: no relayout, no new subtask buttons and no restarted tick.
    if (state == m_state)
        return;
    m_state = std::move(state);
    apply();
    applyButtons(true);
}

void ReminderRow::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    applyButtons(true);
}

// Compares reminder ids, so a timer running for another reminder yields false, as does no timer at
// all. Callers rely on true meaning that activeTimer holds a value.
bool ReminderRow::isTimingThis() const
{
    return m_state.activeTimer && m_state.activeTimer->reminderID == m_state.reminder.id;
}

QString ReminderRow::dueText(Date due, Date now, const ZonedCalendar& calendar, const QString& localeIdentifier)
{
    // Only the time zone is taken from the calendar; the language comes from the locale
    // identifier.
    return formatDueDate(due, now, true, DateTextLocale{localeIdentifier, calendar.timeZoneId()});
}

QString ReminderRow::timerToolTip() const
{
    if (isTimingThis())
        return L(QStringLiteral("结束计时"));
    if (!m_state.activeTimer)
        return L(QStringLiteral("开始计时"));
    // Here a timer runs for another reminder, so its title is taken from the session.
    return fillPlaceholders(L(QStringLiteral("请先结束“%@”的计时")), {m_state.activeTimer->title});
}

QList<ReminderSubtaskButton*> ReminderRow::subtaskButtons() const
{
    return m_subtaskButtons;
}

void ReminderRow::apply()
{
    const ReminderSummary& reminder = m_state.reminder;
    m_toggle->setLook(reminder.isCompleted, m_state.isUpdating, reminderPriorityColor(reminder.priority, this));
    // Blocks a second click while the first completion is still being written.
    m_toggle->setEnabled(!m_state.isUpdating);
    m_toggle->setAccessibleName(L(reminder.isCompleted ? QStringLiteral("标记为未完成") : QStringLiteral("标记为已完成")));

    QFont titleFont = m_title->font();
    // Starts from the label's current font, so only the strike-out changes and it is also cleared
    // when a reminder is reopened.
    titleFont.setStrikeOut(reminder.isCompleted);
    m_title->setFont(titleFont);
    m_title->setText(reminder.title);
    setRowLabelColor(m_title, schemeColors(this).primary);

    applySubtasks();
    const bool showsSubtasks = !m_state.subtasks.isEmpty();
    m_subtaskBlock->setVisible(showsSubtasks);
    m_notes->setText(reminder.notes);
    // The checklist wins over the notes: a reminder with both shows only its subtasks.
    m_notes->setVisible(!showsSubtasks && !reminder.notes.isEmpty());

    m_dueLine->setVisible(reminder.dueDate.has_value());
    if (reminder.dueDate)
        m_dueLabel->setText(dueText(Date(*reminder.dueDate), m_clock.now(), m_calendarZone,
                                    AppLanguage::current().localeIdentifier()));
    applyTimer();
}

void ReminderRow::applySubtasks()
{
    const QList<ReminderSubtaskButton*> existing = subtaskButtons();
    bool same = existing.size() == m_state.subtasks.size();
    // The test of same stops the loop at the first difference, and keeps it from starting when the
    // sizes differ, so neither list is indexed past its end.
    for (qsizetype i = 0; same && i < existing.size(); ++i)
        same = existing[i]->subtask() == m_state.subtasks[i];
    // Unchanged entries keep their buttons, and with them the keyboard focus. A first state
    // without subtasks also returns here, leaving the counter without text, but apply hides the
    // whole block then.
    if (same)
        return;
    // Later: the change may come from inside the click of one of these buttons.
    for (ReminderSubtaskButton* button : existing) {
        // Taken out of the layout and hidden now, as the deletion waits for the event loop and the
        // old entries would otherwise show beside the new ones.
        m_subtaskLayout->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    m_subtaskButtons.clear();
    qsizetype done = 0;
    for (const ReminderSubtask& subtask : m_state.subtasks) {
        if (subtask.isCompleted)
            ++done;
        auto* button = new ReminderSubtaskButton(subtask, m_subtaskBlock);
        // Captures the subtask by value, so the callback gets the entry as this button shows it,
        // even after m_state has been replaced.
        connect(button, &QAbstractButton::clicked, this, [this, subtask] {
            if (m_actions.onToggleSubtask)
                m_actions.onToggleSubtask(subtask);
        });
        m_subtaskLayout->addWidget(button);
        m_subtaskButtons.append(button);
    }
    const QLocale locale = AppLanguage::current().locale();
    // Two completed entries out of five fill in 2 and 5, written with the digits of the app's
    // language.
    m_subtaskCounter->setText(fillPlaceholders(L(QStringLiteral("子任务 %lld/%lld")),
                                               {locale.toString(qlonglong(done)), locale.toString(m_state.subtasks.size())}));
}

// Runs from apply, from showEvent and from every tick. It ends by arming the next tick, which
// keeps the time moving.
void ReminderRow::applyTimer()
{
    const bool timing = isTimingThis();
    const QString elapsed =
        timing ? formatElapsedTime(m_clock.now() - Date(m_state.activeTimer->startDate)) : QString();
    m_timer->setLook(timing, elapsed, timing ? schemeColors(this).red : AppColor::scheduleAccent());
    // Usable when no timer runs or when this reminder owns it; another reminder's timer disables
    // the button, and the tooltip says why.
    m_timer->setEnabled(!m_state.activeTimer || timing);
    m_timer->setToolTip(plainTextToolTip(timerToolTip()));
    m_timer->setAccessibleName(L(timing ? QStringLiteral("结束计时") : QStringLiteral("开始计时")));
    scheduleTick();
}

void ReminderRow::scheduleTick()
{
    // Cancelling first leaves at most one pending tick, however often applyTimer is called.
    m_tick.cancel();
    if (!isTimingThis() || !isVisible())
        return;
    // The next whole second of the running time.
    const double elapsed = std::max(0.0, m_clock.now() - Date(m_state.activeTimer->startDate));
    // Waits for the rest of the current second: 12.3 seconds elapsed gives 0.7, and exactly 12
    // gives 1.0. The delay is above 0 and at most 1, so late ticks do not add up. A start time in
    // the future counts as 0 elapsed.
    const double delay = 1.0 - (elapsed - std::floor(elapsed));
    m_tick = m_clock.schedule(delay, this, [this] { applyTimer(); });
}

void ReminderRow::applyButtons(bool animated)
{
    const bool open = !m_state.reminder.isCompleted;
    const bool timing = isTimingThis();
    const bool calendarApplies = open && m_state.reminder.dueDate.has_value();
    // Two separate questions: applies says whether the button has a place in this row, shown
    // whether it can be seen now. An open reminder without a due date has no calendar button at
    // all, while its idle timer button keeps an empty place until the pointer arrives.
    const auto place = [animated](QWidget* button, FadeMotion& motion, bool applies, bool shown) {
        // An absent button takes no space; a hover-only one keeps it.
        QSizePolicy policy = button->sizePolicy();
        policy.setRetainSizeWhenHidden(applies);
        button->setSizePolicy(policy);
        // Takes effect at once, so a button that is still fading out no longer reacts to the
        // mouse.
        button->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
        motion.setShown(applies && shown);
        if (!animated)
            finishAnimations(button);
    };
    place(m_calendar, *m_calendarMotion, calendarApplies, calendarApplies && m_hovering);
    // A running timer stays visible without hover, so it can be stopped and read. A completed
    // reminder shows neither button.
    place(m_timer, *m_timerMotion, open, open && (timing || m_hovering));
    // Only a start or stop gets here, when the timer button changes between the 30 pixel circle
    // and the wider capsule with the time.
    if (timing != m_wasTiming) {
        m_wasTiming = timing;
        updateGeometry();
    }
}

void ReminderRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void ReminderRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void ReminderRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Ticks stop while the row is hidden, so the time is brought up to date here. Qt already
    // reports the widget as visible at this point, which lets scheduleTick arm again.
    applyTimer();
}

void ReminderRow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden row needs no wake-ups; showEvent resumes them.
    m_tick.cancel();
}

void ReminderRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace pinwharf
