#pragma once

#include "model/NoteRecord.h"
#include "platform/FileError.h"

#include <QtCore/QList>

namespace pinwharf {

/// The "Recovery" folder beside "notes.json": copies of data that must never be silently lost.
class NoteRecoveryFolder {
public:
    explicit NoteRecoveryFolder(QString folder) : m_folder(std::move(folder)) {}
    [[nodiscard]] const QString& path() const { return m_folder; }

    /// The time in UTC with ":" replaced by "-": 2025-03-04T05-06-07Z.
    [[nodiscard]] static QString stamp(Date now);

    /// Keeps `bytes` as `prefix` + stamp + ".json" unless a file of that prefix already holds exactly these
    /// bytes (a corrupted archive met at every activation is copied once). A taken name gets "-2", "-3", ….
    /// Returns the path of the copy, new or existing.
    FileResult<QString> keepCopy(const QString& prefix, const QByteArray& bytes, Date now) const;

    /// "notes-corrupted-<stamp>.json" with the unreadable archive's bytes; without bytes (the read failed)
    /// the file is copied as it is. Failures are logged; the caller goes on.
    void backUpCorruptedArchive(const QString& notesPath, const std::optional<QByteArray>& bytes, Date now) const;

    /// `notes` (one file's content) with duplicate ids collapsed as `collapseDuplicateNotes` does; the copies
    /// left out go to "notes-duplicates-<stamp>.json". Fails when they cannot be written there: the file they
    /// came from then holds their only copy, so nothing may be written over it.
    [[nodiscard]] FileResult<QList<NoteRecord>> collapseDuplicates(QList<NoteRecord> notes, Date now) const;

    /// "notes-latest-unsaved.json", overwritten at every failed save.
    void writeLatestUnsaved(const QList<NoteRecord>& notes) const;
    [[nodiscard]] QString latestUnsavedPath() const;

private:
    QString m_folder;
};

} // namespace pinwharf
