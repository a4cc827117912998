#pragma once

#include "ui/design/DesignSystem.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace pinwharf {

/// Plain text drawn in the scheme's colour of the moment, wrapped to at most `maxLines` (the last elided),
/// and never wider than `maxWidth` when one is set.
class TodayText : public QWidget {
    Q_OBJECT
public:
    enum class Tone { primary, secondary, tertiary, accent };

    TodayText(const QString& text, const QFont& font, Tone tone, int maxLines = 1, QWidget* parent = nullptr);

    void setText(const QString& text);
    [[nodiscard]] const QString& text() const { return m_text; }
    void setMaxWidth(int width) { m_maxWidth = width; updateGeometry(); }
    /// Extra space between wrapped lines.
    void setLineSpacing(qreal spacing) { m_lineSpacing = spacing; updateGeometry(); }
    /// Lines flush with the trailing edge (time columns).
    void setTrailingAligned(bool trailing) { m_trailing = trailing; update(); }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return m_maxLines > 1; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QStringList lines(qreal width) const;
    [[nodiscard]] int heightFor(int lineCount) const;

    QString m_text;
    QFont m_font;
    Tone m_tone;
    int m_maxLines;
    int m_maxWidth = 0;
    qreal m_lineSpacing = 0;
    bool m_trailing = false;
};

/// The colour of a tone in `widget`'s scheme.
[[nodiscard]] QColor todayToneColor(TodayText::Tone tone, const QWidget* widget);

} // namespace pinwharf
