/*
 * Draws a text in one tone, either as a single elided line or wrapped to at most m_maxLines lines.
 * Size hints, heightForWidth and painting share lines() and heightFor(), so the space a wrapping
 * text asks for matches what it draws. A new text goes through setText, which renews the
 * accessible name, the geometry and the picture together.
 */
#include "ui/today/TodayText.h"

#include "ui/design/WrappedText.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

namespace pinwharf {

namespace {

// No screen is wider: a longer line is measured only this far.
constexpr int kWidestLine = 16384;

} // namespace

QColor todayToneColor(TodayText::Tone tone, const QWidget* widget)
{
    const SchemeColors& colors = schemeColors(widget);
    switch (tone) {
    case TodayText::Tone::primary:
        return colors.primary;
    case TodayText::Tone::secondary:
        return colors.secondary;
    case TodayText::Tone::tertiary:
        return colors.tertiary;
    case TodayText::Tone::accent:
        return AppColor::appAccent();
    }
    // Reached only for a value outside the enumerators.
    return colors.primary;
}

TodayText::TodayText(const QString& text, const QFont& font, Tone tone, int maxLines, QWidget* parent)
    : QWidget(parent), m_text(text), m_font(font), m_tone(tone), m_maxLines(std::max(1, maxLines))
{
    setAccessibleName(text);
    // A wrapping text may grow past its size hint, which counts the lines at the text's own width: a narrower
    // column gives it more lines, and a fixed height would cut them.
    QSizePolicy policy(QSizePolicy::Preferred, m_maxLines > 1 ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    policy.setHeightForWidth(m_maxLines > 1);
    setSizePolicy(policy);
}

void TodayText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

int TodayText::heightFor(int lineCount) const
{
    const QFontMetricsF fm(m_font);
    const int n = std::max(1, lineCount);
    // Spacing lies only between lines: 3 lines of height 16 with spacing 2 need 48 + 4 = 52.
    // Rounding up keeps the last line from being cut.
    return int(std::ceil(n * fm.height() + (n - 1) * m_lineSpacing));
}

QStringList TodayText::lines(qreal width) const
{
    // A positive m_maxWidth caps the wrapping width even when the widget is wider; zero means no
    // cap.
    if (m_maxWidth > 0)
        width = std::min<qreal>(width, m_maxWidth);
    return wrappedTextLines(m_text, m_font, width, m_maxLines);
}

QSize TodayText::sizeHint() const
{
    const int limit = m_maxWidth > 0 ? m_maxWidth : kWidestLine;
    qreal widest = 0;
    for (const QStringView line : QStringView(m_text).tokenize(u'\n'))
        widest = std::max(widest, textAdvanceUpTo(line, m_font, limit));
    // The extra pixel leaves slack for fractional advances, within the limit: 100.2 becomes 102,
    // but with a limit of 100 it stays 100.
    const int width = std::min(int(std::ceil(std::min<qreal>(widest, limit))) + 1, limit);
    return {width, heightFor(m_maxLines > 1 ? int(lines(width).size()) : 1)};
}

QSize TodayText::minimumSizeHint() const
{
    // A wrapping text may shrink to 40 pixels; a single line asks for 40 or its own width,
    // whichever is smaller.
    return {m_maxLines > 1 ? 40 : std::min(sizeHint().width(), 40), heightFor(1)};
}

int TodayText::heightForWidth(int width) const
{
    return heightFor(int(lines(width).size()));
}

void TodayText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(m_font);
    p.setPen(todayToneColor(m_tone, this));
    const QFontMetricsF fm(m_font);
    // A single line shows line breaks as spaces, so text after a break is still drawn until the
    // elision.
    const QStringList shown = m_maxLines > 1 ? lines(width())
                                             : QStringList{elidedTextLine(QString(m_text).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                                                          m_font, width())};
    // drawText takes the baseline, so the first line starts one ascent below the top edge.
    qreal y = fm.ascent();
    for (const QString& line : shown) {
        const qreal x = m_trailing ? width() - fm.horizontalAdvance(line) : 0;
        p.drawText(QPointF(x, y), line);
        y += fm.height() + m_lineSpacing;
    }
}

} // namespace pinwharf
