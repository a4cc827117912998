#pragma once

#include "model/DateTexts.h"
#include "platform/Date.h"

#include <QtCore/QString>

namespace pinwharf {

/// `date` as text from a localized format template, in the Gregorian calendar: "EEE" → "周三" / "Wed",
/// "d" → "5", "jm" → "14:30" / "2:30 PM", "yMMMM" → "2026年3月". The locale is read on every call, so a
/// change of the app language shows at once; the views pass their calendar's time zone.
[[nodiscard]] QString scheduleDateText(Date date, const QString& formatTemplate,
                                       const DateTextLocale& where = DateTextLocale::current());

} // namespace pinwharf
