#pragma once

#include "platform/AudioPlayer.h"

#include <memory>

namespace pinwharf {

/// The player over Qt Multimedia (GStreamer, the recorder's backend), playing from memory.
[[nodiscard]] std::unique_ptr<AudioPlayer> makeAudioPlayer();

} // namespace pinwharf
