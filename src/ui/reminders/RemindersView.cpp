/*
 * Builds the reminders page: open and completed reminders in two animated panels, a picker between
 * all of them and the next three days, toolbar buttons, and the sheets for editing, composing and
 * stopping a timer. Signals from the model and the stores, a new mode and the completed switch
 * lead to `syncLists`, which derives both lists afresh and hands row states to the panels; a panel
 * matches these to its rows by reminder id. Presses in a row go the other way, mostly into
 * asynchronous tasks of the app model, whose signals then bring the lists up to date. Callbacks
 * that may outlast a row or the page hold guarded pointers.
 */
#include "ui/reminders/RemindersView.h"

#include "app/AppModel.h"
#include "app/services/ReminderServices.h"
#include "platform/AppLanguage.h"
#include "platform/Owned.h"
#include "platform/Timing.h"
#include "reminders/ReminderSubtaskStore.h"
#include "reminders/ReminderTimerStore.h"
#include "ui/design/CollapsingPresence.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/SectionHeader.h"
#include "ui/reminders/ReminderComposerView.h"
#include "ui/reminders/ReminderEditorView.h"
#include "ui/reminders/StopTimerDialog.h"
#include "ui/root/RootPages.h"
#include "ui/root/RootView.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/MotionPresets.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

constexpr int kPageColumnMaxWidth = 920;
constexpr int kPageInset = 24;
constexpr int kEntryDividerIndent = 34;

class PanelEntryDivider : public QWidget {
public:
    explicit PanelEntryDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The line starts 34 px in from the left and runs to the right edge. The colour is read at
        // each paint, so a repaint after a change of scheme picks up the new one.
        QPainter(this).fillRect(QRectF(kEntryDividerIndent, 0, width() - kEntryDividerIndent, 1),
                                schemeColors(this).quaternary);
    }
};

/// One half of the segmented mode picker; the picker paints the selection under it.
class ModeSegment : public QAbstractButton {
public:
    ModeSegment(const QString& text, QWidget* parent) : QAbstractButton(parent)
    {
        setText(text);
        setCheckable(true);
        // Qt applies this among buttons with the same parent, so both segments have to be direct
        // children of the picker for one to release the other.
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(text);
    }
    [[nodiscard]] QSize sizeHint() const override { return {84, 26}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const SchemeColors& colors = schemeColors(this);
        p.setFont(designFont(TextStyle::body, isChecked() ? QFont::Medium : QFont::Normal));
        p.setPen(isChecked() ? colors.primary : colors.secondary);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

/// The segmented picker; its selection slides from one segment to the other.
class ReminderModePicker : public QWidget {
public:
    ReminderModePicker(Clock& clock, QWidget* parent) : QWidget(parent), selection(clock)
    {
        setFixedSize(168, 28);
        setAccessibleName(L(QStringLiteral("显示范围")));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->setSpacing(0);
        // `paintEvent` reads the value but nothing else asks for a repaint while it moves; without
        // this connection the selection would not be seen to slide.
        QObject::connect(&selection, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    }
    /// 0 under the first segment … 1 under the second.
    AnimatedValue selection;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(roundedRectPath(QRectF(rect()), 7), quinaryFill(this));
        const SchemeColors& colors = schemeColors(this);
        // The 1 px margins leave 166 of the 168 px, so a segment is 83 wide. At value 0 the
        // selection starts at x = 1, at 0.5 at 42.5 and at 1 at 84, before the 2 px inset.
        const double segmentWidth = (width() - 2) / 2.0;
        const QRectF under(1 + selection.value() * segmentWidth, 1, segmentWidth, height() - 2);
        const QPainterPath shape = roundedRectPath(under.adjusted(2, 2, -2, -2), 5);
        p.fillPath(shape, colors.textBackground);
        p.setPen(QPen(colors.quaternary, 0.5));
        p.drawPath(shape);
    }
};

namespace {

/// The empty list: a large check circle over the mode's title.
class EmptyRemindersState : public QWidget {
public:
    // The page builds this once, rewrites `title` when the mode changes and shows or hides the
    // whole widget. The symbol is rendered here, with the colour and pixel ratio of that moment.
    explicit EmptyRemindersState(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("emptyState"));
        setMinimumHeight(300);
        auto* layout = new QVBoxLayout(this);
        layout->setSpacing(10);
        layout->addStretch(1);
        auto* icon = new QLabel(this);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(symbolPixmap(QStringLiteral("checkmark.circle"), 44, schemeColors(this).tertiary,
                                     devicePixelRatioF()));
        layout->addWidget(icon);
        title = new QLabel(this);
        title->setObjectName(QStringLiteral("emptyStateTitle"));
        title->setTextFormat(Qt::PlainText);
        title->setAlignment(Qt::AlignCenter);
        title->setFont(designFont(TextStyle::title2, QFont::DemiBold));
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, schemeColors(this).secondary);
        title->setPalette(palette);
        layout->addWidget(title);
        layout->addStretch(1);
    }
    QLabel* title = nullptr;
};

QToolButton* remindersToolbarButton(const QString& symbol, const QString& tooltip, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(symbolIcon(symbol, schemeColors(parent).secondary));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(plainTextToolTip(tooltip));
    button->setAccessibleName(name);
    return button;
}

} // namespace

// An untranslated name for the mode, unlike `title`, which goes through `L`. The segments' object
// names are built from it, such as "mode-upcoming", and so stay the same in every language.
QString rawValue(ReminderListMode mode)
{
    return mode == ReminderListMode::upcoming ? QStringLiteral("upcoming") : QStringLiteral("all");
}

QString title(ReminderListMode mode)
{
    return L(mode == ReminderListMode::upcoming ? QStringLiteral("未来三天") : QStringLiteral("全部"));
}

// ---- Panel ------------------------------------------------------------------------------------------------

/// A row and the divider under it, coming and going by its height (the row slides from the top edge).
class ReminderListPanel::Entry : public CollapsingSlot {
public:
    // The panel's factory call makes the row without a parent; it is adopted here, together with
    // its divider, so that both collapse as one.
    Entry(ReminderRow* row, Clock& clock, QWidget* parent)
        : CollapsingSlot(new QWidget, clock, Anchor::bottom, parent), row(row), divider(new PanelEntryDivider(content()))
    {
        auto* layout = new QVBoxLayout(content());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        row->setParent(content());
        layout->addWidget(row);
        layout->addWidget(divider);
    }

    ReminderRow* row;
    PanelEntryDivider* divider;
    // Set once, when the reminder drops out of the panel's states, and not taken back. If the
    // reminder returns while this entry is still shrinking, it gets a new entry, because
    // `m_entries` no longer knows this one.
    bool leaving = false;
};

ReminderListPanel::ReminderListPanel(RowFactory factory, Clock& clock, QWidget* parent)
    : WharfPanel(16, parent), m_factory(std::move(factory)), m_clock(clock)
{
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("panelTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(designFont(TextStyle::headline));
    contentLayout()->setSpacing(0);
    contentLayout()->addWidget(m_title);
    contentLayout()->addSpacing(8);
    // Entries have a layout of their own, so an index in it counts entries only, with no title or
    // spacing to skip. It holds the leaving entries too, whereas `m_order` and `m_entries` hold
    // just the wanted ones.
    m_list = new QVBoxLayout;
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    contentLayout()->addLayout(m_list);
}

void ReminderListPanel::setTitle(const QString& title)
{
    m_title->setText(title);
}

QString ReminderListPanel::title() const
{
    return m_title->text();
}

// Matches the wanted states to entries by id: a known entry is updated in place, a new one grows
// in, and one no longer wanted shrinks and is then removed. With A, B, C on show and A, C, D
// wanted, the layout becomes A, B, C, D while B shrinks, and `m_order` is A, C, D at once. A null
// factory parent is fine, as the entry adopts the row.
void ReminderListPanel::setStates(const QList<ReminderRowState>& states, bool animated)
{
    const Motion motion = animated ? MotionPreset::list(DesignEnvironment::reduceMotion()) : Motion::none();
    QList<Entry*> order;
    QHash<QString, Entry*> kept;
    for (const ReminderRowState& state : states) {
        const QString& id = state.reminder.id;
        if (kept.contains(id))
            continue; // a list never holds one reminder twice; should it, the first place wins
        Entry* entry = m_entries.value(id);
        if (entry) {
            entry->row->setState(state);
        } else {
            entry = new Entry(m_factory(state, nullptr), m_clock, body());
            if (motion.isAnimated()) {
                // The jump to 0 gives the next call a distance to travel, so the new row grows
                // from nothing. Without motion neither call is made.
                entry->presence().setTarget(0, Motion::none());
                entry->presence().setTarget(1, motion);
            }
        }
        kept.insert(id, entry);
        order.append(entry);
    }
    // Leaving entries keep their place among the others until they are gone.
    QList<Entry*> shown;
    // Entries made above are not in the layout yet, so `shown` is what was there before this call.
    // The static cast relies on nothing but entries being put into `m_list`.
    for (int i = 0; i < m_list->count(); ++i) {
        if (auto* entry = static_cast<Entry*>(m_list->itemAt(i)->widget()))
            shown.append(entry);
    }
    QList<Entry*> display = order;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        Entry* entry = shown[i];
        // Compares the entry and not just the id: a leaving row and the new row made for the same
        // returning reminder share an id, and only the new one stays.
        const bool staying = kept.value(entry->row->state().reminder.id) == entry;
        if (staying)
            continue;
        // The exit is set up once. A later call finds the flag set, leaves the running animation
        // alone and only gives the entry its place again.
        if (!entry->leaving) {
            entry->leaving = true;
            // While it shrinks the row is still on screen, so mouse, focus and controls are
            // switched off to keep its actions from running for a reminder no longer in the list.
            entry->setAttribute(Qt::WA_TransparentForMouseEvents);
            entry->setFocusPolicy(Qt::NoFocus);
            entry->row->setEnabled(false);
            QPointer<Entry> guard(entry);
            // Dropped later: the change may come from inside one of the row's own clicks.
            const auto drop = [this, guard] {
                // Several steps of the animation can queue this call, and the entry may be deleted
                // before it runs; the guard makes a late call do nothing.
                if (!guard)
                    return;
                m_list->removeWidget(guard);
                guard->hide();
                guard->deleteLater();
                // `setStates` leaves the panel visible while rows are shrinking, so the last one
                // to go has to hide it, unless new rows have come in meanwhile.
                if (m_order.isEmpty() && leavingRows().isEmpty())
                    hide();
            };
            if (motion.isAnimated()) {
                connect(&entry->presence(), &AnimatedValue::valueChanged, entry, [entry, drop] {
                    // The signal comes with each step, and only a step that finds the animation at
                    // rest removes the entry. Queueing lets the signal finish before the entry
                    // leaves the layout, and using the entry as context cancels the call if it is
                    // deleted first.
                    if (!entry->presence().isAnimating())
                        QMetaObject::invokeMethod(entry, drop, Qt::QueuedConnection);
                });
                entry->presence().setTarget(0, motion);
            } else {
                entry->presence().setTarget(0, Motion::none());
                // `m_order` still lists the previous rows, this one among them, so the check
                // inside `drop` cannot hide the panel here; the test at the end of the method
                // does.
                drop();
                continue;
            }
        }
        // The old index keeps a leaving entry near its former neighbours. It can exceed the new
        // length: if A is dropped at once while B is still shrinking and nothing else is wanted, B
        // has index 1 but `display` is empty, so it goes in at 0.
        display.insert(std::min(i, display.size()), entry);
    }
    // A call that changes only the contents of rows leaves the layout untouched. Otherwise
    // everything is taken out and put back in order; taking a widget out of a layout does not
    // delete it.
    if (display != shown) {
        for (Entry* entry : shown)
            m_list->removeWidget(entry);
        for (qsizetype i = 0; i < display.size(); ++i) {
            m_list->insertWidget(int(i), display[i]);
            display[i]->show();
        }
    }
    // Counts wanted rows only: when C leaves A, B, C, the divider under B goes at once, though C
    // is still shrinking below it. A leaving entry keeps its divider as it was.
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i]->divider->setVisible(i + 1 < order.size());
    m_order = std::move(order);
    m_entries = std::move(kept);
    // With nothing wanted the panel stays up for as long as a row is shrinking, so that its exit
    // can be seen.
    if (!m_order.isEmpty())
        show();
    else if (leavingRows().isEmpty())
        hide();
}

// Goes through the layout, the one place where leaving entries are still found after `setStates`
// has replaced `m_order` and `m_entries`.
QList<ReminderRow*> ReminderListPanel::leavingRows() const
{
    QList<ReminderRow*> rows;
    for (int i = 0; i < m_list->count(); ++i) {
        auto* entry = static_cast<Entry*>(m_list->itemAt(i)->widget());
        if (entry && entry->leaving)
            rows.append(entry->row);
    }
    return rows;
}

// Searches the layout, so it also answers for a leaving row. A row that is not in this panel gives
// 0, the same as one that has fully collapsed.
double ReminderListPanel::presence(const ReminderRow* row) const
{
    for (int i = 0; i < m_list->count(); ++i) {
        auto* entry = static_cast<Entry*>(m_list->itemAt(i)->widget());
        if (entry && entry->row == row)
            return entry->presence().value();
    }
    return 0;
}

QList<ReminderRow*> ReminderListPanel::rows() const
{
    QList<ReminderRow*> rows;
    for (Entry* entry : m_order)
        rows.append(entry->row);
    return rows;
}

ReminderRow* ReminderListPanel::row(const QString& reminderID) const
{
    Entry* entry = m_entries.value(reminderID);
    return entry ? entry->row : nullptr;
}

bool ReminderListPanel::hasDividerAfter(const QString& reminderID) const
{
    Entry* entry = m_entries.value(reminderID);
    // `isHidden` reports the divider's own flag, so the answer also holds while the panel or the
    // page is not on screen; `isVisible` would be false then.
    return entry && !entry->divider->isHidden();
}

// ---- Page -------------------------------------------------------------------------------------------------

RemindersView::RemindersView(Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_env(std::move(environment))
    , m_clock(m_env.clock ? *m_env.clock : Clock::shared())
    , m_calendar(m_env.calendar.value_or(ZonedCalendar::current()))
{
    setObjectName(QStringLiteral("remindersPage"));
    // Stores given in the environment win, and only missing ones are taken from the app model.
    // This has to come before the connections and the first sync further down, which use them.
    if (m_env.appModel && m_env.appModel->services().reminderStores) {
        if (!m_env.timers)
            m_env.timers = m_env.appModel->services().reminderStores->timerStore();
        if (!m_env.subtasks)
            m_env.subtasks = m_env.appModel->services().reminderStores->subtaskStore();
    }

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(kPageInset, kPageInset, kPageInset, kPageInset);
    // The column has all the stretch until it reaches its maximum, after which the outer stretches
    // share the rest. A 1200 px page has 1152 px inside the insets, so the column gets 920 and
    // each side about 116.
    centring->addStretch(0);
    auto* column = new QWidget(content);
    column->setMaximumWidth(kPageColumnMaxWidth);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(20);

    auto* header = new QHBoxLayout;
    header->addWidget(new SectionHeader(QStringLiteral("提醒事项"), std::nullopt, column), 0, Qt::AlignVCenter);
    header->addStretch(1);
    auto* picker = new ReminderModePicker(m_clock, column);
    m_modePicker = picker;
    // Set without motion, so the picker opens on the current mode and does not slide there.
    picker->selection.setTarget(m_listMode == ReminderListMode::all ? 0 : 1, Motion::none());
    picker->setObjectName(QStringLiteral("listModePicker"));
    for (ReminderListMode mode : {ReminderListMode::all, ReminderListMode::upcoming}) {
        auto* segment = new ModeSegment(title(mode), picker);
        segment->setObjectName(QStringLiteral("mode-") + rawValue(mode));
        segment->setChecked(mode == m_listMode);
        // `clicked` comes from the user only. `setListMode` checks the button from code, which
        // does not emit it, so the two cannot call each other in a loop.
        connect(segment, &QAbstractButton::clicked, this, [this, mode] { setListMode(mode); });
        picker->layout()->addWidget(segment);
        // Index 0 is all and 1 is upcoming, in line with the order of the segments and the range
        // of `selection`. `setListMode` and `modeButton` repeat this mapping, so a change has to
        // be made in each of them.
        m_modeButtons[mode == ReminderListMode::all ? 0 : 1] = segment;
    }
    header->addWidget(picker, 0, Qt::AlignVCenter);
    columnLayout->addLayout(header);

    auto* lists = new QVBoxLayout;
    lists->setSpacing(14);
    const auto factory = [this](const ReminderRowState& state, QWidget* parent) { return makeRow(state, parent); };
    m_openPanel = new ReminderListPanel(factory, m_clock, column);
    m_openPanel->setObjectName(QStringLiteral("openPanel"));
    m_completedPanel = new ReminderListPanel(factory, m_clock, column);
    m_completedPanel->setObjectName(QStringLiteral("completedPanel"));
    lists->addWidget(m_openPanel);
    lists->addWidget(m_completedPanel);
    columnLayout->addLayout(lists);
    auto* empty = new EmptyRemindersState(column);
    m_empty = empty;
    m_emptyTitle = empty->title;
    columnLayout->addWidget(m_empty);
    columnLayout->addStretch(1);
    m_scroll->setWidget(content);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);

    buildToolbar(m_env.toolbarArea);

    if (m_env.appModel)
        connect(m_env.appModel, &AppModel::stateChanged, this, &RemindersView::syncLists);
    if (m_env.timers)
        connect(m_env.timers, &ReminderTimerStore::activeSessionChanged, this, &RemindersView::syncLists);
    if (m_env.subtasks) {
        connect(m_env.subtasks, &ReminderSubtaskStore::groupsChanged, this, &RemindersView::syncLists);
        connect(m_env.subtasks, &ReminderSubtaskStore::loadApplied, this, &RemindersView::syncLists);
    }
    // Comes last because it writes to both panels and the empty state. The page is not visible
    // yet, so the first rows appear without motion.
    syncLists();
}

RemindersView::~RemindersView()
{
    // Marks an appearance refresh that may still be running as cancelled. Its coroutine holds the
    // token and a guarded model pointer, not the page.
    m_appearance.cancel();
    delete m_refreshButton;
    delete m_optionsButton;
}

void RemindersView::buildToolbar(QWidget* area)
{
    // The toolbar belongs to the surrounding window and may be absent. The page then works without
    // these buttons, which is why `setShowsCompleted` tests the menu action before using it.
    if (!area || !area->layout())
        return;
    m_refreshButton = remindersToolbarButton(QStringLiteral("arrow.clockwise"), L(QStringLiteral("刷新")),
                                             L(QStringLiteral("刷新提醒事项")), area);
    m_refreshButton->setObjectName(QStringLiteral("refreshRemindersButton"));
    connect(m_refreshButton, &QToolButton::clicked, this, &RemindersView::refresh);
    area->layout()->addWidget(m_refreshButton);

    m_newReminderButton = remindersToolbarButton(QStringLiteral("plus"), L(QStringLiteral("新建提醒")),
                                                 L(QStringLiteral("新建提醒")), area);
    m_newReminderButton->setObjectName(QStringLiteral("newReminderButton"));
    connect(m_newReminderButton, &QToolButton::clicked, this, &RemindersView::presentComposer);
    area->layout()->addWidget(m_newReminderButton);

    m_optionsButton = remindersToolbarButton(QStringLiteral("ellipsis.circle"), L(QStringLiteral("提醒事项显示选项")),
                                             L(QStringLiteral("提醒事项显示选项")), area);
    m_optionsButton->setObjectName(QStringLiteral("reminderOptionsButton"));
    m_optionsButton->setPopupMode(QToolButton::InstantPopup);
    m_optionsButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(m_optionsButton);
    m_showsCompletedAction = menu->addAction(L(QStringLiteral("显示已完成")));
    m_showsCompletedAction->setCheckable(true);
    // Set before the connection, so taking over the current value does not call
    // `setShowsCompleted`.
    m_showsCompletedAction->setChecked(m_showsCompleted);
    connect(m_showsCompletedAction, &QAction::toggled, this, &RemindersView::setShowsCompleted);
    m_optionsButton->setMenu(menu);
    area->layout()->addWidget(m_optionsButton);
}

// For the upcoming mode, keeps what is due from the start of today up to, but not including, the
// start of the day three days on. At 15:00 on the 10th that is from 00:00 on the 10th to 00:00 on
// the 13th, so a reminder due this morning stays. Undated reminders are left out, and the given
// order is kept.
QList<ReminderSummary> RemindersView::completedList(ReminderListMode mode, const QList<ReminderSummary>& completed,
                                                    Date now, const ZonedCalendar& calendar)
{
    if (mode == ReminderListMode::all)
        return completed;
    const std::optional<Date> start = calendar.startOfDay(calendar.day(now));
    const Date from = start.value_or(now);
    // If the start of the day cannot be found, both bounds are `now`; the range is then empty and
    // nothing is kept.
    const Date until = start ? calendar.addingDays(*start, 3).value_or(now) : now;
    QList<ReminderSummary> kept;
    for (const ReminderSummary& reminder : completed) {
        if (!reminder.dueDate)
            continue;
        const Date due = *reminder.dueDate;
        if (due >= from && due < until)
            kept.append(reminder);
    }
    return kept;
}

void RemindersView::setListMode(ReminderListMode mode)
{
    // Done before the early return, so that a call from code moves the checked segment as a click
    // does. The other segment is released by auto-exclusion.
    m_modeButtons[mode == ReminderListMode::all ? 0 : 1]->setChecked(true);
    if (mode == m_listMode)
        return;
    m_listMode = mode;
    m_modePicker->selection.setTarget(mode == ReminderListMode::all ? 0 : 1,
                                      MotionPreset::standard(DesignEnvironment::reduceMotion()));
    syncLists();
}

void RemindersView::setShowsCompleted(bool shown)
{
    // Checking the action emits `toggled`, which calls this method again. That inner call stores
    // the value and syncs; back here the values are equal and the method returns, so the lists are
    // synced once.
    if (m_showsCompletedAction && m_showsCompletedAction->isChecked() != shown)
        m_showsCompletedAction->setChecked(shown);
    if (shown == m_showsCompleted)
        return;
    m_showsCompleted = shown;
    syncLists();
}

// Gathers what a row shows into one snapshot, so any change in a source needs a new sync to reach
// the row. Subtasks are looked up by `syncID`, while the updating set and the panels go by `id`.
ReminderRowState RemindersView::rowState(const ReminderSummary& reminder) const
{
    ReminderRowState state;
    state.reminder = reminder;
    if (m_env.appModel)
        state.isUpdating = m_env.appModel->updatingReminderIDs().contains(reminder.id);
    if (m_env.timers)
        state.activeTimer = m_env.timers->activeSession();
    if (m_env.subtasks)
        state.subtasks = m_env.subtasks->subtasks(reminder.syncID);
    return state;
}

ReminderRow* RemindersView::makeRow(const ReminderRowState& state, QWidget* parent)
{
    // The row starts with empty actions, because they capture a pointer to the row itself and can
    // only be made once it exists.
    auto* row = new ReminderRow(state, {}, {.clock = &m_clock, .calendar = m_calendar}, parent);
    // The actions read the row's reminder as it is when pressed.
    QPointer<ReminderRow> guard(row);
    ReminderRow::Actions actions;
    actions.onToggle = [this, guard] { if (guard) toggleCompletion(guard->state().reminder); };
    actions.onEdit = [this, guard] { if (guard) edit(guard->state().reminder); };
    actions.onCalendar = [this, guard] { if (guard) addToCalendar(guard->state().reminder); };
    actions.onTimer = [this, guard] { if (guard) pressTimer(guard->state().reminder); };
    actions.onToggleSubtask = [this, guard](const ReminderSubtask& subtask) {
        if (guard)
            toggleSubtask(subtask, guard->state().reminder);
    };
    row->setActions(std::move(actions));
    return row;
}

// Works everything out again on each call and keeps no lists of its own, so any signal can trigger
// it and extra calls do no harm. Which rows are new, kept or gone is left to the panels.
void RemindersView::syncLists()
{
    const QList<ReminderSummary> none;
    const QList<ReminderSummary>& open = !m_env.appModel                      ? none
                                         : m_listMode == ReminderListMode::all ? m_env.appModel->allReminders()
                                                                               : m_env.appModel->upcomingThreeDayReminders();
    const QList<ReminderSummary> completed =
        m_env.appModel ? completedList(m_listMode, m_env.appModel->completedReminders(), m_clock.now(), m_calendar) : none;
    const bool showsOpen = !open.isEmpty();
    const bool showsCompletedPanel = m_showsCompleted && !completed.isEmpty();

    const auto states = [this](const QList<ReminderSummary>& list) {
        QList<ReminderRowState> out;
        out.reserve(list.size());
        for (const ReminderSummary& reminder : list)
            out.append(rowState(reminder));
        return out;
    };
    m_openPanel->setTitle(L(m_listMode == ReminderListMode::upcoming ? QStringLiteral("未来三天") : QStringLiteral("全部未完成")));
    // Changes on a page in view move; the first fill from the store (which may come after the page shows) and
    // changes while away just land.
    const bool animated = isVisible() && m_env.appModel && m_env.appModel->lastReminderRefreshDate();
    m_openPanel->setStates(showsOpen ? states(open) : QList<ReminderRowState>{}, animated);
    m_completedPanel->setTitle(L(m_listMode == ReminderListMode::upcoming ? QStringLiteral("未来三天已完成")
                                                                          : QStringLiteral("最近已完成")));
    // Turning completed reminders off passes an empty list and does not hide the panel directly,
    // so its rows can shrink first and the panel then hides itself.
    m_completedPanel->setStates(showsCompletedPanel ? states(completed) : QList<ReminderRowState>{}, animated);
    m_emptyTitle->setText(L(m_listMode == ReminderListMode::upcoming ? QStringLiteral("未来三天没有待办")
                                                                     : QStringLiteral("没有未完成待办")));
    // Goes by the wanted lists and not by what is on screen, so it can appear while the last rows
    // are still shrinking. Completed rows on show also keep it away.
    m_empty->setVisible(!showsOpen && !showsCompletedPanel);
}

double RemindersView::modeSelection() const
{
    return m_modePicker->selection.value();
}

// Finds wanted rows only: one that is shrinking after its reminder moved to the other panel is
// passed over in favour of the new row there.
ReminderRow* RemindersView::row(const QString& reminderID) const
{
    if (ReminderRow* found = m_openPanel->row(reminderID))
        return found;
    return m_completedPanel->row(reminderID);
}

ReminderEditorView* RemindersView::editor() const
{
    return m_editor;
}

QAbstractButton* RemindersView::modeButton(ReminderListMode mode) const
{
    return m_modeButtons[mode == ReminderListMode::all ? 0 : 1];
}

// ---- Actions ----------------------------------------------------------------------------------------------

void RemindersView::toggleCompletion(const ReminderSummary& reminder)
{
    // The new value is the opposite of the one in the row's own copy of the reminder. Nothing in
    // the row is changed here; it follows when the model reports its new state.
    if (m_env.appModel)
        detach(m_env.appModel->setReminderCompleted(reminder, !reminder.isCompleted));
}

void RemindersView::addToCalendar(const ReminderSummary& reminder)
{
    if (m_env.appModel)
        detach(m_env.appModel->addReminderToCalendar(reminder));
}

void RemindersView::toggleSubtask(const ReminderSubtask& subtask, const ReminderSummary& reminder)
{
    if (m_env.appModel)
        detach(m_env.appModel->toggleReminderSubtask(subtask.id, reminder));
}

void RemindersView::refresh()
{
    if (m_env.appModel)
        detach(m_env.appModel->refreshReminders(true));
}

// Needs an app model, which `openReminder` checks first. It searches both full lists whatever the
// mode or the completed switch, so a reminder that is not on show can still be opened. The result
// is a copy and outlives a change of the lists.
std::optional<ReminderSummary> RemindersView::listedReminder(const QString& reminderID) const
{
    for (const QList<ReminderSummary>* list : {&m_env.appModel->allReminders(), &m_env.appModel->completedReminders()})
        for (const ReminderSummary& reminder : *list)
            if (reminder.id == reminderID)
                return reminder;
    return std::nullopt;
}

void RemindersView::openItem(const QString& reminderID)
{
    detach(openReminder(reminderID));
}

// Tries the loaded lists first and refreshes only if the id is not there, then looks once more; an
// id that is still unknown opens nothing. The id is taken by value because the caller's string may
// be gone when the coroutine resumes.
QCoro::Task<void> RemindersView::openReminder(QString reminderID)
{
    if (!m_env.appModel)
        co_return;
    if (const std::optional<ReminderSummary> listed = listedReminder(reminderID)) {
        edit(*listed);
        co_return;
    }
    const Owned<RemindersView> self(this);
    QCoro::Task<void> refreshing = self.wait(m_env.appModel->refreshReminders(true));
    co_await std::move(refreshing);
    if (const std::optional<ReminderSummary> listed = listedReminder(reminderID))
        edit(*listed);
}

void RemindersView::pressTimer(const ReminderSummary& reminder)
{
    if (!m_env.appModel)
        return;
    std::optional<ReminderTimerSession> active;
    if (m_env.timers)
        active = m_env.timers->activeSession();
    if (active && active->reminderID == reminder.id) {
        // Stored before the dialog opens, since `presentStopDialog` takes the title from it and
        // returns at once if it is empty.
        m_timerPendingStop = reminder;
        presentStopDialog();
        return;
    }
    // The app model refuses a second timer and says why.
    detach(m_env.appModel->startReminderTimer(reminder));
}

void RemindersView::presentStopDialog()
{
    if (!m_timerPendingStop)
        return;
    const QString message = fillPlaceholders(L(QStringLiteral("“%@”的计时记录会加入今日足迹。")), {m_timerPendingStop->title});
    QPointer<RemindersView> self(this);
    QPointer<AppModel> model(m_env.appModel);
    // The answer may come after the page has gone, so page and model are guarded separately. The
    // stop task is given the model alone and still runs without the page.
    openStopTimerDialog(this, message, [self, model](StopTimerChoice choice) {
        // Every answer clears the pending stop before its task starts.
        if (self)
            self->m_timerPendingStop.reset();
        if (choice == StopTimerChoice::cancel || !model)
            return;
        stopTimerTask(*model, choice == StopTimerChoice::stopAndComplete);
    });
}

void RemindersView::edit(const ReminderSummary& reminder)
{
    if (!m_env.appModel)
        return;
    if (m_editor)
        m_editor->close();
    // Stored after the old editor is closed: closing emits `finished`, whose handler below clears
    // this field while `m_editor` is still the old sheet.
    m_editingReminder = reminder;
    auto* sheet = new ReminderEditorView(reminder, {.appModel = m_env.appModel, .clock = &m_clock}, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_editor = sheet;
    QPointer<ReminderEditorView> guard(sheet);
    connect(sheet, &QDialog::finished, this, [this, guard] {
        // A `finished` from an editor that has since been replaced does not match `m_editor`, so
        // it leaves the newer editor's reminder alone.
        if (m_editor == guard)
            m_editingReminder.reset();
    });
    sheet->open();
}

void RemindersView::presentComposer()
{
    // A second press while the composer is open is ignored, unlike `edit`, which replaces the open
    // sheet.
    if (!m_env.appModel || m_composer)
        return;
    ReminderComposerView::Environment environment{.appModel = m_env.appModel, .clock = &m_clock};
    // The composer gets a calendar only if one was given to the page; otherwise its own default
    // stays in force.
    if (m_env.calendar)
        environment.calendar = [calendar = m_calendar] { return calendar; };
    auto* sheet = new ReminderComposerView(std::move(environment), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_composer = sheet;
    sheet->open();
}

// ---- Appearance -------------------------------------------------------------------------------------------

void RemindersView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_env.appModel)
        return;
    m_appearance.cancel();
    // Each appearance has its own token, so cancelling the previous run does not touch the one
    // started here.
    m_appearance = CancellationToken();
    // Model and token are passed as arguments because a coroutine keeps its parameters in its own
    // frame; captures would vanish with the temporary lambda at the first suspension.
    detach([](QPointer<AppModel> model, CancellationToken token) -> QCoro::Task<void> {
        if (!model || token.isCancelled())
            co_return;
        QCoro::Task<void> refreshing = model->refreshReminders(false);
        co_await std::move(refreshing);
        if (token.isCancelled())
            co_return;
    }(m_env.appModel, m_appearance));
}

void RemindersView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_appearance.cancel();
}

QWidget* buildRemindersPage(const RootPageContext& context)
{
    const RootView::Environment& root = context.root.environment();
    if (!root.appModel)
        return new PlaceholderPage(title(AppTab::reminders));
    // No stores or calendar are passed, so the page takes the stores from the model's services and
    // uses the current calendar.
    return new RemindersView({.appModel = root.appModel, .clock = root.clock, .toolbarArea = context.toolbarArea});
}

} // namespace pinwharf
