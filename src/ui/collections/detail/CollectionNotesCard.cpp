/*
 * Lists a collection's notes as self-painted buttons showing a title of up to two lines, a date
 * and a chevron. A row keeps its own copy of the note data and reports to the card by signal; the
 * card passes the note's id on to its open or remove action. Removal can be reached through an
 * accessible action, a right click or the context menu key, and all three end in removeRequested.
 * The card does not take the row out itself: its rows change when setRows is called with a new
 * list.
 */
#include "ui/collections/detail/CollectionNotesCard.h"

#include "platform/AppLanguage.h"
#include "ui/design/Accessibility.h"
#include "ui/design/Icons.h"
#include "ui/design/KeyboardButtonBehavior.h"
#include "ui/design/WrappedText.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenu>

namespace pinwharf {

namespace {

constexpr int kNoteRowChevron = 12;
constexpr int kNoteRowPadding = 6;

} // namespace

CollectionNoteRowButton::CollectionNoteRowButton(CollectionNoteRow row, QWidget* parent)
    : QAbstractButton(parent)
    , m_row(std::move(row))
{
    setObjectName(QStringLiteral("collectionNoteRow"));
    setText(m_row.title);
    setAccessibleName(m_row.title);
    setAccessibleDescription(m_row.dateText);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // QWidget reads this flag to tell layouts whether the height depends on the width; without it
    // they would not ask heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    markAsButton(this, [this] { click(); });
    if (m_row.isRemovable) {
        const QUuid id = m_row.id;
        setAccessibleActions(this, {{QStringLiteral("移出合集"), QStringLiteral("把这条随手记移出合集"),
                                     [this, id] { Q_EMIT removeRequested(id); }}});
    }
}

QStringList CollectionNoteRowButton::titleLines(int width) const
{
    // Leaves out the padding on both sides, the chevron and a gap of 8: a width of 320 gives 320 -
    // 12 - 12 - 8 = 288. The floor of 20 keeps very narrow widths from reaching zero or less.
    const int textWidth = std::max(20, width - 2 * kNoteRowPadding - kNoteRowChevron - 8);
    return wrappedTextLines(m_row.title, designFont(TextStyle::subheadline, QFont::Medium), textWidth, 2);
}

int CollectionNoteRowButton::heightForWidth(int width) const
{
    const QFontMetrics title(designFont(TextStyle::subheadline, QFont::Medium));
    const QFontMetrics caption(designFont(TextStyle::caption));
    // A title that yields no lines still gets the height of one.
    const qsizetype lines = std::max<qsizetype>(1, titleLines(width).size());
    // With a title line spacing of 18 and a caption height of 14, a two-line title gives 6 + 36 +
    // 3 + 14 + 6 = 65.
    return kNoteRowPadding + int(lines) * title.lineSpacing() + 3 + caption.height() + kNoteRowPadding;
}

QSize CollectionNoteRowButton::sizeHint() const
{
    return {320, heightForWidth(320)};
}

void CollectionNoteRowButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SchemeColors& colors = schemeColors(this);
    // Hover and keyboard focus share the light fill, and pressing doubles it.
    if (m_hovered || isDown() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colors.primary, isDown() ? 0.08 : 0.04));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QFont titleFont = designFont(TextStyle::subheadline, QFont::Medium);
    const QFontMetrics title(titleFont);
    p.setFont(titleFont);
    p.setPen(colors.primary);
    int y = kNoteRowPadding;
    const int textWidth = width() - 2 * kNoteRowPadding - kNoteRowChevron - 8;
    // Uses the same wrapping as heightForWidth, so the lines drawn are the lines that were
    // measured.
    for (const QString& line : titleLines(width())) {
        p.drawText(QRect(kNoteRowPadding, y, textWidth, title.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += title.lineSpacing();
    }
    const QFont captionFont = designFont(TextStyle::caption);
    p.setFont(captionFont);
    p.setPen(colors.secondary);
    p.drawText(QRect(kNoteRowPadding, y + 3, textWidth, QFontMetrics(captionFont).height()), Qt::AlignLeft | Qt::AlignVCenter,
               m_row.dateText);
    p.drawPixmap(width() - kNoteRowPadding - kNoteRowChevron, (height() - kNoteRowChevron) / 2,
                 symbolPixmap(QStringLiteral("chevron.right"), kNoteRowChevron, colors.secondary, devicePixelRatioF()));
}

QMenu* CollectionNoteRowButton::openContextMenu(const QPoint& position)
{
    if (!m_row.isRemovable)
        return nullptr;
    // Replaces the menu of an earlier call, so a row holds at most one. The button is its parent,
    // so the menu is deleted along with the row.
    delete m_menu;
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("collectionNoteMenu"));
    QAction* remove = m_menu->addAction(symbolIcon(QStringLiteral("folder.badge.minus"), schemeColors(this).red),
                                        L(QStringLiteral("移出合集")));
    remove->setObjectName(QStringLiteral("removeFromCollection"));
    const QUuid id = m_row.id;
    connect(remove, &QAction::triggered, this, [this, id] { Q_EMIT removeRequested(id); });
    // popup returns at once while the menu stays open, which is why the menu is kept in a member
    // and not on the stack.
    m_menu->popup(position);
    return m_menu;
}

QMenu* CollectionNoteRowButton::contextMenu() const
{
    return m_menu;
}

void CollectionNoteRowButton::contextMenuEvent(QContextMenuEvent* event)
{
    // For a row that cannot be removed no menu opens, and ignoring the event passes it on to the
    // parent widget.
    if (openContextMenu(event->globalPos()))
        event->accept();
    else
        event->ignore();
}

void CollectionNoteRowButton::keyPressEvent(QKeyEvent* event)
{
    if (isContextMenuKey(*event) && m_row.isRemovable) {
        // A key press has no pointer position, so the menu opens at the row's lower left, level
        // with the text. Other keys go to the base class, which handles pressing the button.
        openContextMenu(mapToGlobal(QPoint(kNoteRowPadding, height())));
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CollectionNoteRowButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    // The hover fill is painted by hand, so a change of the flag needs a repaint to show.
    update();
    QAbstractButton::enterEvent(event);
}

void CollectionNoteRowButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- Card --------------------------------------------------------------------------------------------------

CollectionNotesCard::CollectionNotesCard(Actions actions, QWidget* parent)
    : CollectionCardFrame(QStringLiteral("随手记"), QStringLiteral("note.text"),
                          [this] {
                              // The base class receives this lambda before m_actions is
                              // initialised, so the member is looked up at click time rather than
                              // captured by value.
                              if (m_actions.compose)
                                  m_actions.compose();
                          },
                          parent)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("collectionNotesCard"));
    // Replaces the frame's spacing of 10, because each row already pads itself by 6: the contents
    // of neighbouring rows are 6 + 2 + 6 = 14 apart.
    rows()->setSpacing(2);
}

void CollectionNotesCard::setRows(const QList<CollectionNoteRow>& noteRows)
{
    clearRows();
    if (noteRows.isEmpty()) {
        addEmptyHint(QStringLiteral("合集暂无可用笔记"));
        return;
    }
    for (const CollectionNoteRow& row : noteRows) {
        auto* button = new CollectionNoteRowButton(row, body());
        // The row reference belongs to the caller's list, so the handler captures a copy of the
        // id.
        const QUuid id = row.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] {
            if (m_actions.open)
                m_actions.open(id);
        });
        connect(button, &CollectionNoteRowButton::removeRequested, this, [this](const QUuid& noteID) {
            if (m_actions.remove)
                m_actions.remove(noteID);
        });
        rows()->addWidget(button);
    }
}

QList<CollectionNoteRowButton*> CollectionNotesCard::rowButtons() const
{
    QList<CollectionNoteRowButton*> buttons;
    // The empty hint is a plain label that the cast turns into null, so an empty list of notes
    // gives an empty result. Otherwise the buttons follow the order passed to setRows.
    for (int i = 0; i < rows()->count(); ++i)
        if (auto* button = qobject_cast<CollectionNoteRowButton*>(rows()->itemAt(i)->widget()))
            buttons.append(button);
    return buttons;
}

} // namespace pinwharf
