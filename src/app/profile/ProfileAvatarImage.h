#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <expected>
#include <optional>

namespace pinwharf {

/// The one way a chosen picture is refused.
enum class ProfileAvatarError { invalidImage };

/// "无法读取这张图片。", localised.
[[nodiscard]] QString describe(ProfileAvatarError error);

/// The longest side an avatar is stored at.
inline constexpr int kAvatarMaxPixels = 512;
/// JPEG quality of a stored avatar (0–100).
inline constexpr int kAvatarJPEGQuality = 84;

/// The image drawn smoothly into at most 512 × 512 pixels, aspect kept and never enlarged, as JPEG at quality
/// 84; none for an image without pixels or when encoding fails.
///   1024 × 512 → 512 × 256   300 × 200 → 300 × 200   3000 × 1 → 512 × 1   0 × 0 → none
[[nodiscard]] std::optional<QByteArray> makeAvatarJPEG(const QImage& image);

/// The bytes of a chosen picture turned into the avatar JPEG: decoded, converted, and checked to decode again.
[[nodiscard]] std::expected<QByteArray, ProfileAvatarError> prepareAvatarJPEG(const QByteArray& imageFileBytes);

} // namespace pinwharf
