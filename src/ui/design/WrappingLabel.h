#pragma once

#include <QtWidgets/QLabel>

namespace pinwharf {

/// A word-wrapping plain-text label whose height is that of its text at the width it really gets. A box
/// layout asks a label's height for the layout's whole width, then narrows the label to its maximum width,
/// or to its preferred width when placed with an alignment: a plain QLabel then loses lines.
/// With a maximum width the label prefers that width, so an aligned place gives it as much as it may have.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(const QString& text = QString(), QWidget* parent = nullptr);
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
};

} // namespace pinwharf
