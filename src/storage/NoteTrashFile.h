#pragma once

#include "platform/FileError.h"
#include "storage/NoteTrashItem.h"

namespace pinwharf {

class NoteRecoveryFolder;

/// The items of "trash-notes.json" that can be read. Items are decoded one by one, so one bad item costs only
/// itself; when any item or the whole file cannot be read, the file's bytes are copied once into the recovery
/// folder as "trash-corrupted-<stamp>.json" and the load goes on. A missing file is an empty trash.
[[nodiscard]] QList<NoteTrashItem> loadTrashFile(const QString& path, const NoteRecoveryFolder& recovery, Date now);

/// Replaces "trash-notes.json" with the items, under the file's exclusive coordination.
[[nodiscard]] FileResult<> writeTrashFile(const QList<NoteTrashItem>& items, const QString& path);

/// "trash-latest-unsaved.json" in the recovery folder: the trash that could not be written. Failures are logged.
void writeTrashLatestUnsaved(const NoteRecoveryFolder& recovery, const QList<NoteTrashItem>& items);

} // namespace pinwharf
