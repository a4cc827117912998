#pragma once

#include <QtCore/QString>

namespace pinwharf {

/// Fills the first "%@" of a localised text; the argument itself is never scanned for placeholders.
/// Example: fillArgument("已添加提醒：%@", "交报告") → "已添加提醒：交报告".
[[nodiscard]] QString fillArgument(const QString& format, const QString& argument);

/// Fills the first "%lld" of a localised text with `value` in the chosen app language's digits, without
/// grouping. Example: fillCount("已为 %lld 条随手记补充标签。", 2) → "已为 2 条随手记补充标签。".
[[nodiscard]] QString fillCount(const QString& format, qint64 value);

} // namespace pinwharf
