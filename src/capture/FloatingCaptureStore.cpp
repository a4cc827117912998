/*
 * Holds one draft and hands it to a caller's save function, clearing it only after that function
 * reports success.
 */
#include "capture/FloatingCaptureStore.h"

namespace pinwharf {

FloatingCaptureStore::FloatingCaptureStore(QObject* parent) : QObject(parent) {}

void FloatingCaptureStore::setText(const QString& text)
{
    m_text = text;
    Q_EMIT textChanged();
}

void FloatingCaptureStore::setAttachments(QList<NoteAttachment> attachments)
{
    m_attachments = std::move(attachments);
    Q_EMIT attachmentsChanged();
}

void FloatingCaptureStore::setDidSave(bool didSave)
{
    m_didSave = didSave;
    Q_EMIT didSaveChanged();
}

bool FloatingCaptureStore::submit(const QString& text, int expectedRevision, const Save& save)
{
    if (expectedRevision != m_draftRevision)
        return false;
    const QString trimmed = text.trimmed();
    // The text comes from the caller and the images from the store, so images alone are enough to
    // save.
    if (trimmed.isEmpty() && m_attachments.isEmpty())
        return false;
    if (!save(trimmed, m_attachments))
        return false;
    // The revision grows before the signals go out, so a slot that submits the old revision again
    // is refused.
    ++m_draftRevision;
    setText(QString());
    setAttachments({});
    setDidSave(true);
    return true;
}

} // namespace pinwharf
