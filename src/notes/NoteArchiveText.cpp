/*
 * Builds the folder names and the index text of a note backup. A title is first split at
 * characters that don't belong in a file name, then cut to length and framed by the creation date
 * and part of the id. Dates share one formatting path, which gives an empty string for a date it
 * can't show. The index keeps finished sections in a list, the header from the constructor first
 * and then one per appended note in call order, and joins them when the text is asked for.
 */
#include "notes/NoteArchiveText.h"

#include "platform/Characters.h"
#include "platform/Json.h"
#include "platform/LineBreaks.h"

#include <QtCore/QLocale>

#include <cmath>

namespace pinwharf {

namespace {

constexpr int kFolderTitleCharacters = 48;

// Takes a whole code point, because format characters also exist beyond U+FFFF, where a single
// UTF-16 unit would not show their category.
bool splitsArchiveComponent(char32_t c)
{
    if (c == U'/' || c == U'\\' || c == U':' || c == 0)
        return true;
    // The range test has to come before the cast: U+1000A cut to 16 bits would be 0x000A, a
    // newline.
    if (c <= 0xFFFF && isLineBreak(QChar(char16_t(c))))
        return true;
    // Control characters as the platform counts them: Cc and Cf (so bidi overrides never reach a file name).
    const auto category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

/// `date` in `zone` to the second; invalid for dates no calendar can show (e.g. a clamped "never").
QDateTime localDateTime(Date date, const QTimeZone& zone)
{
    // Rounding down keeps times before 1970 in their own second: -0.5 becomes -1, not 0. The bound
    // keeps the cast, and the milliseconds derived from it, within 64 bits.
    const double seconds = std::floor(date.unixSeconds());
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e14)
        return {};
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), zone);
}

QString formatLocal(Date date, const QTimeZone& zone, const QString& pattern)
{
    static const QLocale chinese(QLocale::Chinese, QLocale::China);
    const QDateTime dt = localDateTime(date, zone);
    return dt.isValid() ? chinese.toString(dt, pattern) : QString();
}

} // namespace

QString safeArchiveComponent(const QString& text, const QString& fallback)
{
    QStringList pieces;
    QString current;
    // Empty pieces are never stored, so separators at the ends vanish and runs collapse: "/a//b:"
    // gives "a_b".
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype width = 1;
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (splitsArchiveComponent(c)) {
            if (!current.isEmpty())
                pieces.append(std::exchange(current, QString()));
        } else {
            current.append(QStringView(text).sliced(i, width));
        }
        i += width - 1;
    }
    if (!current.isEmpty())
        pieces.append(current);
    // Trimming after the join touches the outer ends alone: "a / b" stays "a _ b".
    const QString joined = pieces.join(QLatin1Char('_')).trimmed();
    return joined.isEmpty() ? fallback : joined;
}

QString noteArchiveFolderName(const NoteRecord& note, const QTimeZone& zone)
{
    // Cleaning comes before cutting, so dropped characters don't use up the 48.
    const QString title = firstCharacters(safeArchiveComponent(note.title, QStringLiteral("未命名随手记")),
                                         kFolderTitleCharacters);
    return formatLocal(note.createdAt, zone, QStringLiteral("yyyy-MM-dd-HHmm")) + QLatin1Char('-') + title
        + QLatin1Char('-') + uuidString(note.id).left(8);
}

QString archiveDateText(Date date, const QTimeZone& zone)
{
    return formatLocal(date, zone, QStringLiteral("yyyy-MM-dd HH:mm"));
}

NoteArchiveIndex::NoteArchiveIndex(qsizetype noteCount, Date exportDate, QTimeZone zone) : m_zone(std::move(zone))
{
    // The count is printed as given and not compared with the later appendNote calls. Dates here
    // must use m_zone, since `zone` has been moved from.
    m_sections.append(QStringLiteral("文珞随手记导出"));
    m_sections.append(QStringLiteral("导出时间：") + archiveDateText(exportDate, m_zone));
    m_sections.append(QStringLiteral("共 ") + QString::number(noteCount) + QStringLiteral(" 条随手记"));
}

void NoteArchiveIndex::appendNote(const NoteRecord& note, const QString& plainText)
{
    QStringList lines;
    lines.append(note.isPinned ? QStringLiteral("[置顶] ") + note.title : note.title);
    lines.append(QStringLiteral("创建：") + archiveDateText(note.createdAt, m_zone));
    const Date updated = note.displayDate();
    // Compares the full dates, not the minutes shown, so an edit 35 seconds after creation can
    // give two lines with the same time.
    if (updated != Date(note.createdAt))
        lines.append(QStringLiteral("更新：") + archiveDateText(updated, m_zone));
    if (!note.tags.isEmpty()) {
        QStringList tags;
        for (const QString& tag : note.tags)
            tags.append(QLatin1Char('#') + tag);
        lines.append(QStringLiteral("标签：") + tags.join(QLatin1Char(' ')));
    }
    if (!note.attachments.isEmpty()) {
        QStringList names;
        for (const NoteAttachment& a : note.attachments)
            names.append(a.filename);
        lines.append(QStringLiteral("附件（见导出压缩包中的当前笔记目录）：") + names.join(QStringLiteral("、")));
    }
    const QString body = plainText.trimmed();
    if (!body.isEmpty()) {
        lines.append(QString());
        lines.append(body);
    }
    m_sections.append(lines.join(QLatin1Char('\n')));
}

QString NoteArchiveIndex::text() const
{
    static const QString separator = QStringLiteral("\n\n") + QString(20, QChar(0x2500)) + QStringLiteral("\n\n");
    return m_sections.join(separator) + QLatin1Char('\n');
}

} // namespace pinwharf
