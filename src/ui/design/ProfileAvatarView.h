#pragma once

#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <optional>

class QPainter;

namespace pinwharf {

/// The round avatar: the image filling the circle, else the nickname's first character in capitals
/// ("我" for an empty nickname) in the accent colour on the accent at 0.14, outlined.
void paintProfileAvatar(QPainter& painter, const QRectF& circle, const std::optional<QImage>& image,
                        const QString& nickname, const QFont& font, const QColor& outline);

/// The first user-perceived character of the trimmed nickname, upper-cased; "我" when empty.
[[nodiscard]] QString avatarInitial(const QString& nickname);

} // namespace pinwharf
