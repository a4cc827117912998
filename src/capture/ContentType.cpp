/*
 * Turns format identifiers and file names into content types and decides whether one type counts
 * as another. The Qt MIME database supplies canonical names, ancestors, suffixes and icons, while
 * the abstract kinds are fixed names without a slash that conformsTo handles case by case.
 * Conformance has a direction: the object is the format at hand and the argument is what is asked
 * for.
 */
#include "capture/ContentType.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>

namespace pinwharf {
namespace {

// This must stay above the constants, because fileURL copies it and objects in one source file are
// initialised in order.
const QString kContentTypeUriList = QStringLiteral("text/uri-list");

bool hasMimeFamily(const QStringList& names, QStringView family)
{
    return std::ranges::any_of(names, [family](const QString& n) { return n.startsWith(family); });
}

} // namespace

const ContentType ContentType::image{Kind::abstract, QStringLiteral("image")};
const ContentType ContentType::text{Kind::abstract, QStringLiteral("text")};
const ContentType ContentType::plainText{Kind::concrete, QStringLiteral("text/plain")};
// Shares its identifier with plainText and differs by charset alone, so the two compare unequal.
const ContentType ContentType::utf8PlainText{Kind::concrete, QStringLiteral("text/plain"), QStringLiteral("utf-8")};
const ContentType ContentType::data{Kind::abstract, QStringLiteral("data")};
const ContentType ContentType::item{Kind::abstract, QStringLiteral("item")};
const ContentType ContentType::audio{Kind::abstract, QStringLiteral("audio")};
const ContentType ContentType::movie{Kind::abstract, QStringLiteral("movie")};
const ContentType ContentType::pdf{Kind::concrete, QStringLiteral("application/pdf")};
const ContentType ContentType::spreadsheet{Kind::abstract, QStringLiteral("spreadsheet")};
const ContentType ContentType::presentation{Kind::abstract, QStringLiteral("presentation")};
const ContentType ContentType::archive{Kind::abstract, QStringLiteral("archive")};
const ContentType ContentType::rtf{Kind::concrete, QStringLiteral("application/rtf")};
const ContentType ContentType::html{Kind::concrete, QStringLiteral("text/html")};
const ContentType ContentType::fileURL{Kind::fileURL, kContentTypeUriList};

std::optional<ContentType> ContentType::fromIdentifier(const QString& identifier)
{
    // The match is exact, so "image" is the abstract kind while "Image" goes on to the MIME
    // lookup. The concrete constants need no entry because that lookup forms them.
    for (const ContentType* kind : {&image, &text, &data, &item, &audio, &movie, &spreadsheet, &presentation, &archive})
        if (identifier == kind->m_identifier)
            return *kind;
    // Without a semicolon the index is -1, and left(-1) returns the whole string. 'Text/Plain;
    // charset="UTF-8"' gives the base text/plain and the charset utf-8.
    const qsizetype semicolon = identifier.indexOf(u';');
    const QString base = identifier.left(semicolon).trimmed().toLower();
    if (base == kContentTypeUriList)
        return fileURL;
    QString charset;
    if (semicolon >= 0)
        for (const QString& parameter : identifier.mid(semicolon + 1).split(u';')) {
            // The value starts after the 8 characters of "charset="; if the parameter is repeated,
            // the last one wins.
            const QString p = parameter.trimmed();
            if (p.startsWith(QLatin1String("charset="), Qt::CaseInsensitive))
                charset = p.mid(8).remove(u'"').toLower();
        }
    const QMimeType type = QMimeDatabase().mimeTypeForName(base);
    if (!type.isValid())
        return std::nullopt;
    // type.name() is the canonical name, so an alias and its main name give equal types.
    return ContentType(Kind::concrete, type.name(), charset);
}

std::optional<ContentType> ContentType::fromFileName(const QString& name)
{
    const QString suffix = QFileInfo(name).suffix();
    if (suffix.isEmpty())
        return std::nullopt;
    // Only the extension is put to the database, behind a neutral stem, so a pattern for a whole
    // file name cannot match. The contents are not read.
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + suffix, QMimeDatabase::MatchExtension);
    // The default type is what the database answers when it recognises nothing, so it counts as no
    // type.
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return ContentType(Kind::concrete, type.name());
}

QStringList ContentType::selfAndAncestors() const
{
    if (m_kind != Kind::concrete)
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForName(m_identifier);
    return QStringList{m_identifier} + type.allAncestors();
}

bool ContentType::conformsTo(const ContentType& other) const
{
    // A file URL conforms only to itself, not even to item or data.
    if (m_kind == Kind::fileURL || other.m_kind == Kind::fileURL)
        return m_kind == other.m_kind;
    // An abstract kind conforms to itself, to item and, unless it is item, to data. So image
    // conforms to data, but data does not conform to image.
    if (m_kind == Kind::abstract)
        return *this == other || other == item || (other == data && *this != item);
    const QStringList names = selfAndAncestors();
    // A concrete target matches the type itself or an ancestor, so text/html conforms to
    // plainText. With the charset iso-8859-1 it fails utf8PlainText; with none it passes.
    if (other.m_kind == Kind::concrete) {
        if (!names.contains(other.m_identifier))
            return false;
        // A charset asked for must be the format's own, or the format states none.
        return other.m_charset.isEmpty() || m_charset.isEmpty() || m_charset == other.m_charset;
    }
    if (other == item)
        return true;
    // The inode/ types describe directories, devices and the like, which have no content bytes of
    // their own.
    if (other == data)
        return !m_identifier.startsWith(QLatin1String("inode/"));
    if (other == image)
        return hasMimeFamily(names, u"image/");
    // The ancestor test also admits textual types outside the text/ family, such as
    // application/xml.
    if (other == text)
        return hasMimeFamily(names, u"text/") || names.contains(QLatin1String("text/plain"));
    if (other == audio)
        return hasMimeFamily(names, u"audio/");
    if (other == movie)
        return hasMimeFamily(names, u"video/");
    // shared-mime-info has no parent for these families; its generic icons group them.
    const QString icon = QMimeDatabase().mimeTypeForName(m_identifier).genericIconName();
    if (other == spreadsheet)
        return icon == QLatin1String("x-office-spreadsheet");
    if (other == presentation)
        return icon == QLatin1String("x-office-presentation");
    if (other == archive)
        return icon == QLatin1String("package-x-generic");
    return false;
}

std::optional<QString> ContentType::preferredMIMEType() const
{
    // A file URL does answer here, with text/uri-list, although it has no filename extension
    // below.
    if (m_kind == Kind::abstract)
        return std::nullopt;
    return m_identifier;
}

std::optional<QString> ContentType::preferredFilenameExtension() const
{
    if (m_kind != Kind::concrete)
        return std::nullopt;
    const QString suffix = QMimeDatabase().mimeTypeForName(m_identifier).preferredSuffix();
    if (suffix.isEmpty())
        return std::nullopt;
    return suffix;
}

} // namespace pinwharf
