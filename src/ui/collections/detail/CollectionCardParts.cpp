/*
 * Supplies the building blocks that the collection cards share: literal-text labels, symbol
 * labels, a round add button and a frame with a header row above a column of rows. A card built on
 * the frame empties that column with clearRows and then either adds new row widgets to rows() or
 * shows one hint through addEmptyHint. The header sits in a layout of its own, so refilling the
 * rows leaves it alone. Symbols are pixmaps with their colour baked in, which is why the frame
 * redraws its own after a palette change.
 */
#include "ui/collections/detail/CollectionCardParts.h"

#include "platform/AppLanguage.h"
#include "ui/design/Icons.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace pinwharf {

QLabel* makeCollectionLabel(const QString& text, TextStyle style, QFont::Weight weight, const QColor& color,
                            QWidget* parent)
{
    auto* label = new QLabel(parent);
    // QLabel by default guesses the format from the content, so text that looks like markup would
    // otherwise be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(designFont(style, weight));
    // Without a valid colour the label keeps inheriting its text colour; a colour set here stays
    // fixed when the palette changes later.
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    return label;
}

QLabel* makeCollectionSymbol(const QString& symbol, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    label->setPixmap(symbolPixmap(symbol, size, color, ratio));
    label->setFixedSize(size, size);
    return label;
}

// ---- Add button --------------------------------------------------------------------------------------------

CollectionAddButton::CollectionAddButton(int circleSize, QWidget* parent)
    : PressScaleButton(parent)
    , m_circleSize(circleSize)
{
    setObjectName(QStringLiteral("collectionAddButton"));
    setAccessibleName(L(QStringLiteral("新建随手记")));
    setToolTip(plainTextToolTip(L(QStringLiteral("新建随手记"))));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize CollectionAddButton::sizeHint() const
{
    // A circle of 30 gives a side of 44, and a circle of 60 gives 60.
    const int side = std::max(m_circleSize, kMinimumTarget);
    return {side, side};
}

void CollectionAddButton::paintLabel(QPainter& painter, const QRectF& rect)
{
    const QColor accent = AppColor::appAccent();
    // With a circle of 30 in a 44 square, 7 is left free on each side, and that margin still takes
    // clicks.
    const QRectF circle(rect.center().x() - m_circleSize / 2.0, rect.center().y() - m_circleSize / 2.0, m_circleSize,
                        m_circleSize);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(accent, 0.10));
    painter.drawEllipse(circle);
    const int glyph = std::max(10, qRound(m_circleSize * 0.5));
    const QPixmap plus = symbolPixmap(QStringLiteral("plus"), glyph, accent, devicePixelRatioF());
    painter.drawPixmap(QPointF(circle.center().x() - glyph / 2.0, circle.center().y() - glyph / 2.0), plus);
}

void deleteLayoutTree(QLayout* layout)
{
    // takeAt hands over ownership of the item, so the item has to be deleted here as well as its
    // widget.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        if (QLayout* inner = item->layout())
            deleteLayoutTree(inner);
        // A nested layout is its own item, so this also deletes the inner layout. It must be
        // emptied first, because deleting a layout does not delete the widgets it arranges.
        delete item;
    }
}

// ---- Card frame --------------------------------------------------------------------------------------------

CollectionCardFrame::CollectionCardFrame(const QString& titleKey, const QString& symbol, std::function<void()> onAdd,
                                         QWidget* parent)
    : WharfCard(14, parent)
{
    contentLayout()->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    m_symbolName = symbol;
    m_symbol = makeCollectionSymbol(symbol, 18, schemeColors(this).primary, body());
    header->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_title = makeCollectionLabel(L(titleKey), TextStyle::headline, QFont::DemiBold, QColor(), body());
    m_title->setWordWrap(false);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    // An empty function leaves m_add null, which is what addButton() then returns.
    if (onAdd) {
        m_add = new CollectionAddButton(kAddButtonSize, body());
        connect(m_add, &QAbstractButton::clicked, this, [onAdd = std::move(onAdd)] { onAdd(); });
        header->addWidget(m_add, 0, Qt::AlignVCenter);
    } else {
        // Same header height with or without the button.
        header->addSpacing(0);
    }
    contentLayout()->addLayout(header);
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(10);
    contentLayout()->addLayout(m_rows);
}

void CollectionCardFrame::changeEvent(QEvent* event)
{
    WharfCard::changeEvent(event);
    // The title inherits its colour from the palette, but the symbol's pixmap must be rendered
    // again from the stored name.
    if (event->type() == QEvent::PaletteChange && m_symbol)
        m_symbol->setPixmap(symbolPixmap(m_symbolName, 18, schemeColors(this).primary, devicePixelRatioF()));
}

void CollectionCardFrame::clearRows()
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        // Rebuilds run on a later turn than the click that caused them, so no row is in use here.
        delete item->widget();
        if (QLayout* layout = item->layout())
            deleteLayoutTree(layout);
        delete item;
    }
}

void CollectionCardFrame::addEmptyHint(const QString& key)
{
    // The hint is an ordinary row, so the next clearRows removes it too.
    m_rows->addWidget(makeCollectionLabel(L(key), TextStyle::subheadline, QFont::Normal, schemeColors(this).secondary, body()));
}

} // namespace pinwharf
