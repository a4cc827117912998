#pragma once

#include <QtCore/QString>

namespace pinwharf {

/// Where the note store keeps its files, all inside one data folder.
struct NoteArchivePaths {
    QString notes;
    QString deletedNotes;
    QString trashNotes;

    /// "notes.json", "deleted-notes.json" and "trash-notes.json" in `dataFolder`.
    [[nodiscard]] static NoteArchivePaths inFolder(const QString& dataFolder);
    /// The folder of "notes.json".
    [[nodiscard]] QString folder() const;
    /// "Recovery" beside "notes.json".
    [[nodiscard]] QString recoveryFolder() const;
};

} // namespace pinwharf
