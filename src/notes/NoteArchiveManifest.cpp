/*
 * Converts the manifest of a note backup to and from JSON and rebuilds note records from it.
 * Reading goes through the `fromJson` functions and writing through `putManifestFields`, so their
 * key names must agree; `decode` and `encode` both switch dates to ISO 8601 while they run.
 * `restoreRecords` decodes the manifest, then fetches bodies and attachments through a reader
 * supplied by the caller, which lets the same code serve folders and ZIPs. The text decoder and
 * path helpers at the end are also used by the importer.
 */
#include "notes/NoteArchiveManifest.h"

#include "platform/richtext/AttributedText.h"
#include "storage/RichTextSupport.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QStringDecoder>

namespace pinwharf {

namespace {

/// Strict UTF-16: an even length and every surrogate paired. Qt's decoder lets both slip through.
std::optional<QString> decodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    QString text(bytes.size() / 2, Qt::Uninitialized);
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uchar a = p[2 * i];
        const uchar b = p[2 * i + 1];
        // The bytes 41 00 give U+0041 as little-endian and U+4100 as big-endian.
        text[i] = QChar(bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a));
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return std::nullopt;
            // Steps over the low half of a valid pair; otherwise the next round would take it for
            // an unpaired surrogate and reject the text.
            ++i;
        } else if (c.isLowSurrogate()) {
            return std::nullopt;
        }
    }
    return text;
}

// One field table, `putManifestFields`, serves both the document and the text it is written as.
template <class R>
QJsonValue manifestObject(const R& record)
{
    // The overloads of `putManifestFields` are defined further down and are found through the
    // argument's namespace when the template is instantiated, so they must stay in `pinwharf`,
    // outside the unnamed namespace.
    JsonWriter w;
    putManifestFields(w, record);
    return w.object();
}

template <class R>
void writeManifestObject(JsonText& out, const R& record)
{
    JsonObjectText w(out);
    putManifestFields(w, record);
    w.finish();
}

} // namespace

// ---- Coding ----------------------------------------------------------------------------------

Decoded<NoteArchiveManifest::Attachment> NoteArchiveManifest::Attachment::fromJson(const QJsonValue& value,
                                                                                 const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    Attachment a;
    r->required(u"id", a.id);
    r->required(u"filename", a.filename);
    r->required(u"contentType", a.contentType);
    r->required(u"path", a.path);
    // The field calls above are not checked one by one; `finish` decides whether the caller gets
    // the record or an error.
    return r->finish(std::move(a));
}

// `W` is either `JsonWriter` or `JsonObjectText`, so only calls that both offer can be used here.
// A key changed here must change in `fromJson` too, or written manifests can no longer be read.
template <class W>
void putManifestFields(W& w, const NoteArchiveManifest::Attachment& r)
{
    w.put(QStringLiteral("id"), r.id)
        .put(QStringLiteral("filename"), r.filename)
        .put(QStringLiteral("contentType"), r.contentType)
        .put(QStringLiteral("path"), r.path);
}

QJsonValue NoteArchiveManifest::Attachment::toJson() const { return manifestObject(*this); }

void NoteArchiveManifest::Attachment::writeJson(JsonText& out) const { writeManifestObject(out, *this); }

Decoded<NoteArchiveManifest::Note> NoteArchiveManifest::Note::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    Note n;
    r->required(u"record", n.record);
    r->required(u"plainTextPath", n.plainTextPath);
    // Optional because a note with an empty body is exported without an RTF file.
    r->optional(u"richTextPath", n.richTextPath);
    r->required(u"attachments", n.attachments);
    return r->finish(std::move(n));
}

template <class W>
void putManifestFields(W& w, const NoteArchiveManifest::Note& r)
{
    w.put(QStringLiteral("record"), r.record)
        .put(QStringLiteral("plainTextPath"), r.plainTextPath)
        .put(QStringLiteral("richTextPath"), r.richTextPath)
        .put(QStringLiteral("attachments"), r.attachments);
}

QJsonValue NoteArchiveManifest::Note::toJson() const { return manifestObject(*this); }

void NoteArchiveManifest::Note::writeJson(JsonText& out) const { writeManifestObject(out, *this); }

Decoded<NoteArchiveManifest> NoteArchiveManifest::decode(const QByteArray& bytes)
{
    // Must be alive before the fields are read: it also governs the dates inside the nested note
    // records, and ends with this scope.
    const ScopedJsonDateCoding isoDates(JsonDateCoding::iso8601);
    auto value = parseJson(bytes);
    if (!value)
        return std::unexpected(value.error());
    auto r = JsonReader::open(*value, QString());
    if (!r)
        return std::unexpected(r.error());
    NoteArchiveManifest m;
    r->required(u"formatVersion", m.formatVersion);
    r->required(u"exportedAt", m.exportedAt);
    r->required(u"noteCount", m.noteCount);
    r->required(u"notes", m.notes);
    return r->finish(std::move(m));
}

QByteArray NoteArchiveManifest::encode() const
{
    const ScopedJsonDateCoding isoDates(JsonDateCoding::iso8601);
    // Keys come out sorted at every level, as QJsonDocument writes them; Qt never escapes "/".
    JsonText out(JsonText::Layout::indented);
    JsonObjectText root(out);
    root.put(QStringLiteral("formatVersion"), formatVersion)
        .put(QStringLiteral("exportedAt"), exportedAt)
        .put(QStringLiteral("noteCount"), noteCount)
        .put(QStringLiteral("notes"), notes);
    root.finish();
    return out.take();
}

// ---- Reading a backup back -------------------------------------------------------------------

Decoded<NoteArchiveManifest::RestoredRecords> NoteArchiveManifest::restoreRecords(const QByteArray& manifestBytes,
                                                                                  const FileReader& readFile)
{
    auto manifest = decode(manifestBytes);
    if (!manifest)
        return std::unexpected(manifest.error());

    RestoredRecords out;
    out.records.reserve(manifest->notes.size());
    for (const Note& note : manifest->notes) {
        NoteRecord record = note.record;
        // RTF is preferred because it keeps the formatting. The plain text is read only when no
        // RTF path is given or its file cannot be read. If neither yields a body, the record keeps
        // the `richTextData` it had in the manifest.
        std::optional<QByteArray> rtf = note.richTextPath ? readFile(*note.richTextPath) : std::nullopt;
        if (rtf) {
            record.richTextData = *rtf;
        } else if (const auto plain = readFile(note.plainTextPath)) {
            if (const auto text = decodeImportedText(*plain))
                record.richTextData = richTextData(AttributedText(*text));
        }

        // The record may bring attachment entries of its own; they are replaced by those whose
        // bytes the backup really holds.
        record.attachments.clear();
        for (const Attachment& a : note.attachments) {
            const auto data = readFile(a.path);
            // A missing file costs the note only this attachment, not the whole restore.
            if (!data)
                continue;
            NoteAttachment restored;
            restored.id = a.id;
            restored.filename = a.filename;
            restored.contentType = a.contentType;
            restored.data = *data;
            record.attachments.append(restored);
        }
        // Counts what the manifest lists, not what was found: with 3 listed and 2 read this adds
        // 3, and the importer derives the missing one from the difference.
        out.listedAttachmentCount += note.attachments.size();
        out.records.append(std::move(record));
    }
    return out;
}

std::optional<QString> decodeImportedText(const QByteArray& bytes)
{
    // An empty file is a valid empty text; no value is returned only when decoding fails.
    if (bytes.isEmpty())
        return QString();

    // Stateless makes a sequence cut off at the end of the input an error instead of being held
    // back for a next call.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;

    // The bytes FE and FF never occur in valid UTF-8, so text with either mark has failed the step
    // above and reaches this one.
    const bool bigEndianMark = bytes.startsWith("\xFE\xFF");
    const bool littleEndianMark = bytes.startsWith("\xFF\xFE");
    if (bigEndianMark || littleEndianMark) {
        if (auto marked = decodeUtf16(QByteArrayView(bytes).sliced(2), bigEndianMark))
            return marked;
    }
    // Without a usable mark, little-endian is tried first and big-endian only if that fails. The
    // bytes 00 D8 are a lone surrogate as little-endian, so they are read as U+00D8. An odd length
    // fails both ways.
    if (auto little = decodeUtf16(bytes, false))
        return little;
    return decodeUtf16(bytes, true);
}

QString lastPathComponent(const QString& path)
{
    // A path without a slash comes back whole; one ending in a slash gives an empty name.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString pathBaseName(const QString& path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes: "a/b.tar.gz" gives "b.tar", while ".hidden" stays as it is
    // instead of becoming empty.
    return dot > 0 ? name.left(dot) : name;
}

} // namespace pinwharf
