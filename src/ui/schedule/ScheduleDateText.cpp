#include "ui/schedule/ScheduleDateText.h"

#include <QtCore/QHash>

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>
#include <mutex>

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

/// The best pattern for a template in a locale. Building a pattern generator costs far more than a paint,
/// and the answer depends only on the locale's full name and the template, so it is kept.
std::optional<icu::UnicodeString> schedulePattern(const icu::Locale& locale, const QString& formatTemplate)
{
    static std::mutex mutex;
    static QHash<QString, icu::UnicodeString> patterns;
    const QString key = QString::fromLatin1(locale.getName()) + QChar(u'\x1f') + formatTemplate;
    {
        std::lock_guard lock(mutex);
        const auto found = patterns.constFind(key);
        if (found != patterns.constEnd())
            return *found;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return std::nullopt;
    const icu::UnicodeString pattern = generator->getBestPattern(scheduleToIcu(formatTemplate), status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::lock_guard lock(mutex);
    patterns.insert(key, pattern);
    return pattern;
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
    status = U_ZERO_ERROR;
    const auto pattern = schedulePattern(locale, formatTemplate);
    if (!pattern)
        return QString();

    icu::TimeZone* zone = where.timeZoneID.isEmpty()
                              ? icu::TimeZone::createDefault()
                              : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(where.timeZoneID.constData()));
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, locale, status);
    if (U_FAILURE(status))
        return QString();
    icu::SimpleDateFormat format(*pattern, locale, status);
    if (U_FAILURE(status))
        return QString();
    format.adoptCalendar(calendar.release());
    icu::UnicodeString out;
    format.format(date.unixSeconds() * 1000.0, out);
    return scheduleFromIcu(out);
}

} // namespace pinwharf
