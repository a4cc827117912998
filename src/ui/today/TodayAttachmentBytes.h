#pragma once

#include "model/NoteAttachment.h"

#include <QtCore/QByteArray>

namespace pinwharf {

/// The attachment's bytes: its `data`, else its stored file beside the notes; empty when neither can be read.
/// Runs on any thread.
[[nodiscard]] QByteArray todayAttachmentBytes(const NoteAttachment& attachment);

} // namespace pinwharf
