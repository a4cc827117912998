/*
 * Builds the home page's fixed frame once and then refills its timelines and side column whenever
 * the stores, the two display settings or the loaded day content change. Change signals end in one
 * queued render, which asks the loader for fresh content while the page is visible, rebuilds both
 * columns from what the loader holds and then emits a signal. The frame has to exist before the
 * width is applied or anything is rendered, because both steps dereference its columns and
 * layouts. Showing the page starts a reload and the app model's work, and hiding it cancels what
 * belongs to that showing. Today's timeline and the reminders section outlive the rebuilds, while
 * the other rebuilt parts are deleted and made anew.
 */
#include "ui/today/TodayView.h"

#include "app/AppModel.h"
#include "app/SettingKey.h"
#include "platform/AppLanguage.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "reminders/ReminderTimerStore.h"
#include "storage/NoteStore.h"
#include "ui/design/Accessibility.h"
#include "ui/design/AppShortcuts.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/design/SidebarActivityHeatmap.h"
#include "ui/today/TodayAudioPlayer.h"
#include "ui/today/TodayContentLoader.h"
#include "ui/today/TodayText.h"
#include "ui/today/TodayTimeline.h"
#include "ui/motion/MotionPresets.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

#include <cmath>

namespace pinwharf {

namespace {

/// A hairline in the primary colour at 8 %: horizontal under a day title, vertical beside the side column.
class TodayRule final : public QWidget {
public:
    explicit TodayRule(QWidget* parent = nullptr) : QWidget(parent)
    {
        // paintEvent fills the whole widget, so this height is the thickness of the line. The
        // expanding width takes up the room a day title leaves beside it.
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), withOpacity(schemeColors(this).primary, 0.08));
    }
};

/// The side column; when the page is wide it carries the rule along its leading edge.
class TodaySideColumn final : public QWidget {
public:
    using QWidget::QWidget;
    // A plain field that triggers no repaint: whoever changes it must also call update(), as
    // applyWidth() does.
    bool drawsRule = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The line occupies the first pixel of the 28 px left margin that applyWidth() gives the
        // side layout in the wide form, so it stays clear of the sections.
        if (drawsRule)
            QPainter(this).fillRect(QRectF(0, 0, 1, height()), withOpacity(schemeColors(this).primary, 0.08));
    }
};

/// "查看全部随手记 ›" in the accent colour.
class TodayLinkButton final : public QAbstractButton {
public:
    explicit TodayLinkButton(const QString& text, QWidget* parent = nullptr) : QAbstractButton(parent)
    {
        setText(text);
        // A copy taken once: a later setText() would leave the accessible name at the old words.
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The width is the rounded-up text plus a gap of 4, the chevron's 9 and 2 to spare: text 80.3
    // wide gives 81 + 15 = 96. With the fixed size policy the layout uses exactly this size, so
    // the numbers must stay in step with paintEvent().
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(font());
        return {int(std::ceil(fm.horizontalAdvance(text()))) + 4 + 9 + 2, int(std::ceil(fm.height())) + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor accent = isDown() ? AppColor::appAccent().darker(120) : AppColor::appAccent();
        p.setPen(accent);
        p.setFont(font());
        const QFontMetricsF fm(font());
        // Centres the text by its ascent and descent. With height 20, ascent 12 and descent 4 the
        // baseline is 14, so the glyph box runs from 2 to 18.
        const qreal baseline = (height() + fm.ascent() - fm.descent()) / 2;
        p.drawText(QPointF(0, baseline), text());
        const qreal x = fm.horizontalAdvance(text()) + 4;
        p.drawPixmap(QPointF(x, (height() - 9) / 2.0), symbolPixmap(QStringLiteral("chevron.right"), 9, accent,
                                                                      devicePixelRatioF()));
    }
};

// The left margin is the timeline's content indent, so the title lines up with the row contents
// below it. Only the rule has a stretch factor and fills the rest of the line.
QWidget* todayDayHeading(const QString& title, QWidget* parent)
{
    auto* heading = new QWidget(parent);
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(TodayTimeline::contentIndent(), 8, 0, 0);
    row->setSpacing(10);
    auto* text = new TodayText(title, designFont(TextStyle::subheadline, QFont::DemiBold), TodayText::Tone::secondary,
                               1, heading);
    text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    markAsHeading(text);
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addWidget(new TodayRule(heading), 1, Qt::AlignVCenter);
    return heading;
}

} // namespace

// Replaces the environment's missing entries with the shared objects before anything reads them.
// After this block the stores, defaults, clock, player and calendar are dereferenced without
// checks; only the app model and the tab handler may stay empty.
TodayView::TodayView(Environment environment, QWidget* parent) : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("todayView"));
    // An app model's own note store comes before the shared one, so the page and the model work on
    // the same notes.
    if (!m_env.noteStore)
        m_env.noteStore = m_env.appModel ? &m_env.appModel->noteStore() : &NoteStore::shared();
    if (!m_env.timerStore)
        m_env.timerStore = &ReminderTimerStore::shared();
    if (!m_env.relationshipStore)
        m_env.relationshipStore = &NoteRelationshipStore::shared();
    if (!m_env.defaults)
        m_env.defaults = &UserDefaults::standard();
    if (!m_env.clock)
        m_env.clock = &Clock::shared();
    if (!m_env.player)
        m_env.player = &TodayAudioPlayer::shared();
    if (!m_env.calendar)
        m_env.calendar = [] { return ZonedCalendar::current(); };
    m_components = m_env.components.value_or(todayPageComponents());

    // The callbacks read the stores at the moment the loader calls them, not now, so a key and the
    // inputs reflect the state at that time. The tints depend on the page's colour scheme, which
    // is likewise looked up on each call.
    m_loader = new TodayContentLoader(
        {.currentKey = [this] { return currentKey(); },
         .readInputs =
             [this] {
                 TodayContentLoader::Inputs inputs;
                 inputs.notes = m_env.noteStore->notes();
                 inputs.reviewableIDs = m_env.noteStore->reviewableNoteIDs();
                 inputs.archive = m_env.relationshipStore->archive();
                 const auto& palette = collectionTintPalette(colorSchemeOf(this));
                 inputs.tints = QList<QColor>(palette.begin(), palette.end());
                 inputs.calendar = calendar();
                 return inputs;
             }},
        this);
    connect(m_loader, &TodayContentLoader::contentChanged, this, &TodayView::scheduleRender);

    buildStructure();

    NoteStore* notes = m_env.noteStore;
    // The heat map is fed straight from the store, so it is updated at once, while the rest of the
    // page waits for the queued render.
    connect(notes, &NoteStore::notesChanged, this, [this] {
        refreshHeatmap();
        scheduleRender();
    });
    connect(notes, &NoteStore::reviewSnapshotChanged, this, &TodayView::scheduleRender);
    connect(m_env.relationshipStore, &NoteRelationshipStore::archiveChanged, this, &TodayView::scheduleRender);
    connect(m_env.timerStore, &ReminderTimerStore::activeSessionChanged, this, &TodayView::scheduleRender);
    connect(m_env.timerStore, &ReminderTimerStore::completedSessionsChanged, this, &TodayView::scheduleRender);
    connect(m_env.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(SettingKeys::homeReminders) || key == QLatin1String(SettingKeys::homeCollections))
            scheduleRender();
    });

    // With Qt's default window context the keys work wherever the focus is in this window, as long
    // as the page itself is visible.
    auto* newNote = new QShortcut(QKeySequence(AppShortcuts::newItem), this);
    connect(newNote, &QShortcut::activated, this, &TodayView::requestComposeFocus);

    // The page is not visible yet, so this first render does not load; it fills the columns from
    // the loader's initial content. showEvent() starts the first load.
    refreshHeatmap();
    applyWidth();
    renderNow();
}

TodayView::~TodayView()
{
    // Deleting a visible page does not reach this class's hideEvent(), because QWidget's
    // destructor does the hiding after this part of the object is gone. The follow-up question
    // therefore has to be cancelled here too.
    m_appearance.cancel();
}

// Runs once, from the constructor. The composer and the review section are created here and not in
// the render path, so a render does not touch their state.
void TodayView::buildStructure()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("todayScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    auto* canvas = new QWidget;
    canvas->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(32, 14, 32, 36);
    centring->setSpacing(0);
    auto* page = new QWidget(canvas);
    // The page takes the available width up to this maximum and the stretches on both sides share
    // what is left. On a canvas 1400 wide the margins leave 1336, the page takes 1160 and 88
    // remain on either side.
    page->setMaximumWidth(kMaxContentWidth);
    centring->addStretch(0);
    centring->addWidget(page, 1, Qt::AlignTop);
    centring->addStretch(0);
    m_scroll->setWidget(canvas);

    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(26);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(24);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_greeting = new TodayText(QString(), designFont(TextStyle::largeTitle, QFont::DemiBold), TodayText::Tone::primary,
                               1, page);
    m_greeting->setObjectName(QStringLiteral("todayGreeting"));
    markAsHeading(m_greeting);
    m_dateLine = new TodayText(QString(), designFont(TextStyle::subheadline), TodayText::Tone::secondary, 1, page);
    m_dateLine->setObjectName(QStringLiteral("todayDateLine"));
    texts->addWidget(m_greeting);
    texts->addWidget(m_dateLine);
    header->addLayout(texts, 1);
    header->addSpacing(12);
    m_heatmap = new SidebarActivityHeatmap(*m_env.clock, *m_env.defaults, page);
    header->addWidget(m_heatmap, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    // Main area: the same two columns side by side or stacked.
    m_mainArea = new QBoxLayout(QBoxLayout::LeftToRight);
    m_mainArea->setSpacing(0);
    m_mainColumn = new QWidget(page);
    m_mainColumn->setObjectName(QStringLiteral("todayMainColumn"));
    auto* main = new QVBoxLayout(m_mainColumn);
    main->setSpacing(14);
    if (m_components.composer) {
        // The factory may return null. The padded holder is made only for a real composer, so no
        // empty gap is left at the top of the column.
        if (QWidget* composer = m_components.composer(*this, m_mainColumn)) {
            auto* holder = new QVBoxLayout;
            holder->setContentsMargins(0, 8, 0, 8);
            holder->addWidget(composer);
            main->addLayout(holder);
        }
    }
    m_timelines = new QWidget(m_mainColumn);
    m_timelines->setObjectName(QStringLiteral("todayTimelines"));
    m_timelinesLayout = new QVBoxLayout(m_timelines);
    m_timelinesLayout->setContentsMargins(0, 0, 0, 0);
    m_timelinesLayout->setSpacing(14);
    main->addWidget(m_timelines);
    // Keeps the timelines at the top when the side column is the taller of the two.
    main->addStretch(1);

    auto* side = new TodaySideColumn(page);
    m_sideColumn = side;
    m_sideColumn->setObjectName(QStringLiteral("todaySideColumn"));
    m_sideLayout = new QVBoxLayout(m_sideColumn);
    m_sideLayout->setSpacing(34);
    m_mainArea->addWidget(m_mainColumn, 1);
    m_mainArea->addWidget(m_sideColumn, 0);
    stack->addLayout(m_mainArea);

    if (m_components.reviewSection) {
        // m_wide is still false here, since applyWidth() first runs after this method. The section
        // learns of the wide form through wideChanged.
        if ((m_review = m_components.reviewSection(*this, m_wide, page))) {
            auto* holder = new QVBoxLayout;
            holder->setContentsMargins(0, 8, 0, 0);
            holder->addWidget(m_review);
            stack->addLayout(holder);
        }
    }
    stack->addStretch(1);
}

void TodayView::setHeaderTexts(const QString& greeting, const QString& dateLine, const QString& dateAccessibilityLabel)
{
    m_greeting->setText(greeting);
    m_dateLine->setText(dateLine);
    m_dateLine->setAccessibleName(dateAccessibilityLabel);
}

QString TodayView::greeting() const
{
    return m_greeting->text();
}

QString TodayView::dateLine() const
{
    return m_dateLine->text();
}

void TodayView::requestComposeFocus()
{
    // The count makes every request a new value, so a listener can tell a second press from one it
    // has already handled.
    ++m_composeFocusRequest;
    Q_EMIT composeFocusRequestChanged(m_composeFocusRequest);
}

const DayContent& TodayView::content() const
{
    return m_loader->content();
}

ZonedCalendar TodayView::calendar() const
{
    return m_env.calendar();
}

// Combines the start of the day with the revisions of the stores. The key is the same at 09:00 and
// 17:00 if no store has changed, and differs after midnight even without a change. If the calendar
// has no start for the day, the current time stands in.
ContentKey TodayView::currentKey() const
{
    const ZonedCalendar cal = calendar();
    const Date now = m_env.clock->now();
    return {.day = cal.startOfDay(cal.day(now)).value_or(now),
            .notes = m_env.noteStore->notesRevision(),
            .review = m_env.noteStore->reviewSnapshotVersion(),
            .relationships = m_env.relationshipStore->archiveRevision()};
}

QList<TodayTimelineItem> TodayView::todayItems() const
{
    // The notes come from the loader and can lag behind the store until a reload finishes; the
    // clock, the timer sessions and the calendar are read now.
    return timelineItems(content().today, m_env.clock->now(), true, *m_env.timerStore, calendar());
}

QList<TodayDay> TodayView::earlierDays() const
{
    return pastDays(content(), m_env.clock->now(), *m_env.timerStore, calendar());
}

bool TodayView::showsReminders() const
{
    // A setting that was never written counts as on.
    return m_env.defaults->boolValue(QString::fromLatin1(SettingKeys::homeReminders)).value_or(true);
}

QList<DailyTopicCollection> TodayView::shownCollections() const
{
    if (!m_env.defaults->boolValue(QString::fromLatin1(SettingKeys::homeCollections)).value_or(true))
        return {};
    return content().collections;
}

void TodayView::openNote(const QUuid& noteID)
{
    m_env.noteStore->requestOpenNote(noteID, NoteOpenOrigin::today);
}

void TodayView::openTab(AppTab tab)
{
    if (m_env.onOpenTab)
        m_env.onOpenTab(tab);
}

// Merges a burst of changes into one render: three signals in the same event loop turn set the
// flag once and queue one call. The call is bound to this object, so Qt drops it if the page is
// deleted first.
void TodayView::scheduleRender()
{
    if (m_renderPending)
        return;
    m_renderPending = true;
    QMetaObject::invokeMethod(this, [this] { renderNow(); }, Qt::QueuedConnection);
}

void TodayView::renderNow()
{
    // Cleared before the work, so that a change arriving during the rebuild can queue another
    // render instead of being swallowed by the flag.
    m_renderPending = false;
    // A hidden page is still rebuilt, but from the content already held; showEvent() reloads it.
    // When loaded content arrives, contentChanged schedules another render.
    if (isVisible())
        m_loader->reload();
    rebuildTimelines();
    rebuildSideColumn();
    Q_EMIT rendered();
}

void TodayView::rebuildTimelines()
{
    // Painting stays off until the last line of this method, so the half-emptied column is never
    // drawn.
    m_timelines->setUpdatesEnabled(false);
    // Today's timeline lives on, so its rows can come and go; the earlier days are built anew.
    while (QLayoutItem* item = m_timelinesLayout->takeAt(0)) {
        // takeAt() gives up only the layout item; the widget stays a child of the column and has
        // to be deleted separately. Today's timeline is spared and put back further down.
        if (item->widget() != m_todayTimeline)
            delete item->widget();
        delete item;
    }
    const TodayTimeline::Environment timelineEnv{.noteStore = m_env.noteStore,
                                                 .clock = m_env.clock,
                                                 .player = m_env.player,
                                                 .onOpen = [this](const QUuid& id) { openNote(id); }};
    const DayContent& day = content();
    const QList<TodayTimelineItem> today = todayItems();
    // Only the first pass creates the timeline; later ones pass it the new items, so it can
    // compare them with its rows. It also keeps the environment it was created with.
    if (!m_todayTimeline) {
        m_todayTimeline = new TodayTimeline(today, day.tags, timelineEnv, m_timelines);
    } else {
        // Rows move only for changes after the page has shown its day: never for the first fill.
        const bool animated = m_shownDay && isVisible() && m_todayTimeline->isVisibleTo(this);
        m_todayTimeline->setItems(today, day.tags,
                                  animated ? MotionPreset::list(DesignEnvironment::reduceMotion()) : Motion::none());
    }
    // A note counts for the day once the review snapshot has it: until then the day shown is not yet the one
    // the stores hold.
    if (isVisible() && m_loader->isCurrent() && !m_env.noteStore->isReviewRebuildPending())
        m_shownDay = true;
    // The layout is empty at this point, so today comes first, ahead of the earlier days added
    // below.
    m_timelinesLayout->addWidget(m_todayTimeline);
    showTodayTimelineWhileItHasRows();
    const QList<TodayDay> earlier = earlierDays();
    for (const TodayDay& past : earlier) {
        m_timelinesLayout->addWidget(todayDayHeading(past.title, m_timelines));
        m_timelinesLayout->addWidget(new TodayTimeline(past.items, day.tags, timelineEnv, m_timelines));
    }
    // The link follows the earlier days and is left out when there are none, even if today has
    // rows.
    if (!earlier.isEmpty()) {
        auto* link = new TodayLinkButton(L(QStringLiteral("查看全部随手记")), m_timelines);
        link->setObjectName(QStringLiteral("todayShowAllNotes"));
        link->setFont(designFont(TextStyle::caption, QFont::Medium));
        connect(link, &QAbstractButton::clicked, this, [this] { openTab(AppTab::notes); });
        auto* holder = new QWidget(m_timelines);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(TodayTimeline::contentIndent(), 0, 0, 0);
        row->addWidget(link);
        row->addStretch(1);
        m_timelinesLayout->addWidget(holder);
    }
    m_timelines->setUpdatesEnabled(true);
}

// Keeps an emptied timeline visible until its last leaving row is gone; hiding it at once would
// cut that animation short. Called after setItems(), when the leaving rows are known.
void TodayView::showTodayTimelineWhileItHasRows()
{
    const QList<QWidget*> leaving = m_todayTimeline->leavingRows();
    m_todayTimeline->setVisible(!m_todayTimeline->itemIDs().isEmpty() || !leaving.isEmpty());
    for (QWidget* row : leaving)
        connect(row, &QObject::destroyed, this, [this] {
            // Once the last leaving row is gone (deleted rows leave the layout only after this signal).
            QMetaObject::invokeMethod(this, [this] {
                // Checks everything again, because a new item may have arrived between the row's
                // end and this queued call, and then the timeline must stay.
                if (m_todayTimeline && m_todayTimeline->itemIDs().isEmpty() && m_todayTimeline->leavingRows().isEmpty())
                    m_todayTimeline->hide();
            }, Qt::QueuedConnection);
        });
}

void TodayView::rebuildSideColumn()
{
    // The reminders section lives on across rebuilds: its ticks waiting to be written belong to it.
    while (QLayoutItem* item = m_sideLayout->takeAt(0)) {
        // The spared section is only out of the layout for a moment and is added back below.
        // Headings and cards go with their block, which is their parent.
        if (item->widget() != m_remindersSection)
            delete item->widget();
        delete item;
    }
    if (showsReminders() && m_components.remindersSection) {
        // Built on the first render that needs it and then reused. Since m_remindersSection is a
        // QPointer, it becomes null when the section is deleted, so turning the setting off and on
        // again builds a new one.
        if (!m_remindersSection)
            m_remindersSection = m_components.remindersSection(*this, m_sideColumn);
        if (m_remindersSection)
            m_sideLayout->addWidget(m_remindersSection);
    } else {
        delete m_remindersSection;
    }
    const QList<DailyTopicCollection> collections = shownCollections();
    if (!collections.isEmpty() && m_components.collectionCard) {
        auto* block = new QWidget(m_sideColumn);
        block->setObjectName(QStringLiteral("todayCollections"));
        auto* list = new QVBoxLayout(block);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(18);
        auto* heading = new TodayText(L(QStringLiteral("接着做")), designFont(TextStyle::headline),
                                      TodayText::Tone::primary, 1, block);
        markAsHeading(heading);
        list->addWidget(heading);
        // The factory gets the collection's position as well, and may return null to leave a card
        // out.
        for (qsizetype i = 0; i < collections.size(); ++i)
            if (QWidget* card = m_components.collectionCard(*this, collections[i], i, block))
                list->addWidget(card);
        m_sideLayout->addWidget(block);
    }
    m_sideLayout->addStretch(1);
}

// Switches between two columns and one by the width of the whole view: 780 is wide, 779 is
// stacked. At 780 the canvas margins of 32 leave 716, of which the side column takes 320 and the
// main column 396, less the width of a vertical scroll bar if one takes up space.
void TodayView::applyWidth()
{
    const bool wide = width() >= kWideFromWidth;
    const bool changed = wide != m_wide;
    m_wide = wide;
    m_mainArea->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_mainArea->setSpacing(wide ? 0 : 30);
    // In the wide form this margin lies left of the rule and the side layout's 28 right of it.
    // Stacked, both are dropped and the spacing of 30 parts the columns vertically.
    m_mainColumn->layout()->setContentsMargins(0, 0, wide ? 32 : 0, 0);
    m_sideLayout->setContentsMargins(wide ? 28 : 0, 0, 0, 0);
    if (wide)
        m_sideColumn->setFixedWidth(kSideColumnWidth);
    else {
        // setFixedWidth() sets both the minimum and the maximum, so both must be released, or the
        // stacked column would stay 320 wide.
        m_sideColumn->setMinimumWidth(0);
        m_sideColumn->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // The cast holds because buildStructure() creates the side column as this type. The class has
    // no Q_OBJECT, so qobject_cast is not available for it.
    static_cast<TodaySideColumn*>(m_sideColumn)->drawsRule = wide;
    m_sideColumn->update();
    // Sent only when the form flips, not on each resize, and after the layout is set, so listeners
    // find isWide() and the columns already changed.
    if (changed)
        Q_EMIT wideChanged(wide);
}

// Passes the creation time of every note in the store, not just those of the days on the page, and
// does not wait for the loader.
void TodayView::refreshHeatmap()
{
    QList<Date> dates;
    dates.reserve(m_env.noteStore->notes().size());
    for (const NoteRecord& note : m_env.noteStore->notes())
        dates.push_back(note.createdAt);
    m_heatmap->setNoteCreationDates(dates);
}

void TodayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_loader->reload();
    m_appearance.cancel();
    // The old token has been cancelled, so each showing needs a new one; with the old one the new
    // question would start out already cancelled.
    m_appearance = CancellationToken();
    if (QPointer<AppModel> model = m_env.appModel) {
        // Both start together; their outcome shows in the sections that observe the app model. The reminder
        // refresh is shared with every other caller and runs on when the page goes; the question stops.
        detach(model->refreshReminders(false));
        detach(model->evaluateHomeFollowUp(false, m_appearance));
    }
}

void TodayView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // What changed while away is there when the page shows again, not coming in.
    m_shownDay = false;
    m_appearance.cancel();
    // Ends a load nobody is looking at. showEvent() asks for the content again, so the page
    // catches up when it returns.
    m_loader->cancel();
}

void TodayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

} // namespace pinwharf
