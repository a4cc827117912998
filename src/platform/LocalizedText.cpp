#include "platform/LocalizedText.h"

#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/Placeholders.h"

namespace pinwharf {

LocalizedText LocalizedText::counted(QString key, qint64 count)
{
    LocalizedText text(std::move(key));
    text.m_count = count;
    return text;
}

QString LocalizedText::text() const
{
    if (m_count)
        return fillPlaceholders(L(m_key, *m_count), {AppLanguage::current().locale().toString(*m_count)});
    QString format = L(m_key);
    if (m_args.isEmpty())
        return format;
    if (format.contains(QLatin1String("%1"))) {
        for (const QString& arg : m_args)
            format = format.arg(arg);
        return format;
    }
    return fillPlaceholders(format, m_args);
}

} // namespace pinwharf
