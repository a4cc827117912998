/*
 * Lays out the memory groups, project cards and connected-agent rows of the hub, and hands clicks
 * on as signals without changing any data itself. Content comes in through setGroups(), setCards()
 * and setRows(). Memory panels survive an update whose categories and order are unchanged, so rows
 * and counts can move on the section's clock; cards and agent rows are deleted and built anew each
 * time. Both grids remember their column count and lay themselves out again only when it changes.
 * HubText follows the palette, and ClampedText adds wrapping to whatever width its layout gives
 * it.
 */
#include "ui/memory/hub/ContextHubSections.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "ui/collections/CollectionFolderShape.h"
#include "ui/design/Accessibility.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/ListPresence.h"
#include "ui/design/WrappedText.h"
#include "ui/memory/hub/HubBuildingBlocks.h"
#include "ui/motion/AnimatedValue.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pinwharf {

QPixmap memoryCategoryBadge(PersonalMemoryCategory category, qreal devicePixelRatio)
{
    const MemoryCategoryStyle style = MemoryCategoryStyle::of(category);
    // Device pixels: 22 points at a ratio of 1.5 give 33, at 2 give 44.
    const int px = qRound(22 * devicePixelRatio);
    QPixmap pixmap(px, px);
    // A new pixmap holds undefined pixels, and the rounded corners are never painted over.
    pixmap.fill(Qt::transparent);
    // Has to be set before the painter opens, so that everything below can be drawn in 22-point
    // coordinates at any ratio.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, 22, 22);
    // The standard gradient: a little lighter at the top.
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, style.badgeColor().lighter(112));
    gradient.setColorAt(1, style.badgeColor());
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawPath(roundedRectPath(box, 7));
    // Centres the 11-point symbol: (22 - 11) / 2 = 5.5 on each side.
    p.drawPixmap(QPointF(5.5, 5.5), symbolPixmap(style.symbol, 11, Qt::white, devicePixelRatio));
    return pixmap;
}

namespace {

// The widget decides which scheme the three text tones come from. The accent tone leaves the
// switch and takes the final return.
QColor hubToneColor(HubText::Tone tone, const QWidget* widget)
{
    const SchemeColors& c = schemeColors(widget);
    switch (tone) {
    case HubText::Tone::primary: return c.primary;
    case HubText::Tone::secondary: return c.secondary;
    case HubText::Tone::tertiary: return c.tertiary;
    case HubText::Tone::accent: break;
    }
    return AppColor::appAccent();
}

/// A hairline in the primary colour.
class HubDivider final : public QWidget {
public:
    HubDivider(double opacity, QWidget* parent) : QWidget(parent), m_opacity(opacity) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), withOpacity(schemeColors(this).quaternary, m_opacity));
    }

private:
    double m_opacity;
};

/// Text cut to `maxLines` lines of its width, growing to the height of the lines it shows.
class ClampedText final : public HubText {
public:
    // The full text stays in m_full and in the accessible name, because the label's own text is
    // replaced by the wrapped and possibly shortened lines.
    ClampedText(const QString& text, const QFont& font, Tone tone, int maxLines, QWidget* parent)
        : HubText(text, font, tone, parent), m_full(text), m_maxLines(maxLines)
    {
        // The line breaks are put in by rewrap(); a second wrapping by QLabel could show more
        // lines than the height allows for.
        setWordWrap(false);
        // Ignoring the width hint lets the layout make the text as narrow or wide as it likes, so
        // a long text cannot widen its card.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setAccessibleName(text);
        // A provisional width, so that there is text and a height before the first layout;
        // resizeEvent() wraps again at the real width.
        rewrap(200);
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        // Adds 2 for each gap between lines: three lines at a spacing of 16 give 3 * 16 + 2 * 2 =
        // 52. With no lines the height of one is kept.
        return {100, std::max(1, m_lines) * fontMetrics().lineSpacing() + 2 * (std::max(1, m_lines) - 1)};
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        HubText::resizeEvent(event);
        rewrap(width());
    }

private:
    // Wraps from m_full each time, never from the shown text, so words cut at a narrow width come
    // back when the label widens. Widths under 20 are wrapped as 20.
    void rewrap(int width)
    {
        const QStringList lines = wrappedTextLines(m_full, font(), std::max(20, width), m_maxLines);
        setText(lines.join(QLatin1Char('\n')));
        // Changing the height causes another resize. That one has the same width and gives the
        // same number of lines, so this check ends the loop.
        if (lines.size() != m_lines) {
            m_lines = int(lines.size());
            setFixedHeight(sizeHint().height());
        }
    }
    QString m_full;
    int m_maxLines;
    int m_lines = 0;
};

QFont weighted(TextStyle style, QFont::Weight weight) { return designFont(style, weight); }

// Takes family and weight from the body style, then replaces its size with a fixed one in pixels.
QFont sizedFont(int px, QFont::Weight weight = QFont::Normal)
{
    QFont font = designFont(TextStyle::body, weight);
    font.setPixelSize(px);
    return font;
}

} // namespace

// ---- Text --------------------------------------------------------------------------------------------

HubText::HubText(const QString& text, const QFont& font, Tone tone, QWidget* parent)
    : QLabel(parent), m_tone(tone)
{
    // Titles, names and progress notes come from outside; without this QLabel would guess the
    // format and render text that looks like markup.
    setTextFormat(Qt::PlainText);
    setFont(font);
    setText(text);
    applyTone();
}

// Applies the colour at once; later palette changes use the stored tone.
void HubText::setTone(Tone tone)
{
    m_tone = tone;
    applyTone();
}

void HubText::applyTone()
{
    const QColor wanted = hubToneColor(m_tone, this);
    // Comparing first ends the round of palette changes that setting it starts.
    if (palette().color(QPalette::WindowText) == wanted && testAttribute(Qt::WA_SetPalette))
        return;
    // Starts from the current palette so that only the text colour is replaced and the other roles
    // stay as they are.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, wanted);
    setPalette(pal);
}

// A new parent can bring another scheme and a palette change other colours, so both look the tone
// up again. applyTone() itself raises a palette change and comes back through here once.
void HubText::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange)
        applyTone();
}

// ---- Memories ------------------------------------------------------------------------------------------

MemorySection::MemorySection(QWidget* parent, Clock* clock)
    : QWidget(parent), m_clock(clock ? clock : &Clock::shared())
{
    // The clock is borrowed, not owned: rows, count animations and row transitions all use it, so
    // it has to outlive the section.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_header = new ContextSectionHeader(QStringLiteral("关于你"),
                                        QStringLiteral("文珞从你的随手记里整理出来，Agent 也会参考。点开能看到依据，不对的可以删掉"),
                                        QStringLiteral("补充一句"), this);
    connect(m_header, &ContextSectionHeader::trailingClicked, this, &MemorySection::addPreferenceRequested);
    column->addWidget(m_header);
    m_grid = new QGridLayout();
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(12);
    column->addLayout(m_grid);
    auto* lock = new QHBoxLayout();
    lock->setSpacing(5);
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolPixmap(QStringLiteral("lock.shield"), 12, schemeColors(this).secondary, devicePixelRatioF()));
    hideFromAccessibility(icon);
    lock->addWidget(icon);
    lock->addWidget(new HubText(L(QStringLiteral("银行卡、证件、密码这类内容一律不会给 Agent。")),
                                designFont(TextStyle::caption), HubText::Tone::secondary, this));
    lock->addStretch(1);
    column->addLayout(lock);
}

/// One group's panel; it lives on across rebuilds so its rows can come and go and its count can count.
class MemorySection::GroupPanel {
public:
    // All four point into one widget tree built under the panel. Deleting the panel invalidates
    // the others, so its entry has to leave m_groupPanels at the same time.
    ContextPanel* panel = nullptr;
    QVBoxLayout* rows = nullptr;
    HubText* count = nullptr;
    AnimatedValue* drawnCount = nullptr;
};

// Defined here because destroying the list of GroupPanel needs the complete type, which the header
// only declares.
MemorySection::~MemorySection() = default;

// Updates in place when the categories match those on screen in the same order, otherwise builds
// all panels again. The first call with groups finds no panels and so builds them. `motion`
// applies only to an update in place; `label` is called once for each row built, at most
// kRowsPerGroup times per group.
void MemorySection::setGroups(const QList<MemoryGroup>& groups,
                              const std::function<MemorySourceLabel(const PersonalMemoryItem&)>& label,
                              const Motion& motion)
{
    QList<PersonalMemoryCategory> categories;
    for (const MemoryGroup& group : groups)
        categories.append(group.category);
    QList<PersonalMemoryCategory> shown;
    // Reads the categories back from the property that makeGroupPanel() sets on each panel.
    for (const GroupPanel& g : m_groupPanels)
        shown.append(PersonalMemoryCategory(g.panel->property("category").toInt()));
    // Order counts too: the same categories in another order lead to a rebuild, since panels are
    // matched to groups by index below.
    const bool keep = categories == shown;
    if (!keep) {
        // Takes the rows with it, including those still on their way out. Both lists are cleared
        // because m_groupPanels holds pointers into the deleted panels.
        qDeleteAll(m_panels);
        m_panels.clear();
        m_groupPanels.clear();
    }
    for (qsizetype at = 0; at < groups.size(); ++at) {
        const MemoryGroup& group = groups[at];
        if (!keep)
            m_groupPanels.append(makeGroupPanel(group.category));
        // Valid in both cases: a kept list has one panel per group, and a rebuild has just
        // appended the one for this index.
        GroupPanel& g = m_groupPanels[at];
        // Counts the whole group, not the rows shown: nine memories show four rows and the number
        // 9. Fresh panels get no motion, so they don't count up from 0.
        g.drawnCount->setTarget(double(group.items.size()), keep ? motion : Motion::none());
        QList<QWidget*> next;
        if (group.items.isEmpty()) {
            const MemoryCategoryStyle style = MemoryCategoryStyle::of(group.category);
            auto* empty = new HubText(L(style.emptyText), designFont(TextStyle::caption), HubText::Tone::secondary, g.panel);
            // emptyTexts() looks the label up by this name.
            empty->setObjectName(QStringLiteral("groupEmpty"));
            empty->setContentsMargins(MemoryRow::kHoverOverhang, 8, MemoryRow::kHoverOverhang, 8);
            next.append(empty);
        }
        // Every row is built anew on each call, also for memories already shown;
        // ListPresence::replace() below gets the complete new list.
        for (qsizetype i = 0; i < std::min<qsizetype>(kRowsPerGroup, group.items.size()); ++i) {
            const PersonalMemoryItem& item = group.items[i];
            // A row with the divider above it, so both come and go together.
            auto* entry = new QWidget(g.panel);
            auto* stack = new QVBoxLayout(entry);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(0);
            // The first row has no divider, so four rows have three lines between them.
            if (i > 0) {
                auto* line = new QHBoxLayout();
                line->setContentsMargins(MemoryRow::kHoverOverhang, 0, MemoryRow::kHoverOverhang, 0);
                line->addWidget(new HubDivider(0.5, entry));
                stack->addLayout(line);
            }
            const MemorySourceLabel source = label(item);
            auto* row = new MemoryRow(item, source.text, source.symbol, entry, m_clock);
            // `item` is a reference into the caller's list, but the capture copies it, so a later
            // click sends the memory as it was at this update.
            connect(row, &MemoryRow::openRequested, this, [this, item] { Q_EMIT openRequested(item); });
            connect(row, &MemoryRow::deleteRequested, this, [this, item] { Q_EMIT deleteRequested(item); });
            stack->addWidget(row);
            // The widget is new at each update while the id stays the same, which lets the old and
            // new entry of one memory be matched.
            ListPresence::setKey(entry, item.id.toString());
            next.append(entry);
        }
        ListPresence::replace(*g.rows, next, *m_clock, keep ? motion : Motion::none(),
                              [](const QWidget*) { return PresenceTransition{}; });
    }
    if (!keep)
        placePanels();
}

// Adds the panel to m_panels itself but leaves it to the caller to append the returned GroupPanel
// to m_groupPanels. Both have to happen in the same order, as the two lists run in parallel.
MemorySection::GroupPanel MemorySection::makeGroupPanel(PersonalMemoryCategory category)
{
    const MemoryCategoryStyle style = MemoryCategoryStyle::of(category);
    GroupPanel g;
    g.panel = new ContextPanel(true, this);
    g.panel->setMinimumHeight(55);
    // setGroups() compares this with the next groups to decide whether the panels can stay.
    g.panel->setProperty("category", int(category));
    QVBoxLayout* content = g.panel->contentLayout();
    // Rows reach 8 beyond the text for their hover fill; everything else keeps those 8 inside.
    content->setContentsMargins(16 - MemoryRow::kHoverOverhang, 14, 16 - MemoryRow::kHoverOverhang, 16);
    content->setSpacing(0);
    auto* head = new QHBoxLayout();
    // Gives back what the panel's margin left out: (16 - kHoverOverhang) + kHoverOverhang puts the
    // heading 16 from the edge.
    head->setContentsMargins(MemoryRow::kHoverOverhang, 0, MemoryRow::kHoverOverhang, 6);
    head->setSpacing(8);
    auto* badge = new QLabel(g.panel);
    badge->setPixmap(memoryCategoryBadge(category, devicePixelRatioF()));
    hideFromAccessibility(badge);
    head->addWidget(badge);
    head->addWidget(new HubText(L(style.title), weighted(TextStyle::body, QFont::DemiBold), HubText::Tone::primary, g.panel));
    // Starts empty; its text comes only from the valueChanged connection below.
    g.count = new HubText(QString(), designFont(TextStyle::caption), HubText::Tone::secondary, g.panel);
    g.count->setObjectName(QStringLiteral("groupCount"));
    head->addWidget(g.count);
    head->addStretch(1);
    content->addLayout(head);
    g.rows = new QVBoxLayout();
    g.rows->setContentsMargins(0, 0, 0, 0);
    g.rows->setSpacing(0);
    content->addLayout(g.rows);
    content->addStretch(1);
    // The count passes through the numbers between; the label shows the one it passes.
    g.drawnCount = new AnimatedValue(*m_clock, 0, g.panel);
    // Copies of the pointers for the lambda: `g` is a local that is returned by value, so a
    // reference to it would not outlive this call.
    HubText* count = g.count;
    AnimatedValue* drawn = g.drawnCount;
    // The label is the context object, so the connection ends when the label is deleted. Values
    // between are rounded to the nearest number: 2.6 shows as 3.
    connect(drawn, &AnimatedValue::valueChanged, count, [count, drawn] {
        count->setText(usageCountText(qint64(std::llround(drawn->value()))));
    });
    m_panels.append(g.panel);
    return g;
}

// The unrounded values behind the labels, so a count on its way from 2 to 5 may give 3.4 here
// while counts() has the text for 3.
QList<double> MemorySection::drawnCounts() const
{
    QList<double> counts;
    for (const GroupPanel& g : m_groupPanels)
        counts.append(g.drawnCount->value());
    return counts;
}

QList<QWidget*> MemorySection::leavingRows() const
{
    QList<QWidget*> rows;
    for (const GroupPanel& g : m_groupPanels)
        rows += ListPresence::leaving(*g.rows);
    return rows;
}

// Cheap to call on every resize, since the grid is touched only when the number of columns
// changes. Until the first call two columns are assumed.
void MemorySection::setMainColumnWidth(double width)
{
    const int columns = ContextHubLayout::memoryGridColumns(width);
    if (columns == m_columns)
        return;
    m_columns = columns;
    placePanels();
}

// Uses m_panels and m_columns as they stand, so both have to be up to date before the call.
void MemorySection::placePanels()
{
    // Only takes the panel out of the grid; it stays a child of the section and is added again
    // below.
    for (QWidget* panel : std::as_const(m_panels))
        m_grid->removeWidget(panel);
    // Goes over both columns so that the second one loses its stretch when the grid falls back to
    // one.
    for (int c = 0; c < 2; ++c)
        m_grid->setColumnStretch(c, c < m_columns ? 1 : 0);
    // Fills row by row: with two columns, index 3 lands in row 1, column 1. The top alignment lets
    // a short panel keep its height beside a taller one.
    for (qsizetype i = 0; i < m_panels.size(); ++i)
        m_grid->addWidget(m_panels[i], int(i / m_columns), int(i % m_columns), Qt::AlignTop);
}

// Searches the widget tree, where rows on their way out still exist. The check is made on the
// parent because the wrapper holding row and divider is what ListPresence manages.
QList<MemoryRow*> MemorySection::rows() const
{
    QList<MemoryRow*> rows;
    for (QWidget* panel : m_panels)
        for (MemoryRow* row : panel->findChildren<MemoryRow*>())
            if (!ListPresence::isLeaving(row->parentWidget()))
                rows.append(row);
    return rows;
}

// Reads the labels as they are now, so during an animation this gives numbers in between. Every
// panel comes from makeGroupPanel(), which creates a label of this name, so the lookup finds one.
QStringList MemorySection::counts() const
{
    QStringList counts;
    for (QWidget* panel : m_panels)
        counts << panel->findChild<QLabel*>(QStringLiteral("groupCount"))->text();
    return counts;
}

// Keeps one entry per panel, with an empty string where no such label is found, so indexes match
// those of counts().
QStringList MemorySection::emptyTexts() const
{
    QStringList texts;
    for (QWidget* panel : m_panels) {
        const QLabel* empty = panel->findChild<QLabel*>(QStringLiteral("groupEmpty"));
        texts << (empty ? empty->text() : QString());
    }
    return texts;
}

// ---- Projects ------------------------------------------------------------------------------------------

ProjectProgressCard::ProjectProgressCard(const ProjectCard& card, QColor tint, Date now, QWidget* parent)
    : QWidget(parent), m_tint(std::move(tint)), m_hasProgress(card.hasProgress())
{
    // The card is a snapshot: nothing in it is updated later, and new data means a new card.
    // card.handoff is read only where hasProgress() held, so that has to imply a handoff.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 20, 14, 12);
    column->setSpacing(0);
    auto* title = new QHBoxLayout();
    title->setSpacing(6);
    auto* folder = new QLabel(this);
    folder->setPixmap(symbolPixmap(QStringLiteral("folder.fill"), 11, m_tint, devicePixelRatioF()));
    hideFromAccessibility(folder);
    title->addWidget(folder);
    auto* name = new ClampedText(card.collection.title, weighted(TextStyle::body, QFont::DemiBold), HubText::Tone::primary, 1, this);
    title->addWidget(name, 1);
    column->addLayout(title);

    // Adds a small label over a value of up to three lines. An empty value is replaced by the
    // translated placeholder in the paler tone; a real value is shown untranslated. Only these
    // value texts go into m_fields, in the order of the calls.
    const auto field = [&](const QString& label, const QString& value, const QString& placeholder) {
        auto* box = new QVBoxLayout();
        box->setContentsMargins(0, 9, 0, 0);
        box->setSpacing(2);
        box->addWidget(new HubText(L(label), designFont(TextStyle::caption2), HubText::Tone::tertiary, this));
        const bool empty = value.isEmpty();
        auto* text = new ClampedText(empty ? L(placeholder) : value, sizedFont(13),
                                     empty ? HubText::Tone::tertiary : HubText::Tone::primary, 3, this);
        m_fields << text;
        box->addWidget(text);
        column->addLayout(box);
    };
    if (m_hasProgress) {
        field(QStringLiteral("上次进度"), card.handoff->completed, QStringLiteral("还没写"));
        // Without a blocker the whole field is left out, so its placeholder is never needed and
        // m_fields has two entries instead of three.
        if (!card.handoff->blocker.isEmpty())
            field(QStringLiteral("卡在"), card.handoff->blocker, QString());
        field(QStringLiteral("下一步"), card.handoff->nextStep, QStringLiteral("还没写"));
    } else {
        field(QStringLiteral("上次进度"), QString(), QStringLiteral("还没有 Agent 记过进度"));
        field(QStringLiteral("下一步"), QString(), QStringLiteral("把合集交给 Agent 后会出现在这里"));
    }
    // At least 10 above the footer. The stretch after it takes up spare height, which keeps the
    // footer at the bottom when a taller neighbour makes the grid row higher.
    column->addSpacing(10);
    column->addStretch(1);

    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(0, 10, 0, 0);
    footer->setSpacing(6);
    const QColor accent = AppColor::appAccent();
    if (m_hasProgress) {
        // A handoff can come without a known author; then the footer starts with the time.
        if (card.author) {
            m_showsAuthor = true;
            footer->addWidget(new AgentBadge(*card.author, 16, this));
            footer->addWidget(new HubText(card.author->name, designFont(TextStyle::caption), HubText::Tone::secondary, this));
        }
        // Worked out once against the `now` passed in, so a relative time stays as it is until the
        // cards are built again.
        footer->addWidget(new HubText(formatRelativeOrDate(card.handoff->updatedAt, now), designFont(TextStyle::caption),
                                      HubText::Tone::tertiary, this));
        footer->addStretch(1);
        auto* copy = new QToolButton(this);
        copy->setAutoRaise(true);
        copy->setIcon(symbolIcon(QStringLiteral("doc.on.doc"), accent));
        copy->setToolTip(plainTextToolTip(L(QStringLiteral("复制这个合集的 Agent 提示词"))));
        // This button shows only an icon, so it needs a name for screen readers; the one in the
        // other branch has visible text.
        copy->setAccessibleName(L(QStringLiteral("复制给 Agent")));
        copy->setCursor(Qt::PointingHandCursor);
        connect(copy, &QToolButton::clicked, this, &ProjectProgressCard::copyRequested);
        footer->addWidget(copy);
    } else {
        auto* copy = new QToolButton(this);
        copy->setAutoRaise(true);
        copy->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        copy->setIcon(symbolIcon(QStringLiteral("doc.on.doc"), accent));
        copy->setText(L(QStringLiteral("复制给 Agent")));
        copy->setFont(designFont(TextStyle::caption));
        copy->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(accent.name()));
        copy->setToolTip(plainTextToolTip(L(QStringLiteral("复制这个合集的 Agent 提示词，贴给 Agent 后它会在这里记下进度"))));
        copy->setCursor(Qt::PointingHandCursor);
        connect(copy, &QToolButton::clicked, this, &ProjectProgressCard::copyRequested);
        footer->addWidget(copy);
        footer->addStretch(1);
    }
    column->addLayout(footer);
    setAccessibleName(card.collection.title);
}

// Reads the accessible names, which hold each value or placeholder in full; the label text has
// line breaks added and may be cut after three lines.
QStringList ProjectProgressCard::fieldTexts() const
{
    QStringList texts;
    for (const QLabel* label : m_fields)
        texts << label->accessibleName();
    return texts;
}

void ProjectProgressCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Looked up at each paint, so the fills follow a change of scheme, while the tint stays the
    // one given at construction.
    const bool dark = colorSchemeOf(this) == ColorScheme::dark;
    const QPainterPath outline = CollectionFolderShape::path(QSizeF(size()));
    // Two translucent layers: first the text background, then the card's tint thinly over it. The
    // tint is a little stronger in the dark scheme, 0.16 against 0.11.
    p.fillPath(outline, withOpacity(schemeColors(this).textBackground, dark ? 0.5 : 0.7));
    p.fillPath(outline, withOpacity(m_tint, dark ? 0.16 : 0.11));
}

ProjectsSection::ProjectsSection(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_header = new ContextSectionHeader(QStringLiteral("项目"), QStringLiteral("Agent 在合集里记下的进度"),
                                        QStringLiteral("全部合集"), this);
    connect(m_header, &ContextSectionHeader::trailingClicked, this, &ProjectsSection::allCollectionsRequested);
    column->addWidget(m_header);
    m_grid = new QGridLayout();
    m_grid->setHorizontalSpacing(14);
    m_grid->setVerticalSpacing(18);
    column->addLayout(m_grid);
}

// Replaces all cards. The index sent with copyRequested is the position in this list, so it is
// valid only until the next call.
void ProjectsSection::setCards(const QList<ProjectCard>& cards, Date now)
{
    qDeleteAll(m_cards);
    m_cards.clear();
    const ColorScheme scheme = colorSchemeOf(this);
    for (qsizetype i = 0; i < cards.size(); ++i) {
        // Tints repeat after four cards: the fifth, index 4, gets the first tint again.
        auto* card = new ProjectProgressCard(cards[i], collectionTintPalette(scheme)[i % 4], now, this);
        connect(card, &ProjectProgressCard::copyRequested, this, [this, i] { Q_EMIT copyRequested(int(i)); });
        m_cards.append(card);
    }
    // placeCards() finds at least one column, so 0 never matches and the new cards are placed even
    // if the width is unchanged.
    m_columns = 0;
    placeCards();
}

void ProjectsSection::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCards();
}

// Adding one gap to the width lets the last column count without a gap after it: three columns
// need 3 * 200 + 2 * 14 = 628, and (628 + 14) / 214 is exactly 3, while 627 gives 2. Below 200
// there is still one column.
void ProjectsSection::placeCards()
{
    // Adaptive columns: as many of at least 200 as fit, 14 apart.
    const int columns = std::max(1, (width() + 14) / (200 + 14));
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (ProjectProgressCard* card : std::as_const(m_cards))
        m_grid->removeWidget(card);
    // Also resets the stretch of columns used before, which would otherwise keep taking up width
    // while empty.
    for (int c = 0; c < 8; ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
    // No alignment is given, so cards fill their cell and those in one row are equally high.
    for (qsizetype i = 0; i < m_cards.size(); ++i)
        m_grid->addWidget(m_cards[i], int(i / columns), int(i % columns));
}

// ---- Connected agents -------------------------------------------------------------------------------------

namespace {

/// The scope capsule of a grant row.
class ScopeCapsule final : public QLabel {
public:
    ScopeCapsule(const QString& text, QWidget* parent) : QLabel(text, parent)
    {
        setTextFormat(Qt::PlainText);
        setFont(weighted(TextStyle::caption2, QFont::Medium));
        // The side margins keep the text clear of the round ends, whose radius is half the fixed
        // height, 10.
        setContentsMargins(7, 0, 7, 0);
        setFixedHeight(20);
        setAlignment(Qt::AlignCenter);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, schemeColors(this).secondary);
        setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(schemeColors(this).primary, 0.06));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // The painter has to be closed first: QLabel opens its own on the same widget, and only
        // one may be active at a time. The text is then drawn over the capsule.
        p.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

ConnectedAgentsSection::ConnectedAgentsSection(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new ContextSectionHeader(QStringLiteral("已连接"), std::nullopt, std::nullopt, this));
    m_empty = new HubText(L(QStringLiteral("还没有 Agent 连接过文珞。")), designFont(TextStyle::caption),
                          HubText::Tone::secondary, this);
    column->addWidget(m_empty);
    m_rows = new QVBoxLayout();
    m_rows->setSpacing(0);
    column->addLayout(m_rows);
    auto* connectButton = new ContextActionButton(QStringLiteral("连接新的 Agent"), QStringLiteral("plus"), this);
    m_connect = connectButton;
    connect(connectButton, &QAbstractButton::clicked, this, &ConnectedAgentsSection::connectRequested);
    auto* buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(0, 6, 0, 0);
    buttonRow->addWidget(connectButton);
    buttonRow->addStretch(1);
    column->addLayout(buttonRow);
}

// Builds all rows again from the list; an empty list leaves only the empty text and the connect
// button.
void ConnectedAgentsSection::setRows(const QList<ConnectedAgentRow>& rows)
{
    // takeAt() hands over the layout item, and deleting an item does not delete its widget, so
    // both are deleted here. The row's badge and texts go with the row widget.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ConnectedAgentRow& row : rows) {
        auto* line = new QWidget(this);
        line->setObjectName(QStringLiteral("agentRow"));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 6, 0, 6);
        h->setSpacing(10);
        h->addWidget(new AgentBadge(row.identity, 30, line));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        texts->addWidget(new HubText(row.identity.name, weighted(TextStyle::body, QFont::Medium), HubText::Tone::primary, line));
        // The subtitle is cut to one line, which keeps the rows equally compact; its full text
        // remains as the accessible name.
        texts->addWidget(new ClampedText(row.subtitle, designFont(TextStyle::caption), HubText::Tone::tertiary, 1, line));
        h->addLayout(texts, 1);
        if (row.scope)
            h->addWidget(new ScopeCapsule(*row.scope, line));
        m_rows->addWidget(line);
    }
    m_rowCount = int(rows.size());
    m_empty->setVisible(rows.isEmpty());
}

// Asks whether the label was hidden explicitly rather than whether it is on screen, so the answer
// also holds while the section or its window is not shown.
bool ConnectedAgentsSection::showsEmptyText() const { return !m_empty->isHidden(); }

} // namespace pinwharf
