/*
 * Builds a vertical list of note rows and focus session rows, with a thin line running through the
 * circles that mark them. setItems turns each item into a new keyed row, gathers a note's preview,
 * collection tag and hint from the store and the tags, and hands the rows to ListPresence, which
 * swaps them into the stack with the given motion. Rows lay themselves out from the same column
 * constants and time column width that place the line, so these have to change together. Opening a
 * note travels from mouse or keyboard through the row's callback to the environment's onOpen. An
 * active focus row refreshes its elapsed time once a second while it is shown.
 */
#include "ui/today/TodayTimeline.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"
#include "ui/design/Accessibility.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/KeyboardButtonBehavior.h"
#include "ui/design/ListPresence.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/MotionPresets.h"
#include "ui/today/TodayAudioPlayer.h"
#include "ui/today/TodayText.h"
#include "ui/today/TodayThumbnail.h"
#include "ui/today/TodayVoicePill.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QTimeZone>
#include <QtGui/QEnterEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

// The smallest width of the time column; timeColumnWidth() widens it when the language's clock
// texts need more.
constexpr int kTodayRowTimeColumn = 42;
constexpr int kTodayRowSpacing = 12;
constexpr int kTodayRowInset = 8;

QFont timelineMonospacedCaption()
{
    QFont font = designFont(TextStyle::caption);
    return font;
}

TodayText* timelineTimeColumn(Date date, QWidget* parent)
{
    auto* time = new TodayText(formatShortTime(date), timelineMonospacedCaption(), TodayText::Tone::tertiary, 1, parent);
    // The width is fixed rather than taken from this row's own text, so "9:05" and "10:58" leave
    // the circles of all rows at the same x.
    time->setFixedWidth(TodayTimeline::timeColumnWidth());
    time->setTrailingAligned(true);
    return time;
}

/// A symbol followed by a caption text, the symbol in its own colour.
class TodayFooterLabel final : public QWidget {
public:
    TodayFooterLabel(const QString& symbol, QColor symbolColor, const QString& text, TodayText::Tone tone,
                     QWidget* parent)
        : QWidget(parent), m_symbol(symbol), m_symbolColor(symbolColor)
    {
        auto* row = new QHBoxLayout(this);
        // The symbol is painted, not laid out, so the left margin reserves its place: 12 for the
        // icon and 4 for the gap to the text.
        row->setContentsMargins(16, 0, 0, 0);
        row->setSpacing(0);
        m_text = new TodayText(text, designFont(TextStyle::caption), tone, 1, this);
        row->addWidget(m_text);
        setAccessibleName(text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QPixmap icon = symbolPixmap(m_symbol, 12, m_symbolColor, devicePixelRatioF());
        // Centres the 12 high icon on the label: at a height of 16 it starts at y = 2.
        p.drawPixmap(QPointF(0, (height() - 12) / 2.0), icon);
    }

private:
    QString m_symbol;
    QColor m_symbolColor;
    TodayText* m_text = nullptr;
};

QWidget* timelineImageStrip(const QList<NoteAttachment>& images, QWidget* parent)
{
    // The bounds depend on the number of cells shown, not on the number of images, so one image
    // gets the wide box and five images get three narrow ones.
    const qsizetype shown = std::min<qsizetype>(images.size(), kTodayStripMaxImages);
    const QSizeF bounds = todayStripBounds(shown);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns the strip and, through it, the cells.
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QList<TodayThumbnail*> cells;
    for (qsizetype i = 0; i < shown; ++i) {
        auto* cell = new TodayThumbnail(images[i], bounds, strip);
        cell->setCornerRadius(10);
        // Only the last cell shown carries the count of those left out: five images give three
        // cells and "+2", three images give no badge.
        if (i == shown - 1 && images.size() > shown)
            cell->setBadge(QStringLiteral("+") + QString::number(images.size() - shown));
        row->addWidget(cell, 0, Qt::AlignTop);
        cells.push_back(cell);
    }
    // Takes up the spare width when the pictures are narrower than the row, so that they stay at
    // the leading edge.
    row->addStretch(1);
    // Wider than the row: the strip scrolls sideways, its bars hidden.
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("todayImageStrip"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(strip);
    scroll->viewport()->setAutoFillBackground(false);
    strip->setAutoFillBackground(false);
    // As tall as the tallest picture: the cells grow to their pictures' shapes as they load.
    const auto fitHeight = [scroll, cells] {
        int tallest = 0;
        for (TodayThumbnail* cell : cells)
            tallest = std::max(tallest, cell->height());
        scroll->setFixedHeight(tallest);
    };
    for (TodayThumbnail* cell : cells)
        QObject::connect(cell, &TodayThumbnail::imageLoaded, scroll, fitHeight);
    // Needed once up front: cells whose picture came from the cache never emit imageLoaded, and
    // the others already have their placeholder size.
    fitHeight();
    // The row itself carries the accessible name, so the pictures are not announced separately.
    hideFromAccessibility(scroll);
    return scroll;
}

} // namespace

// ---- Node -------------------------------------------------------------------------------------------

TodayTimelineNode::TodayTimelineNode(const QString& systemImage, bool isFocus, QWidget* parent)
    : QWidget(parent), m_systemImage(systemImage), m_isFocus(isFocus)
{
    setFixedSize(kSize, kSize);
    // Clicks on the circle pass through to the row beneath, which handles the opening.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hideFromAccessibility(this);
}

void TodayTimelineNode::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SchemeColors& colors = schemeColors(this);
    // The quarter pixel inset keeps the whole 0.5 wide outline inside the widget.
    const QRectF circle = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    if (m_isFocus) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(AppColor::appAccent(), 0.14));
    } else {
        p.setPen(QPen(withOpacity(colors.primary, 0.16), 0.5));
        // The circle is painted over the timeline's vertical line, since a child widget is drawn
        // after its parent.
        p.setBrush(colors.windowBackground);
    }
    p.drawEllipse(circle);
    const QPixmap glyph = symbolPixmap(m_systemImage, 11, AppColor::appAccent(), devicePixelRatioF());
    p.drawPixmap(QPointF((width() - 11) / 2.0, (height() - 11) / 2.0), glyph);
}

// ---- Note row ---------------------------------------------------------------------------------------

TodayNoteRow::TodayNoteRow(Content content, TodayAudioPlayer& player, Clock& clock, std::function<void()> onOpen,
                           QWidget* parent)
    : QWidget(parent), m_content(std::move(content)), m_onOpen(std::move(onOpen)), m_hover(new AnimatedValue(clock, 0, this))
{
    setObjectName(QStringLiteral("todayNoteRow"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setToolTip(plainTextToolTip(L(QStringLiteral("打开这条随手记"))));
    // Refers to the member, because the constructor's argument has already been moved from.
    const NoteRecord& note = m_content.note;
    const QString title = todayNoteTitle(note);
    setAccessibleName(title);
    setAccessibleDescription(L(QStringLiteral("打开随手记")));
    // Keyboard activation goes through open(), the same way as a mouse click.
    m_keyboard = new KeyboardButtonBehavior(*this, [this] { open(); });
    m_keyboard->setActionName(QStringLiteral("打开随手记"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kTodayRowInset, 10, kTodayRowInset, 10);
    row->setSpacing(kTodayRowSpacing);

    auto* timeBox = new QVBoxLayout;
    // The time and the circle are both held to the top, so they stay beside the first lines when
    // the title wraps or pictures make the row tall.
    timeBox->setContentsMargins(0, 3, 0, 0);
    timeBox->addWidget(timelineTimeColumn(note.createdAt, this));
    timeBox->addStretch(1);
    row->addLayout(timeBox);
    row->addWidget(new TodayTimelineNode(todayNodeSymbol(note), false, this), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // A plain note has no kind, and then the title moves up to the top of the column instead of
    // leaving an empty line.
    if (const std::optional<QString> kind = todayKindLabel(note))
        column->addWidget(new TodayText(*kind, designFont(TextStyle::caption), TodayText::Tone::tertiary, 1, this));
    QFont titleFont = designFont(TextStyle::body, QFont::DemiBold);
    titleFont.setPixelSize(15);
    column->addWidget(new TodayText(title, titleFont, TodayText::Tone::primary, 2, this));
    if (!m_content.preview.isEmpty()) {
        auto* preview = new TodayText(m_content.preview, designFont(TextStyle::body), TodayText::Tone::secondary, 3, this);
        preview->setLineSpacing(3);
        preview->setMaxWidth(620);
        column->addWidget(preview);
    }
    // Images and audio are tested independently, so a note with both gets the strip and the voice
    // pill below it.
    const QList<NoteAttachment> images = todayImageAttachments(note);
    if (!images.isEmpty()) {
        column->addSpacing(2);
        column->addWidget(timelineImageStrip(images, this));
    }
    if (const std::optional<NoteAttachment> audio = todayAudioAttachment(note)) {
        column->addSpacing(2);
        // The recorded length is optional and is passed on as missing rather than as zero.
        const std::optional<double> duration =
            note.audioDuration ? std::optional<double>(double(*note.audioDuration)) : std::nullopt;
        column->addWidget(new TodayVoicePill(*audio, duration, player, this), 0, Qt::AlignLeft);
    }
    // The footer layout is created only when it has something to hold, as an empty one would still
    // add the column's spacing.
    if (m_content.collection || m_content.hint) {
        auto* footer = new QHBoxLayout;
        footer->setContentsMargins(0, 0, 0, 0);
        footer->setSpacing(14);
        if (m_content.collection)
            footer->addWidget(new TodayFooterLabel(QStringLiteral("folder.fill"), m_content.collection->tint,
                                                   m_content.collection->title, TodayText::Tone::secondary, this));
        if (m_content.hint)
            footer->addWidget(new TodayFooterLabel(m_content.hint->systemImage, AppColor::appAccent(),
                                                   m_content.hint->text, TodayText::Tone::accent, this));
        footer->addStretch(1);
        column->addLayout(footer);
    }
    row->addLayout(column, 1);

    // Hovering changes only what paintEvent draws, so each step of the animation asks for a
    // repaint and not for a new layout.
    connect(m_hover, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
}

double TodayNoteRow::hoverAmount() const
{
    return m_hover->value();
}

void TodayNoteRow::open()
{
    if (m_onOpen)
        m_onOpen();
}

void TodayNoteRow::setHovering(bool hovering)
{
    // A repeated enter or leave does not restart the animation. Leaving halfway sends the current
    // value back towards 0.
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    m_hover->setTarget(hovering ? 1.0 : 0.0, MotionPreset::hover(DesignEnvironment::reduceMotion()));
}

void TodayNoteRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void TodayNoteRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void TodayNoteRow::mouseReleaseEvent(QMouseEvent* event)
{
    // The position is tested at release, so dragging off the row before letting go does not open
    // the note. Other buttons do nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        open();
}

void TodayNoteRow::paintEvent(QPaintEvent*)
{
    // The ring needs both conditions: focus alone, for instance after a click, is not enough
    // unless the keyboard behaviour says to show it.
    const bool ring = m_keyboard->showsFocusRing() && hasFocus();
    // Clamped so that an animated value outside 0 to 1 cannot push the opacity out of range. At a
    // hover of 0.5 the tint has an opacity of 0.02.
    const double hover = std::clamp(m_hover->value(), 0.0, 1.0);
    if (hover <= 0 && !ring)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hover > 0)
        p.fillPath(roundedRectPath(QRectF(rect()), 10), withOpacity(schemeColors(this).primary, 0.04 * hover));
    if (ring)
        paintKeyboardFocusRing(p, QRectF(rect()), 10);
}

// ---- Focus row --------------------------------------------------------------------------------------

namespace {

/// The accent capsule behind a focus session's texts.
class TodayFocusCapsule final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(AppColor::appAccent(), 0.07));
        // Half the height as radius gives round ends: 14 for the 28 high capsule set in the focus
        // row.
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
};

} // namespace

TodayFocusRow::TodayFocusRow(const ReminderTimerSession& session, bool isActive, Clock& clock, QWidget* parent)
    : QWidget(parent), m_session(session), m_isActive(isActive), m_clock(clock)
{
    setObjectName(QStringLiteral("todayFocusRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kTodayRowInset, 6, kTodayRowInset, 6);
    row->setSpacing(kTodayRowSpacing);
    row->addWidget(timelineTimeColumn(session.startDate, this), 0, Qt::AlignVCenter);
    row->addWidget(new TodayTimelineNode(QStringLiteral("timer"), true, this), 0, Qt::AlignVCenter);

    auto* capsule = new TodayFocusCapsule(this);
    capsule->setFixedHeight(28);
    auto* inside = new QHBoxLayout(capsule);
    inside->setContentsMargins(12, 0, 12, 0);
    inside->setSpacing(10);
    auto* title = new TodayText(session.title, designFont(TextStyle::body, QFont::Medium), TodayText::Tone::primary,
                                1, capsule);
    inside->addWidget(title, 0, Qt::AlignVCenter);
    QFont elapsedFont = designFont(TextStyle::body);
    // Kept in a member because tick() rewrites this text; the title and the interval are set once.
    // elapsedText() can be called already, since session, state and clock are set in the
    // initializer list.
    m_elapsed = new TodayText(elapsedText(), elapsedFont, TodayText::Tone::accent, 1, capsule);
    inside->addWidget(m_elapsed, 0, Qt::AlignVCenter);
    inside->addWidget(new TodayText(intervalText(), timelineMonospacedCaption(), TodayText::Tone::tertiary, 1, capsule),
                      0, Qt::AlignVCenter);
    row->addWidget(capsule, 0, Qt::AlignVCenter);
    // Keeps the capsule as wide as its texts and pushes the rest of the row's width behind it.
    row->addStretch(1);
    setAccessibleName(session.title + QStringLiteral("，") + elapsedText() + QStringLiteral("，") + intervalText());
}

QString TodayFocusRow::elapsedText() const
{
    // An active row shows a running clock measured from the start and ignores any end date. Other
    // rows show whole minutes, so 1500 seconds between start and end reads as 25 minutes.
    if (m_isActive)
        return formatElapsedTime(m_clock.now() - Date(m_session.startDate));
    return todayFocusDurationText(todayFocusElapsedSeconds(m_session, m_clock.now()));
}

QString TodayFocusRow::intervalText() const
{
    return todayFocusIntervalText(m_session, m_isActive);
}

void TodayFocusRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Brings the text up to date at once after the row was hidden, and restarts the ticking that
    // hideEvent stopped.
    if (m_isActive)
        tick();
}

void TodayFocusRow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden row holds no pending timer, so it does not wake the app each second.
    m_tick.cancel();
}

void TodayFocusRow::tick()
{
    m_elapsed->setText(elapsedText());
    // Cancelling before scheduling keeps at most one tick pending, also when showEvent calls in
    // while an earlier one is still waiting. Each call arms the next, so the chain goes on until
    // it is cancelled.
    m_tick.cancel();
    m_tick = m_clock.schedule(1.0, this, [this] { tick(); });
}

// ---- Timeline ---------------------------------------------------------------------------------------

int TodayTimeline::timeColumnWidth()
{
    // The longest clock texts of the language (late morning and late evening, "10:58 PM" in English), with
    // every digit as wide as the widest: no time of the day is cut.
    DateTextLocale where = DateTextLocale::current();
    where.timeZoneID = QByteArrayLiteral("UTC");
    const QFont font = timelineMonospacedCaption();
    // The measurement is repeated for each row and each painting of the line, so the result is
    // kept per locale and font. A change of language or font makes a new key and is measured
    // afresh.
    static QHash<QString, int> widths;
    const QString key = where.localeIdentifier + u'|' + font.key();
    if (const auto known = widths.constFind(key); known != widths.cend())
        return *known;
    const QFontMetricsF metrics(font);
    QChar widestDigit = u'0';
    // In a proportional font the digits can differ in width, so the widest one is searched for
    // instead of assumed.
    for (char16_t digit = u'0'; digit <= u'9'; ++digit)
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widestDigit))
            widestDigit = QChar(digit);
    qreal widest = 0;
    // Two hours are enough: both have two digits, and in a 12-hour language they bring out both
    // day period texts. Date and formatting both use UTC, so the hour is not shifted.
    for (const int hour : {10, 22}) {
        QString text = formatShortTime(Date::fromDateTime(QDateTime(QDate(2001, 1, 1), QTime(hour, 58), QTimeZone::utc())),
                                       where);
        // Only digits are replaced; the separator and the day period keep their real widths.
        for (QChar& c : text)
            if (c.isDigit())
                c = widestDigit;
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    // One pixel more, as the text's own size hint asks, for the edge of the last glyph.
    const int width = std::max(kTodayRowTimeColumn, int(std::ceil(widest)) + 1);
    // A widest text of 50.3 gives 51 + 1 = 52, while one of 30 stays at the minimum of 42.
    widths.insert(key, width);
    return width;
}

// The stack has no margins, so an x inside a row is also an x in the timeline and the row's own
// layout values can be summed here.
qreal TodayTimeline::lineInset()
{
    // Through the middle of the nodes: row inset, time column, spacing, half a node, less half the line.
    return kTodayRowInset + timeColumnWidth() + kTodayRowSpacing + TodayTimelineNode::kSize / 2.0 - 0.5;
}

int TodayTimeline::contentIndent()
{
    // The x where a note row's text column begins. The terms follow the order of the row's layout:
    // margin, time, gap, circle, gap. A change to that layout has to be repeated here and in
    // lineInset().
    return kTodayRowInset + timeColumnWidth() + kTodayRowSpacing + TodayTimelineNode::kSize + kTodayRowSpacing;
}

TodayTimeline::TodayTimeline(const QList<TodayTimelineItem>& items, const QHash<QUuid, TodayCollectionTag>& tags,
                             Environment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("todayTimeline"));
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(2);
    // The stack must exist before this call, which fills it. The first rows appear without any
    // animation.
    setItems(items, tags, Motion::none());
}

void TodayTimeline::setItems(const QList<TodayTimelineItem>& items, const QHash<QUuid, TodayCollectionTag>& tags,
                             const Motion& motion)
{
    // Clock and player fall back to the shared ones when the environment names none.
    Clock& clock = m_env.clock ? *m_env.clock : Clock::shared();
    TodayAudioPlayer& player = m_env.player ? *m_env.player : TodayAudioPlayer::shared();
    m_itemIDs.clear();
    QList<QWidget*> rows;
    for (const TodayTimelineItem& item : items) {
        m_itemIDs.push_back(item.id());
        if (item.kind == TodayTimelineItem::Kind::focus) {
            rows.append(new TodayFocusRow(item.session, item.isActive, clock, this));
            // The key is set before the rows go to ListPresence::replace, and it is the same id
            // that m_itemIDs records.
            ListPresence::setKey(rows.back(), item.id());
            continue;
        }
        TodayNoteRow::Content content;
        content.note = item.note;
        // Without a store the text is empty, so the row has no preview and, further down, no hint.
        const QString plain = m_env.noteStore ? m_env.noteStore->reviewPlainTextByNoteID().value(item.note.id) : QString();
        content.preview = todayPreviewText(plain, item.note.title);
        // A note without a tag leaves the collection unset, and the footer then shows the hint
        // alone or is left out.
        if (const auto tag = tags.constFind(item.note.id); tag != tags.cend())
            content.collection = *tag;
        if (m_env.noteStore)
            content.hint = TodayHint::forNote(item.note.id, *m_env.noteStore);
        // The callback holds copies of the id and of onOpen, so it does not refer to `item`, which
        // is gone once the loop ends.
        const QUuid id = item.note.id;
        rows.append(new TodayNoteRow(std::move(content), player, clock,
                                     [open = m_env.onOpen, id] {
                                         if (open)
                                             open(id);
                                     },
                                     this));
        ListPresence::setKey(rows.back(), item.id());
    }
    // Rows come in from the top edge and leave to it, fading.
    ListPresence::replace(*m_stack, rows, clock, motion, [](const QWidget* row) {
        // Each row is offset by its own height: one 60 high starts or ends 60 above its place.
        return PresenceTransition{.fades = true, .scale = 1, .offset = QPointF(0, -row->sizeHint().height())};
    });
    // The line belongs to the timeline's own painting, so it is redrawn along with the changed
    // rows.
    update();
}

QList<QWidget*> TodayTimeline::leavingRows() const
{
    return ListPresence::leaving(*m_stack);
}

void TodayTimeline::paintEvent(QPaintEvent*)
{
    if (!drawsLine())
        return;
    QPainter p(this);
    const qreal length = height() - 2 * kLineEndInset;
    // A timeline too short for both end insets has no room for a line.
    if (length <= 0)
        return;
    p.fillRect(QRectF(lineInset(), kLineEndInset, 1, length), withOpacity(schemeColors(this).primary, 0.09));
}

} // namespace pinwharf
