/*
 * Puts a value into the first matching placeholder of a localised text by joining the part before
 * it, the value and the part after it; a text without the placeholder comes back unchanged.
 */
#include "app/AppMessages.h"

#include "platform/AppLanguage.h"

namespace pinwharf {

QString fillArgument(const QString& format, const QString& argument)
{
    const qsizetype at = format.indexOf(QStringLiteral("%@"));
    if (at < 0)
        return format;
    return format.left(at) + argument + format.mid(at + 2);
}

QString fillCount(const QString& format, qint64 value)
{
    const qsizetype at = format.indexOf(QStringLiteral("%lld"));
    if (at < 0)
        return format;
    QLocale locale = AppLanguage::current().locale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return format.left(at) + locale.toString(value) + format.mid(at + 4);
}

} // namespace pinwharf
