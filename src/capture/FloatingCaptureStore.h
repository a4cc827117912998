#pragma once

#include "model/NoteAttachment.h"

#include <QtCore/QObject>

#include <functional>

namespace pinwharf {

/// The one memo draft of the floating capture (its text and pasted images), in memory only, on the GUI thread.
/// Both hosts of the capture view show it. Every assignment publishes, also when the value is unchanged.
///
/// `draftRevision` counts saved drafts: a view remembers the revision it last read, and whatever it submits or
/// writes for an older revision is refused, so one draft never becomes two notes.
class FloatingCaptureStore : public QObject {
    Q_OBJECT
public:
    /// Saves the trimmed text and the images as a note; true when the note is stored.
    using Save = std::function<bool(const QString& text, const QList<NoteAttachment>& attachments)>;

    explicit FloatingCaptureStore(QObject* parent = nullptr);

    [[nodiscard]] const QString& text() const { return m_text; }
    void setText(const QString& text);
    [[nodiscard]] const QList<NoteAttachment>& attachments() const { return m_attachments; }
    void setAttachments(QList<NoteAttachment> attachments);
    [[nodiscard]] bool didSave() const { return m_didSave; }
    void setDidSave(bool didSave);
    [[nodiscard]] int draftRevision() const { return m_draftRevision; }

    /// Saves the draft when `expectedRevision` is current and the trimmed `text` or the images hold something.
    /// On success the revision grows and `text`, `attachments` and `didSave` are published empty, empty and
    /// true, in that order. A refusal or a failed `save` changes nothing.
    ///   submit("  hi\n", 0, save) with revision 0 → save("hi", []) → true; again with 0 → false.
    bool submit(const QString& text, int expectedRevision, const Save& save);

Q_SIGNALS:
    void textChanged();
    void attachmentsChanged();
    void didSaveChanged();

private:
    QString m_text;
    QList<NoteAttachment> m_attachments;
    bool m_didSave = false;
    int m_draftRevision = 0;
};

} // namespace pinwharf
