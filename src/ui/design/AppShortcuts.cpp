#include "ui/design/AppShortcuts.h"

namespace pinwharf::AppShortcuts {

QList<QKeySequence> all()
{
    QList<QKeySequence> keys;
    for (QKeyCombination combination : {focusSearch, settings, quit, showCapturePanel, newItem, scheduleToday,
                                        closeEditor, save, zoomIn, zoomOut, resetZoom})
        keys.append(QKeySequence(combination));
    keys.append(QKeySequence::keyBindings(undo));
    return keys;
}

} // namespace pinwharf::AppShortcuts
