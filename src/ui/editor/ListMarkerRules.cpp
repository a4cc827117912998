/*
 * Works out list edits on a plain string without touching a document: the functions return ranges
 * and replacements, and the caller applies them. Everything rests on one scan that finds the
 * paragraph or line around an index, after which the indentation is skipped and the marker
 * compared. Return and checklist boxes go by paragraphs, while toggling goes by lines, so a U+2028
 * inside a paragraph starts another item only for the toggle. Edits from the toggle are ordered
 * from the end of the text to its start and have to be applied in that order.
 */
#include "ui/editor/ListMarkerRules.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace pinwharf {
namespace {

const QChar kOpenBox(0x2610);
const QChar kDoneBox(0x2611);
// Each marker is two UTF-16 units, the sign and its space; the literal lengths of 2 below depend
// on that.
const QString kBulletMarker = QStringLiteral("\u2022 ");
const QString kOpenMarker = QStringLiteral("\u2610 ");
const QString kDoneMarker = QStringLiteral("\u2611 ");

bool isParagraphSeparator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

bool isLineSeparator(QChar c)
{
    return isParagraphSeparator(c) || c == QChar::LineSeparator;
}

bool isIndent(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Walks back to just after the previous separator and forward past the next one. A separator
// belongs to the text before it, so index 1 in "a\nb" gives {0, 2}. An index at the end of "a\n"
// gives the empty range {2, 0}.
template <typename Sep>
TextRange rangeAround(const QString& text, int index, Sep isSeparator)
{
    const int n = int(text.size());
    index = std::clamp(index, 0, n);
    int start = index;
    while (start > 0 && !isSeparator(text[start - 1]))
        --start;
    int end = index;
    while (end < n && !isSeparator(text[end]))
        ++end;
    if (end < n)
        ++end;
    return {start, end - start};
}

int indentationLength(const QString& text, int from, int end)
{
    int i = from;
    while (i < end && isIndent(text[i]))
        ++i;
    return i - from;
}

// The paragraph's content without its trailing separator.
int contentEnd(const QString& text, TextRange paragraph)
{
    int end = paragraph.end();
    while (end > paragraph.location && isParagraphSeparator(text[end - 1]))
        --end;
    return end;
}

} // namespace

TextRange paragraphRange(const QString& text, int index)
{
    return rangeAround(text, index, isParagraphSeparator);
}

TextRange paragraphRange(const QString& text, TextRange range)
{
    const TextRange first = paragraphRange(text, range.location);
    if (range.length <= 0)
        return first;
    // Looks at the last selected character, not the position after it; otherwise selecting "a\n"
    // in "a\nb" would take in the second paragraph.
    const TextRange last = paragraphRange(text, range.end() - 1);
    return {first.location, std::max(first.end(), last.end()) - first.location};
}

TextRange lineRange(const QString& text, int index)
{
    return rangeAround(text, index, isLineSeparator);
}

std::optional<ChecklistItem> checklistItemAt(const QString& text, int index)
{
    if (text.isEmpty() || index < 0 || index >= text.size())
        return std::nullopt;
    const TextRange paragraph = paragraphRange(text, index);
    const int firstNonBlank = paragraph.location + indentationLength(text, paragraph.location, paragraph.end());
    // The index has to be the box itself: a click on the indentation or on the item's text is no
    // hit.
    if (firstNonBlank != index)
        return std::nullopt;
    const QChar box = text[index];
    if (box != kOpenBox && box != kDoneBox)
        return std::nullopt;
    if (index + 1 >= text.size() || text[index + 1] != u' ')
        return std::nullopt;
    const int end = contentEnd(text, paragraph);
    // The marker is the box alone, without its space, so that flipping it swaps a single
    // character. The text starts two units on and stops before the separator.
    return ChecklistItem{{index, 1}, {index + 2, std::max(0, end - index - 2)}, box == kDoneBox};
}

std::optional<ListContinuation> listContinuationEdit(const QString& text, TextRange selection)
{
    // Only a bare caret continues a list; with a selection Return stays an ordinary replacement. A
    // caret at the very end of the text is allowed.
    if (selection.length != 0 || selection.location < 0 || selection.location > text.size())
        return std::nullopt;
    const TextRange paragraph = paragraphRange(text, selection.location);
    const int end = contentEnd(text, paragraph);
    const int indent = indentationLength(text, paragraph.location, end);
    const int at = paragraph.location + indent;
    const QStringView rest = QStringView(text).mid(at, end - at);

    int markerLength = 0;
    QString next;
    if (rest.startsWith(kBulletMarker)) {
        markerLength = 2;
        next = kBulletMarker;
    } else if (rest.startsWith(kOpenMarker) || rest.startsWith(kDoneMarker)) {
        markerLength = 2;
        // A checked item is continued by an open one.
        next = kOpenMarker;
    } else {
        int digits = 0;
        while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9')
            ++digits;
        if (digits == 0 || !rest.mid(digits).startsWith(QLatin1String(". ")))
            return std::nullopt;
        const QByteArray ascii = rest.left(digits).toLatin1();
        std::int64_t value = 0;
        const auto [ptr, ec] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
        // Digits that overflow 64 bits make from_chars report an error, and no edit is offered.
        if (ec != std::errc() || ptr != ascii.constData() + ascii.size())
            return std::nullopt;
        // Adding 1 to the largest value would overflow a signed integer, which is undefined.
        if (value == std::numeric_limits<std::int64_t>::max())
            return std::nullopt;
        markerLength = digits + 2;
        // The number is written afresh, so leading zeros go: after "007. " comes "8. ", while the
        // marker length still counts all three digits.
        next = QString::number(value + 1) + QLatin1String(". ");
    }

    // An item holding only blanks after its marker counts as empty and ends the list. For "  ☐ "
    // the edit deletes {0, 4}, two of indentation and two of marker; the paragraph break stays.
    if (!rest.mid(markerLength).trimmed().isEmpty())
        return ListContinuation{{selection.location, 0},
                                QLatin1Char('\n') + text.mid(paragraph.location, indent) + next};
    return ListContinuation{{paragraph.location, indent + markerLength}, QString()};
}

std::optional<TextRange> listMarkerRange(const QString& line, ListKind kind)
{
    const int offset = indentationLength(line, 0, int(line.size()));
    const QStringView rest = QStringView(line).mid(offset);
    switch (kind) {
    case ListKind::bullet:
        if (rest.startsWith(kBulletMarker))
            return TextRange{offset, 2};
        return std::nullopt;
    case ListKind::checklist:
        if (rest.startsWith(kOpenMarker) || rest.startsWith(kDoneMarker))
            return TextRange{offset, 2};
        return std::nullopt;
    case ListKind::numbered: {
        int run = 0;
        while (run < rest.size()) {
            // Numbers outside the 16-bit range take two units and must be joined before they are
            // tested. This accepts any Unicode number, more than the ASCII digits Return
            // continues, so the toggle can remove markers that Return does not extend. "12. x" has
            // a run of 2 and gives length 4.
            const bool pair = rest[run].isHighSurrogate() && run + 1 < rest.size() && rest[run + 1].isLowSurrogate();
            const char32_t c = pair ? QChar::surrogateToUcs4(rest[run], rest[run + 1]) : rest[run].unicode();
            if (!QChar::isNumber(c))
                break;
            run += pair ? 2 : 1;
        }
        if (run > 0 && rest.mid(run).startsWith(QLatin1String(". ")))
            return TextRange{offset, run + 2};
        return std::nullopt;
    }
    }
    return std::nullopt;
}

ListToggle toggleListMarkers(ListKind kind, const QString& text, TextRange selection)
{
    const int n = int(text.size());
    TextRange clamped;
    clamped.location = std::clamp(selection.location, 0, n);
    clamped.length = std::clamp(selection.length, 0, n - clamped.location);
    const TextRange paragraphs = paragraphRange(text, clamped);

    struct Line {
        TextRange range;
        QString content;
    };
    std::vector<Line> lines;
    // An empty text, or a caret after the final break, has no line to walk. One empty line stands
    // in for it, so that a marker can still be added there.
    if (paragraphs.length == 0) {
        lines.push_back({{clamped.location, 0}, QString()});
    } else {
        int position = paragraphs.location;
        while (position < paragraphs.end()) {
            // Below the end of the text a line range holds at least one character, its separator
            // if nothing else, so the loop always moves on.
            const TextRange line = lineRange(text, position);
            int contentLength = line.length;
            while (contentLength > 0 && isLineSeparator(text[line.location + contentLength - 1]))
                --contentLength;
            lines.push_back({line, text.mid(line.location, contentLength)});
            position = line.end();
        }
    }

    // One line without the marker is enough to turn the whole toggle from removing into adding.
    bool allMarked = true;
    std::vector<std::optional<TextRange>> markers;
    for (const Line& line : lines) {
        markers.push_back(listMarkerRange(line.content, kind));
        allMarked = allMarked && markers.back().has_value();
    }

    ListToggle toggle;
    // Runs backwards so that an edit never shifts the lines still to come, yet numbers by index
    // from the top: "a\nb" yields "2. " at 2, then "1. " at 0, giving "1. a\n2. b".
    for (std::size_t i = lines.size(); i-- > 0;) {
        const Line& line = lines[i];
        if (allMarked) {
            // Reading markers[i] is valid only because allMarked means that every entry holds a
            // range. The indentation before the marker is kept.
            toggle.edits.push_back({{line.range.location + markers[i]->location, markers[i]->length}, QString()});
            continue;
        }
        QString marker;
        switch (kind) {
        case ListKind::bullet: marker = kBulletMarker; break;
        case ListKind::numbered: marker = QString::number(i + 1) + QLatin1String(". "); break;
        case ListKind::checklist: marker = kOpenMarker; break;
        }
        const int indent = indentationLength(line.content, 0, int(line.content.size()));
        toggle.edits.push_back({{line.range.location + indent, 0}, marker});
    }
    // The edits are tried on a copy, since the selection must describe the text after them. In the
    // numbered example it is {0, 5}, the first paragraph with its break.
    const QString edited = applyEdits(text, toggle.edits);
    toggle.selection = paragraphRange(edited, std::min(paragraphs.location, int(edited.size())));
    return toggle;
}

QString applyEdits(QString text, const std::vector<ListContinuation>& edits)
{
    // Each range is read against the text as the earlier edits left it, so edits listed from first
    // to last would hit the wrong places once a length changes.
    for (const ListContinuation& e : edits)
        text.replace(e.range.location, e.range.length, e.replacement);
    return text;
}

} // namespace pinwharf
