/*
 * Converts the bytes of loose files into note records along two routes. JSON goes through
 * `readJSONNotes`, which finds the note objects and hands each to `makeNoteFromJSONObject`; other
 * formats go through `makeNoteFromFile`, which picks a reader by extension. Both routes start from
 * `importedRecord` and then fill in title, body and tags, with a leading Markdown heading as a
 * possible title. For Markdown files on disk, image links also become attachments, read through an
 * `ImportFolder`. A bad date, link or image is dropped without failing the note.
 */
#include "notes/LooseNoteFileImporter.h"

#include "model/Tags.h"
#include "notes/NoteArchiveManifest.h"
#include "platform/Clock.h"
#include "platform/Json.h"
#include "platform/LineBreaks.h"
#include "platform/richtext/HtmlReader.h"
#include "platform/richtext/RtfReader.h"
#include "storage/RichTextSupport.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QMimeDatabase>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>

#include <cctype>
#include <cmath>

namespace pinwharf {

namespace {

// Purely textual, without asking the disk: "a.md" gives ".", "/a.md" gives "/" and "/x/a.md" gives
// "/x".
QString parentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

/// The first of `keys` whose value is a string.
std::optional<QString> firstString(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        // A value of another type does not end the search: {"content": 5, "text": "a"} gives "a".
        // An empty string does end it.
        if (value.isString())
            return value.toString();
    }
    return std::nullopt;
}

/// The value of the first of `keys` that is present at all, null included.
std::optional<QJsonValue> firstPresent(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        // Unlike `firstString`, presence alone decides: a null "createdAt" is returned and a later
        // "created" is not looked at.
        const auto it = object.constFind(QLatin1String(key));
        if (it != object.constEnd())
            return *it;
    }
    return std::nullopt;
}

// All or nothing: one element that is not a string rejects the whole array. An empty array is a
// valid, empty list, not none.
std::optional<QStringList> stringArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        out.append(element.toString());
    }
    return out;
}

// Same rule as `stringArray`: a mixed array gives none, an empty one an empty list, which lets
// `readJSONNotes` tell "no notes" from "not a list of notes".
std::optional<QList<QJsonObject>> objectArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> out;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        out.append(element.toObject());
    }
    return out;
}

/// "yyyy-MM-ddTHH:mm:ss.f…<zone>": the whole seconds parsed strictly, the fraction added exactly.
std::optional<Date> parseFractionalISO8601(const QString& text)
{
    constexpr qsizetype secondsEnd = 19; // "yyyy-MM-ddTHH:mm:ss"
    if (text.size() <= secondsEnd + 1 || text.at(secondsEnd) != QLatin1Char('.'))
        return std::nullopt;
    qsizetype end = secondsEnd + 1;
    while (end < text.size() && text.at(end) >= QLatin1Char('0') && text.at(end) <= QLatin1Char('9'))
        ++end;
    const qsizetype digits = end - secondsEnd - 1;
    if (digits == 0 || digits > 9)
        return std::nullopt;
    // The zone is joined back onto the seconds: "2025-03-01T08:30:00.250+08:00" is parsed as
    // "2025-03-01T08:30:00+08:00", then 250 / 10^3 = 0.25 s is added.
    const auto whole = Date::parseISO8601(text.left(secondsEnd) + text.mid(end));
    if (!whole)
        return std::nullopt;
    const double fraction = text.mid(secondsEnd + 1, digits).toDouble() / std::pow(10.0, double(digits));
    return *whole + fraction;
}

/// Strict percent decoding: every "%" starts two hex digits and the bytes are UTF-8; else none.
std::optional<QString> removingPercentEncoding(const QString& text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    // Works on UTF-8 bytes, so unescaped non-ASCII characters and escaped ones can stand side by
    // side and are decoded together at the end.
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8.at(i) != '%') {
            bytes.append(utf8.at(i));
            continue;
        }
        // The bound is tested first, so the two digit reads stay inside the array: "%41" passes
        // with i = 0 and size 3, while "a%4" stops at i = 1 because 3 >= 3.
        if (i + 2 >= utf8.size() || !isxdigit(uchar(utf8.at(i + 1))) || !isxdigit(uchar(utf8.at(i + 2))))
            return std::nullopt;
        bytes.append(char(QByteArray(utf8.constData() + i + 1, 2).toInt(nullptr, 16)));
        i += 2;
    }
    // Stateless makes a sequence cut off at the end an error instead of input still to be
    // continued. The error flag is read only after the conversion to QString, which is when the
    // decoding actually runs.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

/// A new record with the empty values of an import; the caller sets id, title, body, tags and kind.
NoteRecord importedRecord(Date created, Date updated)
{
    NoteRecord record;
    record.creationSource = std::nullopt;
    record.createdAt = created;
    record.syncUpdatedAt = updated;
    record.preservedUpdatedAt = std::nullopt;
    record.isPinned = false;
    record.sourceKind = MemorySourceKind::text;
    record.personalInferenceScope = NotePersonalInferenceScope::userAuthored;
    record.wasCreatedByAgent = false;
    // The editor is stamped with the note's own `updated` time, the same value as `syncUpdatedAt`,
    // not with the moment of the import.
    record.lastContentEditor = NoteContentEditor::makeUserEditor(updated);
    return record;
}

} // namespace

const QStringList& importableTextExtensions()
{
    static const QStringList extensions = {QStringLiteral("txt"), QStringLiteral("md"),   QStringLiteral("markdown"),
                                           QStringLiteral("rtf"), QStringLiteral("html"), QStringLiteral("htm")};
    return extensions;
}

QString importedNoteDefaultTitle()
{
    return QStringLiteral("导入的随手记");
}

std::optional<Date> parseImportedDate(const std::optional<QJsonValue>& value)
{
    if (!value)
        return std::nullopt;
    if (value->isDouble()) {
        double seconds = value->toDouble();
        // 1740789000000 is above the limit and becomes 1740789000 seconds; 1740789000 stays as it
        // is.
        if (seconds > 10'000'000'000.0)
            seconds /= 1000;
        // Tested after the division, which leaves an infinity infinite; NaN fails the comparison
        // above and is caught here too.
        if (!std::isfinite(seconds))
            return std::nullopt;
        return Date::fromUnixSeconds(seconds);
    }
    if (value->isString()) {
        const QString text = value->toString();
        // This parser wants a "." right after the seconds, so a text without a fraction gives none
        // here and falls through to the plain form.
        if (auto date = parseFractionalISO8601(text))
            return date;
        return Date::parseISO8601(text);
    }
    return std::nullopt;
}

std::optional<QString> markdownHeadingTitle(const QString& text)
{
    qsizetype start = 0;
    // `end` never passes the text's size and `start` moves beyond it each round, so the loop ends;
    // an empty text gets one round with an empty line.
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isLineBreak(text.at(end)))
            ++end;
        const QString line = text.mid(start, end - start).trimmed();
        if (!line.isEmpty()) {
            // The line is already trimmed, so a heading without text, "# ", has become "#" and
            // fails this test.
            if (!line.startsWith(QLatin1String("# ")))
                return std::nullopt;
            const QString title = line.mid(2).trimmed();
            if (title.isEmpty())
                return std::nullopt;
            return title;
        }
        start = end + 1;
    }
    return std::nullopt;
}

QList<NoteAttachment> markdownImageAttachments(const QString& text, const QString& folder,
                                               const MarkdownImageAccess& access)
{
    // Built per call: cheap next to the file reads, and nothing is shared between import threads.
    const QRegularExpression pattern(QStringLiteral(R"(!\[[^\]]*\]\((?:<)?([^)>]+)(?:>)?\))"));
    if (!pattern.isValid())
        return {};
    // Opened once for all links instead of once per link.
    std::optional<ImportFolder> own;
    // A copy of the caller's access, so the folder opened here can be filled in. `confined` then
    // points into `own`, which therefore has to live until the last link is handled.
    MarkdownImageAccess confined = access;
    if (!confined.confinedTo) {
        own = ImportFolder::open(folder);
        if (!own)
            return {};
        confined.confinedTo = &*own;
    }
    QList<NoteAttachment> attachments;
    QSet<QString> seen;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        if (auto attachment = markdownImageAttachment(matches.next(), folder, seen, confined))
            attachments.append(std::move(*attachment));
    }
    return attachments;
}

std::optional<NoteAttachment> markdownImageAttachment(const QRegularExpressionMatch& match, const QString& folder,
                                                      QSet<QString>& seen, const MarkdownImageAccess& access)
{
    if (match.capturedStart(1) < 0)
        return std::nullopt;
    QString target = match.captured(1).trimmed();
    // `![x](a.png "Cat")` captures `a.png "Cat"`; cutting at the space before the quote leaves
    // a.png.
    const qsizetype titleStart = target.indexOf(QLatin1String(" \""));
    if (titleStart >= 0)
        target = target.left(titleStart);
    // Remote images are never fetched.
    if (target.startsWith(QLatin1String("http://")) || target.startsWith(QLatin1String("https://")))
        return std::nullopt;
    const auto decoded = removingPercentEncoding(target);
    if (!decoded)
        return std::nullopt;
    // Decoding comes first, so an escaped "%2E%2E" is folded like a plain "..". Cleaning also
    // gives "a.png" and "./a.png" one path, which `seen` relies on.
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + *decoded);
    if (seen.contains(path))
        return std::nullopt;
    // Recorded before the checks below, so a target that is refused or unreadable is not tried
    // again for a later link to it.
    seen.insert(path);

    // Matched on the name alone, without reading the file; an unknown extension gives the default
    // type and is rejected by the next test.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(lastPathComponent(path), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault() || !type.name().startsWith(QLatin1String("image/")))
        return std::nullopt;
    std::optional<ImportFolder> own;
    const ImportFolder* confinedTo = access.confinedTo;
    // Applies to callers that name no folder; `markdownImageAttachments` has already set one, so
    // its links do not reopen the folder.
    if (!confinedTo) {
        own = ImportFolder::open(folder);
        if (!own)
            return std::nullopt;
        confinedTo = &*own;
    }
    // Checked before opening too, so nothing outside is even opened; the read checks the opened file again.
    if (!confinedTo->resolveInside(path))
        return std::nullopt;
    auto bytes = readRegularFile(path, access.maxImageBytes, confinedTo);
    if (!bytes)
        return std::nullopt;

    NoteAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.filename = lastPathComponent(path);
    attachment.contentType = type.name().toLower();
    attachment.data = std::move(*bytes);
    // No stored file exists for the image yet: its bytes travel in `data`.
    attachment.storagePath = std::nullopt;
    return attachment;
}

std::optional<NoteRecord> makeNoteFromJSONObject(const QJsonObject& object, const QString& fallbackTitle)
{
    const QString body = firstString(object, {"content", "text", "body", "note", "markdown"}).value_or(QString()).trimmed();
    const QString title = firstString(object, {"title", "name", "subject"}).value_or(QString()).trimmed();
    if (body.isEmpty() && title.isEmpty())
        return std::nullopt;

    QStringList tags;
    // The first key that holds a proper string array wins, even an empty one; a "tags" value of
    // another shape lets "labels" be tried.
    for (const char* key : {"tags", "labels"}) {
        if (auto list = stringArray(object.value(QLatin1String(key)))) {
            tags = *list;
            break;
        }
    }
    const Date created = parseImportedDate(firstPresent(object, {"createdAt", "created", "creationDate"}))
                             .value_or(Clock::shared().now());
    // Without a usable update date the note counts as last changed when it was created, not when
    // it was imported.
    const Date updated = parseImportedDate(firstPresent(object, {"updatedAt", "updated", "modificationDate"}))
                             .value_or(created);

    NoteRecord record = importedRecord(created, updated);
    if (const auto idText = firstString(object, {"id", "noteID", "uuid"}))
        if (const auto id = parseUuid(*idText))
            record.id = *id;
    record.title = !title.isEmpty() ? title : markdownHeadingTitle(body).value_or(fallbackTitle);
    record.richTextData = richTextData(AttributedText(body));
    // Listed tags go in front of the hashtags, which matters where order decides between
    // duplicates and among tags that are not presets.
    record.tags = normalizeTags(tags + extractHashtags(body));
    return record;
}

NoteImportResult<QList<NoteRecord>> readJSONNotes(const QByteArray& bytes, const QString& fallbackTitle)
{
    const auto parsed = parseJson(bytes);
    if (!parsed)
        return std::unexpected(parsed.error());

    // A list is tried before a single object. When "notes" is missing or holds anything but
    // objects, the root itself is taken as one note; a top level such as [1, 2] matches no case
    // and is the error.
    QList<QJsonObject> objects;
    if (auto list = objectArray(*parsed)) {
        objects = std::move(*list);
    } else if (parsed->isObject()) {
        const QJsonObject root = parsed->toObject();
        if (auto notes = objectArray(root.value(QLatin1String("notes"))))
            objects = std::move(*notes);
        else
            objects = {root};
    } else {
        return std::unexpected(NoteImportError(NoteImportError::Kind::noSupportedNotes));
    }

    // Objects with neither text nor title are dropped silently, so success can come with an empty
    // list, as it does for "[]".
    QList<NoteRecord> records;
    for (const QJsonObject& object : std::as_const(objects))
        if (auto record = makeNoteFromJSONObject(object, fallbackTitle))
            records.append(std::move(*record));
    return records;
}

NoteImportResult<NoteRecord> makeNoteFromFile(const QByteArray& bytes, const LooseNoteSource& source)
{
    AttributedText text;
    if (source.extension == u"rtf") {
        auto read = readRtf(bytes);
        if (!read)
            return std::unexpected(read.error());
        text = std::move(*read);
    } else if (source.extension == u"html" || source.extension == u"htm") {
        text = readHtml(bytes);
    } else {
        // Text that cannot be decoded is an error for the whole file, because there would be no
        // body to keep.
        const auto decoded = decodeImportedText(bytes);
        if (!decoded)
            return std::unexpected(NoteImportError::cannotRead(lastPathComponent(source.path)));
        text = AttributedText(*decoded);
    }
    // A reference into `text`, used for title, images and tags below, so `text` must stay
    // unchanged from here on.
    const QString& plain = text.string();

    QString title = markdownHeadingTitle(plain).value_or(pathBaseName(source.path));
    // A ZIP entry's name is no path on disk; asking for its dates could hit an unrelated file of
    // the same relative name.
    const ImportedFileDates dates = source.resolvesImageLinks ? importedFileDates(source.path) : ImportedFileDates{};
    QList<NoteAttachment> attachments;
    if (source.resolvesImageLinks && (source.extension == u"md" || source.extension == u"markdown"))
        attachments = markdownImageAttachments(plain, parentFolder(source.path), source.images);
    if (title.isEmpty())
        title = importedNoteDefaultTitle();

    // Read once, so `created` and `updated` are equal when the file gives no dates. A missing
    // modification time falls back to the birth time before `now`.
    const Date now = Clock::shared().now();
    const Date created = dates.created.value_or(now);
    const Date updated = dates.modified ? *dates.modified : dates.created.value_or(now);
    NoteRecord record = importedRecord(created, updated);
    record.title = title;
    record.richTextData = richTextData(text);
    record.tags = extractHashtags(plain);
    // Has to come before the next line, which moves the attachments away and would leave nothing
    // to test.
    record.sourceKind = attachments.isEmpty() ? MemorySourceKind::text : MemorySourceKind::screenshot;
    record.attachments = std::move(attachments);
    return record;
}

} // namespace pinwharf
