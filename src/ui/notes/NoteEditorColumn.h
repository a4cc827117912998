#pragma once

#include <QtWidgets/QWidget>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDropEvent;
class QMimeData;
class QPaintEvent;
class QResizeEvent;
class QScrollArea;
class QStackedWidget;

namespace pinwharf {

class NotesUnavailableView;
class SelectedNoteImageImport;
class NotesViewModel;

/// The right column of the notes page: "还没有随手记" without a selected note, else the editor pane. It takes
/// image and file drops into the selected note, with a highlight while a drag hovers.
class NoteEditorColumn : public QWidget {
    Q_OBJECT
public:
    explicit NoteEditorColumn(NotesViewModel& model, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* editorPane() const { return m_pane; }
    [[nodiscard]] bool showsPlaceholder() const;
    [[nodiscard]] NotesUnavailableView* placeholder() const { return m_placeholder; }

    /// Drops and chosen files into the selected note.
    [[nodiscard]] SelectedNoteImageImport* imageImport() const { return m_imageImport; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    NotesViewModel& m_model;
    QStackedWidget* m_stack = nullptr;
    NotesUnavailableView* m_placeholder = nullptr;
    QWidget* m_pane = nullptr;
    QWidget* m_highlight = nullptr;
    SelectedNoteImageImport* m_imageImport = nullptr;
};

/// The floating inspector: a scrolling glass panel with rounded corners at the page's top trailing corner.
class NoteInspectorPanel : public QWidget {
    Q_OBJECT
public:
    explicit NoteInspectorPanel(NotesViewModel& model, QWidget* parent = nullptr);
    [[nodiscard]] QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_content = nullptr;
    QScrollArea* m_scroll = nullptr;
};

} // namespace pinwharf
