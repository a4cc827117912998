#pragma once

#include "model/NoteRecord.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>

namespace pinwharf {

class NotesViewModel;

/// The rows of the note list: `NotesViewModel::filteredNotes`, one row per note, identified by its id.
/// Refreshed from the view model's signals; rows keep their identity across refreshes where the ids allow
/// (changed notes are a data change, not a reset) so the view keeps its scroll position and current row.
/// The rows hold ids only: a note is read in place from the store, so the list is never copied.
/// Row delegates read a row through `noteAt` (or the roles) and never decode rich text: the preview is
/// the store's cached plain text or empty.
class NoteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        /// QString: the note id in the 36-character form.
        NoteIDRole = Qt::UserRole + 1,
        /// QString: the row preview (cached plain text or empty).
        PreviewRole,
        /// bool: selection mode is on.
        SelectingRole,
        /// bool: the note is picked in selection mode.
        PickedRole,
        /// bool: the note is the store's selected note.
        CurrentRole,
    };

    explicit NoteListModel(NotesViewModel& model, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    /// The ids of the rows, in row order.
    [[nodiscard]] const QList<QUuid>& noteIDs() const { return m_ids; }
    /// The note of a row, valid until the store's notes change; null for an invalid row or a note the store
    /// no longer has (until the refresh that follows).
    [[nodiscard]] const NoteRecord* noteAt(int row) const;
    [[nodiscard]] const NoteRecord* noteAt(const QModelIndex& index) const { return noteAt(index.row()); }
    /// The row of a note id; -1 when it is not listed.
    [[nodiscard]] int rowOf(const QUuid& id) const;
    [[nodiscard]] NotesViewModel& viewModel() const { return *m_model; }

    /// Re-reads the filtered notes now (the view model's signals do it by themselves).
    void refresh();

private:
    void refreshRowFlags();

    QPointer<NotesViewModel> m_model;
    QList<QUuid> m_ids;
    QHash<QUuid, int> m_rows;
};

} // namespace pinwharf
