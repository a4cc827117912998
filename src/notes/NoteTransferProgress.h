#pragma once

namespace pinwharf {

/// Progress of a backup export or import. The export reports `processing` (one unit per note and per
/// attachment) and then `finalizing` (0 of 0); `reading` belongs to the import.
struct NoteTransferProgress {
    enum class Phase { reading, processing, finalizing };

    Phase phase = Phase::processing;
    int completed = 0;
    int total = 0;

    friend bool operator==(const NoteTransferProgress&, const NoteTransferProgress&) = default;
};

} // namespace pinwharf
