/*
 * Builds the schedule page: a header of controls over a content area that holds either the month
 * grid in a scroller or the timeline. The controls call the page's ScheduleViewState, and its
 * changed signal leads back to applyState, which refreshes the header and rebuilds the content
 * from that state. When the page identity changes, a snapshot of the old page is taken before the
 * rebuild and animated out while the new page comes in; one progress value from 0 to 1 places
 * both. Loading and fetching run as detached tasks, and events are created and edited in one
 * editor sheet at a time.
 */
#include "ui/schedule/ScheduleView.h"

#include "app/AppModel.h"
#include "platform/AppLanguage.h"
#include "platform/Owned.h"
#include "platform/Timing.h"
#include "reminders/EventKitReminderService.h"
#include "ui/design/AppShortcuts.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/design/WharfPillSegmentedControl.h"
#include "ui/schedule/CalendarEventEditor.h"
#include "ui/schedule/CalendarTimelineView.h"
#include "ui/schedule/MonthCalendarView.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

namespace pinwharf {
namespace {

constexpr int kScheduleHeaderHeight = 50;
constexpr int kScheduleSymbolSize = 16;

/// The old page's snapshot while it leaves: drawn at an offset and an opacity.
class ScheduleSnapshotLayer : public QWidget {
public:
    // Mouse events pass through, so the new page beneath can be used while the snapshot is still
    // leaving.
    explicit ScheduleSnapshotLayer(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QPixmap pixmap;
    // Horizontal shift in logical pixels. layoutContent sets it together with the opacity on each
    // step, then asks for a repaint.
    double offset = 0;
    double opacity = 1;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(opacity);
        p.drawPixmap(QPointF(offset, 0), pixmap);
    }
};

// The button shows no text, so the tip doubles as its accessible name. The icon takes the primary
// colour of the parent's scheme.
QToolButton* scheduleSymbolButton(const QString& symbol, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(symbolIcon(symbol, schemeColors(parent).primary));
    button->setIconSize(QSize(kScheduleSymbolSize, kScheduleSymbolSize));
    button->setToolTip(plainTextToolTip(tip));
    button->setAccessibleName(tip);
    return button;
}

} // namespace

ScheduleRefreshButton::ScheduleRefreshButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    // The symbol plus 6 pixels on each side: 16 + 12 gives a square of 28.
    setFixedSize(kScheduleSymbolSize + 12, kScheduleSymbolSize + 12);
    m_turn = new QVariantAnimation(this);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(1000);
    // A loop count of -1 repeats the one-second turn until setTurning(false) stops it.
    m_turn->setLoopCount(-1);
    // The value is not passed on here: paintEvent reads the current angle from the animation
    // itself.
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void ScheduleRefreshButton::setTurning(bool turning)
{
    // applyState calls this on every state change, so an unchanged value returns before touching
    // the animation.
    if (turning == isTurning())
        return;
    if (turning) {
        m_turn->start();
    } else {
        m_turn->stop();
        // Stopping brings no further value change, so this repaint is what puts the symbol upright
        // again instead of leaving it at its last angle.
        update();
    }
}

bool ScheduleRefreshButton::isTurning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void ScheduleRefreshButton::paintEvent(QPaintEvent* event)
{
    // The button has no icon of its own: its frame as a tool button draws it, then the symbol, turned about
    // its centre.
    QToolButton::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor color = isEnabled() ? schemeColors(this).primary : schemeColors(this).tertiary;
    const QPixmap symbol = symbolPixmap(QStringLiteral("arrow.clockwise"), kScheduleSymbolSize, color, devicePixelRatioF());
    // With the origin at the button's centre, the rotation turns the symbol in place. A symbol of
    // 16 is then drawn from (-8, -8), which puts its middle on the origin.
    p.translate(QRectF(rect()).center());
    if (isTurning())
        p.rotate(m_turn->currentValue().toDouble());
    p.drawPixmap(QPointF(-kScheduleSymbolSize / 2.0, -kScheduleSymbolSize / 2.0), symbol);
}

ScheduleView::ScheduleView(Environment environment, QWidget* parent) : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("schedulePage"));
    // Must exist before buildHeader, which connects the controls to it and reads its mode for the
    // picker.
    m_state = new ScheduleViewState(m_env.state, this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("scheduleHeader"));
    header->setFixedHeight(kScheduleHeaderHeight);
    buildHeader(header);
    stack->addWidget(header);
    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("scheduleDivider"));
    divider->setFixedHeight(1);
    // The line is nothing but this widget's background, filled with the palette's Window colour
    // set below.
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, schemeColors(this).quaternary);
    divider->setPalette(dividerPalette);
    stack->addWidget(divider);
    m_contentArea = new QWidget(this);
    m_contentArea->setObjectName(QStringLiteral("scheduleContent"));
    // The stretch gives the content area all the height left over by the fixed header and divider.
    stack->addWidget(m_contentArea, 1);

    buildToolbar(m_env.toolbarArea);
    auto* todayKey = new QShortcut(QKeySequence(AppShortcuts::scheduleToday), this);
    connect(todayKey, &QShortcut::activated, m_state, &ScheduleViewState::goToToday);

    connect(m_state, &ScheduleViewState::changed, this, &ScheduleView::applyState);
    // The signal brings no event, so the editor opens for a new one and starts from the state's
    // selected date.
    connect(m_state, &ScheduleViewState::newEventRequested, this, [this] { openEditor(std::nullopt); });
    // The first fill. m_shownIdentity is still empty, so this does not count as a page change and
    // nothing is animated.
    applyState(ScheduleChange::instant);
}

ScheduleView::~ScheduleView() = default;

void ScheduleView::buildHeader(QWidget* header)
{
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(12);

    m_today = new QPushButton(L(QStringLiteral("今天")), header);
    m_today->setObjectName(QStringLiteral("scheduleToday"));
    m_today->setFlat(true);
    // As wide as its word: the header's title needs the room at the smallest window.
    m_today->setMinimumWidth(0);
    m_today->setFixedWidth(m_today->fontMetrics().horizontalAdvance(m_today->text()) + 24);
    m_today->setToolTip(plainTextToolTip(QKeySequence(AppShortcuts::scheduleToday).toString(QKeySequence::NativeText)));
    connect(m_today, &QPushButton::clicked, m_state, &ScheduleViewState::goToToday);
    row->addWidget(m_today);

    m_previous = scheduleSymbolButton(QStringLiteral("chevron.left"), L(QStringLiteral("上一页")), header);
    connect(m_previous, &QToolButton::clicked, m_state, [this] { m_state->movePage(-1); });
    row->addWidget(m_previous);
    m_next = scheduleSymbolButton(QStringLiteral("chevron.right"), L(QStringLiteral("下一页")), header);
    connect(m_next, &QToolButton::clicked, m_state, [this] { m_state->movePage(1); });
    row->addWidget(m_next);

    m_title = new FittingLabel(header);
    m_title->setObjectName(QStringLiteral("scheduleTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(designFont(TextStyle::title2, QFont::DemiBold));
    // The title's own width is ignored, so a long one cannot push the controls apart; through its
    // stretch it takes whatever room they leave.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_title, 1);

    QList<WharfPillSegmentedControl::Option> options;
    // Each option carries its mode as an int. The handler below casts it back and applyState
    // selects by the same int, so the three must keep the same conversion.
    for (CalendarDisplayMode mode : allCalendarDisplayModes())
        options.append({QVariant::fromValue(static_cast<int>(mode)), L(title(mode))});
    m_modePicker = new WharfPillSegmentedControl(options, static_cast<int>(m_state->mode()), header);
    m_modePicker->setObjectName(QStringLiteral("scheduleModePicker"));
    m_modePicker->setAccessibleName(L(QStringLiteral("显示方式")));
    m_modePicker->setFixedWidth(210);
    connect(m_modePicker, &WharfPillSegmentedControl::selectionChanged, m_state, [this](const QVariant& value) {
        m_state->setMode(static_cast<CalendarDisplayMode>(value.toInt()));
    });
    row->addWidget(m_modePicker);

    m_filterButton = scheduleSymbolButton(QStringLiteral("calendar.badge.checkmark"), L(QStringLiteral("选择日历")), header);
    m_filterButton->setObjectName(QStringLiteral("scheduleFilter"));
    // Left empty here; rebuildFilterMenu fills it once the state has calendars, and applyState
    // keeps the button disabled until then.
    m_filterMenu = new QMenu(m_filterButton);
    m_filterButton->setMenu(m_filterMenu);
    m_filterButton->setPopupMode(QToolButton::InstantPopup);
    // A button with a menu gets a small arrow from the style; this hides it so that just the
    // symbol shows.
    m_filterButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    row->addWidget(m_filterButton);

    m_refresh = new ScheduleRefreshButton(header);
    m_refresh->setObjectName(QStringLiteral("scheduleRefresh"));
    m_refresh->setToolTip(plainTextToolTip(L(QStringLiteral("刷新"))));
    m_refresh->setAccessibleName(L(QStringLiteral("刷新")));
    // The click does not wait for the load. Progress comes back through the state's isLoading,
    // which disables and turns this button in applyState.
    connect(m_refresh, &QToolButton::clicked, m_state, [this] { detach(m_state->loadEvents(true)); });
    row->addWidget(m_refresh);
}

// Without an area, or with one that has no layout, the button is left out, but the keyboard
// shortcut is still bound to the page.
void ScheduleView::buildToolbar(QWidget* area)
{
    if (area && area->layout()) {
        m_newEvent = new QToolButton(area);
        m_newEvent->setObjectName(QStringLiteral("scheduleNewEvent"));
        m_newEvent->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_newEvent->setAutoRaise(true);
        m_newEvent->setText(L(QStringLiteral("新建日程")));
        m_newEvent->setIcon(symbolIcon(QStringLiteral("plus"), schemeColors(area).primary));
        m_newEvent->setToolTip(plainTextToolTip(QKeySequence(AppShortcuts::newItem).toString(QKeySequence::NativeText)));
        connect(m_newEvent, &QToolButton::clicked, this, [this] { openEditor(std::nullopt); });
        area->layout()->addWidget(m_newEvent);
    }
    // The page binds the key itself: only one page lives at a time, and the notes page binds its own.
    auto* newKey = new QShortcut(QKeySequence(AppShortcuts::newItem), this);
    connect(newKey, &QShortcut::activated, this, [this] { openEditor(std::nullopt); });
}

// Show events come again whenever the page is hidden and shown, so the flag limits the loading of
// calendars to the first one. It is set before the task starts, so a second show during the load
// starts nothing.
void ScheduleView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_loadedOnce)
        return;
    m_loadedOnce = true;
    detach(m_state->loadCalendars());
}

void ScheduleView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A narrow header closes up its controls so the title keeps its words.
    if (auto* row = qobject_cast<QBoxLayout*>(m_title->parentWidget()->layout()))
        row->setSpacing(width() < 700 ? 6 : 12);
    // The content area has no layout of its own, so the page inside it has to be placed by hand
    // after each change of size.
    layoutContent();
}

// Brings the whole page in line with the state; `how` matters just for the animation. The order
// counts: the old page must be grabbed before rebuildContent, which may delete it or give it new
// values.
void ScheduleView::applyState(ScheduleChange how)
{
    m_title->setTexts(m_state->headerTitles());
    m_modePicker->setSelection(static_cast<int>(m_state->mode()));
    m_refresh->setEnabled(!m_state->isLoading());
    m_refresh->setTurning(m_state->isLoading());
    rebuildFilterMenu();
    // An empty menu would open as nothing at all.
    m_filterButton->setEnabled(!m_state->calendars().isEmpty());

    const QString identity = m_state->pageIdentity();
    // An empty m_shownIdentity means nothing has been shown yet, so the first page does not count
    // as a change.
    const bool newPage = identity != m_shownIdentity && !m_shownIdentity.isEmpty();
    QPixmap oldPage;
    QWidget* shown = shownPage();
    // No snapshot is taken for an instant change or while the page is off screen or has no width.
    // The null pixmap then tells the code below to skip the animation.
    if (newPage && how != ScheduleChange::instant && shown && isVisible() && m_contentArea->width() > 0)
        oldPage = shown->grab();
    m_shownIdentity = identity;
    rebuildContent();
    // A new page without a snapshot ends any animation still running, so the page is not left half
    // way in. A change within the same page leaves a running animation alone.
    if (!oldPage.isNull())
        startTransition(oldPage, how);
    else if (newPage)
        finishTransition();
    showErrorIfNeeded();
}

// Keeps one kind of page alive at a time. If the mode still needs the same kind, the existing
// widget gets new values; otherwise the other kind is deleted and a new one is created.
void ScheduleView::rebuildContent()
{
    const ZonedCalendar calendar = m_state->calendar();
    const auto onSelectDate = [this](Date date) { m_state->selectDate(date); };
    const auto onCreate = [this](Date date) { m_state->requestNewEvent(date); };
    const auto onSelect = [this](const CalendarEventSummary& event) { openEditor(event); };
    if (m_state->mode() == CalendarDisplayMode::month) {
        MonthCalendarValues values{.anchorDate = m_state->anchorDate(),
                                   .events = m_state->events(),
                                   .reminders = m_state->visibleReminders(),
                                   .onSelectDate = onSelectDate,
                                   .onCreate = onCreate,
                                   .onSelect = onSelect,
                                   .calendar = calendar,
                                   .columns = standardMonthGridColumns()};
        if (m_timeline) {
            delete m_timeline;
            m_timeline = nullptr;
        }
        if (m_month) {
            m_month->setValues(std::move(values));
        } else {
            m_monthScroller = new QScrollArea(m_contentArea);
            m_monthScroller->setObjectName(QStringLiteral("scheduleMonthScroller"));
            m_monthScroller->setFrameShape(QFrame::NoFrame);
            m_monthScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_monthScroller->setWidgetResizable(true);
            m_monthScroller->setAutoFillBackground(false);
            m_monthScroller->viewport()->setAutoFillBackground(false);
            m_monthScroller->hide();
            // Created without a parent: setWidget below hands it to the scroll area, which owns it
            // from then on.
            m_month = new MonthCalendarView(std::move(values), m_state->clock());
            m_month->setObjectName(QStringLiteral("scheduleMonth"));
            m_monthScroller->setWidget(m_month);
            // Has to follow setWidget, because a scroll area turns background filling on for the
            // widget it is given.
            m_month->setAutoFillBackground(false);
        }
    } else {
        const TimelineMetrics metrics{.hourHeight = 64,
                                      .timeColumnWidth = 56,
                                      .dayHeaderHeight = 48,
                                      .allDayEventHeight = 20,
                                      .allDayEventSpacing = 3};
        QList<Date> days;
        // The timeline serves both remaining modes: one column from the start of the visible
        // interval in day mode, the state's week days otherwise.
        if (m_state->mode() == CalendarDisplayMode::day)
            days.append(m_state->visibleInterval().start);
        else
            days = m_state->weekDays();
        CalendarTimelineValues values{.days = days,
                                      .events = m_state->events(),
                                      .reminders = m_state->visibleReminders(),
                                      .onSelectDate = onSelectDate,
                                      .onCreate = onCreate,
                                      .onSelect = onSelect,
                                      .calendar = calendar,
                                      .metrics = metrics};
        if (m_month) {
            // Deleting the scroller deletes the grid inside it as well, so m_month is just cleared
            // and must not be deleted again.
            delete std::exchange(m_monthScroller, nullptr);
            m_month = nullptr;
        }
        if (m_timeline) {
            m_timeline->setValues(std::move(values));
        } else {
            m_timeline = new CalendarTimelineView(std::move(values), m_state->clock(), m_contentArea);
            m_timeline->setObjectName(QStringLiteral("scheduleTimeline"));
        }
    }
    layoutContent();
    // Shown once placed: the timeline centres midday when it comes on screen, which needs its final height.
    for (QWidget* page : {static_cast<QWidget*>(m_monthScroller), static_cast<QWidget*>(m_timeline)})
        if (page && page->isHidden())
            page->show();
}

// The scroller stands for the month page, as it is what gets placed, grabbed and faded. Null until
// rebuildContent has run once; called before a rebuild, it still gives the old page.
QWidget* ScheduleView::shownPage() const
{
    return m_monthScroller ? static_cast<QWidget*>(m_monthScroller) : m_timeline;
}

// Places the new page and the snapshot from m_progress alone, so it can run at any moment: on a
// resize, on an animation step or at rest, where x is 0.
void ScheduleView::layoutContent()
{
    const QRect area = m_contentArea->rect();
    QWidget* shown = shownPage();
    if (!shown)
        return;
    const double width = area.width();
    double x = 0;
    if (m_transition && m_enteringEdge) {
        const double from = *m_enteringEdge == PageEdge::leading ? -width : width;
        // The pages move edge to edge. With a width of 800, the trailing edge and a progress of
        // 0.25, the new page lies at 800 * 0.75 = 600 and the snapshot at -800 * 0.25 = -200, so
        // its right side is also at 600.
        x = from * (1.0 - m_progress);
    }
    // The month's scroller keeps the grid at its natural height, at least the area's, top aligned.
    shown->setGeometry(qRound(x), 0, area.width(), area.height());
    // The cast relies on startTransition being where m_oldPage is set, to a ScheduleSnapshotLayer.
    // It is null when no animation runs.
    if (auto* layer = static_cast<ScheduleSnapshotLayer*>(m_oldPage)) {
        layer->setGeometry(area);
        // The snapshot leaves by the side opposite the entering edge. Without an edge it stays in
        // place and just fades.
        const double to = m_enteringEdge ? (*m_enteringEdge == PageEdge::leading ? width : -width) : 0.0;
        layer->offset = to * m_progress;
        layer->opacity = 1.0 - m_progress;
        // Keeps the snapshot above the page, even one created after it.
        layer->raise();
        layer->update();
    }
    // The effect exists from startTransition to finishTransition, so a page at rest is skipped
    // here.
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(shown->graphicsEffect()))
        effect->setOpacity(m_progress);
}

// Expects the new page to be in place already, with `oldPage` showing what was there before the
// rebuild.
void ScheduleView::startTransition(const QPixmap& oldPage, ScheduleChange how)
{
    // Ends a running animation first. This also resets the edge and the progress, so it has to
    // come before both are set below.
    finishTransition();
    const bool reduce = DesignEnvironment::reduceMotion();
    // No edge means a fade without movement, which is how reduced motion is carried through
    // layoutContent.
    m_enteringEdge = reduce ? std::nullopt : std::optional<PageEdge>(m_state->pageDirection());
    auto* layer = new ScheduleSnapshotLayer(m_contentArea);
    layer->pixmap = oldPage;
    layer->show();
    m_oldPage = layer;
    QWidget* shown = shownPage();
    shown->setGraphicsEffect(new QGraphicsOpacityEffect(shown));
    m_progress = 0;
    m_transition = new QVariantAnimation(this);
    m_transition->setStartValue(0.0);
    m_transition->setEndValue(1.0);
    // The mode picker's spring is quicker than the navigation's; reduced motion only fades, briefly.
    const bool picker = how == ScheduleChange::modePicker;
    if (reduce) {
        m_transition->setDuration(picker ? 120 : 160);
        m_transition->setEasingCurve(picker ? QEasingCurve::OutQuad : QEasingCurve::InOutQuad);
    } else {
        m_transition->setDuration(picker ? 280 : 360);
        m_transition->setEasingCurve(QEasingCurve::OutCubic);
    }
    connect(m_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        layoutContent();
    });
    connect(m_transition, &QVariantAnimation::finished, this, &ScheduleView::finishTransition);
    // Applies progress 0 before the first step: the snapshot covers the area at full opacity and
    // the new page is transparent, so the new page does not flash up.
    layoutContent();
    m_transition->start();
}

// Returns the content to rest. It runs at the animation's end, before a new one starts and on a
// page change without animation, so it must also work when nothing is running.
void ScheduleView::finishTransition()
{
    if (m_transition) {
        // Cleared before stop, so that if stopping emits finished and leads back here, the nested
        // call finds no animation to end.
        QVariantAnimation* transition = std::exchange(m_transition, nullptr);
        transition->stop();
        // This may be running inside the animation's own finished signal, so the object must
        // outlive the call.
        transition->deleteLater();
    }
    delete std::exchange(m_oldPage, nullptr);
    m_progress = 1.0;
    m_enteringEdge.reset();
    // Removing the effect also deletes it, and the page paints directly again instead of through
    // an opacity layer.
    for (QWidget* page : {static_cast<QWidget*>(m_monthScroller), static_cast<QWidget*>(m_timeline)})
        if (page)
            page->setGraphicsEffect(nullptr);
    layoutContent();
}

// Two levels of absence: nullopt means no animation runs, while a Transition with an empty edge
// means a fade in place.
std::optional<ScheduleView::Transition> ScheduleView::runningTransition() const
{
    if (!m_transition)
        return std::nullopt;
    return Transition{m_enteringEdge};
}

void ScheduleView::rebuildFilterMenu()
{
    // applyState comes here on every change. Comparing with what the menu was last built from
    // avoids clearing it, perhaps while it is open, for a change that does not concern it.
    if (m_menuCalendars == m_state->calendars() && m_menuSelection == m_state->selectedCalendarIDs())
        return;
    m_menuCalendars = m_state->calendars();
    m_menuSelection = m_state->selectedCalendarIDs();
    m_filterMenu->clear();
    const QColor color = schemeColors(this).primary;
    for (const CalendarSourceSummary& source : std::as_const(m_menuCalendars)) {
        const bool selected = m_menuSelection.contains(source.id);
        // In menu text a single "&" marks the next character as a mnemonic, so "Work & Home" is
        // passed as "Work && Home" to show as written.
        QAction* action = m_filterMenu->addAction(
            symbolIcon(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), color),
            // A calendar's title is outside text: keep a literal "&".
            QString(source.title).replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setData(source.id);
        // The handler keeps its own copy, since `source` refers to an entry of m_menuCalendars,
        // which the next rebuild replaces.
        const QString id = source.id;
        connect(action, &QAction::triggered, m_state, [this, id] { m_state->toggleCalendar(id); });
    }
}

void ScheduleView::showErrorIfNeeded()
{
    // Further state changes while an alert is up do not stack a second one.
    if (!m_state->errorMessage() || m_alert)
        return;
    auto* alert = new QMessageBox(this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowTitle(L(QStringLiteral("无法载入日历")));
    alert->setText(L(QStringLiteral("无法载入日历")));
    // An error may be present with an empty message; the alert then says that the error is
    // unknown.
    const QString message = m_state->errorMessage()->isEmpty() ? L(QStringLiteral("未知错误")) : *m_state->errorMessage();
    // The message is the error's own text: never read as markup.
    setPlainInformativeText(*alert, message);
    alert->addButton(L(QStringLiteral("好")), QMessageBox::RejectRole);
    // Closing the alert in any way clears the error in the state; otherwise the next state change
    // would bring the same alert up again.
    connect(alert, &QMessageBox::finished, m_state, [state = m_state] { state->dismissError(); });
    m_alert = alert;
    // Returns at once, without a nested event loop inside applyState.
    alert->open();
}

void ScheduleView::openItem(const QString& eventID)
{
    detach(openEvent(eventID));
}

// Takes the id by value: the coroutine outlasts the call in openItem, whose reference may be gone
// by the time the fetch ends.
QCoro::Task<void> ScheduleView::openEvent(QString eventID)
{
    const std::optional<EventKitReminderService> service = m_state->service();
    if (!service)
        co_return;
    const Owned<ScheduleView> self(this);
    // The code after the await uses the page's members, so the fetch is awaited through `self`,
    // which is tied to this page, and not directly.
    QCoro::Task<ReminderServiceResult<CalendarEventSummary>> fetching = self.wait(service->fetchCalendarEvent(eventID));
    const ReminderServiceResult<CalendarEventSummary> event = co_await std::move(fetching);
    // A failed fetch ends quietly here, with the selection and the editor untouched.
    if (!event)
        co_return;
    m_state->selectDate(event->startDate.value());
    // An editor already open keeps what the user typed into it.
    openEditor(*event);
}

// Without an event the editor starts a new one. Nothing happens when there is no service or while
// another editor is open.
void ScheduleView::openEditor(std::optional<CalendarEventSummary> event)
{
    const std::optional<EventKitReminderService> service = m_state->service();
    if (!service || m_editor)
        return;
    // Read before `event` is moved into the environment below; an existing event gives its own
    // start, a new one the selected date.
    const Date initial = event ? event->startDate.value() : m_state->selectedDate();
    // The save callback is handed to the editor and may be called after the state is gone, so it
    // holds a guarded pointer and checks it.
    QPointer<ScheduleViewState> state(m_state);
    CalendarEventEditor::Environment env{
        .event = std::move(event),
        .calendars = m_state->writableCalendars(),
        .service = *service,
        .initialDate = initial,
        .onSave = [state] {
            if (state)
                detach(state->loadEvents(false));
        },
        .calendar = m_state->calendar(),
    };
    auto* editor = new CalendarEventEditor(std::move(env), this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = editor;
    // Closing the sheet, by the editor or by the user, ends it.
    connect(editor, &QDialog::finished, this, [this, editor] {
        // Clears the member only if it still refers to the editor that closed, so a later editor
        // is not forgotten by mistake.
        if (m_editor == editor)
            m_editor = nullptr;
    });
    editor->open();
}

} // namespace pinwharf
