#pragma once

#include <QtWidgets/QDialog>

namespace pinwharf {

class ConnectionsGraphView;
class Clock;
class NoteRelationshipStore;
class NotesViewModel;

/// The notes page's star map: a window-modal sheet that only its close button closes (Escape clears a selected
/// star and nothing more); a star's open action selects the note in the notes page and closes the sheet.
class StarMapSheet : public QDialog {
    Q_OBJECT
public:
    /// Default: the shared relationship store and clock.
    StarMapSheet(NotesViewModel& notes, QWidget* parent = nullptr, NoteRelationshipStore* store = nullptr,
                 Clock* clock = nullptr);
    [[nodiscard]] ConnectionsGraphView* graphView() const { return m_view; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    ConnectionsGraphView* m_view;
};

/// The notes page's builder for `isShowingDesktopConnections`.
[[nodiscard]] QDialog* makeStarMapSheet(NotesViewModel& notes, QWidget* parent);

} // namespace pinwharf
