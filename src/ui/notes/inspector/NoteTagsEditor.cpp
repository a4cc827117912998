/*
 * Edits one note's tags and provides the popup that can hold the editor. Typed text is split at
 * commas, appended to the tags just read from the store and handed to updateTags; a chip's button
 * instead writes the list without its tag. Neither path touches the chips directly: they follow
 * when notesChanged makes refresh compare the store's tags with the shown ones. m_shownTags is
 * therefore a copy of what the chips were built from, not a second place to edit. The popup knows
 * nothing of tags: it places its content, paints the frame and reports when it hides.
 */
#include "ui/notes/inspector/NoteTagsEditor.h"

#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/PressScaleButton.h"
#include "ui/notes/list/NoteListRow.h"
#include "ui/notes/list/NoteSymbols.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

namespace {

/// Chips scroll sideways; a plain wheel turn scrolls them too.
class ChipScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        // Sideways movement wins when there is any. One wheel notch down gives -120, so the value
        // grows by 30 and the chips move left.
        const int steps = delta.x() != 0 ? delta.x() : delta.y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - steps / 4);
        // Accepting the event keeps the turn from also scrolling a parent of the strip.
        event->accept();
    }
};

/// One tag with its remove button, on a faint accent capsule.
class TagChip : public QWidget {
public:
    TagChip(const QString& tag, QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(9, 6, 9, 6);
        row->setSpacing(4);
        auto* label = new QLabel(this);
        // Tags are typed by the user, so markup in one is shown as its characters instead of being
        // rendered.
        label->setTextFormat(Qt::PlainText);
        label->setText(tag);
        label->setFont(designFont(TextStyle::caption));
        row->addWidget(label);
        remove = new QToolButton(this);
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setIconSize(QSize(12, 12));
        remove->setIcon(noteSymbolIcon(QStringLiteral("xmark.circle.fill"), noteColors(parent).secondary));
        remove->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
        const QString name = fillPlaceholders(L(QStringLiteral("删除标签 %@")), {tag});
        remove->setAccessibleName(name);
        remove->setToolTip(plainTextToolTip(name));
        row->addWidget(remove);
    }
    QToolButton* remove = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(capsulePath(QRectF(rect())), withOpacity(AppColor::appAccent(), 0.10));
    }
};

/// The add button: a plus on the accent colour, faded while disabled.
class AddTagButton : public PressScaleButton {
public:
    explicit AddTagButton(QWidget* parent) : PressScaleButton(parent)
    {
        setFixedSize(28, 24);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        // Multiplying keeps whatever opacity the painter already has, where setting 0.4 outright
        // would discard it.
        p.setOpacity(p.opacity() * (isEnabled() ? 1.0 : 0.4));
        p.fillPath(roundedRectPath(rect, 6), AppColor::appAccent());
        const QPixmap plus = noteSymbolPixmap(QStringLiteral("plus"), 14, Qt::white, devicePixelRatioF());
        // The offset of 7 is half of the 14 plus, which centres it.
        p.drawPixmap(QPointF(rect.center().x() - 7, rect.center().y() - 7), plus);
    }
};

} // namespace

QStringList splitTagInput(const QString& input)
{
    // Starting with one empty piece makes last() valid from the first character on. A comma at the
    // end leaves an empty piece: "a," gives ["a", ""].
    QStringList pieces{QString()};
    for (const QChar c : input) {
        if (c == u',' || c == QChar(0xFF0C))
            pieces.append(QString());
        else
            pieces.last().append(c);
    }
    return pieces;
}

NoteTagsEditor::NoteTagsEditor(NoteStore& store, const QUuid& noteID, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_noteID(noteID)
{
    setObjectName(QStringLiteral("noteTagsEditor"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(L(QStringLiteral("标签")));
    m_title->setFont(designFont(TextStyle::headline));
    column->addWidget(m_title);

    m_chipScroll = new ChipScrollArea(this);
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setWidgetResizable(true);
    m_chipScroll->viewport()->setAutoFillBackground(false);
    m_chipScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The row has no parent here because setWidget hands it to the scroll area. Its layout is
    // installed before that call, as QScrollArea requires for the widget to show.
    m_chipRow = new QWidget;
    m_chipRow->setAutoFillBackground(false);
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(6);
    m_chipScroll->setWidget(m_chipRow);
    column->addWidget(m_chipScroll);

    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    m_input = new QLineEdit(this);
    m_input->setPlaceholderText(L(QStringLiteral("输入标签")));
    m_input->setClearButtonEnabled(false);
    inputRow->addWidget(m_input, 1);
    m_addButton = new AddTagButton(this);
    m_addButton->setAccessibleName(L(QStringLiteral("添加标签")));
    m_addButton->setToolTip(plainTextToolTip(L(QStringLiteral("添加标签"))));
    inputRow->addWidget(m_addButton);
    column->addLayout(inputRow);

    connect(m_input, &QLineEdit::textChanged, this, &NoteTagsEditor::updateAddButton);
    connect(m_input, &QLineEdit::returnPressed, this, &NoteTagsEditor::addInput);
    connect(m_addButton, &QAbstractButton::clicked, this, &NoteTagsEditor::addInput);
    // The signal also arrives for changes to other notes; refresh sorts out whether this note's
    // tags differ.
    connect(&m_store, &NoteStore::notesChanged, this, &NoteTagsEditor::refresh);

    // textChanged has not fired for the untouched field, so the button's first state has to be set
    // by hand.
    updateAddButton();
    refresh();
}

QStringList NoteTagsEditor::currentTags() const
{
    // Looked up by id on each call, so an add or a removal starts from the stored tags and not
    // from the chips.
    const auto note = m_store.noteByID(m_noteID);
    return note ? note->tags : QStringList();
}

QAbstractButton* NoteTagsEditor::removeButton(qsizetype position) const
{
    return position >= 0 && position < m_removeButtons.size() ? m_removeButtons[position] : nullptr;
}

// With "x" stored and "a，b" typed, the store receives ["x", "a", "b"]. Pieces go in untrimmed, and
// duplicates are not filtered here.
void NoteTagsEditor::addInput()
{
    // Return on an empty field still runs: the store then only normalises what is there.
    m_store.updateTags(currentTags() + splitTagInput(m_input->text()), m_noteID);
    // Clearing fires textChanged, which disables the add button again.
    m_input->clear();
}

void NoteTagsEditor::removeTag(const QString& tag)
{
    QStringList tags = currentTags();
    // The match is exact and case-sensitive: removing "a" from ["a", "A", "a"] leaves ["A"].
    tags.removeAll(tag);
    m_store.updateTags(tags, m_noteID);
}

void NoteTagsEditor::updateAddButton()
{
    m_addButton->setEnabled(!m_input->text().trimmed().isEmpty());
}

void NoteTagsEditor::refresh()
{
    const QStringList tags = currentTags();
    // Nothing is rebuilt when the tags are equal and buttons exist exactly when tags do. This
    // keeps the chips in place through changes that do not concern them.
    if (tags == m_shownTags && !m_removeButtons.isEmpty() == !tags.isEmpty())
        return;
    m_shownTags = tags;
    rebuildChips();
}

void NoteTagsEditor::rebuildChips()
{
    // Emptied before the chips go, so removeButton cannot hand out a button that is about to be
    // deleted.
    m_removeButtons.clear();
    while (QLayoutItem* item = m_chipLayout->takeAt(0)) {
        // The rebuild may run inside the click of one of these chips' own buttons, so the chip has
        // to outlive that signal; deleteLater waits for the event loop. The trailing stretch has
        // no widget.
        if (QWidget* w = item->widget())
            w->deleteLater();
        // takeAt passes ownership of the item to the caller, and deleting the item does not delete
        // its widget.
        delete item;
    }
    for (const QString& tag : m_shownTags) {
        auto* chip = new TagChip(tag, m_chipRow);
        // The tag is captured by value: the click comes long after the loop, when m_shownTags may
        // already hold another list.
        connect(chip->remove, &QAbstractButton::clicked, this, [this, tag] { removeTag(tag); });
        m_removeButtons.append(chip->remove);
        m_chipLayout->addWidget(chip);
    }
    // The stretch takes the spare width, so a few chips stay together at the left.
    m_chipLayout->addStretch(1);
    m_chipScroll->setVisible(!m_shownTags.isEmpty());
    if (!m_shownTags.isEmpty())
        m_chipScroll->setFixedHeight(m_chipRow->sizeHint().height());
    adjustSize();
}

// ---- NotePopover -------------------------------------------------------------------------------

NotePopover::NotePopover(QWidget* content, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_content(content)
{
    // The corners and the area beside the arrow stay see-through; paintEvent has to draw the whole
    // visible shape.
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing only hides the popup, so the same object can be shown again and its owner decides
    // when it is deleted.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    // The top margin is 8 + 1 = 9: room for the arrow plus the border line that the other sides
    // also leave free.
    layout->setContentsMargins(1, kArrowHeight + 1, 1, 1);
    layout->setSpacing(0);
    if (content) {
        // The popup becomes the content's parent and deletes it along with itself.
        content->setParent(this);
        layout->addWidget(content);
    }
}

void NotePopover::showBelow(QWidget* anchor)
{
    // The size must be settled first, because the placement below uses width() and height().
    adjustSize();
    QPoint target(0, 0);
    QRect screen;
    if (anchor) {
        const QPoint bottomCentre = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
        target = QPoint(bottomCentre.x() - width() / 2, bottomCentre.y() + 2);
        if (QScreen* s = anchor->screen())
            screen = s->availableGeometry();
    }
    if (screen.isValid()) {
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // does not allow; a popup wider than the screen starts 4 from its left. On a screen from 0
        // to 1919, a popup 322 wide gets an x between 4 and 1593.
        target.setX(std::clamp(target.x(), screen.left() + 4, std::max(screen.left() + 4, screen.right() - width() - 4)));
        // A popup that would pass the screen's bottom moves up, but its limit does not go above
        // the screen's top.
        target.setY(std::min(target.y(), std::max(screen.top(), screen.bottom() - height())));
    }
    if (anchor) {
        const int anchorX = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0)).x();
        // Measured after the clamp above, so the arrow still points at the anchor when the popup
        // was pushed aside. With the anchor's centre at 1900 and the popup 322 wide at 1593, the
        // offset is 307, held to 306.
        m_arrowX = std::clamp<qreal>(anchorX - target.x(), 16, std::max(16, width() - 16));
    } else {
        m_arrowX = width() / 2.0;
    }
    move(target);
    show();
    if (m_content)
        m_content->setFocus(Qt::PopupFocusReason);
}

void NotePopover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SchemeColors& colors = noteColors(this);
    // The half-pixel inset centres the 1-wide pen on pixels, so the border stays sharp and inside
    // the widget.
    const QRectF body = QRectF(rect()).adjusted(0.5, kArrowHeight + 0.5, -0.5, -0.5);
    QPainterPath shape = roundedRectPath(body, 10);
    QPainterPath arrow;
    // The arrow's base lies 1 below the body's top edge so that the two shapes overlap and can
    // merge.
    arrow.moveTo(m_arrowX - kArrowHeight, body.top() + 1);
    arrow.lineTo(m_arrowX, 0.5);
    arrow.lineTo(m_arrowX + kArrowHeight, body.top() + 1);
    arrow.closeSubpath();
    // Uniting the shapes first gives one outline, with no line drawn between arrow and body.
    shape = shape.united(arrow);
    p.fillPath(shape, colors.textBackground);
    p.setPen(QPen(colors.quaternary, 1));
    p.drawPath(shape);
}

// Runs for hiding from code as well as for a click outside or Escape, so a listener that closes
// the popup itself also gets dismissed.
void NotePopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    Q_EMIT dismissed();
}

} // namespace pinwharf
