#pragma once

#include "ui/design/DesignSystem.h"

#include <QtWidgets/QLabel>

namespace pinwharf {

/// Plain text in the secondary colour of its window's scheme, recoloured when the scheme changes. The caller
/// sets (and looks up) the text.
class SettingsSecondaryText : public QLabel {
    Q_OBJECT
public:
    explicit SettingsSecondaryText(TextStyle style = TextStyle::body, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColor();
};

} // namespace pinwharf
