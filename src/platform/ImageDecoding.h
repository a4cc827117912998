#pragma once

namespace pinwharf {

/// The most one image decode may allocate. Qt refuses images over 128 MiB by default; 256 MiB lets a
/// 40-megapixel picture through.
inline constexpr int kImageAllocationLimitMiB = 256;

} // namespace pinwharf
