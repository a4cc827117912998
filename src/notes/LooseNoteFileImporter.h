#pragma once

#include "model/NoteRecord.h"
#include "notes/ImportFolder.h"
#include "notes/NoteImportError.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QRegularExpressionMatch>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace pinwharf {

// Turning loose files (JSON, plain text, Markdown, RTF, HTML) into new note records. Pure conversions:
// nothing here touches the store; every function may run on any thread. "The current time" is
// `Clock::shared().now()`.

/// "txt", "md", "markdown", "rtf", "html", "htm" (compare lower-cased extensions).
[[nodiscard]] const QStringList& importableTextExtensions();

/// "导入的随手记": the title of a loose file whose name gives none.
[[nodiscard]] QString importedNoteDefaultTitle();

/// A date value of a JSON note. A number is seconds since 1970, or milliseconds when above 10,000,000,000
/// (exactly that value is still seconds); a string is an internet date-time, with fractional seconds tried
/// first ("2025-03-01T08:30:00.250+08:00"), then without; anything else, a date without a time or a time
/// without a zone gives none.
[[nodiscard]] std::optional<Date> parseImportedDate(const std::optional<QJsonValue>& value);

/// The text of a leading level-1 heading: the first non-blank line, when it starts with "# ", trimmed.
///   "\n  # 周报 \n正文" → "周报";  "## 周报" → none;  "#周报" → none;  "正文\n# 周报" → none.
[[nodiscard]] std::optional<QString> markdownHeadingTitle(const QString& text);

/// Which image files a Markdown file may pull in: only regular files up to `maxImageBytes`, and only inside
/// `confinedTo` (the chosen folder, for a file found by a folder scan) or, without it, inside the Markdown
/// file's own folder. A link, a ".." or a symlink that leads out is refused.
struct MarkdownImageAccess {
    const ImportFolder* confinedTo = nullptr;
    qint64 maxImageBytes = 64ll * 1024 * 1024;
};

/// The image attachments of the text's image links ("![alt](target)"), in link order, one per file.
/// Web addresses, unreadable files and files whose extension is not an image type are passed over.
[[nodiscard]] QList<NoteAttachment> markdownImageAttachments(const QString& text, const QString& folder,
                                                             const MarkdownImageAccess& access = {});

/// One image link: the target with angle brackets and a quoted title dropped, percent-decoded, taken
/// relative to `folder` (a leading "/" too) and standardised; none when the file lies outside what `access`
/// allows. `seen` collects the files already attached.
[[nodiscard]] std::optional<NoteAttachment> markdownImageAttachment(const QRegularExpressionMatch& match,
                                                                    const QString& folder, QSet<QString>& seen,
                                                                    const MarkdownImageAccess& access = {});

/// One note of a JSON file, its fields found through alternative keys; none when it has neither text nor
/// a title. The body is kept as unformatted text (Markdown is not rendered).
[[nodiscard]] std::optional<NoteRecord> makeNoteFromJSONObject(const QJsonObject& object,
                                                               const QString& fallbackTitle);

/// The notes of a JSON file: a top-level array of objects, an object with a "notes" array of objects, or
/// any other object as one note. A syntax error is passed on; any other top level is `noSupportedNotes`.
[[nodiscard]] NoteImportResult<QList<NoteRecord>> readJSONNotes(const QByteArray& bytes,
                                                                const QString& fallbackTitle);

/// Where a loose file comes from.
struct LooseNoteSource {
    /// The file's path, or the entry name inside a ZIP: gives the base name and the folder of image links.
    QString path;
    /// Lower case, without the dot.
    QString extension;
    /// A file on disk: its dates are asked and Markdown image links resolved. False for ZIP entries.
    bool resolvesImageLinks = true;
    MarkdownImageAccess images;
};

/// One note from a text, Markdown, RTF or HTML file. RTF and HTML keep their formatting; other kinds are
/// decoded with `decodeImportedText` and fail with `cannotRead` (the file name) when that fails.
[[nodiscard]] NoteImportResult<NoteRecord> makeNoteFromFile(const QByteArray& bytes, const LooseNoteSource& source);

} // namespace pinwharf
