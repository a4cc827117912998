/*
 * Builds the month-by-month citation index of the memory review out of widgets. A month widget
 * works out its title, then makes one button row per entry, looking up the entry's number by id,
 * and puts hairlines between the rows. The labels, title, badge and icon inside a row let mouse
 * events through, so the whole row acts as one button. The month relays a click as rowClicked with
 * the row, from which the receiver can read the entry. Contents are built once in the
 * constructors; afterwards a row repaints its background for hover, press and focus.
 */
#include "ui/memory/review/MemoryReviewIndex.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/DigitFonts.h"
#include "ui/design/Icons.h"
#include "ui/memory/review/MemoryReviewSummaryText.h"
#include "ui/memory/review/NotePreviewPopover.h"
#include "ui/notes/list/NoteListRow.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

namespace pinwharf {

namespace memory_review_index {

// Seen in March 2025, November 2024 gives "2024 年 11 月" in Chinese, while February 2025 gives "2
// 月". An invalid month date skips the locale branch in every language and ends in the built form
// as "0 年 1 月".
QString monthTitle(Date month, Date now, const ZonedCalendar& calendar)
{
    const QDate day = calendar.day(month);
    const int monthNumber = day.isValid() ? day.month() : 1;
    const QDate today = calendar.day(now);
    // An unknown day on either side counts as another year, so the title then shows a year rather
    // than leaving it out on a guess.
    const bool otherYear = !day.isValid() || !today.isValid() || day.year() != today.year();
    const AppLanguage language = AppLanguage::current().resolved();
    const bool chinese = language == AppLanguage::simplifiedChinese || language == AppLanguage::traditionalChinese;
    if (!chinese && day.isValid()) {
        const DateTextLocale where{language.localeIdentifier(), calendar.timeZoneId()};
        return formatDateTemplate(month, otherYear ? QStringLiteral("yMMMM") : QStringLiteral("MMMM"), where);
    }
    if (otherYear) {
        const int year = day.isValid() ? day.year() : 0;
        return QString::number(year) + QStringLiteral(" 年 ") + QString::number(monthNumber) + QStringLiteral(" 月");
    }
    return QString::number(monthNumber) + QStringLiteral(" 月");
}

qint64 indexNumber(const MemoryReviewEntry& entry, const QHash<QString, qint64>& numbers)
{
    return numbers.value(entry.id, 1);
}

} // namespace memory_review_index

namespace {

QLabel* makeReviewIndexLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Stops Qt from guessing the format: text that looks like HTML is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

/// A hairline at 0.55 opacity, inset 14 on both sides and a further 35 on the leading one.
class ReviewIndexDivider : public QWidget {
public:
    explicit ReviewIndexDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor color = withOpacity(schemeColors(this).quaternary, 0.55);
        // The left edge of 49 is where a row's title column starts: 14 margin, 24 number column
        // and 11 spacing. A divider 300 wide draws a line of 300 - 63 = 237; below 63 the width is
        // held at 0.
        painter.fillRect(QRect(14 + 35, 0, std::max(0, width() - 14 - 35 - 14), 1), color);
    }
};

} // namespace

// ---- AgentMemoryBadgeView ---------------------------------------------------------------------------

AgentMemoryBadgeView::AgentMemoryBadgeView(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(AgentMemoryBadge::text());
}

QSize AgentMemoryBadgeView::sizeHint() const
{
    // toSize() rounds to the nearest pixel and so may round down; with the extra pixel a badge
    // 40.4 wide gets 41 and is not cut.
    return AgentMemoryBadge::naturalSize().toSize() + QSize(1, 1);
}

void AgentMemoryBadgeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The secondary style the badge's text takes in a row's meta line.
    SchemeColors colors = schemeColors(this);
    colors.primary = colors.secondary;
    AgentMemoryBadge::paint(painter, QPointF(0, 0), colors);
}

// ---- MemoryReviewIndexRow ----------------------------------------------------------------------------

MemoryReviewIndexRow::MemoryReviewIndexRow(MemoryReviewEntry entry, qint64 number, QWidget* parent)
    : QAbstractButton(parent), m_entry(std::move(entry))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    const SchemeColors& colors = schemeColors(this);
    auto* row = new QHBoxLayout(this);
    // These margins, the spacing of 11 and the number width of 24 also decide where
    // ReviewIndexDivider starts its line, so change them together.
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(11);

    const QFont numberFont = equalWidthDigits(designFont(TextStyle::caption, QFont::Bold));
    auto* numberLabel = makeReviewIndexLabel(memory_review_summary::localizedCount(QStringLiteral("%lld"), number),
                                             numberFont, AppColor::appAccent(), this);
    numberLabel->setFixedWidth(24);
    numberLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    numberLabel->setContentsMargins(0, 2, 0, 0);
    m_number = numberLabel;
    row->addWidget(numberLabel, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    // The fallback goes to the title view and the accessible name; m_entry keeps its empty title,
    // so entry() still returns what the source had.
    const QString title = m_entry.title.isEmpty() ? QStringLiteral("未命名随手记") : m_entry.title;
    m_title = new ClampedTextView(title, designFont(TextStyle::body, QFont::Medium), colors.primary, 2, 0, this);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(m_title);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(6);
    // m_badge stays null for other entries, which is what showsAgentBadge() tests.
    if (m_entry.isAgentProjectRecord) {
        m_badge = new AgentMemoryBadgeView(this);
        meta->addWidget(m_badge, 0, Qt::AlignVCenter);
    }
    meta->addWidget(makeReviewIndexLabel(formatLongDateTime(m_entry.date), designFont(TextStyle::caption),
                                         colors.secondary, this),
                    0, Qt::AlignVCenter);
    meta->addStretch(1);
    column->addLayout(meta);
    row->addLayout(column, 1);
    row->addSpacing(8);

    auto* magnifier = new QLabel(this);
    magnifier->setAttribute(Qt::WA_TransparentForMouseEvents);
    magnifier->setPixmap(symbolPixmap(QStringLiteral("doc.text.magnifyingglass"), 13, colors.tertiary,
                                      devicePixelRatioF()));
    magnifier->setContentsMargins(0, 3, 0, 0);
    row->addWidget(magnifier, 0, Qt::AlignTop);
    setAccessibleName(title);
}

QString MemoryReviewIndexRow::numberText() const
{
    // The cast holds because the constructor stores a QLabel in m_number and nothing else sets it.
    return static_cast<QLabel*>(m_number)->text();
}

QString MemoryReviewIndexRow::shownTitle() const
{
    return m_title->text();
}

// Paints just the highlight behind the child widgets, and nothing at rest. A press is stronger at
// 0.08; hover and keyboard focus share 0.045, so focus shows without the mouse.
void MemoryReviewIndexRow::paintEvent(QPaintEvent*)
{
    if (!m_hovered && !isDown() && !hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 8, 8);
    painter.fillPath(shape, withOpacity(schemeColors(this).primary, isDown() ? 0.08 : 0.045));
}

void MemoryReviewIndexRow::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MemoryReviewIndexRow::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- MemoryReviewIndexMonth ------------------------------------------------------------------------

MemoryReviewIndexMonth::MemoryReviewIndexMonth(const MemoryReviewMonth& month, const QHash<QString, qint64>& numbers,
                                               Date now, const ZonedCalendar& calendar, QWidget* parent)
    : QWidget(parent), m_title(memory_review_index::monthTitle(month.id, now, calendar))
{
    const SchemeColors& colors = schemeColors(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 4, 0);
    header->addWidget(makeReviewIndexLabel(m_title, designFont(TextStyle::subheadline, QFont::DemiBold),
                                           colors.primary, this));
    header->addStretch(1);
    const QFont countFont = equalWidthDigits(designFont(TextStyle::caption));
    header->addWidget(makeReviewIndexLabel(
        memory_review_summary::localizedCount(QStringLiteral("%lld 条"), month.entries.size()),
        countFont, colors.secondary, this));
    column->addLayout(header);

    auto* rows = new QVBoxLayout;
    rows->setSpacing(0);
    for (const MemoryReviewEntry& entry : month.entries) {
        auto* row = new MemoryReviewIndexRow(entry, memory_review_index::indexNumber(entry, numbers), this);
        // The row is a child of this widget and emits the signal itself, so the captured pointer
        // is valid when its click arrives.
        connect(row, &QAbstractButton::clicked, this, [this, row] { Q_EMIT rowClicked(row); });
        rows->addWidget(row);
        m_rows.append(row);
        // Compared by id, not position, so ids must be unique within the month: three entries give
        // two dividers, one gives none. An empty month never enters the loop, so constLast() has
        // an element to return.
        if (entry.id != month.entries.constLast().id) {
            rows->addWidget(new ReviewIndexDivider(this));
            ++m_dividers;
        }
    }
    column->addLayout(rows);
}

} // namespace pinwharf
