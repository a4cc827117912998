#pragma once

#include "model/NoteAttachment.h"
#include "ui/editor/RichTextFormatAction.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

namespace pinwharf {

class NotesViewModel;

/// Reads the text in image bytes (the first image of the data, one line per recognised line). Called off
/// the GUI thread; empty for bytes without an image or without text.
using ImageTextRecognizer = std::function<QString(const QByteArray&)>;

/// The actions of the note editor pane over the notes page's controller, without widgets: the back
/// button, the format bar, the preview switch, pasted images and the recognised-text append.
class NoteEditorActions : public QObject {
    Q_OBJECT
public:
    struct Environment {
        /// Default: none yet, so nothing is ever recognised.
        ImageTextRecognizer recognizeImageText;
        /// Runs the file read and the recognition off the GUI thread. Default: the global thread pool.
        std::function<void(std::function<void()>)> runInBackground;
    };

    NoteEditorActions(NotesViewModel& model, Environment environment = {}, QObject* parent = nullptr);
    ~NoteEditorActions() override;

    [[nodiscard]] NotesViewModel& model() const { return m_model; }

    /// Appends recognised text to the editor's live document as one edit (`appendRecognizedText`), or
    /// answers false when there is no editor. The editor reports the edit like typing.
    void setLiveDocumentAppend(std::function<bool(const QString&)> append) { m_liveDocumentAppend = std::move(append); }

    /// The back button: with a return origin, clears it first, then asks the main window for the page it
    /// came from (today → the today counter; the memory review and the context hub → the memory counter).
    void returnToOrigin();
    /// A format bar control: a command with a new id, so the same action twice applies twice.
    void sendFormatCommand(RichTextFormatAction action);
    /// Entering the preview saves the live text at once (only when it has unsaved edits); leaving it
    /// saves nothing.
    void toggleMarkdownPreview();
    /// Adds pasted images to the note in the editor while it is the selected note; "图片已加入随手记。"
    /// when the store took them, nothing otherwise.
    void addPastedImages(const QList<NoteAttachment>& images);
    /// The recognise action of an image tile: nothing without a loaded note; otherwise the text is read off
    /// the GUI thread and appended to the note that was loaded when the action fired, if it still is.
    void recognizeTextAction(const NoteAttachment& attachment);
    /// Reads the image's text and appends it to `noteID`'s draft, then saves at once. No text: the toast
    /// "没有识别到图片中的文字。". The user moved to another note meanwhile: nothing, silently.
    void appendRecognizedImageText(const NoteAttachment& attachment, const QUuid& noteID);


Q_SIGNALS:
    /// A recognised-text append finished (applied, dropped or empty): for the pane and tests.
    void recognizedTextHandled();

private:
    void applyRecognizedText(const QString& recognized, const QUuid& noteID);

    NotesViewModel& m_model;
    Environment m_environment;
    std::function<bool(const QString&)> m_liveDocumentAppend;
};

} // namespace pinwharf
