/*
 * Puts both widgets in the same grid cell without margins, so they share the host's full area,
 * with the content raised on top.
 */
#include "ui/design/BackgroundLayers.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QWidget>

namespace pinwharf {

void layOverBackground(QWidget* host, QWidget* background, QWidget* content)
{
    auto* layers = new QGridLayout(host);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->setSpacing(0);
    layers->addWidget(background, 0, 0);
    layers->addWidget(content, 0, 0);
    content->raise();
}

} // namespace pinwharf
