#pragma once

#include "platform/AppLanguage.h"

#include <QtCore/QString>

namespace pinwharf {

/// The format of a count text for `count` in the app language. A table entry may give forms by plural
/// category, {"one": "%lld note", "other": "%lld notes"}; the lookup without a count gives "other", and of
/// the app's languages only English has a "one". ("%lld 条随手记", 1) → "%lld note" in English,
/// "メモ %lld 件" in Japanese. The caller fills the number in.
[[nodiscard]] QString localizedCountString(const QString& key, qint64 count);

/// Shorthand for `localizedCountString`.
[[nodiscard]] inline QString L(const QString& key, qint64 count) { return localizedCountString(key, count); }

} // namespace pinwharf
