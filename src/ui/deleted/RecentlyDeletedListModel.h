#pragma once

#include "ui/deleted/RecentlyDeletedItems.h"

#include <QtCore/QAbstractListModel>

namespace pinwharf {

/// The rows of the recently-deleted list: the explanation line first, then one row per visible trash item.
class RecentlyDeletedListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    /// Replaces the rows; the same notes in the same order only change their texts.
    void setRows(QList<RecentlyDeletedRowContent> rows);
    [[nodiscard]] const QList<RecentlyDeletedRowContent>& rows() const { return m_rows; }

    /// Row 0 is the explanation, the note rows follow.
    [[nodiscard]] static bool isExplanation(const QModelIndex& index) { return index.row() == 0; }
    /// The note row's content; none for the explanation.
    [[nodiscard]] const RecentlyDeletedRowContent* content(const QModelIndex& index) const;
    [[nodiscard]] QModelIndex indexOfNote(const QUuid& noteID) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<RecentlyDeletedRowContent> m_rows;
};

} // namespace pinwharf
