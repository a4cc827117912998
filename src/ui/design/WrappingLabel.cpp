/*
 * Measures a wrapped label at no more than its maximum width, even when a layout asks about a
 * wider space.
 */
#include "ui/design/WrappingLabel.h"

#include <algorithm>

namespace pinwharf {

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

int WrappingLabel::heightForWidth(int width) const
{
    return QLabel::heightForWidth(std::min(width, maximumWidth()));
}

QSize WrappingLabel::sizeHint() const
{
    // No maximum was set, so there is no width to prefer.
    if (maximumWidth() >= QWIDGETSIZE_MAX)
        return QLabel::sizeHint();
    return {maximumWidth(), heightForWidth(maximumWidth())};
}

} // namespace pinwharf
