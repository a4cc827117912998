/*
 * Paints a button made of a symbol and a title, and builds the editor's back button on it.
 * sizeHint() and paintEvent() each work out the icon side from the font height and use the same
 * gap and padding, so a change to one has to be made in the other. The back button turns a note's
 * origin into a title key, looks it up and passes the text to setContent().
 */
#include "ui/notes/editor/EditorBackButton.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/notes/editor/EditorSymbols.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

namespace pinwharf {
namespace {

constexpr int kGap = 4;

} // namespace

PlainSymbolButton::PlainSymbolButton(QWidget* parent) : QAbstractButton(parent)
{
    setFont(designFont(TextStyle::body));
    // Fixed both ways, so layouts keep to sizeHint(); this is why setContent() and setPadding()
    // call updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

void PlainSymbolButton::setContent(const QString& symbol, const QString& title)
{
    m_symbol = symbol;
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

void PlainSymbolButton::setPadding(int horizontal, int vertical)
{
    m_horizontalPadding = horizontal;
    m_verticalPadding = vertical;
    updateGeometry();
}

QSize PlainSymbolButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int icon = metrics.height();
    // With a font height of 16, a title 60 wide and the default padding: 16 + 4 + 60 + 1 = 81
    // wide, 4 + 18 = 22 high.
    return {2 * m_horizontalPadding + icon + kGap + metrics.horizontalAdvance(text()) + 1,
            2 * m_verticalPadding + std::max(metrics.height(), 18)};
}

void PlainSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = schemeColors(this).primary;
    if (!isEnabled())
        color = withOpacity(color, 0.3);
    else if (isDown())
        color = withOpacity(color, 0.5);
    const QFontMetrics metrics(font());
    const int iconSide = metrics.height();
    const QRect content = rect().adjusted(m_horizontalPadding, m_verticalPadding, -m_horizontalPadding,
                                          -m_verticalPadding);
    const bool rtl = isRightToLeft();
    // QRect::right() is the last column inside, hence the + 1: content 100 wide from 0 puts a 16
    // point icon at 99 + 1 − 16 = 84.
    const QRectF icon(rtl ? content.right() + 1 - iconSide : content.left(), content.center().y() - iconSide / 2.0 + 0.5,
                      iconSide, iconSide);
    painter.save();
    // A "back" chevron points the other way in right-to-left layouts.
    if (rtl && m_symbol == QLatin1String("chevron.left")) {
        // Flips around the icon's own centre; scaling alone would mirror around the widget's
        // origin and move the icon out of place.
        painter.translate(icon.center());
        painter.scale(-1, 1);
        painter.translate(-icon.center());
    }
    paintEditorSymbol(painter, m_symbol, icon, color, font().pixelSize() * 0.85);
    painter.restore();
    painter.setPen(color);
    const QRect textRect = rtl ? content.adjusted(0, 0, -(iconSide + kGap), 0) : content.adjusted(iconSide + kGap, 0, 0, 0);
    painter.drawText(textRect, int((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter), text());
}

QString backButtonTitleKey(NoteOpenOrigin origin)
{
    switch (origin) {
    case NoteOpenOrigin::notes: return QStringLiteral("返回随手记");
    case NoteOpenOrigin::today: return QStringLiteral("返回今日");
    case NoteOpenOrigin::imageFeed: return QStringLiteral("返回图片整理");
    case NoteOpenOrigin::memoryReview: return QStringLiteral("返回时间回顾");
    case NoteOpenOrigin::personalMemory: return QStringLiteral("返回记忆");
    }
    // Reached only by a value outside the listed origins, which gets the same title as notes.
    return QStringLiteral("返回随手记");
}

EditorBackButton::EditorBackButton(QWidget* parent) : PlainSymbolButton(parent) { setOrigin(NoteOpenOrigin::notes); }

void EditorBackButton::setOrigin(NoteOpenOrigin origin)
{
    m_origin = origin;
    setContent(QStringLiteral("chevron.left"), L(backButtonTitleKey(origin)));
}

} // namespace pinwharf
