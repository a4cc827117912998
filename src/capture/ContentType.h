#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace pinwharf {

/// A type of content: either a MIME type that shared-mime-info knows (a clipboard or drop format, or the type a
/// file name's extension names) or one of the abstract kinds that formats are checked against ("image", "text",
/// "data", "item", …). Conformance follows the MIME type's ancestors.
class ContentType {
public:
    /// The abstract kinds, and the few concrete types the import asks for by name.
    static const ContentType image;
    static const ContentType text;
    static const ContentType plainText;
    /// text/plain whose charset is UTF-8 (or unstated).
    static const ContentType utf8PlainText;
    static const ContentType data;
    static const ContentType item;
    static const ContentType audio;
    static const ContentType movie;
    static const ContentType pdf;
    static const ContentType spreadsheet;
    static const ContentType presentation;
    static const ContentType archive;
    static const ContentType rtf;
    static const ContentType html;
    /// A file: URL in text/uri-list. Not a type shared-mime-info knows: only a drop's URLs decide it.
    static const ContentType fileURL;

    /// The type an identifier forms: an abstract kind's name ("image"), "text/uri-list", or a MIME type that
    /// shared-mime-info knows, parameters ("; charset=…") aside. Qt's internal formats, X11 target names and
    /// "x-special/…" form none.
    [[nodiscard]] static std::optional<ContentType> fromIdentifier(const QString& identifier);
    /// The type a file name's extension names: "report.PDF" → application/pdf. No extension, or one that names no
    /// type, gives none; the whole name is never matched ("makefile", "README" give none).
    [[nodiscard]] static std::optional<ContentType> fromFileName(const QString& name);

    [[nodiscard]] const QString& identifier() const { return m_identifier; }
    [[nodiscard]] bool conformsTo(const ContentType& other) const;
    /// The MIME type of a concrete type; none for an abstract kind.
    [[nodiscard]] std::optional<QString> preferredMIMEType() const;
    /// "jpg" for image/jpeg; none when shared-mime-info lists no extension.
    [[nodiscard]] std::optional<QString> preferredFilenameExtension() const;

    friend bool operator==(const ContentType& a, const ContentType& b)
    {
        return a.m_identifier == b.m_identifier && a.m_charset == b.m_charset;
    }

private:
    enum class Kind { concrete, abstract, fileURL };
    ContentType(Kind kind, QString identifier, QString charset = {})
        : m_kind(kind), m_identifier(std::move(identifier)), m_charset(std::move(charset))
    {
    }
    [[nodiscard]] QStringList selfAndAncestors() const;

    Kind m_kind;
    QString m_identifier;
    QString m_charset;
};

} // namespace pinwharf
