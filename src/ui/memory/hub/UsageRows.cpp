#include "ui/memory/hub/UsageRows.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "platform/Clock.h"
#include "storage/NoteStore.h"
#include "ui/design/Accessibility.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/KeyboardButtonBehavior.h"
#include "ui/memory/hub/ContextHubSections.h"
#include "ui/memory/hub/HubBuildingBlocks.h"

#include <QtGui/QAccessible>
#include <QtGui/QFocusEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

/// The list with its chips as buttons: each chip is a child whose press action asks for its note.
class UsageListAccessible : public QAccessibleWidget {
public:
    explicit UsageListAccessible(UsageListView* list) : QAccessibleWidget(list, QAccessible::List) {}
    ~UsageListAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_ids))
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return int(list()->chipButtons().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<UsageListView::ChipButton> chips = list()->chipButtons();
        if (index < 0 || index >= chips.size())
            return nullptr;
        const UsageListView::ChipButton& chip = chips[index];
        QPointer<UsageListView> owner(list());
        auto press = [owner, id = chip.id] {
            if (owner)
                Q_EMIT owner->noteRequested(id);
        };
        if (!m_ids.contains(index)) {
            auto* button = new AccessibleDrawnButton(list(), chip.title, chip.rect, std::move(press));
            m_ids.insert(index, QAccessible::registerAccessibleInterface(button));
        } else {
            static_cast<AccessibleDrawnButton*>(QAccessible::accessibleInterface(m_ids.value(index)))
                ->update(chip.title, chip.rect, std::move(press));
        }
        return QAccessible::accessibleInterface(m_ids.value(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key() < childCount() ? it.key() : -1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y))
                return c;
        return nullptr;
    }

private:
    [[nodiscard]] UsageListView* list() const { return static_cast<UsageListView*>(widget()); }
    mutable QHash<int, QAccessible::Id> m_ids;
};

QAccessibleInterface* usageListAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("pinwharf::UsageListView"))
        return new UsageListAccessible(static_cast<UsageListView*>(object));
    return nullptr;
}

constexpr double kUsageRowPadding = 11;
constexpr double kUsageBadgeSize = 20;
constexpr double kUsageColumnLeft = kUsageBadgeSize + 10;
constexpr double kUsageLineSpacing = 2;
constexpr int kUsageSentenceLines = 3;

QFont usageRowFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = designFont(TextStyle::body, weight);
    font.setPixelSize(pixelSize);
    return font;
}

std::function<std::optional<NoteRecord>(const QUuid&)> usageSharedNoteLookup()
{
    return [](const QUuid& id) { return NoteStore::shared().noteByID(id); };
}

// The two-run sentence laid out to at most three lines; returns the lines' height.
double layoutUsageSentence(QTextLayout& layout, const QString& name, const QString& action, double width)
{
    const QString text = name + QLatin1Char(' ') + action;
    layout.setText(text);
    layout.setFont(usageRowFont(13));
    QTextCharFormat bold;
    bold.setFont(usageRowFont(13, QFont::DemiBold));
    layout.setFormats({QTextLayout::FormatRange{0, int(name.size()), bold}});
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (int i = 0; i < kUsageSentenceLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height() + kUsageLineSpacing;
    }
    layout.endLayout();
    return std::max(0.0, y - kUsageLineSpacing);
}

} // namespace

UsageRowNotes UsageRowNotes::resolve(const AgentContextUsageEntry& entry,
                                     const std::function<std::optional<NoteRecord>(const QUuid&)>& lookup)
{
    UsageRowNotes out;
    qint64 resolved = 0;
    for (const QUuid& id : entry.noteIDs) {
        const auto note = lookup(id);
        if (!note)
            continue;
        ++resolved;
        if (out.chips.size() < 3)
            out.chips.append({id, note->title});
    }
    if (resolved == 0)
        return out;
    out.hiddenCount = std::max<qint64>(0, std::max(entry.noteCount, resolved) - out.chips.size());
    return out;
}

QString usageChipTitle(const QString& title)
{
    return title.isEmpty() ? L(QStringLiteral("未命名随手记")) : title;
}

UsageRowPainter::UsageRowPainter(const AgentContextUsageEntry& entry, UsageRowNotes notes, Date now, const QTimeZone& zone)
    : m_entry(entry), m_notes(std::move(notes)), m_identity(AgentIdentity::fromAgent(entry.agent)),
      m_action(usageActionWithPurpose(entry)), m_time(usageTimeText(entry.createdAt, now, zone))
{
}

QString UsageRowPainter::sentenceText() const
{
    return m_identity.name + QLatin1Char(' ') + m_action;
}

UsageRowPainter::Layout UsageRowPainter::layout(double width) const
{
    Layout out;
    const QFontMetricsF timeMetrics(usageRowFont(11));
    const double timeWidth = timeMetrics.horizontalAdvance(m_time);
    out.badge = QRectF(0, kUsageRowPadding + 1, kUsageBadgeSize, kUsageBadgeSize);
    out.time = QRectF(width - timeWidth, kUsageRowPadding + 2, timeWidth, timeMetrics.height());
    const double columnWidth = std::max(40.0, width - kUsageColumnLeft - 8 - timeWidth);
    QTextLayout sentence;
    const double sentenceHeight = layoutUsageSentence(sentence, m_identity.name, m_action, columnWidth);
    out.sentence = QRectF(kUsageColumnLeft, kUsageRowPadding, columnWidth, sentenceHeight);
    double bottom = out.sentence.bottom();
    if (!m_notes.chips.isEmpty()) {
        const QFontMetricsF chipMetrics(designFont(TextStyle::caption));
        const double top = bottom + 6;
        QString pillText;
        double pillWidth = 0;
        if (m_notes.hiddenCount >= 1) {
            pillText = QStringLiteral("+") + QString::number(m_notes.hiddenCount);
            pillWidth = chipMetrics.horizontalAdvance(pillText) + 16;
        }
        QList<double> widths;
        double natural = 0;
        for (const UsageRowNotes::Chip& chip : m_notes.chips) {
            const double w = std::min<double>(kChipMaxWidth, 9 + 10 + 4 + chipMetrics.horizontalAdvance(usageChipTitle(chip.title)) + 9);
            widths.append(w);
            natural += w;
        }
        const double spacing = 6.0 * (m_notes.chips.size() - 1 + (pillWidth > 0 ? 1 : 0));
        const double available = columnWidth - pillWidth - spacing;
        if (natural > available && available > 0) {
            const double cap = available / m_notes.chips.size();
            for (double& w : widths)
                w = std::min(w, cap);
        }
        double x = kUsageColumnLeft;
        for (qsizetype i = 0; i < m_notes.chips.size(); ++i) {
            out.chips.append({QRectF(x, top, widths[i], kChipHeight), m_notes.chips[i].id});
            x += widths[i] + 6;
        }
        if (pillWidth > 0)
            out.pill = QRectF(x, top, pillWidth, kChipHeight);
        bottom = top + kChipHeight;
    }
    out.height = std::max(out.badge.bottom(), bottom) + kUsageRowPadding;
    return out;
}

void UsageRowPainter::paint(QPainter& p, const Layout& layout, ColorScheme scheme, const QPointF& origin) const
{
    const SchemeColors& c = schemeColors(scheme);
    p.save();
    p.translate(origin);
    p.setRenderHint(QPainter::Antialiasing);
    AgentBadge::paint(p, layout.badge, m_identity, scheme);

    QTextLayout sentence;
    layoutUsageSentence(sentence, m_identity.name, m_action, layout.sentence.width());
    p.setPen(c.primary);
    sentence.draw(&p, layout.sentence.topLeft());

    p.setFont(usageRowFont(11));
    p.setPen(c.tertiary);
    p.drawText(layout.time, Qt::AlignLeft | Qt::AlignTop, m_time);

    const bool write = m_entry.isWrite();
    const QColor chipFill = write ? withOpacity(AppColor::appAccent(), 0.10) : withOpacity(c.primary, 0.05);
    const QColor chipText = write ? AppColor::appAccent() : c.secondary;
    const QString symbol = write ? QStringLiteral("pencil") : QStringLiteral("note.text");
    const QFont chipFont = designFont(TextStyle::caption);
    const QFontMetricsF chipMetrics(chipFont);
    p.setFont(chipFont);
    for (qsizetype i = 0; i < layout.chips.size(); ++i) {
        const QRectF r = layout.chips[i].first;
        p.setPen(Qt::NoPen);
        p.setBrush(chipFill);
        p.drawPath(capsulePath(r));
        p.drawPixmap(QPointF(r.left() + 9, r.center().y() - 5), symbolPixmap(symbol, 10, chipText, p.device()->devicePixelRatioF()));
        p.setPen(chipText);
        const QRectF textRect = r.adjusted(9 + 10 + 4, 0, -9, 0);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   chipMetrics.elidedText(usageChipTitle(m_notes.chips[i].title), Qt::ElideRight, textRect.width()));
    }
    if (!layout.pill.isNull()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(c.primary, 0.05));
        p.drawPath(capsulePath(layout.pill));
        p.setPen(c.secondary);
        p.drawText(layout.pill, Qt::AlignCenter, QStringLiteral("+") + QString::number(m_notes.hiddenCount));
    }
    p.restore();
}

// ---- The list ----------------------------------------------------------------------------------------------

UsageListView::UsageListView(QWidget* parent) : QAbstractScrollArea(parent), m_lookup(usageSharedNoteLookup())
{
    static const bool installed = (QAccessible::installFactory(&usageListAccessibleFactory), true);
    Q_UNUSED(installed);
    setFrameShape(QFrame::NoFrame);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(24);
    setFocusPolicy(Qt::NoFocus);
}

void UsageListView::setSections(QList<Section> sections)
{
    m_sections = std::move(sections);
    relayout();
}

void UsageListView::setNoteLookup(std::function<std::optional<NoteRecord>(const QUuid&)> lookup)
{
    m_lookup = std::move(lookup);
    relayout();
}

void UsageListView::setNowSource(std::function<Date()> now)
{
    m_now = std::move(now);
    relayout();
}

void UsageListView::setTimeZone(const QTimeZone& zone)
{
    m_zone = zone;
    relayout();
}

void UsageListView::setFitsContent(bool fits)
{
    m_fits = fits;
    setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, fits ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    relayout();
}

int UsageListView::rowCount() const
{
    int n = 0;
    for (const Section& s : m_sections)
        n += int(s.entries.size());
    return n;
}

double UsageListView::headerHeight() const
{
    return QFontMetricsF(designFont(TextStyle::caption, QFont::DemiBold)).height() + 12;
}

double UsageListView::contentWidth() const
{
    return std::max(1, viewport()->width());
}

UsageRowPainter UsageListView::painterFor(int section, int row) const
{
    const AgentContextUsageEntry& entry = m_sections[section].entries[row];
    const Date now = m_now ? m_now() : Clock::shared().now();
    return UsageRowPainter(entry, UsageRowNotes::resolve(entry, m_lookup), now, m_zone);
}

void UsageListView::relayout()
{
    const double width = contentWidth();
    m_placed.clear();
    double y = 0;
    for (int s = 0; s < m_sections.size(); ++s) {
        if (!m_sections[s].header.isEmpty()) {
            m_placed.append({s, -1, y, headerHeight()});
            y += headerHeight();
        }
        for (int r = 0; r < m_sections[s].entries.size(); ++r) {
            auto painter = std::make_shared<const UsageRowPainter>(painterFor(s, r));
            UsageRowPainter::Layout layout = painter->layout(width);
            const double h = layout.height;
            m_placed.append({s, r, y, h, std::move(painter), std::move(layout)});
            y += h;
        }
    }
    m_contentHeight = y;
    m_layoutWidth = width;
    // Tab stops here only while there is a chip to press.
    const qsizetype chips = chipsInContent().size();
    setFocusPolicy(chips > 0 ? Qt::TabFocus : Qt::NoFocus);
    m_focusedChip = int(std::clamp<qsizetype>(m_focusedChip, 0, std::max<qsizetype>(chips - 1, 0)));
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(y)) - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    if (m_fits)
        setFixedHeight(int(std::ceil(y)));
    updateGeometry();
    viewport()->update();
}

double UsageListView::contentHeight() const
{
    return m_contentHeight;
}

QSize UsageListView::sizeHint() const
{
    return {480, m_fits ? int(std::ceil(m_contentHeight)) : 400};
}

QSize UsageListView::minimumSizeHint() const
{
    return {200, m_fits ? int(std::ceil(m_contentHeight)) : 100};
}

const UsageListView::Placed* UsageListView::placedRow(int section, int row) const
{
    for (const Placed& p : m_placed) {
        if (p.section == section && p.row == row)
            return &p;
    }
    return nullptr;
}

QRectF UsageListView::rowRect(int section, int row) const
{
    const Placed* p = placedRow(section, row);
    return p ? QRectF(0, p->top - verticalScrollBar()->value(), contentWidth(), p->height) : QRectF();
}

std::optional<UsageRowPainter::Layout> UsageListView::rowLayout(int section, int row) const
{
    const Placed* p = row >= 0 ? placedRow(section, row) : nullptr;
    if (!p)
        return std::nullopt;
    return p->layout;
}

void UsageListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (contentWidth() != m_layoutWidth)
        relayout();
    else
        verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_contentHeight)) - viewport()->height()));
}

void UsageListView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void UsageListView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const ColorScheme scheme = colorSchemeOf(this);
    const SchemeColors& c = schemeColors(scheme);
    const double offset = verticalScrollBar()->value();
    const double bottom = offset + viewport()->height();
    const double width = contentWidth();
    for (const Placed& placed : m_placed) {
        if (placed.top + placed.height < offset || placed.top > bottom || placed.row < 0)
            continue;
        const double y = placed.top - offset;
        if (hasDividerAbove(placed.row)) {
            p.fillRect(QRectF(0, y, width, 0.5), withOpacity(c.quaternary, 0.5));
        }
        placed.painter->paint(p, placed.layout, scheme, QPointF(0, y));
    }
    if (hasFocus() && m_keyboardFocus) {
        const QList<std::pair<QRectF, QUuid>> chips = chipsInContent();
        if (m_focusedChip >= 0 && m_focusedChip < chips.size()) {
            const QRectF chip = chips[m_focusedChip].first.translated(0, -offset).adjusted(-2, -2, 2, 2);
            paintKeyboardFocusRing(p, chip, chip.height() / 2);
        }
    }
    // The header of the section at the top stays pinned; the next one pushes it up as it arrives.
    const QFont headerFont = designFont(TextStyle::caption, QFont::DemiBold);
    QList<const Placed*> headers;
    for (const Placed& placed : m_placed) {
        if (placed.row < 0)
            headers.append(&placed);
    }
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const Placed& h = *headers[i];
        double y = h.top - offset;
        const bool current = h.top <= offset && (i + 1 == headers.size() || headers[i + 1]->top > offset);
        if (current) {
            y = 0;
            if (i + 1 < headers.size())
                y = std::min(0.0, headers[i + 1]->top - offset - h.height);
        }
        if (y + h.height < 0 || y > viewport()->height())
            continue;
        const QRectF r(0, y, width, h.height);
        p.fillRect(r, schemeColors(scheme).thinMaterial);
        p.setFont(headerFont);
        p.setPen(c.secondary);
        p.drawText(r.adjusted(0, 6, 0, -6), Qt::AlignLeft | Qt::AlignVCenter, m_sections[h.section].header);
    }
}

QList<std::pair<QRectF, QUuid>> UsageListView::chipsInContent() const
{
    QList<std::pair<QRectF, QUuid>> chips;
    for (const Placed& placed : m_placed)
        if (placed.row >= 0)
            for (const auto& [rect, id] : placed.layout.chips)
                chips.append({rect.translated(0, placed.top), id});
    return chips;
}

std::optional<QUuid> UsageListView::focusedChip() const
{
    const QList<std::pair<QRectF, QUuid>> chips = chipsInContent();
    if (m_focusedChip < 0 || m_focusedChip >= chips.size())
        return std::nullopt;
    return chips[m_focusedChip].second;
}

QList<UsageListView::ChipButton> UsageListView::chipButtons() const
{
    QList<ChipButton> out;
    const QPointF origin = QPointF(viewport()->pos()) - QPointF(0, verticalScrollBar()->value());
    for (const auto& [rect, id] : chipsInContent()) {
        const std::optional<NoteRecord> note = m_lookup ? m_lookup(id) : std::nullopt;
        out.append({rect.translated(origin).toAlignedRect(), id, usageChipTitle(note ? note->title : QString())});
    }
    return out;
}

void UsageListView::focusChip(int index)
{
    const QList<std::pair<QRectF, QUuid>> chips = chipsInContent();
    if (index < 0 || index >= chips.size())
        return;
    m_focusedChip = index;
    // Scrolled into view, clear of the pinned day header.
    const QRectF chip = chips[index].first;
    QScrollBar* bar = verticalScrollBar();
    if (chip.top() - headerHeight() < bar->value())
        bar->setValue(int(std::floor(chip.top() - headerHeight())));
    else if (chip.bottom() > bar->value() + viewport()->height())
        bar->setValue(int(std::ceil(chip.bottom() - viewport()->height())));
    viewport()->update();
}

void UsageListView::focusInEvent(QFocusEvent* event)
{
    m_keyboardFocus = isKeyboardFocusReason(event->reason());
    const qsizetype chips = chipsInContent().size();
    if (event->reason() == Qt::BacktabFocusReason)
        focusChip(int(chips - 1));
    else if (event->reason() == Qt::TabFocusReason)
        focusChip(0);
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void UsageListView::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

bool UsageListView::focusNextPrevChild(bool next)
{
    // Tab walks the chips first; after the last (or before the first) the focus moves on.
    const int target = m_focusedChip + (next ? 1 : -1);
    if (hasFocus() && target >= 0 && target < chipsInContent().size()) {
        m_keyboardFocus = true;
        focusChip(target);
        return true;
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void UsageListView::keyPressEvent(QKeyEvent* event)
{
    const qsizetype chips = chipsInContent().size();
    // Only once the keyboard has come to the chips: in the history sheet Return otherwise stays "完成".
    if (chips > 0 && m_keyboardFocus && isActivationKey(*event)) {
        if (const auto id = focusedChip(); id && !event->isAutoRepeat())
            Q_EMIT noteRequested(*id);
        event->accept();
        return;
    }
    const bool back = event->key() == Qt::Key_Left || event->key() == Qt::Key_Up;
    const bool forward = event->key() == Qt::Key_Right || event->key() == Qt::Key_Down;
    if (chips > 0 && (back || forward) && event->modifiers() == Qt::NoModifier) {
        m_keyboardFocus = true;
        focusChip(std::clamp(m_focusedChip + (forward ? 1 : -1), 0, int(chips - 1)));
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

std::optional<QUuid> UsageListView::chipAt(const QPointF& point, QRectF* chipRect) const
{
    const double offset = verticalScrollBar()->value();
    for (const Placed& placed : m_placed) {
        if (placed.row < 0)
            continue;
        const double y = placed.top - offset;
        if (point.y() < y || point.y() >= y + placed.height)
            continue;
        for (const auto& [rect, id] : placed.layout.chips) {
            if (rect.translated(0, y).contains(point)) {
                if (chipRect)
                    *chipRect = rect.translated(0, y);
                return id;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void UsageListView::mouseMoveEvent(QMouseEvent* event)
{
    viewport()->setCursor(chipAt(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void UsageListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (const auto id = chipAt(event->position())) {
            Q_EMIT noteRequested(*id);
            return;
        }
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

bool UsageListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QRectF rect;
        if (chipAt(help->pos(), &rect))
            QToolTip::showText(help->globalPos(), plainTextToolTip(L(QStringLiteral("打开这条随手记"))), viewport(),
                               rect.toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- The history sheet ---------------------------------------------------------------------------------------

QList<UsageListView::Section> UsageHistorySheet::sectionsFor(const QList<AgentContextUsageEntry>& entries, Date now,
                                                             const QTimeZone& zone)
{
    QList<UsageListView::Section> sections;
    const Date today = usageDayStart(now, zone);
    DateTextLocale where = DateTextLocale::current();
    where.timeZoneID = zone.id();
    for (UsageDayGroup& group : groupUsageByDay(entries, zone)) {
        const QString header = group.day == today ? L(QStringLiteral("今天")) : formatLongDate(group.day, where);
        sections.append({header, std::move(group.entries)});
    }
    return sections;
}

UsageHistorySheet::UsageHistorySheet(const QList<AgentContextUsageEntry>& entries, QWidget* parent, const QTimeZone& zone)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(580, 620);
    setWindowTitle(L(QStringLiteral("Agent 用过什么")));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(22, 16, 22, 16);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* title = new QLabel(L(QStringLiteral("Agent 用过什么")), header);
    title->setTextFormat(Qt::PlainText);
    title->setFont(designFont(TextStyle::title3, QFont::DemiBold));
    auto* subtitle = new HubText(L(QStringLiteral("保留最近 30 天的记录，只存在这台电脑上")), designFont(TextStyle::caption),
                                 HubText::Tone::secondary, header);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    headerRow->addLayout(titles);
    headerRow->addStretch(1);
    m_done = new QPushButton(L(QStringLiteral("完成")), header);
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    headerRow->addWidget(m_done, 0, Qt::AlignTop);
    column->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(22, 0, 22, 18);
    m_list = new UsageListView(body);
    m_list->setTimeZone(zone);
    m_list->setSections(sectionsFor(entries, Clock::shared().now(), zone));
    bodyLayout->addWidget(m_list);
    column->addWidget(body, 1);

    connect(m_list, &UsageListView::noteRequested, this, [this](const QUuid& id) {
        accept();
        Q_EMIT noteRequested(id);
    });
}

} // namespace pinwharf
