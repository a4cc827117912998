/*
 * Turns a summary text with "[N]" markers into runs of plain and cited text, writes those runs
 * into a text document as links, and reads the number back out of such a link. Markers go through
 * one scanner for both the runs and the count of cited notes, so the two agree on what a marker
 * is. The caller's citation map decides which numbers count; a marker outside it stays ordinary
 * text. The link builder and the link reader share one scheme constant and must change together.
 */
#include "ui/memory/review/MemoryReviewSummaryText.h"

#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "ui/design/DesignSystem.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>
#include <QtGui/QFontMetricsF>
#include <QtGui/QTextBlockFormat>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

namespace pinwharf {

namespace memory_review_summary {

namespace {

const QRegularExpression& summaryCitationPattern()
{
    // Compiled on first use and then reused. Without Unicode properties switched on, \d takes
    // ASCII digits only, and a signed marker such as "[+3]" does not match.
    static const QRegularExpression pattern(QStringLiteral("\\[(\\d+)\\]"));
    return pattern;
}

/// Decimal digits with an optional sign, as a 64-bit integer; anything else, overflow included, is none.
std::optional<qint64> parseSummaryInteger(QStringView text)
{
    // The sign is dropped only for the digit check; the conversion below reads the whole text, so
    // "-3" gives -3. The check is needed because toLongLong by itself also accepts surrounding
    // spaces.
    const QStringView digits = (text.startsWith(u'+') || text.startsWith(u'-')) ? text.mid(1) : text;
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    // 9223372036854775808 is one above the largest qint64, so ok becomes false and the result is
    // none.
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

/// Every marker whose number parses, with its whole-match span.
template <class Visit>
void forEachSummaryMarker(const QString& text, Visit visit)
{
    auto matches = summaryCitationPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString digits = match.captured(1);
        if (digits.isEmpty())
            continue;
        if (const auto number = parseSummaryInteger(digits))
            visit(*number, match.capturedStart(0), match.capturedEnd(0));
    }
}

} // namespace

QList<SummaryRun> linkedRuns(const QString& text, const QMap<qint64, MemoryReviewEntry>& citations)
{
    QList<SummaryRun> runs;
    qsizetype cursor = 0;
    if (!citations.isEmpty()) {
        forEachSummaryMarker(text, [&](qint64 number, qsizetype start, qsizetype end) {
            // Returning without moving the cursor leaves the unknown marker inside the next plain
            // run. With only 1 cited, "a[1]b[9]c" gives "a", "[1]", "b[9]c".
            if (!citations.contains(number))
                return;
            runs.append({text.mid(cursor, start - cursor), std::nullopt});
            runs.append({text.mid(start, end - start), number});
            cursor = end;
        });
    }
    // The tail is appended even when empty, so the list is never empty and its texts joined give
    // back the input.
    runs.append({text.mid(cursor), std::nullopt});
    return runs;
}

qsizetype citedReferenceCount(const QString& text, const QMap<qint64, MemoryReviewEntry>& citations)
{
    // A set, so repeats count once: "[1][01][2]" gives 2 when both 1 and 2 are keys, because
    // "[01]" also parses to 1.
    QSet<qint64> cited;
    forEachSummaryMarker(text, [&](qint64 number, qsizetype, qsizetype) {
        if (citations.contains(number))
            cited.insert(number);
    });
    return cited.size();
}

QString localizedCount(const QString& format, qint64 count)
{
    // Changes the number options on a copy, which leaves the application's own locale as it was.
    QLocale locale = AppLanguage::current().locale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return fillPlaceholders(L(format, count), {locale.toString(qlonglong(count))});
}

QString citationLink(qint64 number)
{
    return QString::fromUtf16(kCitationScheme) + QStringLiteral("://") + QString::number(number);
}

std::optional<qint64> citationNumber(const QString& rawLink)
{
    const QString prefix = QString::fromUtf16(kCitationScheme) + QStringLiteral("://");
    if (!rawLink.startsWith(prefix, Qt::CaseSensitive))
        return std::nullopt;
    QStringView host = QStringView(rawLink).mid(prefix.size());
    // The host ends where a path, query or fragment begins.
    const qsizetype end = std::min({host.indexOf(u'/') < 0 ? host.size() : host.indexOf(u'/'),
                                    host.indexOf(u'?') < 0 ? host.size() : host.indexOf(u'?'),
                                    host.indexOf(u'#') < 0 ? host.size() : host.indexOf(u'#')});
    // A missing delimiter counts as the full length, so the earliest one present wins: "12/a?b" is
    // cut to "12".
    host = host.left(end);
    if (host.isEmpty())
        return std::nullopt;
    return parseSummaryInteger(host);
}

QFont SummaryTextStyle::citationFont(const QFont& body)
{
    QFont font = body;
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    return font;
}

void writeLinkedSummary(QTextDocument& document, const QList<SummaryRun>& runs, const SummaryTextStyle& style)
{
    // Clearing comes first, so repeated calls replace the text instead of adding to it.
    document.clear();
    document.setDefaultFont(style.body);
    QTextCursor cursor(&document);
    QTextBlockFormat block;
    // Set on the first block before any text goes in; line feeds in a run start new blocks that
    // inherit this format, which carries the spacing to every paragraph.
    block.setLineHeight(SummaryTextStyle::kLineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);

    QTextCharFormat plain;
    plain.setFont(style.body);
    plain.setForeground(style.label);

    QTextCharFormat cited = plain;
    const QFont citationFont = SummaryTextStyle::citationFont(style.body);
    cited.setFont(citationFont);
    cited.setForeground(SummaryTextStyle::citationColor());
    // Qt raises a run by a share of its line height, not by points.
    const qreal height = QFontMetricsF(citationFont).height();
    // The offset is a percentage: with a font height of 16 the raise of 4 becomes 25. A height of
    // zero would divide by zero, so the raise is then skipped.
    if (height > 0)
        cited.setBaselineOffset(SummaryTextStyle::kCitationRaise / height * 100);
    cited.setAnchor(true);

    for (const SummaryRun& run : runs) {
        if (run.citation) {
            // Copied for each run, since every link has its own address while the rest of the look
            // is shared.
            QTextCharFormat format = cited;
            format.setAnchorHref(citationLink(*run.citation));
            cursor.insertText(run.text, format);
        } else {
            cursor.insertText(run.text, plain);
        }
    }
}

} // namespace memory_review_summary

} // namespace pinwharf
