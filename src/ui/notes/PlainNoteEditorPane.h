#pragma once

#include <QtWidgets/QWidget>

#include <optional>

namespace pinwharf {

class NotesViewModel;
class RichTextEditor;

/// The editor pane when none is given: the rich-text editor bound to the page's draft, nothing around it.
class PlainNoteEditorPane : public QWidget {
    Q_OBJECT
public:
    explicit PlainNoteEditorPane(NotesViewModel& model, QWidget* parent = nullptr);
    [[nodiscard]] RichTextEditor* editor() const { return m_editor; }

private:
    void refresh();

    NotesViewModel& m_model;
    RichTextEditor* m_editor = nullptr;
    quint64 m_boundDraftRevision = 0;
    quint64 m_boundTextRevision = 0;
};

} // namespace pinwharf
