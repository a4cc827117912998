#include "storage/IncomingAttachmentIDs.h"

#include "platform/FileSystem.h"
#include "storage/DataDirectory.h"
#include "storage/RichTextSupport.h"

namespace pinwharf {

void IncomingAttachmentIDs::addStored(const QList<NoteRecord>& notes)
{
    for (const NoteRecord& note : notes)
        addStored(note);
}

void IncomingAttachmentIDs::addStored(const NoteRecord& note)
{
    for (const NoteAttachment& attachment : note.attachments)
        addStored(attachment);
}

void IncomingAttachmentIDs::addStored(const NoteAttachment& attachment)
{
    m_holders[attachment.id].push_back({attachment.data, attachment.storagePath});
}

bool IncomingAttachmentIDs::namesOtherBytes(const NoteAttachment& attachment, const QByteArray& bytes) const
{
    // Files are read only for an id that is taken, which an honest source never causes.
    if (const auto holders = m_holders.constFind(attachment.id); holders != m_holders.constEnd()) {
        for (const Holder& holder : *holders)
            if (readAttachmentBytes(holder.data, holder.storagePath) != bytes)
                return true;
    }
    if (attachment.data.isEmpty())
        return false;
    // A file of this id may belong to a note not listed here (one in the trash, under another extension) or
    // be left over from one: it is not taken over either.
    if (!m_files)
        m_files = attachmentFilesByID();
    for (const QString& file : m_files->value(attachment.id)) {
        const std::optional<QString> path = attachmentFileURL(file);
        if (!path)
            continue;
        const FileResult<QByteArray> held = readWholeFile(*path);
        if (!held || *held != bytes)
            return true;
    }
    return false;
}

qsizetype IncomingAttachmentIDs::admit(NoteRecord& note)
{
    qsizetype renamed = 0;
    for (NoteAttachment& attachment : note.attachments)
        renamed += admit(attachment) ? 1 : 0;
    return renamed;
}

bool IncomingAttachmentIDs::admit(NoteAttachment& attachment)
{
    const QByteArray bytes = readAttachmentBytes(attachment.data, attachment.storagePath);
    const bool renamed = namesOtherBytes(attachment, bytes);
    if (renamed) {
        QUuid fresh;
        do {
            fresh = QUuid::createUuid();
        } while (m_holders.contains(fresh));
        attachment.id = fresh;
        // A path names the old id's file; the bytes go with the attachment and get their own file.
        attachment.data = bytes;
        attachment.storagePath.reset();
    }
    addStored(attachment);
    return renamed;
}

} // namespace pinwharf
