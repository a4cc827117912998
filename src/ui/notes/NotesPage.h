#pragma once

#include "ui/notes/NotesPageComponents.h"
#include "ui/notes/NotesViewModel.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <array>

class QGraphicsOpacityEffect;
class QSplitter;

namespace pinwharf {

class AnimatedValue;
class NoteEditorColumn;
class NoteInspectorPanel;
class NoteListColumn;
class RootView;
struct RootPageContext;

/// The notes page of the main window: the list column beside the editor column, the floating inspector at
/// the top trailing corner, and the page's confirmations, sheets and popovers, each shown while its field of
/// the view model is set. All logic is the view model's; this only binds widgets to it.
class NotesPage : public QWidget {
    Q_OBJECT
public:
    /// `toolbarArea`: the page's part of the window toolbar (may be null).
    NotesPage(NotesViewModel::Environment environment, QWidget* toolbarArea, QWidget* parent = nullptr);
    ~NotesPage() override;

    [[nodiscard]] NotesViewModel& model() const { return *m_model; }
    [[nodiscard]] NoteListColumn* listColumn() const { return m_list; }
    [[nodiscard]] NoteEditorColumn* editorColumn() const { return m_editor; }
    [[nodiscard]] NoteInspectorPanel* inspectorPanel() const { return m_inspector; }
    /// How far the inspector has come in: 0 closed … 1 open. The editor gives way and the panel fades by it.
    [[nodiscard]] double inspectorPresence() const;
    [[nodiscard]] QSplitter* splitter() const { return m_splitter; }
    /// The open delete confirmation (single or batch); null when none.
    [[nodiscard]] QMessageBox* deleteConfirmation() const { return m_deleteConfirmation; }
    [[nodiscard]] QDialog* createCollectionSheet() const { return m_createCollection; }
    [[nodiscard]] QWidget* tagEditorPopover() const { return m_tagPopover; }

    /// Binds the page's search text to the window's (both ways).
    void bindSearchText(RootView& root);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyLayout();
    /// Opens or closes the inspector with the mode motion when the page's flag changed.
    void followInspectorFlag();
    void refreshPresentations();
    void presentSingleDeleteConfirmation();
    void presentBatchDeleteConfirmation();
    void presentCreateCollectionSheet();
    void presentImageImporter();
    void presentTagEditor();
    enum class SheetKind { mergeGame, gallery, connections, collectionPicker, attachmentPreview };
    void presentSheet(SheetKind kind, bool wanted, const NotesPageComponents::SheetBuilder& build);
    void resetSheetField(SheetKind kind);

    NotesViewModel* m_model = nullptr;
    QWidget* m_content = nullptr;
    QSplitter* m_splitter = nullptr;
    NoteListColumn* m_list = nullptr;
    NoteEditorColumn* m_editor = nullptr;
    NoteInspectorPanel* m_inspector = nullptr;
    QGraphicsOpacityEffect* m_inspectorOpacity = nullptr;
    AnimatedValue* m_inspectorPresence = nullptr;
    bool m_inspectorShown = false;
    QPointer<QMessageBox> m_deleteConfirmation;
    QPointer<QDialog> m_createCollection;
    QPointer<QFileDialog> m_importer;
    QPointer<QWidget> m_tagPopover;
    std::array<QPointer<QDialog>, 5> m_sheets;
    bool m_appeared = false;
};

/// The notes tab's page for the window (`registerRootPage(AppTab::notes, &buildNotesPage)`).
[[nodiscard]] QWidget* buildNotesPage(const RootPageContext& context);

} // namespace pinwharf
