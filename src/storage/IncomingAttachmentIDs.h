#pragma once

#include "model/NoteRecord.h"

#include <QtCore/QHash>
#include <QtCore/QList>

namespace pinwharf {

/// Keeps attachments that arrive from outside (a share, a backup) off the files of the attachments already
/// stored. A file is named by its attachment's id ("attachments/<id>.<ext>"), so an incoming attachment that
/// kept the id of another one with other bytes would take over that file at the next save.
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

    /// Gives each attachment of `note` whose id already names other bytes (those of a stored or an earlier
    /// admitted attachment, or of the file its own bytes would be written to) a new id, with its bytes held
    /// inline and no storage path. An attachment whose id names the same bytes keeps it. The note's attachments
    /// then count as stored. Answers how many got a new id.
    qsizetype admit(NoteRecord& note);

private:
    struct Holder {
        QByteArray data;
        std::optional<QString> storagePath;
    };
    void add(const NoteAttachment& attachment);
    [[nodiscard]] bool namesOtherBytes(const NoteAttachment& attachment, const QByteArray& bytes) const;

    QHash<QUuid, QList<Holder>> m_holders;
};

} // namespace pinwharf
