#pragma once

#include "ui/notes/DesktopDraft.h"

#include <QtCore/QPointer>
#include <QtGui/QTextDocument>

namespace pinwharf {

/// The draft's handle to the editor's live document: nothing is read until someone asks (a save, a copy,
/// the preview). One object serves every edit of one loaded note, so typing allocates nothing.
///
/// `detach` keeps what the document holds at that moment and lets go of it; whoever owns the document
/// detaches before it goes away or loads another note, so a handle kept elsewhere never reads a wrong text.
class LiveDocumentStorage final : public DraftTextStorage {
public:
    explicit LiveDocumentStorage(QTextDocument* document) : m_document(document) {}

    [[nodiscard]] AttributedText attributedText() const override;
    [[nodiscard]] QString string() const override;

    void detach();
    [[nodiscard]] bool isDetached() const { return m_document.isNull(); }

private:
    QPointer<QTextDocument> m_document;
    AttributedText m_detachedText;
};

} // namespace pinwharf
