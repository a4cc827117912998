#pragma once

#include "platform/Clock.h"
#include "ui/motion/Motion.h"

#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>

#include <functional>

namespace pinwharf {

class AnimatedValue;

/// A plain button that draws one symbol centred in a fixed frame, the whole frame clickable; optionally on a
/// filled circle. Colours are asked at every paint, so they follow the colour scheme.
class TodaySymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    using ColorOf = std::function<QColor(const QWidget*)>;

    TodaySymbolButton(QString symbol, int symbolSize, QSize frame, ColorOf color, QWidget* parent = nullptr);

    void setSymbol(QString symbol, ColorOf color);
    [[nodiscard]] const QString& symbol() const { return m_symbol; }
    /// Shows the current symbol replacing `previous`: the old one shrinks away as the new one grows in.
    void swapFrom(QString previous, ColorOf previousColor, Clock& clock, const Motion& motion);
    /// 0 showing the previous symbol … 1 only the current one.
    [[nodiscard]] double symbolSwapProgress() const;
    /// A circle behind the symbol; an empty function draws none.
    void setCircleFill(ColorOf fill);
    /// The tooltip (plain text) and the accessible name.
    void setHelp(const QString& help);

    [[nodiscard]] QSize sizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_symbolSize;
    QSize m_frame;
    ColorOf m_color;
    ColorOf m_circle;
    QString m_previous;
    ColorOf m_previousColor;
    AnimatedValue* m_swap = nullptr;
};

/// A plain text button with a symbol before (actions) or after (links) its title, in one colour.
class TodayLabelButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class SymbolPlacement { leading, trailing };

    TodayLabelButton(const QString& title, QString symbol, SymbolPlacement placement, int symbolSize, QFont font,
                     QColor color, QWidget* parent = nullptr);

    void setHelp(const QString& help);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    SymbolPlacement m_placement;
    int m_symbolSize;
    QColor m_color;
};

} // namespace pinwharf
