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
        add(attachment);
}

void IncomingAttachmentIDs::add(const NoteAttachment& attachment)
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
    // The file these bytes would be written to may belong to a note not listed here (one in the trash) or be
    // left over from one: it is not replaced either.
    const QString target =
        attachmentRelativePath(attachment.id, attachmentFileExtension(attachment.filename, attachment.contentType));
    const std::optional<QString> file = existingAttachmentFileURL(target);
    if (!file)
        return false;
    const FileResult<QByteArray> held = readWholeFile(*file);
    return !held || *held != bytes;
}

qsizetype IncomingAttachmentIDs::admit(NoteRecord& note)
{
    qsizetype renamed = 0;
    for (NoteAttachment& attachment : note.attachments) {
        const QByteArray bytes = readAttachmentBytes(attachment.data, attachment.storagePath);
        if (namesOtherBytes(attachment, bytes)) {
            QUuid fresh;
            do {
                fresh = QUuid::createUuid();
            } while (m_holders.contains(fresh));
            attachment.id = fresh;
            // A path names the old id's file; the bytes go with the attachment and get their own file.
            attachment.data = bytes;
            attachment.storagePath.reset();
            ++renamed;
        }
        add(attachment);
    }
    return renamed;
}

} // namespace pinwharf
