/*
 * Puts note data aside that a load cannot use or a save could not store. Corrupted archives and
 * dropped duplicates both go through `keepCopy`, which names a file by prefix and time and reuses
 * one with the same bytes; the unsaved snapshot goes to one fixed name and replaces the last. The
 * object holds just the folder path, and the folder is made when something is written.
 */
#include "storage/NoteRecoveryFolder.h"

#include "storage/NoteBodyText.h"
#include "storage/NoteOrder.h"
#include "storage/NotePersistenceLog.h"
#include "platform/FileSystem.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace pinwharf {

QString NoteRecoveryFolder::stamp(Date now)
{
    // Windows allows no colon in a file name.
    return now.iso8601().replace(u':', u'-');
}

QString NoteRecoveryFolder::latestUnsavedPath() const
{
    return m_folder + QStringLiteral("/notes-latest-unsaved.json");
}

FileResult<QString> NoteRecoveryFolder::keepCopy(const QString& prefix, const QByteArray& bytes, Date now) const
{
    if (auto made = makePrivateDirectories(m_folder); !made)
        return std::unexpected(made.error());
    // Compared by content before a name is chosen, so a copy made under an earlier stamp is found
    // too.
    if (auto same = findFileWithSameBytes(m_folder, prefix + QStringLiteral("*.json"), bytes))
        return *same;
    const QDir dir(m_folder);
    const QString base = prefix + stamp(now);
    QString path = dir.filePath(base + QStringLiteral(".json"));
    // Different contents kept within one second share a stamp: when
    // "notes-corrupted-2025-03-04T05-06-07Z.json" is taken, n = 2 gives the same name ending in
    // "-2.json".
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(base + QStringLiteral("-%1.json").arg(n));
    if (auto written = writeFileAtomically(path, bytes); !written)
        return std::unexpected(written.error());
    return path;
}

void NoteRecoveryFolder::backUpCorruptedArchive(const QString& notesPath, const std::optional<QByteArray>& bytes,
                                                Date now) const
{
    std::optional<QByteArray> content = bytes;
    if (!content) {
        // The coordinated read failed; a plain read may still get the bytes (and else there is nothing to keep).
        auto again = readWholeFile(notesPath);
        if (!again) {
            qCCritical(lcNotePersistence).noquote()
                << "Unable to back up corrupted notes archive:" << again.error().message();
            return;
        }
        content = *again;
    }
    if (auto kept = keepCopy(QStringLiteral("notes-corrupted-"), *content, now); !kept)
        qCCritical(lcNotePersistence).noquote() << "Unable to back up corrupted notes archive:" << kept.error().message();
}

FileResult<QList<NoteRecord>> NoteRecoveryFolder::collapseDuplicates(QList<NoteRecord> notes, Date now) const
{
    CollapsedNotes collapsed = collapseDuplicateNotes(std::move(notes));
    if (collapsed.dropped.isEmpty())
        return std::move(collapsed.kept);
    const FileResult<QByteArray> bytes = notebody::fileText(collapsed.dropped, m_folder);
    // A failed encoding and a failed write both end in `kept`, so one check below covers them.
    FileResult<QString> kept = bytes ? keepCopy(QStringLiteral("notes-duplicates-"), *bytes, now) : fileFailure(bytes.error());
    if (!kept) {
        qCCritical(lcNotePersistence).noquote() << "Unable to keep duplicate notes:" << kept.error().message();
        // The notes that would have stayed are not returned either: the loader then reports the
        // archive as corrupted and loads none.
        return std::unexpected(kept.error());
    }
    qCWarning(lcNotePersistence).noquote()
        << "event=duplicate_note_ids dropped=" << collapsed.dropped.size() << "copy=" << QFileInfo(*kept).fileName();
    return std::move(collapsed.kept);
}

void NoteRecoveryFolder::writeLatestUnsaved(const QList<NoteRecord>& notes) const
{
    // A body that cannot be unpacked now leaves the last snapshot as it was.
    const FileResult<QByteArray> bytes = notebody::fileText(notes, latestUnsavedPath());
    // Encoding, folder and write run in turn, each only when the one before succeeded, and the
    // first error is the one logged.
    FileResult<> written = bytes ? makePrivateDirectories(m_folder) : fileFailure(bytes.error());
    if (written)
        written = writeFileAtomically(latestUnsavedPath(), *bytes);
    if (!written)
        qCCritical(lcNotePersistence).noquote() << "Unable to persist recovery snapshot:" << written.error().message();
}

} // namespace pinwharf
