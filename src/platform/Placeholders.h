#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace pinwharf {

/// Fills "%@" and "%lld" placeholders of a looked-up format in order with `args`, "%2$@" / "%1$lld" by
/// position, "%%" gives "%": ("头像更新失败：%@", {"x"}) → "头像更新失败：x". A placeholder without its argument
/// stays.
[[nodiscard]] QString fillPlaceholders(const QString& format, const QStringList& args);

} // namespace pinwharf
