/*
 * Keeps a label in its window's secondary colour by setting its own palette again whenever the
 * palette or the parent changes.
 */
#include "ui/settings/SettingsSecondaryText.h"

#include <QtCore/QEvent>

namespace pinwharf {

SettingsSecondaryText::SettingsSecondaryText(TextStyle style, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFont(designFont(style));
    // Inside a row's button a label would take the button's text role.
    setForegroundRole(QPalette::WindowText);
    applyColor();
}

void SettingsSecondaryText::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A new parent can place the label in another window, with another scheme.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColor();
}

void SettingsSecondaryText::applyColor()
{
    QPalette p = palette();
    const QColor color = schemeColors(colorSchemeOf(window())).secondary;
    // `setPalette` sends this label another `PaletteChange`; stopping at an equal colour ends that
    // loop.
    if (p.color(QPalette::WindowText) == color)
        return;
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

} // namespace pinwharf
