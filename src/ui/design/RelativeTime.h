#pragma once

#include "platform/Date.h"

#include <QtCore/QString>

namespace pinwharf {

/// "2 hours ago" / "2小时前": `date` seen from `reference`, with unit names written out, in the app
/// language's locale (not the desktop's). The largest calendar unit that differs is used:
/// reference 12:00, date 10:00 the same day → "2 hours ago"; date in 30 s → "in 30 seconds". A date less
/// than a second before the reference, or a few seconds after it, is "now" ("现在").
[[nodiscard]] QString formatRelativeTime(Date date, Date reference);
/// Same, for a locale identifier such as "zh-Hans" or "en".
[[nodiscard]] QString formatRelativeTime(Date date, Date reference, const QString& localeIdentifier);

} // namespace pinwharf
