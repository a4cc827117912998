/*
 * Converts note text to RTF and back, reads loosely typed settings, derives tag lists and
 * signatures, and moves attachment bytes out of notes into files. An edit goes through
 * editedRichTextData, whose default encoder, richTextData, links web addresses on a copy of the
 * text before writing RTF. externalizeAttachmentData changes the notes in place: it registers the
 * ids of attachments without inline bytes first, then compares, renames where needed and stores
 * the rest one by one. Inline bytes are cleared only after a file is known to hold them. The state
 * kept between calls is the link pattern and the trim set, both built on first use and then only
 * read.
 */
#include "storage/RichTextSupport.h"

#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"
#include "storage/DataDirectory.h"
#include "storage/IncomingAttachmentIDs.h"
#include "storage/NotePersistenceLog.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <unicode/regex.h>

#include <memory>

namespace pinwharf {

bool readBoolDefault(const QString& key, bool fallback)
{
    return readBoolDefault(UserDefaults::standard(), key, fallback);
}

bool readBoolDefault(const UserDefaults& defaults, const QString& key, bool fallback)
{
    // The fallback is for a missing key alone. From here on something is stored, so a value that
    // fits no case gives false even when the fallback is true.
    if (!defaults.contains(key))
        return fallback;
    if (auto b = defaults.boolValue(key))
        return *b;
    if (auto i = defaults.integerValue(key))
        return *i != 0;
    if (auto d = defaults.doubleValue(key))
        return *d != 0;
    if (auto s = defaults.stringValue(key)) {
        const QString t = s->trimmed();
        // Blank text counts as a stored false, and front() below needs at least one character.
        if (t.isEmpty())
            return false;
        // Only the first character decides: "Yes", "true" and "10" give true, while "no", "-1" and
        // "07" give false when they reach this step as text.
        const QChar c = t.front();
        return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
    }
    return false;
}

QString extractPlainText(const PackedBytes& richTextData)
{
    if (richTextData.isEmpty())
        return {};
    return extractPlainText(richTextData.bytes());
}

QString extractPlainText(const QByteArray& richTextData)
{
    if (richTextData.isEmpty())
        return {};
    // Data the reader cannot parse becomes an empty string, so a caller cannot tell it from a body
    // without text.
    return readRtfPlainText(richTextData).value_or(QString());
}

namespace {

const icu::RegexPattern* linkPattern()
{
    // Compiled once; an ICU pattern is immutable and may be shared by matchers on any thread.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
            icu::UnicodeString(u"(?i)\\b(?:https?://|www\\.)[^\\s<>()]+"), 0, parseError, status));
        // A failed compile leaves a null pattern for the rest of the process. Callers must check
        // for it, as addLinkAttributes does by returning the text without new links.
        return U_SUCCESS(status) ? std::move(p) : nullptr;
    }();
    return pattern.get();
}

bool isLinkTrimCharacter(QChar c)
{
    static const QString trimSet = QStringLiteral(".,!?;:，。！？；：）】》");
    return trimSet.contains(c);
}

// The address as written ("https://" added before "www."), when it parses with a scheme and a host. The
// text itself is kept, not QUrl's normalised form, which would lower-case the host.
std::optional<QString> webAddress(const QString& candidate)
{
    QString address = candidate;
    if (address.startsWith(QStringLiteral("www."), Qt::CaseInsensitive))
        address.prepend(QStringLiteral("https://"));
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return address;
}

} // namespace

AttributedText addLinkAttributes(const AttributedText& text)
{
    AttributedText result = text;
    const icu::RegexPattern* pattern = linkPattern();
    const QString& s = text.string();
    if (!pattern || s.isEmpty())
        return result;
    // This constructor aliases the UTF-16 buffer of s instead of copying it, so s must stay alive
    // and unchanged while the matcher runs. Both sides count UTF-16 units, so match offsets serve
    // directly as QString indexes.
    const icu::UnicodeString subject(false, reinterpret_cast<const char16_t*>(s.utf16()), int32_t(s.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    if (U_FAILURE(status) || !matcher)
        return result;
    // An ICU error ends the search but keeps the links set so far.
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int start = matcher->start(status);
        const int end = matcher->end(status);
        if (U_FAILURE(status))
            break;
        int trimmedStart = start;
        int trimmedEnd = end;
        while (trimmedStart < trimmedEnd && isLinkTrimCharacter(s[trimmedStart]))
            ++trimmedStart;
        while (trimmedEnd > trimmedStart && isLinkTrimCharacter(s[trimmedEnd - 1]))
            --trimmedEnd;
        if (trimmedStart == trimmedEnd)
            continue;
        const auto url = webAddress(s.mid(trimmedStart, trimmedEnd - trimmedStart));
        if (!url)
            continue;
        // The range starts at the match, as long as the trimmed text (a match always starts with a letter).
        result.setLink(start, trimmedEnd - trimmedStart, *url);
    }
    return result;
}

QByteArray richTextData(const AttributedText& text)
{
    return writeRtf(addLinkAttributes(text));
}

std::optional<QByteArray> editedRichTextData(const AttributedText& text, const PackedBytes& previousBody,
                                             const std::function<QByteArray(const AttributedText&)>& encode)
{
    QByteArray encoded = encode(text);
    // Empty output for a body that was already empty is a valid result, returned as an engaged
    // optional holding no bytes. Callers must therefore test the optional, not the length of its
    // content.
    if (encoded.isEmpty() && !previousBody.isEmpty())
        return std::nullopt;
    return encoded;
}

QString contentSignature(const QString& first, const QString& second)
{
    // The separator keeps the boundary in the hash: "ab" with "c" and "a" with "bc" would
    // otherwise join to the same text.
    const QString joined = first + QChar(0x1F) + second;
    return QString::fromLatin1(QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QStringList remainingAutomaticTags(const NoteRecord& note)
{
    QStringList remaining;
    for (const QString& tag : note.automaticallyGeneratedTags)
        if (note.tags.contains(tag))
            remaining.append(tag);
    return remaining;
}

QStringList userAddedTags(const NoteRecord& note)
{
    QStringList tags;
    // Tags are compared exactly, including case, so a tag that differs from an automatic one only
    // in case counts as the user's.
    for (const QString& tag : note.tags)
        if (!note.automaticallyGeneratedTags.contains(tag))
            tags.append(tag);
    return tags;
}

QString attachmentFileExtension(const QString& fileName, const QString& contentType)
{
    // The name wins over the content type, and only the part after the last dot counts:
    // "scan.tar.GZ" gives "gz" whatever the type says.
    const QString extension = QFileInfo(fileName).suffix().toLower();
    if (!extension.isEmpty())
        return extension;
    const QString type = contentType.toLower();
    if (type == u"image/png")
        return QStringLiteral("png");
    if (type == u"image/jpeg" || type == u"image/jpg")
        return QStringLiteral("jpg");
    if (type == u"image/heic" || type == u"image/heif")
        return QStringLiteral("heic");
    if (type == u"application/pdf")
        return QStringLiteral("pdf");
    if (type == u"audio/mp4" || type == u"audio/m4a")
        return QStringLiteral("m4a");
    if (type == u"audio/wav" || type == u"audio/x-wav")
        return QStringLiteral("wav");
    // Must follow the exact audio types, because this prefix matches them too and would turn
    // "audio/mp4" into "caf".
    if (type.startsWith(u"audio/"))
        return QStringLiteral("caf");
    return {};
}

namespace {

// Same size alone is no proof: a stale file of equal length would swallow the only copy of the bytes.
bool storedFileHoldsBytes(const QString& relativePath, const QByteArray& bytes)
{
    // The size check comes first so that a file of another length is never read in full.
    if (!storedAttachmentFileMatches(relativePath, bytes.size()))
        return false;
    const auto path = attachmentFileURL(relativePath);
    if (!path)
        return false;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A short or failed read compares unequal, so the caller keeps its inline bytes.
    return file.readAll() == bytes;
}

} // namespace

bool externalizeAttachmentData(QList<NoteRecord>& notes)
{
    bool anyChanged = false;
    bool swept = false;
    // The attachments already in files own their ids; bytes about to become a file meet them and every
    // file of their id first.
    IncomingAttachmentIDs ids;
    // A separate pass over all notes, because an attachment with inline bytes may come before the
    // stored one whose id it shares.
    for (const NoteRecord& note : notes)
        for (const NoteAttachment& attachment : note.attachments)
            if (attachment.data.isEmpty())
                ids.addStored(attachment);
    for (NoteRecord& note : notes) {
        for (NoteAttachment& attachment : note.attachments) {
            if (attachment.data.isEmpty())
                continue;
            // The exchange lets the sweep run once per call, and not at all when no attachment
            // carries inline bytes.
            if (!std::exchange(swept, true))
                removeStaleTemporaryFilesInFolder(attachmentsDirectoryURL());
            // Checked before admit, so an attachment whose file already holds its bytes keeps its
            // id and is not written again.
            if (attachment.storagePath && storedFileHoldsBytes(*attachment.storagePath, attachment.data)) {
                ids.addStored(attachment);
                attachment.data.clear();
                anyChanged = true;
                continue;
            }
            // admit may replace attachment.id, so it has to run before the id names the file
            // below. The log line shows the new id.
            if (ids.admit(attachment)) {
                qCWarning(lcNotePersistence).noquote()
                    << "event=attachment_id_renewed note=" + uuidString(note.id) + " attachment=" + uuidString(attachment.id);
                anyChanged = true;
            }
            const auto stored = storeAttachmentData(attachment.data, attachment.id,
                                                    attachmentFileExtension(attachment.filename, attachment.contentType));
            if (stored) {
                attachment.storagePath = *stored;
                attachment.data.clear();
                anyChanged = true;
            } else if (attachment.storagePath) {
                // The comparison above did not find these bytes under this path, so keeping it
                // would leave the attachment pointing at other content. The inline bytes stay for
                // a later attempt.
                attachment.storagePath.reset();
                anyChanged = true;
            }
        }
    }
    return anyChanged;
}

void collectStoragePaths(const NoteRecord& note, QSet<QString>& into)
{
    // The set is added to, not cleared, so one set can gather the paths of many notes. Attachments
    // that are still inline add nothing.
    for (const NoteAttachment& attachment : note.attachments)
        if (attachment.storagePath)
            into.insert(*attachment.storagePath);
}

} // namespace pinwharf
