#include "ui/notes/NoteListModel.h"

#include "ui/notes/NotesViewModel.h"

namespace pinwharf {

NoteListModel::NoteListModel(NotesViewModel& model, QObject* parent) : QAbstractListModel(parent), m_model(&model)
{
    connect(&model, &NotesViewModel::notesChanged, this, &NoteListModel::refresh);
    connect(&model, &NotesViewModel::selectionModeChanged, this, &NoteListModel::refreshRowFlags);
    connect(&model, &NotesViewModel::selectedNoteChanged, this, &NoteListModel::refreshRowFlags);
    refresh();
}

int NoteListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_notes.size()); }

const NoteRecord* NoteListModel::noteAt(int row) const
{
    return row >= 0 && row < m_notes.size() ? &m_notes.at(row) : nullptr;
}

int NoteListModel::rowOf(const QUuid& id) const { return m_rows.value(id, -1); }

QVariant NoteListModel::data(const QModelIndex& index, int role) const
{
    const NoteRecord* note = noteAt(index);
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
    QList<NoteRecord> notes = m_model->filteredNotes();
    bool sameIDs = notes.size() == m_notes.size();
    for (qsizetype i = 0; sameIDs && i < notes.size(); ++i)
        sameIDs = notes.at(i).id == m_notes.at(i).id;
    if (sameIDs) {
        // Same rows: only the changed ones are announced, the view keeps its place.
        for (qsizetype i = 0; i < notes.size(); ++i) {
            if (notes.at(i) == m_notes.at(i))
                continue;
            m_notes[i] = notes.at(i);
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
        // Previews follow the store's text caches, which change without the notes.
        if (!notes.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(notes.size()) - 1), {PreviewRole});
        return;
    }
    beginResetModel();
    m_notes = std::move(notes);
    m_rows.clear();
    m_rows.reserve(m_notes.size());
    for (qsizetype i = 0; i < m_notes.size(); ++i)
        m_rows.insert(m_notes.at(i).id, int(i));
    endResetModel();
}

void NoteListModel::refreshRowFlags()
{
    if (!m_notes.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_notes.size()) - 1), {SelectingRole, PickedRole, CurrentRole});
}

} // namespace pinwharf
