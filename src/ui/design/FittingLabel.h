#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QLabel>

class QFontMetricsF;

namespace pinwharf {

/// The first of `texts` (the longest first) at most `width` wide, else the last elided at its end.
[[nodiscard]] QString firstFittingText(const QStringList& texts, const QFontMetricsF& metrics, qreal width);

/// A one-line plain-text label that shows the first of its texts (the longest first) that fits its width,
/// and draws the last elided only when none does. `text()` is the text chosen, never an elided one.
class FittingLabel : public QLabel {
    Q_OBJECT
public:
    explicit FittingLabel(QWidget* parent = nullptr);
    void setTexts(const QStringList& texts);
    [[nodiscard]] QStringList texts() const { return m_texts; }
    /// As wide as the shortest text.
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refit();
    QStringList m_texts;
};

} // namespace pinwharf
