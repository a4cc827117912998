#pragma once

#include "model/NoteAttachment.h"
#include "model/NoteRecord.h"
#include "ui/editor/RichTextEditor.h"
#include "ui/notes/editor/EditorPaneComponents.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QScrollArea;
class QStackedWidget;
class QTextEdit;
class QVBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;

namespace pinwharf {

class AIInkRevealOverlay;
class LongWordWrapping;
class EditorBackButton;
class EditorFormatBar;
class LiveDocumentStorage;
class MarkdownNoteContent;
class NoteEditorActions;
class NotesViewModel;
class PlainSymbolButton;

/// The detail column of the notes page: from top to bottom the control row (back button, format bar), the
/// AI action and reminder cards, the note's voice recordings, the editor area (mode row, then the rich-text
/// editor or the markdown preview, with the AI ink reveal over its bottom-leading corner) and the strip of
/// image and file attachments. It keeps no state of its own beyond its widgets: everything is the page
/// controller's.
///
/// Typing never rebuilds the pane and never copies the text: the editor announces each edit and the
/// controller's draft keeps a handle to the live document (`LiveDocumentStorage`), read when something
/// needs the text. The editor stays alive under the preview, so switching modes keeps caret and undo.
class NoteEditorPane : public QWidget {
    Q_OBJECT
public:
    /// The editor draws text at its stored size (it has no view zoom), so its insets are divided by 1.
    static constexpr double kDisplayMagnification = 1;
    static constexpr int kVoiceListMaximumWidth = 420;

    explicit NoteEditorPane(NotesViewModel& model, QWidget* parent = nullptr,
                            NoteEditorPaneComponents components = noteEditorPaneComponents());
    ~NoteEditorPane() override;

    [[nodiscard]] NoteEditorActions& actions() const { return *m_actions; }
    [[nodiscard]] EditorBackButton* backButton() const { return m_backButton; }
    [[nodiscard]] EditorFormatBar* formatBar() const { return m_formatBar; }
    [[nodiscard]] PlainSymbolButton* modeButton() const { return m_modeButton; }
    [[nodiscard]] QLabel* unreadableNotice() const { return m_unreadableNotice; }
    /// The row that tells what became of an edit that met a change made elsewhere, with its close button.
    [[nodiscard]] QWidget* changeNotice() const { return m_changeNotice; }
    [[nodiscard]] QLabel* changeNoticeText() const { return m_changeNoticeText; }
    [[nodiscard]] PlainSymbolButton* changeNoticeClose() const { return m_changeNoticeClose; }
    [[nodiscard]] RichTextEditor* editor() const { return m_editor; }
    [[nodiscard]] AIInkRevealOverlay* inkOverlay() const { return m_inkOverlay; }
    /// The preview's content while the preview shows: the markdown view or, for text without markdown, the
    /// read-only rich text. Null in edit mode.
    [[nodiscard]] QWidget* previewContent() const;
    [[nodiscard]] MarkdownNoteContent* markdownPreview() const { return m_markdownPreview; }
    [[nodiscard]] QTextEdit* richTextPreview() const { return m_richPreview; }
    [[nodiscard]] bool showsPreview() const;
    /// The voice rows and the attachment tiles, in order.
    [[nodiscard]] QList<QWidget*> voiceRows() const { return m_voiceRows; }
    [[nodiscard]] QList<QWidget*> attachmentTiles() const { return m_attachmentTiles; }
    [[nodiscard]] QWidget* voiceSection() const { return m_voiceSection; }
    [[nodiscard]] QScrollArea* attachmentStrip() const { return m_attachmentStrip; }
    /// The context menu of a voice row ("移除录音"); the caller owns it.
    [[nodiscard]] QMenu* makeVoiceRowMenu(const NoteAttachment& recording, const QUuid& noteID, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildControlRow();
    QWidget* buildCardSlot(const std::function<QWidget*(NotesViewModel&, QWidget*)>& make, int horizontal);
    QWidget* buildEditorArea();
    QWidget* buildAttachmentStrip();

    void syncDraft();
    void syncNote();
    void syncPresentation();
    void syncRecognizeButtons();
    void updateEditor();
    void refreshPreview();
    void rebuildVoiceRows(const std::optional<NoteRecord>& note, const QList<NoteAttachment>& voice);
    void updateVoiceRows(const QList<NoteAttachment>& voice);
    void rebuildAttachmentTiles(const QList<NoteAttachment>& other);
    void documentEdited(bool hasMarkedText);
    void dropLiveStorage();

    NotesViewModel& m_model;
    NoteEditorPaneComponents m_components;
    NoteEditorActions* m_actions = nullptr;

    EditorBackButton* m_backButton = nullptr;
    EditorFormatBar* m_formatBar = nullptr;
    QWidget* m_voiceSection = nullptr;
    QVBoxLayout* m_voiceLayout = nullptr;
    QList<QWidget*> m_voiceRows;
    QWidget* m_editorArea = nullptr;
    PlainSymbolButton* m_modeButton = nullptr;
    QLabel* m_unreadableNotice = nullptr;
    QWidget* m_changeNotice = nullptr;
    QLabel* m_changeNoticeText = nullptr;
    PlainSymbolButton* m_changeNoticeClose = nullptr;
    QStackedWidget* m_modeStack = nullptr;
    RichTextEditor* m_editor = nullptr;
    QScrollArea* m_markdownScroll = nullptr;
    MarkdownNoteContent* m_markdownPreview = nullptr;
    QTextEdit* m_richPreview = nullptr;
    LongWordWrapping* m_richPreviewWrapping = nullptr;
    AIInkRevealOverlay* m_inkOverlay = nullptr;
    QWidget* m_stripSection = nullptr;
    QScrollArea* m_attachmentStrip = nullptr;
    QHBoxLayout* m_stripLayout = nullptr;
    QList<QWidget*> m_attachmentTiles;

    // The editor's binding: the text it shows and its revision, which moves only when the controller
    // loads another text into it (not when the text came from the editor itself).
    RevisedText m_boundText;
    std::optional<QUuid> m_boundDocumentID;
    quint64 m_seenDraftRevision = 0;
    bool m_hasBoundText = false;
    bool m_copyingFromEditor = false;
    std::shared_ptr<LiveDocumentStorage> m_liveStorage;

    // What the preview and the attachment sections show now, to rebuild only on change.
    std::optional<AttributedText> m_previewText;
    std::optional<QUuid> m_shownNoteID;
    QList<NoteAttachment> m_shownAttachments;
    std::optional<double> m_shownAudioDuration;
};

} // namespace pinwharf
