/*
 * Lists memories as rows of two kinds: plain ones with a shortened statement and a source line,
 * and agent ones that can fold open to a detail and review buttons. setRows throws away all row
 * widgets and builds new ones, so the open state lives in m_expanded, keyed by memory id, and
 * makeAgentRow restores it from there. Each row carries its id as a dynamic property, which rowFor
 * uses to find it again. A click on the arrow and a call from outside both go through setExpanded,
 * which keeps the set, the content and the arrow in step.
 */
#include "ui/collections/detail/CollectionMemoriesCard.h"

#include "platform/AppLanguage.h"
#include "ui/design/WrappedText.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace pinwharf {

namespace {

QUuid memoryIDOf(const QWidget* row)
{
    // A widget without the property, such as the empty hint, yields the null id.
    return row->property("memoryID").toUuid();
}

} // namespace

// ---- Line-limited label ------------------------------------------------------------------------------------

CollectionLineLimitedLabel::CollectionLineLimitedLabel(QString text, int maxLines, QWidget* parent)
    : QLabel(parent)
    , m_text(std::move(text))
    , m_maxLines(maxLines)
{
    setTextFormat(Qt::PlainText);
    // The label starts with the full text, and resizeEvent replaces it with the cut version.
    // m_text keeps the original for measuring, and the accessible name stays complete.
    setText(m_text);
    setAccessibleName(m_text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without an explicit minimum, a label that does not wrap asks for the full width of its text
    // and would keep the card from narrowing.
    setMinimumWidth(40);
}

int CollectionLineLimitedLabel::heightForWidth(int width) const
{
    // Measures with the current font(), so a font set after construction is taken into account.
    // The width is held at 1 or more.
    const auto lines = wrappedTextLines(m_text, font(), std::max(1, width), m_maxLines);
    // An empty text still takes one line. With a line spacing of 18, a long text limited to three
    // lines gives 54.
    return std::max<qsizetype>(1, lines.size()) * fontMetrics().lineSpacing();
}

void CollectionLineLimitedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Cuts from m_text rather than from the text on display, so words dropped at a narrow width
    // return when the label widens.
    const QString shown = wrappedTextLines(m_text, font(), std::max(1, width()), m_maxLines).join(u'\n');
    // Setting a label's text can trigger a new layout pass, so an unchanged result is not set
    // again.
    if (shown != text())
        setText(shown);
}

// ---- Review buttons ----------------------------------------------------------------------------------------

CollectionReviewButtons::CollectionReviewButtons(QWidget* parent)
    : QWidget(parent)
{
    // One layout serves both arrangements; resizeEvent just flips its direction.
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_confirm = new QPushButton(L(QStringLiteral("确认这条记忆")), this);
    m_confirm->setObjectName(QStringLiteral("confirmMemoryButton"));
    m_confirm->setDefault(false);
    QPalette prominent = m_confirm->palette();
    prominent.setColor(QPalette::Button, AppColor::appAccent());
    prominent.setColor(QPalette::ButtonText, Qt::white);
    m_confirm->setPalette(prominent);
    m_dismiss = new QPushButton(L(QStringLiteral("不用再提")), this);
    m_dismiss->setObjectName(QStringLiteral("dismissMemoryButton"));
    m_layout->addWidget(m_confirm, 0, Qt::AlignLeft);
    m_layout->addWidget(m_dismiss, 0, Qt::AlignLeft);
    m_layout->addStretch(1);
}

bool CollectionReviewButtons::isStacked() const
{
    return m_layout->direction() == QBoxLayout::TopToBottom;
}

void CollectionReviewButtons::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Widths of 100 and 80 with the spacing of 8 need 188: a width of 188 keeps the buttons side
    // by side, and 187 stacks them. The sum does not depend on the current direction, so the
    // choice cannot flip back and forth at one width.
    const int needed = m_confirm->sizeHint().width() + m_layout->spacing() + m_dismiss->sizeHint().width();
    const auto direction = needed <= width() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (direction != m_layout->direction())
        m_layout->setDirection(direction);
}

// ---- Card --------------------------------------------------------------------------------------------------

CollectionMemoriesCard::CollectionMemoriesCard(Actions actions, QWidget* parent)
    : CollectionCardFrame(QStringLiteral("文珞记住的事"), QStringLiteral("sparkles.rectangle.stack"), {}, parent)
    , m_actions(std::move(actions))
{
    // The frame was given an empty add action, so this card has no add button.
    setObjectName(QStringLiteral("collectionMemoriesCard"));
}

void CollectionMemoriesCard::setRows(const QList<CollectionMemoryRow>& memoryRows)
{
    clearRows();
    // Returning here leaves m_expanded untouched, so a row that was open opens again if the next
    // list contains it.
    if (memoryRows.isEmpty()) {
        addEmptyHint(QStringLiteral("还没有找到带来源的记忆"));
        return;
    }
    QSet<QUuid> shown;
    for (const CollectionMemoryRow& row : memoryRows) {
        shown.insert(row.item.id);
        rows()->addWidget(row.isAgentMemory ? makeAgentRow(row) : makePlainRow(row));
    }
    // Forgets ids that are not in this list, so the set does not keep growing with memories that
    // have gone.
    m_expanded.intersect(shown);
}

QWidget* CollectionMemoriesCard::makePlainRow(const CollectionMemoryRow& row)
{
    const SchemeColors& colors = schemeColors(this);
    auto* widget = new QWidget(body());
    widget->setObjectName(QStringLiteral("collectionMemoryRow"));
    widget->setProperty("memoryID", row.item.id);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* statement = new CollectionLineLimitedLabel(row.item.statement, 3, widget);
    statement->setObjectName(QStringLiteral("memoryStatement"));
    // Changing the font after construction works because the label measures its lines at layout
    // time.
    statement->setFont(designFont(TextStyle::subheadline, QFont::Medium));
    column->addWidget(statement);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(4);
    caption->addWidget(makeCollectionSymbol(QStringLiteral("link"), 12, colors.secondary, widget), 0, Qt::AlignVCenter);
    QLabel* sources = makeCollectionLabel(row.sourceText, TextStyle::caption, QFont::Normal, colors.secondary, widget);
    sources->setObjectName(QStringLiteral("memorySources"));
    caption->addWidget(sources, 1);
    column->addLayout(caption);
    return widget;
}

QWidget* CollectionMemoriesCard::makeAgentRow(const CollectionMemoryRow& row)
{
    const SchemeColors& colors = schemeColors(this);
    // The click handlers outlive the row reference, so they capture this copy of the id.
    const QUuid id = row.item.id;
    auto* widget = new QWidget(body());
    widget->setObjectName(QStringLiteral("collectionMemoryRow"));
    widget->setProperty("memoryID", id);
    widget->setProperty("agentMemory", true);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* labelRow = new QHBoxLayout;
    labelRow->setSpacing(6);
    // Stays null for a row that cannot expand; the early return further down keeps such a row from
    // reaching the code that uses it.
    QToolButton* disclosure = nullptr;
    if (row.isExpandable) {
        disclosure = new QToolButton(widget);
        disclosure->setObjectName(QStringLiteral("memoryDisclosure"));
        disclosure->setAutoRaise(true);
        disclosure->setCheckable(true);
        disclosure->setArrowType(Qt::RightArrow);
        disclosure->setFixedSize(20, 20);
        labelRow->addWidget(disclosure, 0, Qt::AlignTop);
    }
    auto* label = new QVBoxLayout;
    label->setSpacing(4);
    // The statement wraps in full here, unlike the three-line limit of a plain row.
    QLabel* statement = makeCollectionLabel(row.item.statement, TextStyle::subheadline, QFont::Medium, colors.primary, widget);
    statement->setObjectName(QStringLiteral("memoryStatement"));
    label->addWidget(statement);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(4);
    caption->addWidget(makeCollectionSymbol(QStringLiteral("text.bubble"), 12, colors.secondary, widget), 0, Qt::AlignVCenter);
    caption->addWidget(makeCollectionLabel(L(QStringLiteral("Agent 记忆")), TextStyle::caption, QFont::Normal,
                                           colors.secondary, widget), 0);
    if (row.isPending) {
        QLabel* pending = makeCollectionLabel(L(QStringLiteral("待确认")), TextStyle::caption, QFont::Normal, colors.orange, widget);
        pending->setObjectName(QStringLiteral("memoryPending"));
        caption->addWidget(pending, 0);
    }
    caption->addStretch(1);
    label->addLayout(caption);
    labelRow->addLayout(label, 1);
    column->addLayout(labelRow);
    if (!row.isExpandable)
        return widget;

    auto* content = new QWidget(widget);
    content->setObjectName(QStringLiteral("memoryDisclosureContent"));
    auto* inner = new QVBoxLayout(content);
    // The indent is the arrow button's 20 plus the spacing of 6, which lines the content up with
    // the statement.
    inner->setContentsMargins(26, 0, 0, 0);
    inner->setSpacing(8);
    if (!row.item.detail.isEmpty()) {
        QLabel* detail = makeCollectionLabel(row.item.detail, TextStyle::subheadline, QFont::Normal, colors.secondary, content);
        detail->setObjectName(QStringLiteral("memoryDetail"));
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        inner->addWidget(detail);
    }
    if (row.isPending) {
        auto* buttons = new CollectionReviewButtons(content);
        // Clicking does not change the row itself. The action must not run setRows before it
        // returns, since that would delete the button while its click is still being handled.
        connect(buttons->confirmButton(), &QPushButton::clicked, this, [this, id] {
            if (m_actions.confirm)
                m_actions.confirm(id);
        });
        connect(buttons->dismissButton(), &QPushButton::clicked, this, [this, id] {
            if (m_actions.dismiss)
                m_actions.dismiss(id);
        });
        inner->addWidget(buttons);
    }
    column->addWidget(content);
    // The saved state is applied before toggled is connected. Otherwise setChecked would call
    // setExpanded for a row that is not yet in rows() and could not be found.
    const bool open = m_expanded.contains(id);
    content->setVisible(open);
    disclosure->setChecked(open);
    disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    // The button shows just an arrow, so the statement tells assistive tools which memory it
    // opens.
    disclosure->setAccessibleName(row.item.statement);
    connect(disclosure, &QToolButton::toggled, this, [this, id](bool on) { setExpanded(id, on); });
    return widget;
}

QWidget* CollectionMemoriesCard::rowFor(const QUuid& id) const
{
    for (int i = 0; i < rows()->count(); ++i)
        if (QWidget* widget = rows()->itemAt(i)->widget(); widget && memoryIDOf(widget) == id)
            return widget;
    return nullptr;
}

void CollectionMemoriesCard::setExpanded(const QUuid& id, bool expanded)
{
    QWidget* row = rowFor(id);
    auto* content = row ? row->findChild<QWidget*>(QStringLiteral("memoryDisclosureContent")) : nullptr;
    // An unknown id, a plain row and an agent row that cannot expand all end here, with m_expanded
    // unchanged.
    if (!content)
        return;
    if (expanded)
        m_expanded.insert(id);
    else
        m_expanded.remove(id);
    content->setVisible(expanded);
    if (auto* disclosure = row->findChild<QToolButton*>(QStringLiteral("memoryDisclosure"))) {
        // After a call from outside, setChecked would emit toggled and enter this method a second
        // time.
        const QSignalBlocker blocker(disclosure);
        disclosure->setChecked(expanded);
        disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    }
}

} // namespace pinwharf
