/*
 * Turns a stored key into readable text, with what the two factories set deciding how: a count
 * wins over arguments, and arguments that are keys are looked up before they are filled in.
 */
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

LocalizedText LocalizedText::withLocalizedArgs(QString key, QStringList argKeys)
{
    LocalizedText text(std::move(key), std::move(argKeys));
    text.m_argsAreKeys = true;
    return text;
}

QString LocalizedText::text() const
{
    if (m_count)
        return fillPlaceholders(L(m_key, *m_count), {AppLanguage::current().locale().toString(*m_count)});
    QString format = L(m_key);
    if (m_args.isEmpty())
        return format;
    QStringList args = m_args;
    if (m_argsAreKeys)
        for (QString& arg : args)
            arg = L(arg);
    // The placeholder style is read from the looked-up text, not from the key. Each `arg` call
    // fills the lowest-numbered placeholder left, so the arguments go in by order.
    if (format.contains(QLatin1String("%1"))) {
        for (const QString& arg : args)
            format = format.arg(arg);
        return format;
    }
    return fillPlaceholders(format, args);
}

} // namespace pinwharf
