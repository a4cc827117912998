/*
 * Keeps the rows in a flat list model where row 0 is the explanation and entry i of m_rows sits at
 * row i + 1; each lookup in either direction applies that shift. data() and flags() go through
 * content(), which returns null for the explanation line, so the two kinds of row are told apart
 * in one place.
 */
#include "ui/deleted/RecentlyDeletedListModel.h"

#include "platform/AppLanguage.h"

namespace pinwharf {

void RecentlyDeletedListModel::setRows(QList<RecentlyDeletedRowContent> rows)
{
    // Only IDs and their order decide between a reset and an update in place.
    bool sameNotes = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameNotes && i < rows.size(); ++i)
        sameNotes = rows.at(i).noteID == m_rows.at(i).noteID;
    if (!sameNotes) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    // Without a reset an attached view keeps its current row, so a changed day count does not take
    // the keyboard position away.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == m_rows.at(i))
            continue;
        m_rows[i] = rows.at(i);
        const QModelIndex changed = index(int(i) + 1);
        Q_EMIT dataChanged(changed, changed);
    }
}

const RecentlyDeletedRowContent* RecentlyDeletedListModel::content(const QModelIndex& index) const
{
    // Row 3 is m_rows[2]; row 0 gives -1 and is refused by the range check.
    const int row = index.row() - 1;
    if (!index.isValid() || row < 0 || row >= m_rows.size())
        return nullptr;
    return &m_rows.at(row);
}

QModelIndex RecentlyDeletedListModel::indexOfNote(const QUuid& noteID) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).noteID == noteID)
            return index(int(i) + 1);
    return {};
}

int RecentlyDeletedListModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children, so only the root reports rows: at least 1, even without notes.
    return parent.isValid() ? 0 : int(m_rows.size()) + 1;
}

QVariant RecentlyDeletedListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const RecentlyDeletedRowContent* row = content(index);
    switch (role) {
    case Qt::DisplayRole:
        return row ? row->title : L(QStringLiteral("删除的随手记保留 7 天，到期后自动清理。"));
    case Qt::AccessibleTextRole: {
        // One element: title, preview, days left.
        if (!row)
            return data(index, Qt::DisplayRole);
        QStringList spoken{row->title};
        if (!row->preview.isEmpty())
            spoken << row->preview;
        spoken << row->daysLeft;
        return spoken.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

Qt::ItemFlags RecentlyDeletedListModel::flags(const QModelIndex& index) const
{
    return content(index) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

} // namespace pinwharf
