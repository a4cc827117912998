/*
 * Shows the page's draft in a rich-text editor and sends edits back to the page. Each draftChanged
 * signal leads to refresh, which builds a complete new editor state; its callbacks read from and
 * write to the model when the editor calls them.
 */
#include "ui/notes/PlainNoteEditorPane.h"

#include "ui/editor/RichTextEditor.h"
#include "ui/notes/NotesViewModel.h"

#include <QtWidgets/QBoxLayout>

namespace pinwharf {

PlainNoteEditorPane::PlainNoteEditorPane(NotesViewModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("plainNoteEditorPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_editor = new RichTextEditor(RichTextEditor::State{}, this);
    layout->addWidget(m_editor);
    connect(&model, &NotesViewModel::draftChanged, this, &PlainNoteEditorPane::refresh);
    refresh();
}

void PlainNoteEditorPane::refresh()
{
    // The editor tells a new text by its revision: hand it a new one exactly when the draft text changed.
    if (m_boundDraftRevision != m_model.draftTextRevision() || m_boundTextRevision == 0) {
        // The zero test covers the first refresh: a draft revision of 0 would equal the field's
        // initial value, and no text revision would be drawn.
        m_boundDraftRevision = m_model.draftTextRevision();
        m_boundTextRevision = RevisedText::nextRevision();
    }
    RichTextEditor::State state;
    // The revision is copied into the getter and stays that of this refresh, while the text is
    // read at call time. The weak pointer lets both callbacks outlive the model.
    const quint64 revision = m_boundTextRevision;
    QPointer<NotesViewModel> model(&m_model);
    state.attributedText.get = [model, revision] {
        RevisedText text;
        text.text = std::make_shared<const AttributedText>(model ? model->draftText() : AttributedText());
        text.revision = revision;
        return text;
    };
    state.documentID = m_model.loadedDesktopNoteID();
    state.formatCommand = m_model.formatCommand();
    if (const auto& focus = m_model.desktopNewNoteFocus(); focus && focus->noteID == m_model.loadedDesktopNoteID())
        state.focusRequest = focus->request;
    state.onTextEdited = [model](const AttributedText& text, bool composing) {
        if (model)
            model->textEdited(DraftTextStorage::snapshot(text), composing);
    };
    m_editor->update(std::move(state));
}

} // namespace pinwharf
