/*
 * Turns the view model's filtered note ids into list rows and looks each note up in the store at
 * the moment a role is read. A change of notes runs a full comparison of ids and may reset the
 * rows, while a change of selection only announces the three flag roles. The id list and its
 * reverse map must change together, inside a reset, or rows and lookups drift apart.
 */
#include "ui/notes/NoteListModel.h"

#include "storage/NoteStore.h"
#include "ui/notes/NotesViewModel.h"

namespace pinwharf {

NoteListModel::NoteListModel(NotesViewModel& model, QObject* parent) : QAbstractListModel(parent), m_model(&model)
{
    connect(&model, &NotesViewModel::notesChanged, this, &NoteListModel::refresh);
    connect(&model, &NotesViewModel::selectionModeChanged, this, &NoteListModel::refreshRowFlags);
    connect(&model, &NotesViewModel::selectedNoteChanged, this, &NoteListModel::refreshRowFlags);
    refresh();
}

int NoteListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_ids.size()); }

const NoteRecord* NoteListModel::noteAt(int row) const
{
    // The model pointer turns null if the view model is destroyed first, so it is tested along
    // with the range.
    if (row < 0 || row >= m_ids.size() || !m_model)
        return nullptr;
    return m_model->store().findNote(m_ids.at(row));
}

int NoteListModel::rowOf(const QUuid& id) const { return m_rows.value(id, -1); }

QVariant NoteListModel::data(const QModelIndex& index, int role) const
{
    const NoteRecord* note = noteAt(index);
    // An invalid index has row -1, which ends here as an empty value.
    if (!note || !m_model)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return note->title;
    case NoteIDRole: return note->id.toString(QUuid::WithoutBraces).toUpper();
    case PreviewRole: return m_model->previewText(*note);
    case SelectingRole: return m_model->isSelectingNotes();
    case PickedRole: return m_model->selectedNoteIDs().contains(note->id);
    case CurrentRole: {
        const std::optional<NoteRecord> selected = m_model->selectedNote();
        return selected && selected->id == note->id;
    }
    default: return {};
    }
}

QHash<int, QByteArray> NoteListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(NoteIDRole, "noteID");
    names.insert(PreviewRole, "preview");
    names.insert(SelectingRole, "selecting");
    names.insert(PickedRole, "picked");
    names.insert(CurrentRole, "current");
    return names;
}

void NoteListModel::refresh()
{
    if (!m_model)
        return;
    QList<QUuid> ids = m_model->filteredNoteIDs();
    if (ids == m_ids) {
        // Same rows: the view keeps its place. Notes are read in place, so which of them changed is not known
        // here; the previews follow the store's text caches, which change without the notes, anyway.
        if (!m_ids.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1));
        return;
    }
    // A changed order also lands here: [A, B] turning into [B, A] resets the model, and the map
    // goes from A=0, B=1 to B=0, A=1.
    beginResetModel();
    m_ids = std::move(ids);
    m_rows.clear();
    m_rows.reserve(m_ids.size());
    for (qsizetype i = 0; i < m_ids.size(); ++i)
        m_rows.insert(m_ids.at(i), int(i));
    endResetModel();
}

void NoteListModel::refreshRowFlags()
{
    // Without rows the last index would be row -1, so an empty list announces nothing.
    if (!m_ids.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1), {SelectingRole, PickedRole, CurrentRole});
}

} // namespace pinwharf
