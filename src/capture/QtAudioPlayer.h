#pragma once

#include "platform/AudioPlayer.h"

namespace pinwharf {

/// The player over Qt Multimedia: the bytes are read from a buffer in memory.
[[nodiscard]] std::unique_ptr<AudioPlayer> makeAudioPlayer();

} // namespace pinwharf
