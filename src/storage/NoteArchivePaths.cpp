/*
 * Builds the paths of the store's files from one data folder, and derives the folders back from
 * the notes path.
 */
#include "storage/NoteArchivePaths.h"

#include <QtCore/QFileInfo>

namespace pinwharf {

NoteArchivePaths NoteArchivePaths::inFolder(const QString& dataFolder)
{
    // Both "/data" and "/data/" lead to "/data/notes.json".
    const QString base = dataFolder.endsWith(u'/') ? dataFolder : dataFolder + u'/';
    return {base + QStringLiteral("notes.json"), base + QStringLiteral("deleted-notes.json"),
            base + QStringLiteral("trash-notes.json")};
}

QString NoteArchivePaths::folder() const { return QFileInfo(notes).path(); }

QString NoteArchivePaths::recoveryFolder() const { return folder() + QStringLiteral("/Recovery"); }

} // namespace pinwharf
