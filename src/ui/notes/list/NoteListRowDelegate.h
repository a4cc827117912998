#pragma once

#include "ui/notes/list/NoteListRow.h"

#include "ui/notes/list/NoteListMotion.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QStyledItemDelegate>

#include <functional>

namespace pinwharf {

/// Paints the rows of the notes list (`NoteListModel`) as `NoteListRow`s, in both list modes: in selection
/// mode a selection mark (24 × 24, 10 points before the row) shows whether the note is picked. With a
/// `NoteListMotion` the marks slide in and out and moved rows glide to their places. The row's
/// height follows its content at the list's width; the list should wrap item text
/// (`QListView::setWordWrap`) so that a width change lays the rows out again.
///
/// Fast with 10,000 rows: nothing is decoded (the preview is the model's cached plain text), only the
/// first lines of a preview are measured, and each row's layout and formatted date are kept until its
/// content or the width changes.
class NoteListRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    /// The note of a row (null for none).
    using NoteReader = std::function<const NoteRecord*(const QModelIndex&)>;

    static constexpr qreal kRowInset = 12;
    static constexpr qreal kSelectionMarkSize = 24;
    static constexpr qreal kSelectionMarkSpacing = 10;

    explicit NoteListRowDelegate(NoteReader noteAt, QObject* parent = nullptr);

    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    /// The row's content as painted (none for a row without a note).
    [[nodiscard]] std::optional<NoteListRowContent> content(const QModelIndex& index) const;
    /// The forms a row's date may take, the longest first: long date and short time, then what the
    /// footer falls back to when that does not fit.
    [[nodiscard]] QStringList dateTexts(Date date) const;
    /// Draws the rows where `motion` has them (none: at rest).
    void setMotion(const NoteListMotion* motion) { m_motion = motion; }

private:
    struct Cached {
        /// Its `preview` is held only once the row was painted (`hasPreview`): the list sizes every row, and
        /// a copy of each note's text for rows never shown would be most of the cache.
        NoteListRowContent content;
        /// The model's preview text `content` was made from.
        QString sourcePreview;
        qreal width = -1;
        NoteListRow::Layout layout;
        bool hasPreview = false;
    };
    /// The row's entry, laid out at `contentWidth`; with `painting`, its content's preview is held.
    [[nodiscard]] Cached* cachedRow(const QModelIndex& index, qreal contentWidth, bool painting) const;
    [[nodiscard]] qreal contentWidth(const QStyleOptionViewItem& option, bool selecting) const;

    NoteReader m_noteAt;
    QPointer<const NoteListMotion> m_motion;
    mutable QHash<QUuid, Cached> m_rows;
    mutable QHash<double, QStringList> m_dates;
    mutable QString m_dateLocale;
};

} // namespace pinwharf
