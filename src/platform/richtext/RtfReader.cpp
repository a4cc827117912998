/*
 * Turns RTF bytes into attributed text or a plain string in one forward pass, without building a
 * tree. `Parser` walks groups and control words, keeps the current group's formatting in
 * `GroupState` and the fonts, colours and fields in `Tables`, and hands UTF-16 to a sink:
 * `PlainSink` keeps just the characters, `RichSink` also builds runs and paragraph styles. Bytes
 * of a code page wait in a queue and must be decoded before the state they were written under
 * changes. `RtfUnitScan` is a cheaper check that tells from the raw bytes whether wanted
 * characters can occur at all.
 */
#include "platform/richtext/RtfReader.h"

#include "platform/AppLanguage.h"
#include "platform/richtext/CodePageDecoder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>

namespace pinwharf {

QString RtfError::description() const
{
    return L(QStringLiteral("未能读取该文档，因为它的格式不正确。"));
}

namespace {

using richtext::codePageForCharset;
using richtext::decodeCodePage;

enum class Dest : quint8 { text, skip, fontTable, colorTable, fieldInstruction };

// The state RTF scopes to a group. Kept trivially copyable: a group push is a plain copy.
struct GroupState {
    Dest dest = Dest::text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    // After a \NeXTGraphic group Cocoa writes a "¬" that stands for the attachment already emitted.
    bool swallowAttachmentMark = false;
    // After \dbch or \rtlch the associated properties (\ab, \ai, \af, \afs) describe the text too:
    // LibreOffice writes bold Chinese as "\dbch\ab".
    bool associated = false;
    // The associated set is recorded wherever it appears but has effect only while `associated` is
    // on, so "\ab" ahead of "\dbch" still counts.
    bool assocBold = false;
    bool assocItalic = false;
    int assocFont = -1;
    int assocFontSize = 0;
    int uc = 1;
    // -1 = none chosen yet; "\deff" then fills it in.
    int font = -1;
    int fontSize = 0; // half points; 0 = not set
    // Index into the colour table. 0 leaves the text without a colour of its own, whatever entry 0
    // holds.
    int color = 0;
    int leftIndent = 0; // twips
    int firstIndent = 0;
    int spaceAfter = 0;
    int field = -1;     // the innermost field group around this one
    int linkField = -1; // the field whose result this text is
};

// One font table entry, filled piecemeal as "\f", "\fcharset", "\cpg" and name text arrive.
// Charset -1 and code page 0 mean not given.
struct FontDef {
    int number = 0;
    int charset = -1;
    int codePage = 0;
    QString name;
};

// Referred to by index, since the vector may move its elements as it grows. The url is worked out
// once, when the first text of the result needs it; instruction text arriving later no longer
// counts.
struct Field {
    QString instruction;
    QString url;
    bool urlParsed = false;
};

// The order carries meaning: `isDestinationKeyword` tests the range from fonttbl to skipDest, so a
// new destination belongs between those two and anything else outside them.
enum class Kw : quint8 {
    none,
    // destinations
    fonttbl, colortbl, field, fldinst, fldrslt, pict, object, nextGraphic, shppict, nonshppict, textDest, skipDest,
    // text
    par, line, tab, cell, row, emdash, endash, emspace, enspace, qmspace, bullet, lquote, rquote, ldblquote,
    rdblquote, zwj, zwnj, ltrmark, rtlmark, u, uc, bin,
    // document
    ansi, mac, pc, pca, ansicpg, deff,
    // fonts and colours
    f, fcharset, cpg, red, green, blue,
    // character
    plain, fs, b, i, ul, ulnone, strike, striked, cf, ab, ai, af, afs, assocOn, assocOff,
    // paragraph
    pard, li, fi, sa,
};

struct KeywordEntry {
    std::string_view name;
    Kw kw;
};

// Sorted by name for binary search.
constexpr std::array kKeywords = {
    KeywordEntry{"NeXTGraphic", Kw::nextGraphic},
    KeywordEntry{"ab", Kw::ab},
    KeywordEntry{"af", Kw::af},
    KeywordEntry{"afs", Kw::afs},
    KeywordEntry{"ai", Kw::ai},
    KeywordEntry{"annotation", Kw::skipDest},
    KeywordEntry{"ansi", Kw::ansi},
    KeywordEntry{"ansicpg", Kw::ansicpg},
    KeywordEntry{"author", Kw::skipDest},
    KeywordEntry{"b", Kw::b},
    KeywordEntry{"bin", Kw::bin},
    KeywordEntry{"blue", Kw::blue},
    KeywordEntry{"bullet", Kw::bullet},
    KeywordEntry{"buptim", Kw::skipDest},
    KeywordEntry{"cell", Kw::cell},
    KeywordEntry{"cf", Kw::cf},
    KeywordEntry{"colortbl", Kw::colortbl},
    KeywordEntry{"comment", Kw::skipDest},
    KeywordEntry{"company", Kw::skipDest},
    KeywordEntry{"cpg", Kw::cpg},
    KeywordEntry{"creatim", Kw::skipDest},
    KeywordEntry{"dbch", Kw::assocOn},
    KeywordEntry{"deff", Kw::deff},
    KeywordEntry{"doccomm", Kw::skipDest},
    KeywordEntry{"emdash", Kw::emdash},
    KeywordEntry{"emspace", Kw::emspace},
    KeywordEntry{"endash", Kw::endash},
    KeywordEntry{"enspace", Kw::enspace},
    KeywordEntry{"f", Kw::f},
    KeywordEntry{"fcharset", Kw::fcharset},
    KeywordEntry{"fi", Kw::fi},
    KeywordEntry{"field", Kw::field},
    KeywordEntry{"fldinst", Kw::fldinst},
    KeywordEntry{"fldrslt", Kw::fldrslt},
    KeywordEntry{"fonttbl", Kw::fonttbl},
    KeywordEntry{"footer", Kw::skipDest},
    KeywordEntry{"footerf", Kw::skipDest},
    KeywordEntry{"footerl", Kw::skipDest},
    KeywordEntry{"footerr", Kw::skipDest},
    KeywordEntry{"footnote", Kw::skipDest},
    KeywordEntry{"fs", Kw::fs},
    KeywordEntry{"ftncn", Kw::skipDest},
    KeywordEntry{"ftnsep", Kw::skipDest},
    KeywordEntry{"ftnsepc", Kw::skipDest},
    KeywordEntry{"green", Kw::green},
    KeywordEntry{"header", Kw::skipDest},
    KeywordEntry{"headerf", Kw::skipDest},
    KeywordEntry{"headerl", Kw::skipDest},
    KeywordEntry{"headerr", Kw::skipDest},
    KeywordEntry{"hich", Kw::assocOff},
    KeywordEntry{"i", Kw::i},
    KeywordEntry{"info", Kw::skipDest},
    KeywordEntry{"keywords", Kw::skipDest},
    KeywordEntry{"ldblquote", Kw::ldblquote},
    KeywordEntry{"li", Kw::li},
    KeywordEntry{"line", Kw::line},
    KeywordEntry{"listtext", Kw::textDest},
    KeywordEntry{"loch", Kw::assocOff},
    KeywordEntry{"lquote", Kw::lquote},
    KeywordEntry{"ltrch", Kw::assocOff},
    KeywordEntry{"ltrmark", Kw::ltrmark},
    KeywordEntry{"mac", Kw::mac},
    KeywordEntry{"nonshppict", Kw::nonshppict},
    KeywordEntry{"object", Kw::object},
    KeywordEntry{"operator", Kw::skipDest},
    KeywordEntry{"page", Kw::par},
    KeywordEntry{"par", Kw::par},
    KeywordEntry{"pard", Kw::pard},
    KeywordEntry{"pc", Kw::pc},
    KeywordEntry{"pca", Kw::pca},
    KeywordEntry{"pict", Kw::pict},
    KeywordEntry{"plain", Kw::plain},
    KeywordEntry{"pn", Kw::skipDest},
    KeywordEntry{"pntext", Kw::textDest},
    KeywordEntry{"pntxta", Kw::skipDest},
    KeywordEntry{"pntxtb", Kw::skipDest},
    KeywordEntry{"printim", Kw::skipDest},
    KeywordEntry{"private", Kw::skipDest},
    KeywordEntry{"qmspace", Kw::qmspace},
    KeywordEntry{"rdblquote", Kw::rdblquote},
    KeywordEntry{"red", Kw::red},
    KeywordEntry{"revtim", Kw::skipDest},
    KeywordEntry{"row", Kw::row},
    KeywordEntry{"rquote", Kw::rquote},
    KeywordEntry{"rtlch", Kw::assocOn},
    KeywordEntry{"rtlmark", Kw::rtlmark},
    KeywordEntry{"rxe", Kw::skipDest},
    KeywordEntry{"sa", Kw::sa},
    KeywordEntry{"sect", Kw::par},
    KeywordEntry{"shppict", Kw::shppict},
    KeywordEntry{"strike", Kw::strike},
    KeywordEntry{"striked", Kw::striked},
    KeywordEntry{"stylesheet", Kw::skipDest},
    KeywordEntry{"subject", Kw::skipDest},
    KeywordEntry{"tab", Kw::tab},
    KeywordEntry{"tc", Kw::skipDest},
    KeywordEntry{"title", Kw::skipDest},
    KeywordEntry{"txe", Kw::skipDest},
    KeywordEntry{"u", Kw::u},
    KeywordEntry{"uc", Kw::uc},
    KeywordEntry{"ul", Kw::ul},
    KeywordEntry{"uld", Kw::ul},
    KeywordEntry{"uldash", Kw::ul},
    KeywordEntry{"uldashd", Kw::ul},
    KeywordEntry{"uldashdd", Kw::ul},
    KeywordEntry{"uldb", Kw::ul},
    KeywordEntry{"ulhwave", Kw::ul},
    KeywordEntry{"ulldash", Kw::ul},
    KeywordEntry{"ulnone", Kw::ulnone},
    KeywordEntry{"ulth", Kw::ul},
    KeywordEntry{"ulthd", Kw::ul},
    KeywordEntry{"ulthdash", Kw::ul},
    KeywordEntry{"ulthdashd", Kw::ul},
    KeywordEntry{"ulthdashdd", Kw::ul},
    KeywordEntry{"ulthldash", Kw::ul},
    KeywordEntry{"ululdbwave", Kw::ul},
    KeywordEntry{"ulw", Kw::ul},
    KeywordEntry{"ulwave", Kw::ul},
    KeywordEntry{"xe", Kw::skipDest},
    KeywordEntry{"zwj", Kw::zwj},
    KeywordEntry{"zwnj", Kw::zwnj},
};

// Strictly ascending by byte value, so a duplicate fails the build as well as a misplaced name.
// Capitals sort before small letters, which puts "NeXTGraphic" first.
constexpr bool keywordsSorted()
{
    for (std::size_t i = 1; i < kKeywords.size(); ++i)
        if (!(kKeywords[i - 1].name < kKeywords[i].name))
            return false;
    return true;
}
static_assert(keywordsSorted());

// The first letter ends up in the highest used byte: "ab" gives 0x6162. A ninth letter would push
// the first one out, hence the limit of eight at both callers. Letters are never zero, so names of
// different lengths cannot collide.
constexpr quint64 packName(std::string_view name)
{
    quint64 v = 0;
    for (char c : name)
        v = (v << 8) | uchar(c);
    return v;
}

// Control words of up to eight letters, packed into integers: the plain-text path looks up one or two
// keywords per character of CJK text, and string compares dominated its profile.
struct PackedKeywords {
    // Sized for every keyword, but just the first `size` slots are filled; the zeroed rest must
    // stay out of the sort and the search.
    std::array<std::pair<quint64, Kw>, kKeywords.size()> entries{};
    std::size_t size = 0;
    constexpr PackedKeywords()
    {
        for (const KeywordEntry& e : kKeywords)
            if (e.name.size() <= 8)
                entries[size++] = {packName(e.name), e.kw};
        // Packed order is not alphabetical: "b" (0x62) comes before "ab" (0x6162), so the order of
        // kKeywords cannot be reused.
        std::sort(entries.begin(), entries.begin() + std::ptrdiff_t(size));
    }
};
constexpr PackedKeywords kPackedKeywords;

inline Kw lookup(std::string_view name)
{
    // Cocoa writes every non-ASCII character as "\uc0\uN ".
    if (name.size() == 1 && name[0] == 'u')
        return Kw::u;
    if (name.size() == 2 && name[0] == 'u' && name[1] == 'c')
        return Kw::uc;
    if (name.size() <= 8) {
        const quint64 key = packName(name);
        const auto end = kPackedKeywords.entries.begin() + std::ptrdiff_t(kPackedKeywords.size);
        auto it = std::lower_bound(kPackedKeywords.entries.begin(), end, key,
                                   [](const std::pair<quint64, Kw>& e, quint64 k) { return e.first < k; });
        return it != end && it->first == key ? it->second : Kw::none;
    }
    // Only names of nine letters or more get here, such as "stylesheet" and "nonshppict".
    auto it = std::lower_bound(kKeywords.begin(), kKeywords.end(), name,
                               [](const KeywordEntry& e, std::string_view n) { return e.name < n; });
    return it != kKeywords.end() && it->name == name ? it->kw : Kw::none;
}

// The keywords that may follow "\*" without their group being dropped.
bool isDestinationKeyword(Kw kw)
{
    return kw >= Kw::fonttbl && kw <= Kw::skipDest;
}

// Indents and spacing in twips: 22 inches, what the writer can write (1584 points).
constexpr int kIndentLimit = 31680;

// Deeper groups are read as skipped: keeps memory bounded on hostile input.
constexpr std::size_t kMaxDepth = 1024;

// Document-wide data outside the group stack: what a group adds stays after it closes. The parser
// fills it and `RichSink` reads it through a pointer.
struct Tables {
    int documentCodePage = 1252;
    int defaultFont = -1;
    std::vector<FontDef> fonts;
    std::vector<std::optional<RgbColor>> colors;
    std::vector<Field> fields;

    const FontDef* font(int number) const
    {
        for (const FontDef& f : fonts)
            if (f.number == number)
                return &f;
        return nullptr;
    }
    // Finds or creates, so a number defined twice goes on with its first entry. The reference
    // holds only until another font is added.
    FontDef& fontForDefinition(int number)
    {
        for (FontDef& f : fonts)
            if (f.number == number)
                return f;
        fonts.push_back(FontDef{number, -1, 0, {}});
        return fonts.back();
    }
};

// From `HYPERLINK "url" \o "tip"` the url; empty for other fields and local anchors.
QString hyperlinkTarget(const QString& instruction)
{
    QStringView s = QStringView(instruction).trimmed();
    if (!s.startsWith(u"HYPERLINK", Qt::CaseInsensitive))
        return {};
    // Nine is the length of "HYPERLINK". White space must follow, so a longer word that begins
    // with the same letters is not taken for a link.
    s = s.mid(9);
    if (!s.isEmpty() && !s.front().isSpace())
        return {};
    s = s.trimmed();
    if (s.startsWith(u"\\"))
        return {}; // \l "anchor": a place inside the document
    if (s.startsWith(u'"')) {
        // Field syntax: inside quotes a backslash takes the next character literally.
        QString target;
        // `"a\"b" \o "tip"` gives `a"b`. A missing closing quote takes the rest of the
        // instruction.
        for (qsizetype i = 1; i < s.size() && s[i] != u'"'; ++i) {
            if (s[i] == u'\\' && i + 1 < s.size())
                ++i;
            target.append(s[i]);
        }
        return target.trimmed();
    }
    // Without quotes the target runs to the first white space, or is empty if nothing is left.
    qsizetype n = 0;
    while (n < s.size() && !s[n].isSpace())
        ++n;
    return s.left(n).toString();
}

// Collects only the string.
struct PlainSink {
    // Lets `Parser` leave out at compile time what only formatted text needs: the link to its
    // tables and the field instructions.
    static constexpr bool kRich = false;
    QString text;

    // A first guess of one character per four bytes, held to 65536 units because a large file may
    // be mostly picture data.
    void begin(const QByteArray& rtf) { text.reserve(std::min<qsizetype>(rtf.size() / 4, 1 << 16)); }
    void latin1(const char* p, qsizetype n, const GroupState&) { text.append(QLatin1StringView(p, n)); }
    void unit(char16_t c, const GroupState&) { text.append(QChar(c)); }
    void paragraphEnd(const GroupState&) {}
    // The room made at the start counts on four bytes of RTF a character; escaped CJK text takes eight or more,
    // and the texts of every note are kept, so the rest is given back.
    void finish()
    {
        if (text.capacity() - text.size() > 32)
            text.squeeze();
    }
};

// Builds runs. Attributes are derived again only after a formatting change.
struct RichSink {
    static constexpr bool kRich = true;
    Tables* tables = nullptr;
    AttributedText result;
    // Text gathered under `pendingAttributes` and not yet in `result`; lengths taken from `result`
    // are right only after `flush`.
    QString pending;
    TextAttributes pendingAttributes;
    // Differs from the parser's counter, which starts at 0, so the first text derives its
    // attributes.
    quint64 derivedVersion = ~quint64(0);
    // Set by `Parser::run` before any text arrives, like `tables`. Both point into the parser,
    // which must be alive whenever text is handed over.
    const quint64* styleVersion = nullptr;
    int paragraphStart = 0;
    // The style of the latest text. `finish` needs it for a last paragraph without "\par", as it
    // is given no group state.
    ParagraphStyle lastParagraph;

    void begin(const QByteArray&) {}

    static ParagraphStyle paragraphOf(const GroupState& st)
    {
        // The first line is held to the limit of the other indents, as the writer holds it.
        const int firstLine = std::clamp(st.leftIndent + st.firstIndent, -kIndentLimit, kIndentLimit);
        // Twenty twips make a point. "\li720\fi-360" gives a left indent of 36 and a first line at
        // (720 - 360) / 20 = 18: a position of its own, not an offset from the indent.
        return ParagraphStyle{st.leftIndent / 20.0, firstLine / 20.0, st.spaceAfter / 20.0};
    }

    void prepare(const GroupState& st)
    {
        // Ahead of the early return, because the paragraph keywords do not raise the version.
        lastParagraph = paragraphOf(st);
        if (derivedVersion == *styleVersion)
            return;
        derivedVersion = *styleVersion;
        TextAttributes a;
        const bool assoc = st.associated;
        // A definition is trimmed when it ends, but a malformed table can go on adding to it afterwards; a
        // family with spaces around it would not survive the writer.
        if (const FontDef* f = tables->font(assoc && st.assocFont >= 0 ? st.assocFont : st.font))
            a.fontFamily = f->name.trimmed();
        // Sizes are in half points: "\fs24" is 12 points. The associated size wins only where one
        // was given.
        if (const int size = assoc && st.assocFontSize > 0 ? st.assocFontSize : st.fontSize; size > 0)
            a.pointSize = size / 2.0;
        // Either set can turn bold on: "\b0" does not cancel an active "\ab".
        a.bold = st.bold || (assoc && st.assocBold);
        a.italic = st.italic || (assoc && st.assocItalic);
        a.underline = st.underline;
        a.strikethrough = st.strike;
        // An index beyond the table leaves the colour unset.
        if (st.color > 0 && std::size_t(st.color) < tables->colors.size())
            a.foregroundColor = tables->colors[std::size_t(st.color)];
        if (st.linkField >= 0) {
            Field& field = tables->fields[std::size_t(st.linkField)];
            if (!field.urlParsed) {
                field.url = hyperlinkTarget(field.instruction);
                field.urlParsed = true;
            }
            a.link = field.url;
        }
        // A new version often ends in equal attributes, for instance after a group that changed
        // nothing, and the run then goes on. On a real difference the gathered text must be
        // flushed under the old attributes before they are replaced.
        if (a != pendingAttributes) {
            flush();
            pendingAttributes = std::move(a);
        }
    }
    void flush()
    {
        result.append(pending, pendingAttributes);
        pending.clear();
    }
    void latin1(const char* p, qsizetype n, const GroupState& st)
    {
        prepare(st);
        pending.append(QLatin1StringView(p, n));
    }
    void unit(char16_t c, const GroupState& st)
    {
        prepare(st);
        pending.append(QChar(c));
    }
    // Called once the "\n" has been added, so that the line end belongs to the paragraph. The
    // flush comes first since `applyParagraph` measures `result`.
    void paragraphEnd(const GroupState& st)
    {
        flush();
        applyParagraph(paragraphOf(st));
    }
    // Covers everything since the previous paragraph end, table rows included, as their line ends
    // do not close a range. A default style sets nothing but still moves the start.
    void applyParagraph(const ParagraphStyle& style)
    {
        const int end = result.length();
        if (!style.isDefault() && end > paragraphStart)
            result.setParagraphStyle(paragraphStart, end - paragraphStart, style);
        paragraphStart = end;
    }
    void finish()
    {
        flush();
        applyParagraph(lastParagraph);
    }
};

template <class Sink>
class Parser {
public:
    // Keeps references only: the bytes and the sink must outlive the parser.
    Parser(const QByteArray& rtf, Sink& sink) : m_data(rtf), m_sink(sink) {}

    // False, with the sink untouched, unless the data starts with "{\rtf" after optional white
    // space. Past that point it succeeds: input cut off inside a group gives the text read so far.
    // The tables and the state are not reset, so a parser serves one call.
    bool run()
    {
        const char* p = m_data.constData();
        const char* const end = p + m_data.size();
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
            ++p;
        if (end - p < 5 || std::string_view(p, 5) != "{\\rtf")
            return false;
        m_p = p;
        m_end = end;
        m_sink.begin(m_data);
        if constexpr (Sink::kRich) {
            m_sink.tables = &m_tables;
            m_sink.styleVersion = &m_styleVersion;
        }
        parse();
        // Input can end inside a group with bytes or half a surrogate pair still waiting. The
        // bytes go first, since decoding them may complete the pair.
        flushBytes();
        if (m_pendingHigh) {
            m_sink.unit(QChar::ReplacementCharacter, m_st);
            m_pendingHigh = 0;
        }
        m_sink.finish();
        return true;
    }

private:
    // One byte decides each step. Braces and backslashes are tested before the fallback and skip
    // cases, because they count even there; otherwise the nesting would be lost.
    void parse()
    {
        while (m_p < m_end) {
            const char c = *m_p;
            if (c == '{') {
                ++m_p;
                flushBytes();
                m_skip = 0;
                // Groups that are too deep are counted, not stored. The same number of closing
                // braces leads back to the last stored group, and m_st stays as it is meanwhile.
                if (m_overflow > 0 || m_stack.size() >= kMaxDepth) {
                    ++m_overflow;
                    continue;
                }
                m_star = false;
                // The new group inherits everything, as m_st simply stays; the copy on the stack
                // is what returns at the closing brace.
                m_stack.push_back(m_st);
            } else if (c == '}') {
                ++m_p;
                flushBytes();
                m_skip = 0;
                if (m_overflow > 0) {
                    --m_overflow;
                    continue;
                }
                m_star = false;
                closeGroup();
                // The data is known to begin with "{", so the stack is never empty when a group
                // closes. Bytes after the document's group are ignored.
                if (m_stack.empty())
                    return; // the document's own group closed
            } else if (c == '\\') {
                if (!unicodeEscapes())
                    controlWord();
            } else if (m_skip > 0) {
                ++m_p;
                if (c != '\r' && c != '\n')
                    --m_skip;
            } else if (m_overflow > 0 || m_st.dest == Dest::skip) {
                skipPlain();
            } else {
                textBytes();
            }
        }
    }

    void closeGroup()
    {
        const GroupState closed = m_st;
        m_st = m_stack.back();
        m_stack.pop_back();
        // The restored formatting may differ from what the sink derived last.
        ++m_styleVersion;
        // A name may end with its group instead of a ";". While the outer group is still the font
        // table the current font is kept; leaving the table clears it.
        if (closed.dest == Dest::fontTable && m_currentFont >= 0) {
            FontDef& f = m_tables.fontForDefinition(m_currentFont);
            f.name = f.name.trimmed();
            if (m_st.dest != Dest::fontTable)
                m_currentFont = -1;
        }
        // The last colour may lack its ";". It is added only if it has a component, so a properly
        // ended table gains no extra entry.
        if (closed.dest == Dest::colorTable && m_st.dest != Dest::colorTable)
            commitColor(false);
    }

    // Backslashes stop it too: "\bin" data and escaped braces must be stepped over by
    // `controlWord`, or their bytes would count as nesting.
    void skipPlain()
    {
        while (m_p < m_end && *m_p != '\\' && *m_p != '{' && *m_p != '}')
            ++m_p;
    }

    static bool isPlainAscii(char c)
    {
        return uchar(c) >= 0x20 && uchar(c) < 0x80 && c != '\\' && c != '{' && c != '}';
    }

    void textBytes()
    {
        const char c = *m_p;
        const uchar u = uchar(c);
        if (c == ';' && (m_st.dest == Dest::fontTable || m_st.dest == Dest::colorTable)) {
            // Only a literal ";" ends a table entry; an escaped one ("\'3b") is part of a font name.
            ++m_p;
            // The last bytes of a name have to be decoded while its font is still the current one.
            flushBytes();
            endTableEntry();
            return;
        }
        if (u >= 0x80 || (!m_bytes.isEmpty() && u >= 0x20)) {
            // Raw bytes of the code page; an ASCII byte may be the trail of a double-byte pair.
            ++m_p;
            queueByte(c);
            return;
        }
        // Line breaks in the source are not text. They are dropped without a flush, so a
        // double-byte pair broken across two lines still decodes as one.
        if (u < 0x20) {
            ++m_p;
            if (c == '\t') {
                flushBytes();
                put(u'\t');
            }
            return;
        }
        flushBytes();
        const char* start = m_p;
        // A whole run goes out at once when no single unit needs a look. A waiting high surrogate
        // or attachment mark sends one character through `put`, which settles it, and the next
        // round takes this way again.
        if (m_st.dest == Dest::text && !m_pendingHigh && !m_st.swallowAttachmentMark) {
            while (m_p < m_end && isPlainAscii(*m_p))
                ++m_p;
            m_sink.latin1(start, m_p - start, m_st);
            return;
        }
        ++m_p;
        put(char16_t(u));
    }

    int codePage()
    {
        // A font's own name is written in its charset.
        const int font = m_st.dest == Dest::fontTable ? m_currentFont : m_st.font;
        // The key is the font number and the table size. Changing an entry in place alters
        // neither, so `keyword` resets m_cachedFontsSize by hand when it does that.
        if (font != m_cachedFont || m_cachedFontsSize != m_tables.fonts.size()) {
            m_cachedFont = font;
            m_cachedFontsSize = m_tables.fonts.size();
            m_cachedCodePage = 0;
            if (const FontDef* f = m_tables.font(font))
                m_cachedCodePage = f->codePage > 0 ? f->codePage : codePageForCharset(f->charset);
        }
        // Kept out of the cache, so a later "\ansicpg" counts at once.
        return m_cachedCodePage > 0 ? m_cachedCodePage : m_tables.documentCodePage;
    }

    // A double-byte character often arrives as two escapes: "\'b0\'a1" in code page 936 is the
    // single character U+554A. Bytes therefore wait here until something other than a byte comes.
    void queueByte(char b)
    {
        if (m_st.dest == Dest::skip || m_overflow > 0)
            return;
        const int cp = codePage();
        if (!m_bytes.isEmpty() && cp != m_bytesCodePage)
            flushBytes();
        m_bytesCodePage = cp;
        m_bytes.append(b);
    }

    // Decodes the queue and sends it to the destination in m_st, which is why it has to run before
    // a brace or keyword changes that state.
    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        m_decoded.clear();
        decodeCodePage(m_bytesCodePage, m_bytes.constData(), m_bytes.size(), m_decoded);
        m_bytes.clear();
        for (QChar ch : std::as_const(m_decoded))
            put(ch.unicode());
    }

    // One UTF-16 unit for the current destination.
    void put(char16_t c)
    {
        switch (m_st.dest) {
        case Dest::text:
            putText(c);
            break;
        case Dest::fontTable:
            // Text between two definitions has no current font and is dropped.
            if (m_currentFont >= 0)
                m_tables.fontForDefinition(m_currentFont).name.append(QChar(c));
            break;
        case Dest::colorTable:
            break;
        case Dest::fieldInstruction:
            if constexpr (Sink::kRich) {
                if (m_st.field >= 0)
                    m_tables.fields[std::size_t(m_st.field)].instruction.append(QChar(c));
            }
            break;
        case Dest::skip:
            break;
        }
    }

    void putText(char16_t c)
    {
        // Only the first unit after the attachment is tested; the flag is cleared whether or not
        // it was the mark.
        if (m_st.swallowAttachmentMark) {
            m_st.swallowAttachmentMark = false;
            if (c == 0x00AC)
                return;
        }
        if (m_pendingHigh) {
            const char16_t high = m_pendingHigh;
            m_pendingHigh = 0;
            if (QChar::isLowSurrogate(c)) {
                m_sink.unit(high, m_st);
                m_sink.unit(c, m_st);
                return;
            }
            m_sink.unit(QChar::ReplacementCharacter, m_st);
        }
        if (QChar::isHighSurrogate(c)) {
            m_pendingHigh = c;
            return;
        }
        m_sink.unit(QChar::isLowSurrogate(c) ? char16_t(QChar::ReplacementCharacter) : c, m_st);
    }

    void endTableEntry()
    {
        if (m_st.dest == Dest::colorTable) {
            commitColor(true);
        } else if (m_currentFont >= 0) {
            FontDef& f = m_tables.fontForDefinition(m_currentFont);
            f.name = f.name.trimmed();
            // Text up to the next "\f" then belongs to no font.
            m_currentFont = -1;
        }
    }

    // "\colortbl;\red255\green0\blue0;" gives two entries: the bare ";" adds an empty one at index
    // 0 and red follows at 1, where "\cf1" finds it. Without the empty entry every later index
    // would shift. With `always` false, an entry without components adds nothing.
    void commitColor(bool always)
    {
        if (m_colorHasComponent)
            m_tables.colors.push_back(RgbColor{quint8(std::clamp(m_red, 0, 255)), quint8(std::clamp(m_green, 0, 255)),
                                               quint8(std::clamp(m_blue, 0, 255))});
        else if (always)
            m_tables.colors.push_back(std::nullopt);
        m_colorHasComponent = false;
        m_red = m_green = m_blue = 0;
    }

    void paragraph()
    {
        // The "\n" goes first, so that the range closed next includes it.
        put(u'\n');
        if (m_st.dest == Dest::text)
            m_sink.paragraphEnd(m_st);
    }

    // Reads one control word with its number and one delimiting space, or hands a symbol to
    // `controlSymbol`. The tests at the end have a fixed order: "\bin" data, fallback, skipped
    // groups, the star rule, and only then `keyword`.
    void controlWord()
    {
        ++m_p; // the backslash
        if (m_p >= m_end)
            return;
        const char c = *m_p;
        const bool isLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!isLetter) {
            ++m_p;
            controlSymbol(c);
            return;
        }
        const char* nameStart = m_p;
        while (m_p < m_end && ((*m_p >= 'a' && *m_p <= 'z') || (*m_p >= 'A' && *m_p <= 'Z')))
            ++m_p;
        // A longer name is passed over in full but compared by its first 32 letters, more than any
        // known name has, so it comes out as unknown.
        const std::string_view name(nameStart, std::size_t(std::min<qsizetype>(m_p - nameStart, 32)));
        bool hasParam = false;
        bool negative = false;
        qint64 value = 0;
        // A minus belongs to the number only when a digit follows; otherwise it is text.
        if (m_p < m_end && *m_p == '-' && m_p + 1 < m_end && m_p[1] >= '0' && m_p[1] <= '9') {
            negative = true;
            ++m_p;
        }
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
            hasParam = true;
            // Further digits are consumed but no longer added, which keeps the value well inside
            // qint64 until it is clamped to int.
            if (value < 100000000000LL)
                value = value * 10 + (*m_p - '0');
            ++m_p;
        }
        // One space ends the word and is not text; a second one is.
        if (m_p < m_end && *m_p == ' ')
            ++m_p;
        value = std::clamp<qint64>(negative ? -value : value, INT_MIN, INT_MAX);
        const int param = int(value);

        const Kw kw = lookup(name);
        // Raw data may contain braces and backslashes, so it is stepped over before any test that
        // could return, in skipped groups too. Without a count nothing is skipped, and too large a
        // count stops at the end of the data.
        if (kw == Kw::bin) {
            flushBytes();
            const qsizetype n = hasParam ? std::clamp<qsizetype>(param, 0, m_end - m_p) : 0;
            m_p += n;
            return;
        }
        // A whole control word counts as one fallback unit and has no other effect.
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        flushBytes();
        const bool star = m_star;
        m_star = false;
        if (m_overflow > 0 || m_st.dest == Dest::skip)
            return;
        // "\*" marks a group to be dropped when its destination is not known. Without the star an
        // unknown word is ignored and the text after it is read.
        if (star && !isDestinationKeyword(kw)) {
            m_st.dest = Dest::skip;
            return;
        }
        keyword(kw, hasParam, param);
    }

    // Reads a number as `controlWord` does: optional minus before a digit, digits, clamped to int.
    static bool readParameter(const char*& p, const char* end, int& param)
    {
        bool negative = false;
        if (p < end && *p == '-' && p + 1 < end && p[1] >= '0' && p[1] <= '9') {
            negative = true;
            ++p;
        }
        // Nothing has been consumed at this point, as the minus is passed only when a digit
        // follows it.
        if (p >= end || *p < '0' || *p > '9')
            return false;
        qint64 value = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            if (value < 100000000000LL)
                value = value * 10 + (*p - '0');
            ++p;
        }
        param = int(std::clamp<qint64>(negative ? -value : value, INT_MIN, INT_MAX));
        return true;
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    // The run of "\ucN" and "\uN " escapes Cocoa writes for every non-ASCII character, read in one loop with
    // exactly the effect `controlWord` has on them; false (nothing read) where that path must decide.
    bool unicodeEscapes()
    {
        // In each of these cases `controlWord` has to drop, skip or flush something before the
        // escape may count.
        if (m_skip > 0 || m_star || m_overflow > 0 || m_st.dest != Dest::text || !m_bytes.isEmpty())
            return false;
        bool any = false;
        while (m_p + 2 < m_end && m_p[0] == '\\' && m_p[1] == 'u') {
            // A copy, written back to m_p only after a complete escape. On a word this loop cannot
            // read, m_p stays on the backslash; the next call then returns false and `controlWord`
            // takes over.
            const char* p = m_p + 2;
            int param = 0;
            if (*p == 'c') {
                ++p;
                if (p < m_end && isLetter(*p))
                    break;
                if (!readParameter(p, m_end, param))
                    break;
                if (p < m_end && *p == ' ')
                    ++p;
                m_st.uc = std::clamp(param, 0, 16);
                m_p = p;
                any = true;
                continue;
            }
            if (isLetter(*p) || !readParameter(p, m_end, param))
                break;
            if (p < m_end && *p == ' ')
                ++p;
            m_p = p;
            any = true;
            // Units above 32767 may be written as negative numbers: -10179 + 65536 = 55357, which
            // is 0xD83D.
            const int v = param < 0 ? param + 65536 : param;
            putText(v >= 0 && v <= 0xFFFF ? char16_t(v) : char16_t(QChar::ReplacementCharacter));
            m_skip = std::max(m_st.uc, 0);
            if (m_skip > 0)
                break;
        }
        return any;
    }

    // Expects `c` to be consumed already. "\'" is dealt with ahead of the flush further down,
    // because its byte must join those queued before it.
    void controlSymbol(char c)
    {
        switch (c) {
        case '\'': {
            int v = 0;
            int digits = 0;
            // Stops at the first byte that is no hex digit and leaves it unread. An escape with
            // fewer than two digits adds nothing.
            while (digits < 2 && m_p < m_end) {
                const int h = (*m_p >= '0' && *m_p <= '9') ? (*m_p - '0')
                              : (*m_p >= 'a' && *m_p <= 'f') ? (*m_p - 'a' + 10)
                              : (*m_p >= 'A' && *m_p <= 'F') ? (*m_p - 'A' + 10)
                                                             : -1;
                if (h < 0)
                    break;
                v = v * 16 + h;
                ++digits;
                ++m_p;
            }
            // The whole escape is one fallback unit, so its digits have to be consumed before this
            // test.
            if (m_skip > 0) {
                --m_skip;
                return;
            }
            if (digits == 2)
                queueByte(char(v));
            return;
        }
        default:
            break;
        }
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        flushBytes();
        // Takes effect at the next control word; a brace or another symbol in between cancels it.
        if (c == '*') {
            m_star = true;
            return;
        }
        m_star = false;
        if (m_overflow > 0 || m_st.dest == Dest::skip)
            return;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            put(char16_t(c));
            break;
        case '~':
            put(u'\u00A0');
            break;
        case '_':
            put(u'\u2011');
            break;
        // A backslash before a line break ends a paragraph. With CR LF the LF is left over and
        // `textBytes` drops it, so there is one paragraph end and not two.
        case '\n':
        case '\r':
            paragraph();
            break;
        case '\t':
            put(u'\t');
            break;
        default: // \- optional hyphen, \| \: index marks
            break;
        }
    }

    // Needed after any change to a value from which `RichSink::prepare` derives attributes;
    // without it text goes on under the old ones. Destinations and paragraph values do without.
    void setStyle() { ++m_styleVersion; }

    void keyword(Kw kw, bool hasParam, int param)
    {
        // "\b" and "\b1" switch on, "\b0" switches off.
        const bool on = !hasParam || param != 0;
        switch (kw) {
        case Kw::none:
            break;
        case Kw::fonttbl:
            m_st.dest = Dest::fontTable;
            m_currentFont = -1;
            break;
        case Kw::colortbl:
            m_st.dest = Dest::colorTable;
            m_tables.colors.clear();
            commitColor(false);
            break;
        // The index is group state, so the inner groups for instruction and result both find this
        // field, and a nested field takes over only within its own group.
        case Kw::field:
            m_tables.fields.push_back({});
            m_st.field = int(m_tables.fields.size()) - 1;
            break;
        case Kw::fldinst:
            m_st.dest = m_st.field >= 0 ? Dest::fieldInstruction : Dest::skip;
            break;
        case Kw::fldrslt:
            // The destination stays text: a result is ordinary text that also carries the index of
            // its field.
            if (m_st.dest == Dest::text && m_st.field >= 0) {
                m_st.linkField = m_st.field;
                setStyle();
            }
            break;
        // U+FFFC holds the place of the picture or object, and the rest of the group is skipped.
        case Kw::pict:
        case Kw::object:
            if (m_st.dest == Dest::text)
                putText(u'\uFFFC');
            m_st.dest = Dest::skip;
            break;
        case Kw::nextGraphic:
            if (m_st.dest == Dest::text) {
                putText(u'\uFFFC');
                // Set on the saved outer state and not on m_st, because the mark follows after
                // this group has closed.
                if (!m_stack.empty())
                    m_stack.back().swallowAttachmentMark = true;
            }
            m_st.dest = Dest::skip;
            break;
        // Listed so that "\*" does not drop these groups. A picture is taken from "\shppict", and
        // the copy in "\nonshppict" is skipped, so it appears once.
        case Kw::shppict:
        case Kw::textDest:
            break;
        case Kw::nonshppict:
        case Kw::skipDest:
            m_st.dest = Dest::skip;
            break;
        case Kw::par:
            paragraph();
            break;
        case Kw::line:
            put(u'\u2028');
            break;
        case Kw::tab:
        case Kw::cell:
            put(u'\t');
            break;
        case Kw::row:
            put(u'\n');
            break;
        case Kw::emdash: put(u'\u2014'); break;
        case Kw::endash: put(u'\u2013'); break;
        case Kw::emspace: put(u'\u2003'); break;
        case Kw::enspace: put(u'\u2002'); break;
        case Kw::qmspace: put(u'\u2005'); break;
        case Kw::bullet: put(u'\u2022'); break;
        case Kw::lquote: put(u'\u2018'); break;
        case Kw::rquote: put(u'\u2019'); break;
        case Kw::ldblquote: put(u'\u201C'); break;
        case Kw::rdblquote: put(u'\u201D'); break;
        case Kw::zwj: put(u'\u200D'); break;
        case Kw::zwnj: put(u'\u200C'); break;
        case Kw::ltrmark: put(u'\u200E'); break;
        case Kw::rtlmark: put(u'\u200F'); break;
        // Has the same effect as `unicodeEscapes`, which leaves the escape to this case when, for
        // example, bytes are queued or a font name is being read.
        case Kw::u:
            if (hasParam) {
                int v = param < 0 ? param + 65536 : param;
                put(v >= 0 && v <= 0xFFFF ? char16_t(v) : char16_t(QChar::ReplacementCharacter));
                m_skip = std::max(m_st.uc, 0);
            }
            break;
        case Kw::uc:
            if (hasParam)
                m_st.uc = std::clamp(param, 0, 16);
            break;
        case Kw::bin:
            break;
        case Kw::ansi: m_tables.documentCodePage = 1252; break;
        case Kw::mac: m_tables.documentCodePage = 10000; break;
        case Kw::pc: m_tables.documentCodePage = 437; break;
        case Kw::pca: m_tables.documentCodePage = 850; break;
        case Kw::ansicpg:
            if (hasParam && param > 0)
                m_tables.documentCodePage = param;
            break;
        // Comes in the header, usually before any "\f", so it is also applied to the current group
        // if that has no font yet.
        case Kw::deff:
            if (hasParam) {
                m_tables.defaultFont = param;
                if (m_st.font < 0)
                    m_st.font = param;
                setStyle();
            }
            break;
        case Kw::f:
            if (!hasParam)
                break;
            // Inside the font table "\f" starts a definition; elsewhere it selects a font.
            if (m_st.dest == Dest::fontTable) {
                // A definition that ends without ";" is finished all the same: its name is trimmed like the others.
                if (m_currentFont >= 0 && m_currentFont != param) {
                    FontDef& previous = m_tables.fontForDefinition(m_currentFont);
                    previous.name = previous.name.trimmed();
                }
                m_currentFont = param;
                m_tables.fontForDefinition(param);
                m_cachedFontsSize = ~std::size_t(0);
            } else {
                m_st.font = param;
                setStyle();
            }
            break;
        case Kw::fcharset:
            if (m_st.dest == Dest::fontTable && m_currentFont >= 0 && hasParam) {
                m_tables.fontForDefinition(m_currentFont).charset = param;
                m_cachedFontsSize = ~std::size_t(0);
            }
            break;
        case Kw::cpg:
            if (m_st.dest == Dest::fontTable && m_currentFont >= 0 && hasParam) {
                m_tables.fontForDefinition(m_currentFont).codePage = param;
                m_cachedFontsSize = ~std::size_t(0);
            }
            break;
        case Kw::red:
        case Kw::green:
        case Kw::blue:
            if (m_st.dest == Dest::colorTable && hasParam) {
                (kw == Kw::red ? m_red : kw == Kw::green ? m_green : m_blue) = param;
                m_colorHasComponent = true;
            }
            break;
        // Resets character formatting only: the link, the paragraph values and `associated` stay.
        // The font goes back to the one from "\deff".
        case Kw::plain:
            m_st.font = m_tables.defaultFont;
            m_st.fontSize = 0;
            m_st.bold = m_st.italic = m_st.underline = m_st.strike = false;
            m_st.assocBold = m_st.assocItalic = false;
            m_st.assocFont = -1;
            m_st.assocFontSize = 0;
            m_st.color = 0;
            setStyle();
            break;
        case Kw::fs:
            // At most 3276 half points, which is 1638 points. A missing, zero or negative size
            // means not set.
            m_st.fontSize = hasParam && param > 0 ? std::min(param, 3276) : 0;
            setStyle();
            break;
        case Kw::b: m_st.bold = on; setStyle(); break;
        case Kw::ab: m_st.assocBold = on; setStyle(); break;
        case Kw::ai: m_st.assocItalic = on; setStyle(); break;
        case Kw::af:
            if (hasParam && m_st.dest != Dest::fontTable) {
                m_st.assocFont = param;
                setStyle();
            }
            break;
        case Kw::afs:
            m_st.assocFontSize = hasParam && param > 0 ? std::min(param, 3276) : 0;
            setStyle();
            break;
        case Kw::assocOn: m_st.associated = true; setStyle(); break;
        case Kw::assocOff: m_st.associated = false; setStyle(); break;
        case Kw::i: m_st.italic = on; setStyle(); break;
        case Kw::ul: m_st.underline = on; setStyle(); break;
        case Kw::ulnone: m_st.underline = false; setStyle(); break;
        case Kw::strike:
        case Kw::striked:
            m_st.strike = on;
            setStyle();
            break;
        case Kw::cf:
            m_st.color = hasParam ? std::max(param, 0) : 0;
            setStyle();
            break;
        // No `setStyle` for the paragraph keywords, since `prepare` reads their values again for
        // each piece of text.
        case Kw::pard:
            m_st.leftIndent = m_st.firstIndent = m_st.spaceAfter = 0;
            break;
        case Kw::li: m_st.leftIndent = std::clamp(param, -kIndentLimit, kIndentLimit); break;
        // Relative to \li: twice the limit reaches every first-line indent within it.
        case Kw::fi: m_st.firstIndent = std::clamp(param, -2 * kIndentLimit, 2 * kIndentLimit); break;
        case Kw::sa: m_st.spaceAfter = std::clamp(param, 0, kIndentLimit); break;
        }
    }

    const QByteArray& m_data;
    Sink& m_sink;
    const char* m_p = nullptr;
    const char* m_end = nullptr;
    GroupState m_st;
    std::vector<GroupState> m_stack;
    Tables m_tables;
    quint64 m_styleVersion = 0;
    // Open groups beyond kMaxDepth; their content is ignored while this is above 0.
    std::size_t m_overflow = 0;
    int m_skip = 0; // \uc fallback units still to drop
    bool m_star = false;
    // A high surrogate waiting for its low half; 0 = none. It survives group and style changes.
    char16_t m_pendingHigh = 0;
    // Number of the font being defined; -1 = between definitions.
    int m_currentFont = -1;
    bool m_colorHasComponent = false;
    int m_red = 0, m_green = 0, m_blue = 0;
    QByteArray m_bytes;
    int m_bytesCodePage = 0;
    QString m_decoded;
    int m_cachedFont = -2;
    std::size_t m_cachedFontsSize = ~std::size_t(0);
    int m_cachedCodePage = 0;
};

} // namespace

std::expected<AttributedText, RtfError> readRtf(const QByteArray& rtf)
{
    RichSink sink;
    Parser<RichSink> parser(rtf, sink);
    if (!parser.run())
        return std::unexpected(RtfError{RtfError::notRichText});
    // A member is not moved from implicitly; without std::move the text would be copied.
    return std::move(sink.result);
}

std::expected<QString, RtfError> readRtfPlainText(const QByteArray& rtf)
{
    PlainSink sink;
    Parser<PlainSink> parser(rtf, sink);
    if (!parser.run())
        return std::unexpected(RtfError{RtfError::notRichText});
    return std::move(sink.text);
}

// Prepares the tables for `mayHoldAny`. If a wanted unit can be written as plain ASCII or as a
// named symbol, the bytes cannot rule it out cheaply, and m_always makes each answer true.
RtfUnitScan::RtfUnitScan(const Utf16UnitSet& units) : m_units(units)
{
    // Every unit the reader puts out other than through "\uN" or a code page: plain ASCII text, and what
    // control symbols and words stand for (`controlSymbol`, `keyword`; keep the two in step).
    static constexpr char16_t spelled[] = {
        u'\u00A0', u'\u2011', u'\u2028', u'\u2014', u'\u2013', u'\u2003', u'\u2002', u'\u2005', u'\u2022', u'\u2018',
        u'\u2019', u'\u201C', u'\u201D', u'\u200D', u'\u200C', u'\u200E', u'\u200F', u'\uFFFC', u'\uFFFD'};
    for (char16_t c = 0; c < 0x80; ++c)
        m_always = m_always || units[c];
    for (const char16_t c : spelled)
        m_always = m_always || units[c];
    const auto firstDigit = [](int n) {
        while (n >= 10)
            n /= 10;
        return std::size_t(n);
    };
    // Unit v is "\uv" or "\u-(65536 - v)", and a zero may lead either.
    m_firstDigits[0] = m_firstNegativeDigits[0] = true;
    for (int v = 0; v <= 0xFFFF; ++v) {
        if (!units[std::size_t(v)])
            continue;
        m_firstDigits[firstDigit(v)] = true;
        m_firstNegativeDigits[firstDigit(65536 - v)] = true;
    }
}

// False means that none of the wanted units can come out of the reader; true means only that one
// may. Skipped groups, fallback text and "\bin" data are searched like the rest, so a match there
// also gives true.
bool RtfUnitScan::mayHoldAny(QByteArrayView rtf) const
{
    if (m_always)
        return true;
    const auto* p = reinterpret_cast<const uchar*>(rtf.data());
    const uchar* const end = p + rtf.size();
    uchar high = 0;
    // Joining all bytes with OR shows in one simple pass whether any has its top bit set. Such a
    // byte is decoded through a code page, and what it yields is not worked out here.
    for (const uchar* q = p; q < end; ++q)
        high |= *q;
    if (high & 0x80)
        return true;
    const auto isDigit = [](uchar c) { return c >= '0' && c <= '9'; };
    for (;;) {
        while (p < end && *p != '\\')
            ++p;
        // A single backslash at the very end cannot start an escape.
        if (end - p < 2)
            return false;
        ++p;
        if (*p == '\'')
            return true;
        // p stays on this byte, so the second backslash of an escaped pair is tried as a start of
        // its own. That can add a needless true but never misses an escape.
        if (*p != 'u')
            continue;
        // As `readParameter` reads it; a letter after the "u" makes another word ("\uc1").
        ++p;
        const bool negative = p + 1 < end && *p == '-' && isDigit(p[1]);
        if (negative)
            ++p;
        if (p >= end || !isDigit(*p))
            continue;
        // Most escapes start otherwise than any wanted one: their digits are then passed over as text.
        if (!(negative ? m_firstNegativeDigits : m_firstDigits)[std::size_t(*p - '0')])
            continue;
        qint64 value = 0;
        do {
            if (value < 100000000000LL)
                value = value * 10 + (*p - '0');
            ++p;
        } while (p < end && isDigit(*p));
        // Clamped and shifted just as the parser does it, or the two would disagree on oversized
        // numbers.
        const int param = int(std::clamp<qint64>(negative ? -value : value, INT_MIN, INT_MAX));
        const int v = param < 0 ? param + 65536 : param;
        // Out of range reads as U+FFFD, which the constructor has answered for.
        if (v >= 0 && v <= 0xFFFF && m_units[std::size_t(v)])
            return true;
    }
}

} // namespace pinwharf
