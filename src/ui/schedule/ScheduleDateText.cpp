#include "ui/schedule/ScheduleDateText.h"

#include <QtCore/QHash>

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace pinwharf {

namespace {

icu::UnicodeString scheduleToIcu(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString scheduleFromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

std::unique_ptr<icu::SimpleDateFormat> makeScheduleFormat(const icu::Locale& locale, const QString& formatTemplate,
                                                          const QByteArray& zoneId)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(scheduleToIcu(formatTemplate), status);
    if (U_FAILURE(status))
        return nullptr;
    icu::TimeZone* zone = zoneId.isEmpty() ? icu::TimeZone::createDefault()
                                           : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.constData()));
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    format->adoptCalendar(calendar.release());
    return format;
}

} // namespace

QString scheduleDateText(Date date, const QString& formatTemplate, const DateTextLocale& where)
{
    if (!date.isFinite())
        return QString();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(where.localeIdentifier.toStdString(), status);
    if (U_FAILURE(status) || locale.isBogus()) {
        status = U_ZERO_ERROR;
        locale = icu::Locale::getDefault();
    }
    // Patterns of the Gregorian calendar also where the locale's own calendar is another.
    locale.setKeywordValue("calendar", "gregorian", status);

    // The views format a few hundred texts per paint, and building a formatter costs far more than using
    // one. What it shows depends only on the full locale name read on this call, the template and the zone,
    // so formatters are kept per thread under exactly that key: a language change still shows at once.
    thread_local QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> formats;
    const QString key = QString::fromLatin1(locale.getName()) + QChar(u'\x1f') + formatTemplate + QChar(u'\x1f')
                        + QString::fromLatin1(where.timeZoneID);
    std::shared_ptr<icu::SimpleDateFormat> format = formats.value(key);
    if (!format) {
        format = makeScheduleFormat(locale, formatTemplate, where.timeZoneID);
        if (!format)
            return QString();
        if (formats.size() >= 64)
            formats.clear();
        formats.insert(key, format);
    }
    icu::UnicodeString out;
    format->format(date.unixSeconds() * 1000.0, out);
    return scheduleFromIcu(out);
}

} // namespace pinwharf
