#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>

class QPainter;

namespace pinwharf {

/// The label both suggestion cards draw: a symbol, a headline over a one-line detail, at least 12 points of
/// room, and a trailing symbol, centred vertically, 8 points apart. The headline wraps; the detail is cut
/// with "…".
struct SuggestionCardLabel {
    QString leadingSymbol;
    QString headline;
    QString detail;
    /// Empty: the trailing place stays free (something else is shown there).
    QString trailingSymbol;
    QColor accent;
    QColor secondary;
    int horizontalPadding = 12;
    int verticalPadding = 8;

    static constexpr int kSpacing = 8;
    static constexpr int kLineSpacing = 3;
    static constexpr int kMinimumGap = 12;
    static constexpr int kLeadingSymbolSide = 16;
    static constexpr int kTrailingSymbolSide = 20;

    [[nodiscard]] static QFont headlineFont();
    [[nodiscard]] static QFont detailFont();

    /// Where the headline and the detail are drawn inside `rect`, each as high as its laid-out lines.
    struct TextFrames {
        QRectF headline;
        QRectF detail;
    };
    [[nodiscard]] TextFrames textFrames(const QRectF& rect) const;
    /// The height of the label at `width`, paddings included.
    [[nodiscard]] int heightForWidth(int width) const;
    /// The trailing symbol's square inside `rect`.
    [[nodiscard]] QRectF trailingRect(const QRectF& rect) const;
    /// The detail as drawn in `rect`: one line, cut with "…" when too long.
    [[nodiscard]] QString shownDetail(const QRectF& rect) const;
    void paint(QPainter& painter, const QRectF& rect) const;

private:
    [[nodiscard]] qreal textWidth(qreal width) const;
};

} // namespace pinwharf
