/*
 * Writes an archive as compact JSON by appending bytes to one buffer. The entry function walks the
 * archive and hands each record list to a shared array writer, which calls one field function per
 * record type; these use the low-level writer for keys, numbers, dates and strings. Nothing sorts
 * keys or checks nesting at run time: the calls themselves stand in alphabetical key order, and
 * braces and commas are placed by hand. A new field therefore needs its line at its sorted place
 * here, besides its entry in the record's own JSON.
 */
#include "relationships/RelationshipArchiveText.h"

#include "platform/Json.h"
#include "relationships/NoteRelationshipArchive.h"
#include "relationships/RelationshipOrderings.h"

#include <QtCore/QLocale>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pinwharf {

namespace {

// Written the way Qt's compact writer writes, plus "\/".
class ArchiveTextWriter {
public:
    explicit ArchiveTextWriter(qsizetype reserve) { m_out.reserve(reserve); }

    // Moves the buffer out, so this has to be the last call on the writer.
    QByteArray take() { return std::move(m_out); }

    void raw(const char* text) { m_out += text; }
    void raw(char c) { m_out += c; }

    // Names are copied without escaping, so they have to be plain ASCII without quotes,
    // backslashes or slashes. `first` leaves out the comma for the key right after an opening
    // brace.
    void key(const char* name, bool first = false)
    {
        if (!first)
            m_out += ',';
        m_out += '"';
        m_out += name;
        m_out += "\":";
    }

    // Qt keeps whole numbers up to 2^53 as integers and writes them without exponent; other numbers in their
    // shortest round-trip form.
    void number(double value)
    {
        // JSON has no form for infinity or NaN. Of the finite values, 3.0 is written as 3 and 0.5
        // as 0.5; 1e300 is whole but beyond 2^53, and the bound also keeps it from the cast to
        // `qint64`, which could not hold it.
        if (!std::isfinite(value))
            m_out += "null";
        else if (std::trunc(value) == value && std::fabs(value) <= 9007199254740992.0)
            integer(qint64(value));
        else
            m_out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    }
    void integer(qint64 value) { m_out += QByteArray::number(value); }
    void date(Date value) { number(value.referenceSeconds()); }
    void uuid(const QUuid& id)
    {
        m_out += '"';
        m_out += uuidString(id).toLatin1();
        m_out += '"';
    }

    // Walks the UTF-16 units and appends UTF-8: é (U+00E9) falls in the two-byte branch and
    // becomes C3 A9.
    void string(const QString& text)
    {
        m_out += '"';
        const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
        const qsizetype size = text.size();
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = units[i];
            if (c < 0x80) {
                ascii(char(c));
            } else if (c < 0x800) {
                m_out += char(0xC0 | (c >> 6));
                m_out += char(0x80 | (c & 0x3F));
            } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
                // A pair is one character of four bytes. `++i` consumes the low half, so the loop
                // does not meet it again as a lone surrogate: D83D DE00 gives U+1F600 and the
                // bytes F0 9F 98 80.
                const char32_t u = QChar::surrogateToUcs4(c, units[++i]);
                m_out += char(0xF0 | (u >> 18));
                m_out += char(0x80 | ((u >> 12) & 0x3F));
                m_out += char(0x80 | ((u >> 6) & 0x3F));
                m_out += char(0x80 | (u & 0x3F));
            } else if (QChar::isSurrogate(c)) {
                unicodeEscape(c);
            } else {
                m_out += char(0xE0 | (c >> 12));
                m_out += char(0x80 | ((c >> 6) & 0x3F));
                m_out += char(0x80 | (c & 0x3F));
            }
        }
        m_out += '"';
    }

    void strings(const QStringList& list)
    {
        m_out += '[';
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i > 0)
                m_out += ',';
            string(list.at(i));
        }
        m_out += ']';
    }

private:
    void ascii(char c)
    {
        switch (c) {
        case '"': m_out += "\\\""; return;
        case '\\': m_out += "\\\\"; return;
        case '/': m_out += "\\/"; return;
        case '\b': m_out += "\\b"; return;
        case '\f': m_out += "\\f"; return;
        case '\n': m_out += "\\n"; return;
        case '\r': m_out += "\\r"; return;
        case '\t': m_out += "\\t"; return;
        default:
            if (uchar(c) < 0x20)
                unicodeEscape(char16_t(c));
            else
                m_out += c;
        }
    }

    void unicodeEscape(char16_t c)
    {
        static const char digits[] = "0123456789abcdef";
        m_out += "\\u";
        m_out += digits[(c >> 12) & 0xF];
        m_out += digits[(c >> 8) & 0xF];
        m_out += digits[(c >> 4) & 0xF];
        m_out += digits[c & 0xF];
    }

    QByteArray m_out;
};

void writeProfile(ArchiveTextWriter& w, const NoteRelationshipProfile& p)
{
    w.key("contentSignature", true);
    w.string(p.contentSignature);
    w.key("generatedAt");
    w.date(p.generatedAt);
    w.key("noteID");
    w.uuid(p.noteID);
    w.key("summary");
    w.string(p.summary);
    w.key("topics");
    w.strings(p.topics);
}

void writeRelationship(ArchiveTextWriter& w, const NoteRelationship& r)
{
    w.key("explanation", true);
    w.string(r.explanation);
    w.key("firstNoteID");
    w.uuid(r.firstNoteID);
    w.key("id");
    w.string(r.id);
    w.key("judgment");
    w.string(r.judgment);
    w.key("reason");
    w.string(r.reason);
    w.key("secondNoteID");
    w.uuid(r.secondNoteID);
    w.key("strength");
    w.number(r.strength);
    w.key("topic");
    w.string(r.topic);
    w.key("updatedAt");
    w.date(r.updatedAt);
}

void writeSource(ArchiveTextWriter& w, const NoteRelationshipArchivedSource& s)
{
    w.key("archivedAt", true);
    w.date(s.archivedAt);
    w.key("containerNoteID");
    w.uuid(s.containerNoteID);
    w.key("content");
    w.string(s.content);
    w.key("createdAt");
    w.date(s.createdAt);
    w.key("noteID");
    w.uuid(s.noteID);
    w.key("tags");
    w.strings(s.tags);
    w.key("title");
    w.string(s.title);
    w.key("updatedAt");
    w.date(s.updatedAt);
}

void writePreview(ArchiveTextWriter& w, const NoteTopicPreview& p)
{
    w.key("generatedAt", true);
    w.date(p.generatedAt);
    w.key("sourceSignature");
    w.string(p.sourceSignature);
    // "text" sorts last and its key brings its own comma, so leaving it out disturbs nothing
    // before it.
    if (p.text) {
        w.key("text");
        w.string(*p.text);
    }
}

// `write` fills only the inside of each object, starting with a key marked `first`; the braces and
// the commas between records come from here. An empty list gives [].
template <class T, class Write>
void writeObjects(ArchiveTextWriter& w, const QList<T>& list, Write write)
{
    w.raw('[');
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            w.raw(',');
        w.raw('{');
        write(w, list.at(i));
        w.raw('}');
    }
    w.raw(']');
}

} // namespace

QByteArray writeRelationshipArchiveText(const NoteRelationshipArchive& archive)
{
    // About the size of an average record each, so that the buffer rarely grows.
    ArchiveTextWriter w(512 + archive.profiles.size() * 400 + archive.relationships.size() * 450
                        + archive.archivedSources.size() * 1200);
    w.raw('{');
    w.key("archivedSourceDeletionDates", true);
    // The container's own key order is not that of the id texts, so the ids are copied out and
    // sorted.
    std::vector<QUuid> released(archive.archivedSourceDeletionDates.keyBegin(),
                                archive.archivedSourceDeletionDates.keyEnd());
    std::sort(released.begin(), released.end(), uuidTextLess);
    // A flat array of alternating ids and dates, not an object: two entries give
    // [id1,date1,id2,date2].
    w.raw('[');
    for (std::size_t i = 0; i < released.size(); ++i) {
        if (i > 0)
            w.raw(',');
        w.uuid(released[i]);
        w.raw(',');
        w.date(archive.archivedSourceDeletionDates.value(released[i]));
    }
    w.raw(']');
    w.key("archivedSources");
    writeObjects(w, archive.archivedSources, writeSource);
    w.key("processedMilestone");
    w.integer(archive.processedMilestone);
    w.key("profiles");
    writeObjects(w, archive.profiles, writeProfile);
    w.key("relationships");
    writeObjects(w, archive.relationships, writeRelationship);
    w.key("topicPreviews");
    w.raw('{');
    // No sorting happens here: the previews come out in the order in which the container iterates.
    bool first = true;
    for (auto it = archive.topicPreviews.constBegin(); it != archive.topicPreviews.constEnd(); ++it) {
        if (!first)
            w.raw(',');
        first = false;
        // Topic keys are data and may hold quotes or slashes, so they go through the escaping
        // `string` and not through `key`.
        w.string(it.key());
        w.raw(":{");
        writePreview(w, it.value());
        w.raw('}');
    }
    w.raw('}');
    w.key("updatedAt");
    w.date(archive.updatedAt);
    w.raw('}');
    return w.take();
}

} // namespace pinwharf
