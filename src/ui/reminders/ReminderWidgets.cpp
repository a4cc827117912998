/*
 * Supplies the reminder pages with priority colours and titles, a button size that follows the
 * text size, a translation of ICU date patterns into Qt ones, and a painted icon button. The free
 * functions keep no state; scheme colours are looked up for the widget on each call, so a stored
 * result does not follow a later change of scheme. The button keeps its own symbol and tint and
 * repaints when either is set.
 */
#include "ui/reminders/ReminderWidgets.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cmath>

namespace pinwharf {

QColor platformAccent(const QWidget* widget)
{
    return schemeColors(widget).blue;
}

QColor reminderPriorityColor(int priority, const QWidget* widget)
{
    const SchemeColors& colors = schemeColors(widget);
    if (priority >= 1 && priority <= 4)
        return colors.red;
    if (priority == 5)
        return colors.orange;
    if (priority >= 6 && priority <= 9)
        return colors.blue;
    return AppColor::scheduleAccent();
}

QString priorityTitleKey(ReminderPriority priority)
{
    switch (priority) {
    case ReminderPriority::none: return QStringLiteral("无");
    case ReminderPriority::low: return QStringLiteral("低");
    case ReminderPriority::medium: return QStringLiteral("中");
    case ReminderPriority::high: return QStringLiteral("高");
    }
    // The switch has no default label, so a compiler can warn about an enumerator added later;
    // this return covers a value outside the four.
    return QStringLiteral("无");
}

QColor priorityColor(ReminderPriority priority, const QWidget* widget)
{
    const SchemeColors& colors = schemeColors(widget);
    switch (priority) {
    case ReminderPriority::none: return QColor(142, 142, 147);
    case ReminderPriority::low: return colors.blue;
    case ReminderPriority::medium: return colors.orange;
    case ReminderPriority::high: return colors.red;
    }
    return colors.secondary;
}

int reminderIconButtonSize()
{
    // The body style is 13 px at the default text size; the metric scales with it.
    const int body = designFont(TextStyle::body).pixelSize();
    // A 13 px body gives 28 and a 16 px body 34 (34.46 rounded). `pixelSize()` is -1 for a font
    // sized in points, and the lower bound of 1 keeps the result positive then.
    return int(std::lround(28.0 * std::max(body, 1) / 13.0));
}

QString qtDateTimeFormat(const QString& icuPattern)
{
    QString out;
    const qsizetype n = icuPattern.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = icuPattern.at(i);
        if (c == u'\'') {
            // A quoted literal ("'at'") or an escaped quote ("''"), the same syntax in both.
            qsizetype end = i + 1;
            // A doubled quote inside a literal is stepped over as a pair, so 'o''clock' is read as
            // one literal and not cut at its middle.
            while (end < n) {
                if (icuPattern.at(end) == u'\'') {
                    if (end + 1 < n && icuPattern.at(end + 1) == u'\'') {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            // An unclosed quote leaves `end` at n; the rest of the pattern is then copied as it
            // stands and the loop ends.
            out += icuPattern.mid(i, std::min(end + 1, n) - i);
            i = end + 1;
            continue;
        }
        qsizetype run = 1;
        while (i + run < n && icuPattern.at(i + run) == c)
            ++run;
        i += run;
        const auto repeat = [&](char letter, qsizetype count) { out += QString(count, QChar::fromLatin1(letter)); };
        switch (c.unicode()) {
        case u'y':
        // Qt has only two-digit and four-digit years: "yy" stays short, while "y" and "yyy" both
        // become "yyyy".
        case u'u': repeat('y', run == 2 ? 2 : 4); break;
        case u'M':
        case u'L': repeat('M', std::min<qsizetype>(run, 4)); break;
        case u'd': repeat('d', std::min<qsizetype>(run, 2)); break;
        case u'E':
        // Qt spells weekdays with the letter of the day number, so "E" to "EEE" become "ddd" and
        // longer runs "dddd".
        case u'c': repeat('d', run >= 4 ? 4 : 3); break;
        case u'H':
        case u'k': repeat('H', std::min<qsizetype>(run, 2)); break;
        case u'h':
        // Qt counts `h` in twelve hours only if the format also has an AM/PM marker, which the day
        // period fields below supply.
        case u'K': repeat('h', std::min<qsizetype>(run, 2)); break;
        case u'm': repeat('m', 2); break;
        case u's': repeat('s', 2); break;
        case u'a':
        case u'b':
        case u'B': out += QStringLiteral("Ap"); break;
        default:
            if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
                // Any other field (era, zone, …) has no place in the editor; drop it.
                break;
            }
            out += QString(run, c);
            break;
        }
    }
    // A dropped field can leave its separator behind: "HH:mm z" gives "HH:mm " before trimming.
    return out.trimmed();
}

ReminderSymbolButton::ReminderSymbolButton(QString symbol, int symbolSize, int side, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_symbolSize(symbolSize), m_side(side)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    m_color = AppColor::scheduleAccent();
}

void ReminderSymbolButton::setSymbol(const QString& symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void ReminderSymbolButton::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ReminderSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor color = m_color;
    if (!isEnabled())
        color = withOpacity(color, 0.4);
    else if (isDown())
        color = withOpacity(color, 0.7);
    const QPixmap pixmap = symbolPixmap(m_symbol, m_symbolSize, color, devicePixelRatioF());
    // Centred in logical pixels: a 16 px symbol in a 28 px button starts at (6, 6), whatever the
    // pixel ratio.
    const QPointF at((width() - m_symbolSize) / 2.0, (height() - m_symbolSize) / 2.0);
    p.drawPixmap(at, pixmap);
}

} // namespace pinwharf
