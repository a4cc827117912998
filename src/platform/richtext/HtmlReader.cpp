/*
 * Converts HTML into attributed text in one forward pass, without building a document tree.
 * HtmlConverter alternates between text() for the stretches between tags and markup() for whatever
 * starts with "<", both moving along the shared `m_pos`. Open elements sit on a stack, each with
 * the full formatting in force inside it, so opening a tag copies and changes the top entry and
 * closing it brings the outer formatting back. Block boundaries become single line breaks, table
 * cells are parted by tabs, and white space is held back in `m_pendingSpace` until visible text
 * follows. Element sets at the top decide which tags break lines, never stay open, or hide their
 * content.
 */
#include "platform/richtext/HtmlReader.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <vector>

namespace pinwharf {

namespace {

constexpr QChar kLineSeparator(0x2028);
// Points of indent for each nesting level of lists, quotes and definitions.
constexpr double kIndentStep = 24;

// Elements that start and end on a line of their own. Cells (td, th) are left out on purpose of
// the layout: they share their row's line and are parted by tabs.
const QSet<QString>& blockElements()
{
    static const QSet<QString> names = [] {
        QSet<QString> s;
        for (const char* n : {"address", "article", "aside", "blockquote", "caption", "center", "dd", "details",
                              "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer",
                              "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "li", "main",
                              "menu", "nav", "ol", "p", "pre", "section", "summary", "table", "tr", "ul", "body"})
            s.insert(QLatin1String(n));
        return s;
    }();
    return names;
}

// Elements without content or end tag. They are never pushed on the stack, since nothing would pop
// them and the text after them would count as their content.
const QSet<QString>& voidElements()
{
    static const QSet<QString> names = [] {
        QSet<QString> s;
        for (const char* n : {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
                              "source", "track", "wbr", "basefont", "bgsound", "frame", "keygen"})
            s.insert(QLatin1String(n));
        return s;
    }();
    return names;
}

/// Their content is raw text up to the matching end tag, and never shown.
const QSet<QString>& rawTextElements()
{
    static const QSet<QString> names = [] {
        QSet<QString> s;
        for (const char* n : {"script", "style", "title", "textarea", "xmp", "iframe", "noembed", "noframes",
                              "plaintext"})
            s.insert(QLatin1String(n));
        return s;
    }();
    return names;
}

/// Parsed as usual, but nothing inside is shown: they stand for content that would have to be loaded or run.
const QSet<QString>& hiddenElements()
{
    // Unlike raw text elements these go on the stack, so nested tags inside are matched properly
    // and the hidden flag passes down to them.
    static const QSet<QString> names = [] {
        QSet<QString> s;
        for (const char* n : {"template", "object", "applet", "svg", "math", "video", "audio", "canvas",
                              "frameset", "map", "datalist"})
            s.insert(QLatin1String(n));
        return s;
    }();
    return names;
}

// Names are case-sensitive, as the accented letters need: "Eacute" and "eacute" are different
// characters. A name missing here is left in the text as written.
const QHash<QString, char32_t>& namedEntities()
{
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> t;
        const std::pair<const char*, char32_t> entries[] = {
            {"amp", U'&'},       {"lt", U'<'},        {"gt", U'>'},        {"quot", U'"'},      {"apos", U'\''},
            {"nbsp", 0xA0},      {"ensp", 0x2002},    {"emsp", 0x2003},    {"thinsp", 0x2009},  {"zwnj", 0x200C},
            {"zwj", 0x200D},     {"shy", 0xAD},       {"copy", 0xA9},      {"reg", 0xAE},       {"trade", 0x2122},
            {"hellip", 0x2026},  {"mdash", 0x2014},   {"ndash", 0x2013},   {"lsquo", 0x2018},   {"rsquo", 0x2019},
            {"sbquo", 0x201A},   {"ldquo", 0x201C},   {"rdquo", 0x201D},   {"bdquo", 0x201E},   {"laquo", 0xAB},
            {"raquo", 0xBB},     {"lsaquo", 0x2039},  {"rsaquo", 0x203A},  {"middot", 0xB7},    {"bull", 0x2022},
            {"times", 0xD7},     {"divide", 0xF7},    {"plusmn", 0xB1},    {"deg", 0xB0},       {"micro", 0xB5},
            {"para", 0xB6},      {"sect", 0xA7},      {"cent", 0xA2},      {"pound", 0xA3},     {"yen", 0xA5},
            {"euro", 0x20AC},    {"curren", 0xA4},    {"iexcl", 0xA1},     {"iquest", 0xBF},    {"frac12", 0xBD},
            {"frac14", 0xBC},    {"frac34", 0xBE},    {"sup2", 0xB2},      {"sup3", 0xB3},      {"larr", 0x2190},
            {"uarr", 0x2191},    {"rarr", 0x2192},    {"darr", 0x2193},    {"harr", 0x2194},    {"le", 0x2264},
            {"ge", 0x2265},      {"ne", 0x2260},      {"asymp", 0x2248},   {"infin", 0x221E},   {"minus", 0x2212},
            {"prime", 0x2032},   {"dagger", 0x2020},  {"permil", 0x2030},  {"agrave", 0xE0},    {"aacute", 0xE1},
            {"acirc", 0xE2},     {"auml", 0xE4},      {"ccedil", 0xE7},    {"egrave", 0xE8},    {"eacute", 0xE9},
            {"ecirc", 0xEA},     {"euml", 0xEB},      {"iacute", 0xED},    {"iuml", 0xEF},      {"ntilde", 0xF1},
            {"oacute", 0xF3},    {"ouml", 0xF6},      {"uacute", 0xFA},    {"uuml", 0xFC},      {"szlig", 0xDF},
            {"Agrave", 0xC0},    {"Aacute", 0xC1},    {"Auml", 0xC4},      {"Ccedil", 0xC7},    {"Eacute", 0xC9},
            {"Ntilde", 0xD1},    {"Ouml", 0xD6},      {"Uuml", 0xDC},      {"alpha", 0x3B1},    {"beta", 0x3B2},
            {"pi", 0x3C0},       {"mu", 0x3BC},       {"check", 0x2713},   {"star", 0x2606},
        };
        for (const auto& [name, code] : entries)
            t.insert(QLatin1String(name), code);
        return t;
    }();
    return table;
}

QString fromCodePoint(char32_t code)
{
    // Zero, lone surrogates and values past the Unicode range have no valid character, so they
    // become U+FFFD.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    return QString::fromUcs4(&code, 1);
}

bool isAsciiAlnum(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isHtmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

/// Replaces character references; an unknown or malformed one stays as written.
QString decodeEntities(QStringView text)
{
    if (!text.contains(u'&'))
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != u'&') {
            out.append(c);
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        if (j < text.size() && text.at(j) == u'#') {
            ++j;
            const bool hex = j < text.size() && (text.at(j) == u'x' || text.at(j) == u'X');
            if (hex)
                ++j;
            const qsizetype digitsStart = j;
            char32_t value = 0;
            bool overflow = false;
            while (j < text.size()) {
                const QChar d = text.at(j);
                int digit = -1;
                if (d >= u'0' && d <= u'9')
                    digit = d.unicode() - u'0';
                else if (hex && d >= u'a' && d <= u'f')
                    digit = d.unicode() - u'a' + 10;
                else if (hex && d >= u'A' && d <= u'F')
                    digit = d.unicode() - u'A' + 10;
                if (digit < 0)
                    break;
                // The test comes before the multiplication, so `value` is at most 0x10FFFF * 16 +
                // 15 and cannot wrap in 32 bits. Further digits are still consumed, so a very long
                // number gives one U+FFFD and leaves no digits behind. A value that passes the
                // limit only with its last digit, such as 1114112, is caught by fromCodePoint().
                if (value > 0x10FFFF)
                    overflow = true;
                else
                    value = value * (hex ? 16 : 10) + char32_t(digit);
                ++j;
            }
            // No digits, as in "&#;" or "&#x;": only the "&" is written, and scanning goes on
            // right behind it so the rest comes out as plain text.
            if (j == digitsStart) {
                out.append(c);
                ++i;
                continue;
            }
            // The semicolon is optional for numeric references: "&#65 x" gives "A x".
            if (j < text.size() && text.at(j) == u';')
                ++j;
            out.append(fromCodePoint(overflow ? 0x110000 : value));
            i = j;
            continue;
        }
        // Takes the longest run of letters and digits, up to 32, so a bare reference must end at
        // another character: "&amp b" is replaced, but "&ampb" is looked up as "ampb" and stays.
        // The cap bounds the work on a long run after an "&".
        while (j < text.size() && isAsciiAlnum(text.at(j)) && j - i <= 32)
            ++j;
        const QString name = text.sliced(i + 1, j - i - 1).toString();
        const bool terminated = j < text.size() && text.at(j) == u';';
        const auto found = namedEntities().constFind(name);
        // Without ";" only the few references old pages write bare are taken.
        const bool bareAllowed = name == u"amp" || name == u"lt" || name == u"gt" || name == u"quot"
            || name == u"nbsp";
        if (found != namedEntities().constEnd() && (terminated || bareAllowed)) {
            out.append(fromCodePoint(*found));
            i = terminated ? j + 1 : j;
        } else {
            out.append(c);
            ++i;
        }
    }
    return out;
}

// Reads #rgb, #rrggbb, rgb(r, g, b) with whole numbers from 0 to 255, and a few colour names.
// Anything else gives nullopt, which callers take as "keep the inherited colour".
std::optional<RgbColor> parseColor(QString value)
{
    value = value.trimmed().toLower();
    if (value.startsWith(u'#')) {
        const QStringView hex = QStringView(value).sliced(1);
        bool ok = false;
        const uint v = hex.toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        // Multiplying by 17 doubles a hex digit: in #f80, 0xF gives 255, 0x8 gives 136 (0x88) and
        // 0 stays 0.
        if (hex.size() == 3)
            return RgbColor{quint8(((v >> 8) & 0xF) * 17), quint8(((v >> 4) & 0xF) * 17), quint8((v & 0xF) * 17)};
        // The casts keep the low 8 bits: for #ff8040, v >> 8 is 0xFF80 and its green part is 0x80.
        if (hex.size() == 6)
            return RgbColor{quint8(v >> 16), quint8(v >> 8), quint8(v)};
        return std::nullopt;
    }
    if (value.startsWith(QLatin1String("rgb(")) && value.endsWith(u')')) {
        // Drops the 4 characters of "rgb(" and the final ")": "rgb(1,2,3)" has 10 characters, and
        // the 5 from position 4 are "1,2,3".
        const QStringList parts = value.mid(4, value.size() - 5).split(u',');
        if (parts.size() != 3)
            return std::nullopt;
        quint8 channel[3];
        for (int k = 0; k < 3; ++k) {
            bool ok = false;
            const int n = parts.at(k).trimmed().toInt(&ok);
            if (!ok || n < 0 || n > 255)
                return std::nullopt;
            channel[k] = quint8(n);
        }
        return RgbColor{channel[0], channel[1], channel[2]};
    }
    static const QHash<QString, RgbColor> named = {
        {QStringLiteral("black"), {0, 0, 0}},        {QStringLiteral("white"), {255, 255, 255}},
        {QStringLiteral("red"), {255, 0, 0}},        {QStringLiteral("green"), {0, 128, 0}},
        {QStringLiteral("blue"), {0, 0, 255}},       {QStringLiteral("yellow"), {255, 255, 0}},
        {QStringLiteral("orange"), {255, 165, 0}},   {QStringLiteral("purple"), {128, 0, 128}},
        {QStringLiteral("gray"), {128, 128, 128}},   {QStringLiteral("grey"), {128, 128, 128}},
        {QStringLiteral("silver"), {192, 192, 192}}, {QStringLiteral("maroon"), {128, 0, 0}},
        {QStringLiteral("navy"), {0, 0, 128}},       {QStringLiteral("teal"), {0, 128, 128}},
        {QStringLiteral("olive"), {128, 128, 0}},    {QStringLiteral("lime"), {0, 255, 0}},
        {QStringLiteral("aqua"), {0, 255, 255}},     {QStringLiteral("fuchsia"), {255, 0, 255}},
    };
    const auto it = named.constFind(value);
    if (it == named.constEnd())
        return std::nullopt;
    return *it;
}

/// Only links a click can open safely are kept; relative ones would point at nothing once imported.
bool isAllowedLink(const QString& href)
{
    const QString lower = href.toLower();
    return lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))
        || lower.startsWith(QLatin1String("mailto:"));
}

struct Tag {
    QString name;
    QHash<QString, QString> attributes;
    bool selfClosing = false;
};

// One entry of the stack of open elements. `attributes`, `hidden`, `preformatted` and
// `indentLevel` are totals that already include all outer elements, so the top entry alone says
// how text looks. The list and row fields belong to the element itself and are reset for each new
// one.
struct OpenElement {
    QString name;
    TextAttributes attributes;
    bool hidden = false;
    bool preformatted = false;
    int indentLevel = 0;
    /// Lists: the number of the next item (ordered) or 0 (bullets).
    bool ordered = false;
    // Read only when `ordered` is set; it starts at the list's "start" attribute and moves on with
    // each visible item.
    int nextNumber = 1;
    /// Table rows: whether a cell has begun.
    bool rowHasCell = false;
};

class HtmlConverter {
public:
    explicit HtmlConverter(QString source) : m_src(std::move(source))
    {
        // CRLF must go first: replacing lone CRs before it would turn each CRLF into two line
        // breaks, which shows in preformatted text.
        m_src.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        m_src.replace(u'\r', u'\n');
        // An unnamed base entry with default formatting. It is never popped, so top() is valid at
        // any time, and the searches through the stack stop above index 0.
        m_stack.push_back(OpenElement{});
    }

    // Call once per converter, as the position and the output are not reset. Every pass moves
    // `m_pos` forward, since markup() consumes at least the "<" it stands on.
    AttributedText run()
    {
        while (m_pos < m_src.size()) {
            const qsizetype lt = m_src.indexOf(u'<', m_pos);
            if (lt < 0) {
                text(QStringView(m_src).sliced(m_pos));
                break;
            }
            if (lt > m_pos)
                text(QStringView(m_src).sliced(m_pos, lt - m_pos));
            m_pos = lt;
            markup();
        }
        popTo(1); // blocks left open still end their line
        return m_out;
    }

private:
    const OpenElement& top() const { return m_stack.back(); }

    // Handles the "<" at `m_pos`: a comment, a declaration, an end tag, a start tag or a plain
    // character. The order matters, because "<!--" also starts with "<!" but may contain ">"
    // before its real end.
    void markup()
    {
        const QStringView rest = QStringView(m_src).sliced(m_pos);
        if (rest.startsWith(u"<!--")) {
            // A comment that is never closed swallows the rest of the source.
            const qsizetype end = m_src.indexOf(QLatin1String("-->"), m_pos + 4);
            m_pos = end < 0 ? m_src.size() : end + 3;
            return;
        }
        if (rest.startsWith(u"<!") || rest.startsWith(u"<?")) {
            skipPast(u'>');
            return;
        }
        if (rest.startsWith(u"</")) {
            if (rest.size() > 2 && rest.at(2).isLetter()) {
                m_pos += 2;
                const Tag tag = readTag();
                endTag(tag.name);
            } else {
                skipPast(u'>');
            }
            return;
        }
        if (rest.size() > 1 && rest.at(1).isLetter()) {
            m_pos += 1;
            const Tag tag = readTag();
            startTag(tag);
            return;
        }
        // No letter follows, so this is a literal "<", as in "a < b".
        text(u"<");
        m_pos += 1;
    }

    void skipPast(QChar c)
    {
        const qsizetype end = m_src.indexOf(c, m_pos);
        m_pos = end < 0 ? m_src.size() : end + 1;
    }

    /// Reads a tag name and its attributes; `m_pos` is just after "<" or "</" and ends after ">".
    Tag readTag()
    {
        Tag tag;
        const qsizetype n = m_src.size();
        qsizetype start = m_pos;
        while (m_pos < n && !isHtmlSpace(m_src.at(m_pos)) && m_src.at(m_pos) != u'/' && m_src.at(m_pos) != u'>')
            ++m_pos;
        tag.name = m_src.mid(start, m_pos - start).toLower();
        while (m_pos < n) {
            const QChar c = m_src.at(m_pos);
            if (c == u'>') {
                ++m_pos;
                return tag;
            }
            if (isHtmlSpace(c)) {
                ++m_pos;
                continue;
            }
            if (c == u'/') {
                // Only a slash directly before ">" counts; one elsewhere between attributes is
                // passed over.
                tag.selfClosing = m_pos + 1 < n && m_src.at(m_pos + 1) == u'>';
                ++m_pos;
                continue;
            }
            start = m_pos;
            while (m_pos < n && !isHtmlSpace(m_src.at(m_pos)) && m_src.at(m_pos) != u'/' && m_src.at(m_pos) != u'>'
                   && m_src.at(m_pos) != u'=')
                ++m_pos;
            // Only "=" can stop the loop at its first character. It then becomes a name by itself:
            // "<a =x>" gives two attributes, "=" and "x", both with empty values.
            if (m_pos == start)
                ++m_pos;
            const QString name = m_src.mid(start, m_pos - start).toLower();
            while (m_pos < n && isHtmlSpace(m_src.at(m_pos)))
                ++m_pos;
            QString value;
            if (m_pos < n && m_src.at(m_pos) == u'=') {
                ++m_pos;
                while (m_pos < n && isHtmlSpace(m_src.at(m_pos)))
                    ++m_pos;
                if (m_pos < n && (m_src.at(m_pos) == u'"' || m_src.at(m_pos) == u'\'')) {
                    const QChar quote = m_src.at(m_pos);
                    // Only the same quote closes the value, so ">" and the other kind of quote may
                    // stand inside. Without a closing quote the value runs to the end of the
                    // source.
                    const qsizetype close = m_src.indexOf(quote, m_pos + 1);
                    const qsizetype end = close < 0 ? n : close;
                    value = decodeEntities(QStringView(m_src).sliced(m_pos + 1, end - m_pos - 1));
                    m_pos = close < 0 ? n : close + 1;
                } else {
                    // An unquoted value ends at white space or ">" but not at "/", which keeps
                    // addresses whole. In "<a href=x/>" the value is therefore "x/" and the tag
                    // does not count as self-closing.
                    start = m_pos;
                    while (m_pos < n && !isHtmlSpace(m_src.at(m_pos)) && m_src.at(m_pos) != u'>')
                        ++m_pos;
                    value = decodeEntities(QStringView(m_src).sliced(start, m_pos - start));
                }
            }
            // The first of several attributes with the same name wins, as in browsers.
            if (!tag.attributes.contains(name))
                tag.attributes.insert(name, value);
        }
        return tag;
    }

    // ---- Tree building ---------------------------------------------------------------------------

    /// The innermost open element named one of `names`, searching no further than a `boundaries` element;
    /// -1 when there is none.
    qsizetype findOpen(std::initializer_list<QStringView> names, std::initializer_list<QStringView> boundaries) const
    {
        // Index 0 is the base entry and never matches, so callers can test the result with "> 0".
        // Names are tested before boundaries on each level, and the boundaries keep a search
        // inside its own list or table.
        for (qsizetype i = qsizetype(m_stack.size()) - 1; i > 0; --i) {
            const QString& name = m_stack[size_t(i)].name;
            for (QStringView n : names)
                if (name == n)
                    return i;
            for (QStringView b : boundaries)
                if (name == b)
                    return -1;
        }
        return -1;
    }

    // Closes elements from the innermost outwards until `index` entries remain, so the element at
    // `index` itself is closed too.
    void popTo(qsizetype index)
    {
        while (qsizetype(m_stack.size()) > index) {
            // The name is copied because pop_back() destroys the entry. The break comes after the
            // pop, so its newline carries the formatting of the surrounding element and not that
            // of the closed one.
            const QString name = m_stack.back().name;
            m_stack.pop_back();
            if (blockElements().contains(name))
                lineBreak();
        }
    }

    // Works in a fixed order: first close what the tag ends by implication, then deal with
    // elements that never stay open, then write the line break, list marker or tab, and push the
    // new element last. The output steps rely on the parent still being on top of the stack.
    void startTag(const Tag& tag)
    {
        const QString& name = tag.name;
        if (name == u"br") {
            lineSeparator();
            return;
        }

        const bool block = blockElements().contains(name);
        if (block || name == u"table") {
            // A new block ends an open paragraph (HTML's implied </p>).
            const qsizetype p = findOpen({u"p"}, {u"table", u"td", u"th", u"caption", u"button", u"template"});
            if (p > 0)
                popTo(p);
        }
        if (name == u"li") {
            // An item ends the item before it in the same list. The list names are boundaries so
            // that the first item of a nested list leaves the outer item open.
            const qsizetype li = findOpen({u"li"}, {u"ul", u"ol", u"menu", u"dir", u"table"});
            if (li > 0)
                popTo(li);
        } else if (name == u"tr") {
            const qsizetype tr = findOpen({u"tr"}, {u"table"});
            if (tr > 0)
                popTo(tr);
        } else if (name == u"td" || name == u"th") {
            // The search stops at the row, so a cell in a nested table does not close the outer
            // cell that holds the table.
            const qsizetype cell = findOpen({u"td", u"th"}, {u"tr", u"table"});
            if (cell > 0)
                popTo(cell);
        } else if (name.size() == 2 && name.at(0) == u'h' && name.at(1) >= u'1' && name.at(1) <= u'6') {
            const qsizetype h = findOpen({u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"}, {});
            // Closes an earlier heading only when it is the innermost open element.
            if (h > 0 && h == qsizetype(m_stack.size()) - 1)
                popTo(h);
        }

        // Must come before the push: the content is skipped at once, end tag included, so these
        // elements never reach the stack.
        if (rawTextElements().contains(name)) {
            skipRawText(name);
            return;
        }
        if (voidElements().contains(name)) {
            // A rule leaves no mark of its own and only ends the current line.
            if (name == u"hr")
                lineBreak();
            return;
        }

        // Inherits by copying the parent, then clears the fields that describe one list or one
        // row. Otherwise an item inside an ordered list would itself count as an ordered list.
        OpenElement element = top();
        element.name = name;
        element.ordered = false;
        element.nextNumber = 1;
        element.rowHasCell = false;
        apply(tag, element);
        // The break has to precede the list marker, which belongs at the start of the new line.
        if (block)
            lineBreak();
        if (name == u"li")
            listItemPrefix(element);
        if (name == u"td" || name == u"th")
            cellSeparator();
        // A self-closing element has had its effect on the output but holds no content, so it is
        // not left open.
        if (tag.selfClosing)
            return;
        m_stack.push_back(std::move(element));
        if (name == u"pre" && m_pos < m_src.size() && m_src.at(m_pos) == u'\n')
            ++m_pos; // the line break right after <pre> is not content
    }

    // Adds the effect of one tag to the inherited values in `e`. Most tags only switch something
    // on; the style attribute is applied last, so it can override the tag, as in a "b" element
    // with "font-weight: normal".
    void apply(const Tag& tag, OpenElement& e)
    {
        const QString& name = tag.name;
        TextAttributes& a = e.attributes;
        if (name == u"b" || name == u"strong" || name == u"th")
            a.bold = true;
        else if (name == u"i" || name == u"em" || name == u"cite" || name == u"var" || name == u"dfn"
                 || name == u"address")
            a.italic = true;
        else if (name == u"u" || name == u"ins")
            a.underline = true;
        else if (name == u"s" || name == u"strike" || name == u"del")
            a.strikethrough = true;
        else if (name == u"code" || name == u"tt" || name == u"kbd" || name == u"samp")
            a.fontFamily = QStringLiteral("monospace");
        else if (name == u"pre") {
            a.fontFamily = QStringLiteral("monospace");
            e.preformatted = true;
        } else if (name.size() == 2 && name.at(0) == u'h' && name.at(1) >= u'1' && name.at(1) <= u'6') {
            static constexpr double sizes[] = {28, 22, 18, 16, 15, 14};
            a.bold = true;
            // The digit picks the size in points: h1 gives index 0 and 28, h6 gives index 5 and
            // 14.
            a.pointSize = sizes[name.at(1).unicode() - u'1'];
        } else if (name == u"a") {
            const QString href = tag.attributes.value(QStringLiteral("href")).trimmed();
            // A rejected or missing address clears the link, so an inner "a" never keeps the link
            // of an outer one; its text is still shown.
            a.link = isAllowedLink(href) ? href : QString();
        } else if (name == u"font") {
            if (const auto color = parseColor(tag.attributes.value(QStringLiteral("color"))))
                a.foregroundColor = color;
        } else if (name == u"ul" || name == u"ol" || name == u"menu" || name == u"dir" || name == u"blockquote"
                   || name == u"dd") {
            // Levels add up across kinds: a list inside a blockquote is at level 2 and gets an
            // indent of 48 points.
            ++e.indentLevel;
            e.ordered = name == u"ol";
            if (e.ordered) {
                bool ok = false;
                const int start = tag.attributes.value(QStringLiteral("start")).trimmed().toInt(&ok);
                // A missing or unreadable "start" counts from 1; zero and negative numbers are
                // taken as given.
                e.nextNumber = ok ? start : 1;
            }
        }
        if (hiddenElements().contains(name))
            e.hidden = true;
        if (e.indentLevel > 0) {
            // Both indents are equal, so wrapped lines align with the first line, marker included.
            a.paragraph.headIndent = kIndentStep * e.indentLevel;
            a.paragraph.firstLineHeadIndent = kIndentStep * e.indentLevel;
        }
        applyStyle(tag.attributes.value(QStringLiteral("style")), e);
    }

    // Applies the few CSS properties that attributed text can express and ignores the others. `e`
    // already holds inherited values, so a property that is absent or whose colour cannot be read
    // leaves them alone.
    static void applyStyle(const QString& style, OpenElement& e)
    {
        if (style.isEmpty())
            return;
        for (const QString& declaration : style.split(u';')) {
            const qsizetype colon = declaration.indexOf(u':');
            if (colon < 0)
                continue;
            const QString property = declaration.left(colon).trimmed().toLower();
            QString value = declaration.mid(colon + 1).trimmed().toLower();
            value.remove(QLatin1String("!important"));
            value = value.trimmed();
            if (property == u"font-weight") {
                bool numeric = false;
                const int weight = value.toInt(&numeric);
                // Numeric weights count as bold from 600 up. Any other word than "bold" or
                // "bolder" switches bold off, so "normal" undoes an inherited weight.
                e.attributes.bold = numeric ? weight >= 600 : (value == u"bold" || value == u"bolder");
            } else if (property == u"font-style") {
                e.attributes.italic = value == u"italic" || value == u"oblique";
            } else if (property == u"text-decoration" || property == u"text-decoration-line") {
                // Decorations are added to the inherited ones, and one value may name both, as in
                // "underline line-through". Only the exact value "none" clears them.
                if (value.contains(QLatin1String("underline")))
                    e.attributes.underline = true;
                if (value.contains(QLatin1String("line-through")))
                    e.attributes.strikethrough = true;
                if (value == u"none")
                    e.attributes.underline = e.attributes.strikethrough = false;
            } else if (property == u"color") {
                if (const auto color = parseColor(value))
                    e.attributes.foregroundColor = color;
            } else if (property == u"display" && value == u"none") {
                // Nothing sets this back to false further in, so all descendants stay hidden as
                // well.
                e.hidden = true;
            }
        }
    }

    // Closes the innermost element of that name together with everything opened inside it. In
    // "<b><i>x</b>y</i>" the "</b>" also ends the italics, "y" is plain, and the late "</i>" finds
    // no match and is ignored.
    void endTag(const QString& name)
    {
        if (name == u"br") {
            lineSeparator();
            return;
        }
        qsizetype index = -1;
        for (qsizetype i = qsizetype(m_stack.size()) - 1; i > 0; --i) {
            if (m_stack[size_t(i)].name == name) {
                index = i;
                break;
            }
        }
        if (index < 0) {
            // A "</p>" without an open paragraph still ends the line; other unmatched end tags do
            // nothing.
            if (name == u"p")
                lineBreak();
            return;
        }
        popTo(index);
    }

    // Looks for the matching end tag in the raw source without parsing tags or references, so "<"
    // in a script means nothing. When there is no end tag, the rest of the source is dropped.
    void skipRawText(const QString& name)
    {
        const QString close = QStringLiteral("</") + name;
        qsizetype at = m_pos;
        while (true) {
            at = m_src.indexOf(close, at, Qt::CaseInsensitive);
            if (at < 0) {
                m_pos = m_src.size();
                return;
            }
            const qsizetype after = at + close.size();
            // The name must end here: "</styles" does not close "style", and the search goes on
            // behind it.
            if (after >= m_src.size() || isHtmlSpace(m_src.at(after)) || m_src.at(after) == u'>'
                || m_src.at(after) == u'/') {
                m_pos = at;
                skipPast(u'>');
                return;
            }
            at = after;
        }
    }

    // ---- Output ---------------------------------------------------------------------------------

    [[nodiscard]] bool atLineStart() const
    {
        if (m_out.isEmpty())
            return true;
        const QChar last = m_out.string().back();
        return last == u'\n' || last == kLineSeparator;
    }

    // Ends the current line unless it is already ended. Blocks that close together, such as
    // "</p></div>", thus give one newline, and empty blocks give none. A waiting space is dropped,
    // as it would trail at the end of the line.
    void lineBreak()
    {
        m_pendingSpace = false;
        if (!atLineStart())
            m_out.append(u'\n', top().attributes);
    }

    void lineSeparator()
    {
        if (top().hidden)
            return;
        m_pendingSpace = false;
        // Starts a new line within the same paragraph. There is no test for a line start, so two
        // "br" tags in a row leave an empty line.
        m_out.append(kLineSeparator, top().attributes);
    }

    // Writes "3. " or a bullet before the item's text. A hidden item returns before the counter
    // moves, so the visible numbers have no gap.
    void listItemPrefix(OpenElement& item)
    {
        if (item.hidden)
            return;
        // The list is the element the item sits in (after the implied close of an earlier item).
        OpenElement& list = m_stack.back();
        QString prefix;
        if (list.ordered)
            prefix = QString::number(list.nextNumber++) + QStringLiteral(". ");
        else
            prefix = QStringLiteral("• ");
        // The marker takes none of the item's bold, colour or link, but it needs the paragraph
        // style: it is the first character of the paragraph, and that is where the style is read
        // from.
        TextAttributes plain;
        plain.paragraph = item.attributes.paragraph;
        m_out.append(prefix, plain);
    }

    // Puts a tab before each cell but the first of its row. The search ends at the nearest row or
    // table, so a nested table without a row does not mark the outer row.
    void cellSeparator()
    {
        for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
            if (it->name == u"tr") {
                if (it->rowHasCell && !it->hidden) {
                    m_pendingSpace = false;
                    // The tab takes the row's formatting, which keeps a cell's bold or link off
                    // the gap.
                    m_out.append(u'\t', it->attributes);
                }
                it->rowHasCell = true;
                return;
            }
            if (it->name == u"table")
                return;
        }
    }

    // Appends text in the formatting of the innermost element, collapsing white space unless the
    // element is preformatted. The waiting space outlives the call, so a run of white space split
    // by tags, as in "a <b> b</b>", still gives one space.
    void text(QStringView raw)
    {
        const OpenElement& e = top();
        if (e.hidden || raw.isEmpty())
            return;
        // References are decoded first, so "&#32;" collapses like a typed space, while a no-break
        // space is not HTML white space and survives.
        const QString decoded = decodeEntities(raw);
        if (e.preformatted) {
            m_pendingSpace = false;
            m_out.append(decoded, e.attributes);
            return;
        }
        QString collapsed;
        collapsed.reserve(decoded.size());
        for (const QChar c : decoded) {
            if (isHtmlSpace(c)) {
                m_pendingSpace = true;
                continue;
            }
            if (m_pendingSpace) {
                // A space is written only once a visible character follows and something stands
                // before it on the line. It goes out with that later text and so has its
                // formatting.
                if (!collapsed.isEmpty() || !atLineStart())
                    collapsed.append(u' ');
                m_pendingSpace = false;
            }
            collapsed.append(c);
        }
        if (!collapsed.isEmpty())
            m_out.append(collapsed, e.attributes);
    }

    QString m_src;
    qsizetype m_pos = 0;
    std::vector<OpenElement> m_stack;
    AttributedText m_out;
    bool m_pendingSpace = false;
};

} // namespace

// Input is decoded as UTF-8 whatever charset the page declares; malformed bytes become U+FFFD. A
// leading byte order mark is skipped by narrowing the view, without copying the data.
AttributedText readHtml(const QByteArray& html)
{
    QByteArrayView bytes(html);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    return HtmlConverter(QString::fromUtf8(bytes)).run();
}

} // namespace pinwharf
