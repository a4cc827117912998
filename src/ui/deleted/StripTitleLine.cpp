#include "ui/deleted/StripTitleLine.h"

#include "platform/LineBreaks.h"

namespace pinwharf {

namespace {

/// The lines of `text` joined with "\n" (CR LF counts as one break).
QString withNewlines(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!isLineBreak(c)) {
            out.append(c);
            continue;
        }
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        out.append(u'\n');
    }
    return out;
}

} // namespace

QString stripTitleLine(const QString& text, const QString& title)
{
    const QStringView all(text);
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = start;
        while (end < all.size() && !isLineBreak(all[end]))
            ++end;
        const QStringView line = all.mid(start, end - start).trimmed();
        if (!line.isEmpty()) {
            const bool isTitle = line == title
                || line.toString().normalized(QString::NormalizationForm_C) == title.normalized(QString::NormalizationForm_C);
            if (!isTitle)
                return all.trimmed().toString();
            if (end < all.size() && all[end] == u'\r' && end + 1 < all.size() && all[end + 1] == u'\n')
                ++end;
            return end >= all.size() ? QString() : withNewlines(all.mid(end + 1).trimmed());
        }
        start = end + 1;
    }
    return {};
}

} // namespace pinwharf
