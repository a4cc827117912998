/*
 * Turns attributed text into one RTF document in two passes over its runs. The first gathers each
 * distinct font and colour into tables. The second walks the paragraphs and, inside each, the runs
 * cut to it, writing groups that name a font or colour by its table position, so the tables must
 * be complete before any text is written. The helpers append to a byte buffer given by the caller
 * and keep no state of their own.
 */
#include "platform/richtext/RtfWriter.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

void appendNumber(QByteArray& out, const char* keyword, qint64 value)
{
    out += keyword;
    out += QByteArray::number(value);
}

// RTF text of `s`: ASCII as is (with the three specials escaped), anything else as a Unicode escape.
void appendEscaped(QByteArray& out, QStringView s)
{
    for (QChar qc : s) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'\\': out += "\\\\"; continue;
        case u'{': out += "\\{"; continue;
        case u'}': out += "\\}"; continue;
        case u'\n': out += "\\\n"; continue;
        case u'\t': out += "\\tab "; continue;
        case u'\u2028': out += "\\line "; continue;
        default: break;
        }
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            // Signed, as RTF readers expect: units above 32767 are written minus 65536.
            appendNumber(out, "\\uc0\\u", c > 0x7FFF ? qint64(c) - 65536 : qint64(c));
            // The space ends the number and is swallowed by the reader; without it a digit that
            // follows in the text would be read as part of the number.
            out += ' ';
        }
    }
}

qint64 twips(double points)
{
    // Rounding NaN or infinity to an integer has no defined result, so such values count as 0. The
    // clamp keeps the result within ±31680, which fits a signed 16-bit parameter.
    if (!std::isfinite(points))
        return 0;
    return std::llround(std::clamp(points, -1584.0, 1584.0) * 20);
}

struct WriterTables {
    QStringList fonts;
    QList<RgbColor> colors;
};

void appendCharacterAttributes(QByteArray& out, const TextAttributes& a, const WriterTables& tables)
{
    // The closing space is a delimiter only after a control word. With nothing written it would
    // show up as text, hence the comparison of sizes.
    const qsizetype before = out.size();
    if (!a.fontFamily.isEmpty())
        appendNumber(out, "\\f", tables.fonts.indexOf(a.fontFamily));
    // The unit is half points: 12.5 gives \fs25. A tiny positive size such as 0.1 rounds to 0 and
    // is raised to 1.
    if (a.pointSize && std::isfinite(*a.pointSize) && *a.pointSize > 0)
        appendNumber(out, "\\fs", std::clamp<qint64>(std::llround(*a.pointSize * 2), 1, 3276));
    if (a.bold)
        out += "\\b";
    if (a.italic)
        out += "\\i";
    if (a.underline)
        out += "\\ul";
    if (a.strikethrough)
        out += "\\strike";
    // Entry 0 of the colour table is the empty one written by "\colortbl;", so the first gathered
    // colour has number 1.
    if (a.foregroundColor)
        appendNumber(out, "\\cf", tables.colors.indexOf(*a.foregroundColor) + 1);
    if (out.size() > before)
        out += ' ';
}

void appendParagraphStyle(QByteArray& out, const ParagraphStyle& p)
{
    // "\pard" resets all paragraph properties, so values of zero can be left out without
    // inheriting those of the paragraph before.
    out += "\\pard";
    if (const qint64 li = twips(p.headIndent))
        appendNumber(out, "\\li", li);
    // The first line indent is relative to \li: a head indent of 36 and a first line of 18 give
    // \li720\fi-360. Subtracting the rounded values lets the reader's sum hit the rounded first
    // line exactly.
    if (const qint64 fi = twips(p.firstLineHeadIndent) - twips(p.headIndent))
        appendNumber(out, "\\fi", fi);
    if (const qint64 sa = twips(p.paragraphSpacing); sa > 0)
        appendNumber(out, "\\sa", sa);
    out += '\n';
}

} // namespace

QByteArray writeRtf(const AttributedText& text)
{
    const QString& s = text.string();
    WriterTables tables;
    for (const AttributedText::Run& run : text.runs()) {
        const TextAttributes& a = run.attributes;
        if (!a.fontFamily.isEmpty() && !tables.fonts.contains(a.fontFamily))
            tables.fonts.append(a.fontFamily);
        if (a.foregroundColor && !tables.colors.contains(*a.foregroundColor))
            tables.colors.append(*a.foregroundColor);
    }

    QByteArray out;
    out.reserve(256 + s.size() * 3);
    out += "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2761\n\\cocoatextscaling0\\cocoaplatform0{\\fonttbl";
    for (qsizetype i = 0; i < tables.fonts.size(); ++i) {
        appendNumber(out, "\\f", i);
        out += "\\fnil\\fcharset0 ";
        // A ";" would end the name early: written as a hex escape.
        QByteArray name;
        appendEscaped(name, tables.fonts[i]);
        // The replacement comes after escaping; done before, the backslash of the hex escape would
        // itself be escaped.
        out += name.replace(';', "\\'3b");
        out += ';';
    }
    out += "}\n{\\colortbl;";
    for (const RgbColor& c : std::as_const(tables.colors)) {
        appendNumber(out, "\\red", c.red);
        appendNumber(out, "\\green", c.green);
        appendNumber(out, "\\blue", c.blue);
        out += ';';
    }
    out += "}\n";

    const auto& runs = text.runs();
    // The index only moves forward through the whole text, which relies on the runs being in order
    // and without gaps.
    std::size_t runIndex = 0;
    ParagraphStyle current;
    bool first = true;
    int paraStart = 0;
    while (paraStart < s.size()) {
        qsizetype nl = s.indexOf(u'\n', paraStart);
        // The newline belongs to the paragraph it ends, so it is written with the run that holds
        // it.
        const int paraEnd = nl < 0 ? int(s.size()) : int(nl) + 1;
        const ParagraphStyle& style = text.attributesAt(paraStart).paragraph;
        // The first paragraph is compared with the default style, later ones with their
        // predecessor. A return to the default therefore still writes a bare "\pard".
        if (first ? !style.isDefault() : style != current)
            appendParagraphStyle(out, style);
        current = style;
        first = false;

        // The runs of this paragraph, cut to it; neighbours with the same link share one field.
        int pos = paraStart;
        while (pos < paraEnd) {
            while (runs[runIndex].start + runs[runIndex].length <= pos)
                ++runIndex;
            const QString& link = runs[runIndex].attributes.link;
            if (!link.isEmpty()) {
                out += "{\\field{\\*\\fldinst{HYPERLINK \"";
                // Field syntax escapes quotes and backslashes inside the quoted target.
                QString target = link;
                // Backslashes are doubled first, or those added before quotes would be doubled
                // too. RTF escaping then comes on top: one backslash in the link ends up as four
                // in the file.
                target.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
                appendEscaped(out, target);
                out += "\"}}{\\fldrslt ";
            }
            do {
                const AttributedText::Run& run = runs[runIndex];
                const int end = std::min(run.start + run.length, paraEnd);
                QByteArray attributes;
                appendCharacterAttributes(attributes, run.attributes, tables);
                // The braces confine the attributes to this run, so nothing has to be switched off
                // afterwards. Plain text outside a link needs none.
                const bool grouped = !attributes.isEmpty() || !link.isEmpty();
                if (grouped) {
                    out += '{';
                    out += attributes;
                }
                appendEscaped(out, QStringView(s).mid(pos, end - pos));
                if (grouped)
                    out += '}';
                pos = end;
                // After the last run the index is past the end of the list, but then pos equals
                // paraEnd and the loop condition stops before using it.
                if (pos >= run.start + run.length)
                    ++runIndex;
            } while (pos < paraEnd && runs[runIndex].attributes.link == link);
            if (!link.isEmpty())
                out += "}}";
        }
        paraStart = paraEnd;
    }
    out += '}';
    return out;
}

} // namespace pinwharf
