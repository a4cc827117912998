/*
 * Substitutes arguments into a format in one left-to-right scan, copying the literal text between
 * matches, so text that comes from an argument is never scanned for placeholders itself.
 */
#include "platform/Placeholders.h"

#include <QtCore/QRegularExpression>

namespace pinwharf {

QString fillPlaceholders(const QString& format, const QStringList& args)
{
    // "%@" and "%lld" take the next argument; "%2$@" and "%1$lld" name theirs (translations may reorder);
    // "%%" is a percent sign.
    static const QRegularExpression placeholder(QStringLiteral("%%|%(?:([1-9][0-9]*)\\$)?(?:@|lld)"));
    QString out;
    qsizetype next = 0;
    qsizetype copied = 0;
    for (auto it = placeholder.globalMatch(format); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedLength() == 2 && match.captured() == QStringLiteral("%%")) {
            out += QStringView(format).mid(copied, match.capturedStart() - copied);
            out += QLatin1Char('%');
            copied = match.capturedEnd();
            continue;
        }
        // A numbered placeholder does not advance the running counter: "%2$@ %@" with {a, b} gives
        // "b a".
        const qsizetype index = match.hasCaptured(1) ? match.captured(1).toLongLong() - 1 : next++;
        // `copied` stays put here, so the unfilled placeholder goes out verbatim with the next
        // piece of literal text.
        if (index >= args.size())
            continue;
        out += QStringView(format).mid(copied, match.capturedStart() - copied);
        out += args[index];
        copied = match.capturedEnd();
    }
    out += QStringView(format).mid(copied);
    return out;
}

} // namespace pinwharf
