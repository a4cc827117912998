/*
 * Turns usage records into two stacked hub widgets: a panel that shows either an explanatory text
 * or a chart with recent rows, and a ranking of notes with proportional bars. Records come in
 * through setEntries and ranked counts through setItems, each replacing what was shown before.
 * Clicks go the other way, leaving as signals that carry a note id or ask for the full list. A
 * small free function turns such an id into a request to the note store.
 */
#include "ui/memory/hub/UsageSections.h"

#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/memory/hub/ContextHubSections.h"
#include "ui/memory/hub/HubBuildingBlocks.h"
#include "ui/memory/hub/UsageChart.h"
#include "ui/memory/hub/UsageRows.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

void openNoteFromContextHub(NoteStore& store, const QUuid& id)
{
    store.requestOpenNote(id, NoteOpenOrigin::personalMemory);
}

// Builds both faces of the panel once, the empty text and the chart with rows, as siblings in one
// layout. setEntries later only toggles which of them is visible.
UsageSection::UsageSection(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_header = new ContextSectionHeader(QStringLiteral("Agent 用过什么"), QStringLiteral("最近 14 天"),
                                        QStringLiteral("全部记录"), this);
    connect(m_header, &ContextSectionHeader::trailingClicked, this, &UsageSection::showAllRequested);
    column->addWidget(m_header);

    m_panel = new ContextPanel(false, this);
    column->addWidget(m_panel);

    m_empty = new QWidget(m_panel);
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->setSpacing(4);
    auto* emptyTitle = new QLabel(L(QStringLiteral("最近 14 天还没有 Agent 读过你的随手记")), m_empty);
    emptyTitle->setTextFormat(Qt::PlainText);
    emptyTitle->setFont(designFont(TextStyle::body, QFont::Medium));
    emptyTitle->setWordWrap(true);
    // Its tone follows a switch of appearance, as a colour fixed in a style sheet would not.
    auto* emptyText = new HubText(
        L(QStringLiteral("在 Claude Code 或 Codex 里用 @文珞 选一条随手记，或让它搜索你的随手记，用过的会记在这里。")),
        designFont(TextStyle::caption), HubText::Tone::secondary, m_empty);
    emptyText->setWordWrap(true);
    emptyColumn->addWidget(emptyTitle);
    emptyColumn->addWidget(emptyText);
    m_panel->contentLayout()->addWidget(m_empty);

    m_content = new QWidget(m_panel);
    auto* contentColumn = new QVBoxLayout(m_content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(14);
    m_chart = new UsageChart(m_content);
    contentColumn->addWidget(m_chart);
    auto* divider = new QFrame(m_content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    // HexArgb keeps the reduced opacity in the colour string; the default name() format would drop
    // the alpha.
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(withOpacity(schemeColors(this).quaternary, 0.6).name(QColor::HexArgb)));
    contentColumn->addWidget(divider);
    m_rows = new UsageListView(m_content);
    m_rows->setFitsContent(true);
    connect(m_rows, &UsageListView::noteRequested, this, &UsageSection::noteRequested);
    contentColumn->addWidget(m_rows);
    m_panel->contentLayout()->addWidget(m_content);

    // Starts in the empty state. This has to come last, because setEntries uses the header, both
    // faces, the chart and the rows.
    setEntries({}, Date());
}

// Two different tests apply: the button for all records depends on `all`, the panel's face on the
// recent part. With only records older than the window, the empty text therefore appears together
// with the button.
void UsageSection::setEntries(const QList<AgentContextUsageEntry>& all, Date now, const QTimeZone& zone)
{
    const QList<AgentContextUsageEntry> recent = recentUsageEntries(all, now, zone);
    m_header->trailingButton()->setVisible(!all.isEmpty());
    m_empty->setVisible(recent.isEmpty());
    m_content->setVisible(!recent.isEmpty());
    m_chart->setTimeZone(zone);
    // The day is captured by value, so chart and rows use the same day as the filter above until
    // the next call.
    m_chart->setNowSource([now] { return now; });
    m_chart->setEntries(recent);
    m_rows->setTimeZone(zone);
    m_rows->setNowSource([now] { return now; });
    // One section with an empty header, so no day header appears. The rows are the first
    // kRecentRows in the order received; a shorter list is taken whole.
    m_rows->setSections({{QString(), recent.mid(0, kRecentRows)}});
}

void UsageSection::setNoteLookup(std::function<std::optional<NoteRecord>(const QUuid&)> lookup)
{
    m_rows->setNoteLookup(std::move(lookup));
}

// Asks isHidden rather than isVisible, which would be false for as long as a parent window is not
// shown.
bool UsageSection::showsEmptyState() const
{
    return !m_empty->isHidden();
}

bool UsageSection::showsAllRecordsButton() const
{
    return !m_header->trailingButton()->isHidden();
}

// ---- Most used -----------------------------------------------------------------------------------------------

namespace {

// Title, count and scale are fixed at construction, so new figures need a new row. It adds no
// signals of its own; the inherited clicked is what setItems connects to.
class MostUsedRow : public QAbstractButton {
public:
    MostUsedRow(const NoteUsageCount& item, double highest, QWidget* parent)
        : QAbstractButton(parent), m_title(usageChipTitle(item.note.title)), m_count(item.count), m_highest(highest)
    {
        setCursor(Qt::PointingHandCursor);
        setToolTip(plainTextToolTip(L(QStringLiteral("打开这条随手记"))));
        setAccessibleName(m_title);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics title(designFont(TextStyle::body));
        // Top margin, title, gap, bar, bottom margin: a title 20 high gives 43. The numbers must
        // match those in paintEvent, or the bar is clipped or off balance.
        return {200, 7 + title.height() + 5 + 4 + 7};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const SchemeColors& c = schemeColors(this);
        const QFont titleFont = designFont(TextStyle::body);
        const QFontMetricsF titleMetrics(titleFont);
        const QFont countFont = designFont(TextStyle::caption);
        const QFontMetricsF countMetrics(countFont);
        const QString count = QString::number(m_count);
        const double countWidth = countMetrics.horizontalAdvance(count);
        const double lineTop = 7;
        p.setFont(titleFont);
        p.setPen(c.primary);
        p.drawText(QPointF(0, lineTop + titleMetrics.ascent()),
                   titleMetrics.elidedText(m_title, Qt::ElideRight, std::max(0.0, width() - countWidth - 12)));
        p.setFont(countFont);
        p.setPen(c.tertiary);
        // Uses the title's ascent, not its own, so both fonts share a baseline.
        p.drawText(QPointF(width() - countWidth, lineTop + titleMetrics.ascent()), count);
        const QRectF bar(0, lineTop + titleMetrics.height() + 5, width(), 4);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(c.primary, 0.06));
        p.drawPath(capsulePath(bar));
        p.setBrush(AppColor::appAccent());
        p.drawPath(capsulePath(QRectF(bar.topLeft(), QSizeF(MostUsedSection::filledWidth(bar.width(), m_count, m_highest), 4))));
    }

private:
    QString m_title;
    int m_count;
    double m_highest;
};

} // namespace

MostUsedSection::MostUsedSection(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new ContextSectionHeader(QStringLiteral("最常被用到"), std::nullopt, std::nullopt, this));
    // Rows get a layout of their own, so clearing it leaves the section header alone.
    m_rows = new QVBoxLayout();
    m_rows->setSpacing(0);
    column->addLayout(m_rows);
}

// Scales against the highest count: a bar of 200 with 3 of 12 fills 50, while 1 of 100 would give
// 2 and is raised to 4, the bar's own height. A highest of zero returns early to avoid the
// division. Nothing caps the result, so `highest` must be at least `count`.
double MostUsedSection::filledWidth(double barWidth, int count, double highest)
{
    if (highest <= 0)
        return 4;
    return std::max(4.0, barWidth * count / highest);
}

void MostUsedSection::setItems(const QList<NoteUsageCount>& items)
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        // Taking an item out of a layout does not delete its widget, so both are deleted, the
        // widget first because it is reached through the item.
        delete item->widget();
        delete item;
    }
    // The first item sets the scale for all rows, so the list must arrive with the largest count
    // first.
    const double highest = items.isEmpty() ? 0 : items.first().count;
    for (const NoteUsageCount& item : items) {
        auto* row = new MostUsedRow(item, highest, this);
        // A copy for the lambda, which outlives the loop's reference to the item.
        const QUuid id = item.note.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { Q_EMIT noteRequested(id); });
        m_rows->addWidget(row);
    }
}

int MostUsedSection::rowCount() const
{
    return m_rows->count();
}

} // namespace pinwharf
