#pragma once

#include "model/NoteRecord.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QStringList>

#include <optional>

namespace pinwharf {

/// The one rule that keeps an attachment off the file of another one. A file is named by its attachment's id
/// ("attachments/<id>.<ext>"), so an attachment that kept the id of another one with other bytes would take
/// over that file when its bytes are written. Whoever brings attachments (a share, a backup, the cloud, an
/// agent, an editor) meets the rule where their bytes become files (`externalizeAttachmentData`); the share
/// inbox and the backup import apply it before that too, with the trash in view.
///
///   IncomingAttachmentIDs ids;
///   ids.addStored(liveNotes);
///   ids.addStored(trashedNotes);
///   for (NoteRecord& note : incoming)
///       ids.admit(note);   // a reused id with other bytes is replaced; the note is then stored too
class IncomingAttachmentIDs {
public:
    /// The attachments of `notes` own their ids from now on.
    void addStored(const QList<NoteRecord>& notes);
    void addStored(const NoteRecord& note);
    void addStored(const NoteAttachment& attachment);

    /// Gives each attachment of `note` whose id already names other bytes (those of a stored or an earlier
    /// admitted attachment, or of a file of that id under any extension) a new id, with its bytes held inline
    /// and no storage path. An attachment whose id names the same bytes keeps it. The note's attachments then
    /// count as stored. Answers how many got a new id.
    qsizetype admit(NoteRecord& note);
    /// The same for one attachment; true when it got a new id.
    bool admit(NoteAttachment& attachment);

private:
    struct Holder {
        QByteArray data;
        std::optional<QString> storagePath;
    };
    [[nodiscard]] bool namesOtherBytes(const NoteAttachment& attachment, const QByteArray& bytes) const;

    QHash<QUuid, QList<Holder>> m_holders;
    /// The attachments folder, listed once when first needed.
    mutable std::optional<QHash<QUuid, QStringList>> m_files;
};

} // namespace pinwharf
