#pragma once

#include "model/NoteRecord.h"
#include "platform/Date.h"

#include <QtCore/QList>
#include <QtCore/QLocale>
#include <QtCore/QStringList>

namespace pinwharf {

// Orderings shared by several pages. Each is a stable in-place sort: elements that compare equal keep their
// previous relative order.

/// Tag names ascending in the desktop's collation, numbers inside names by value: [tag10, tag2, tag1] →
/// [tag1, tag2, tag10]. The notes page's tag list.
void sortTagsByLocalizedStandardOrder(QStringList& tags, const QLocale& locale = QLocale());

/// Notes by `createdAt`, the later creation first.
void sortNotesNewestCreatedFirst(QList<NoteRecord>& notes);

/// Dates, the later first.
void sortDatesNewestFirst(QList<Date>& dates);

} // namespace pinwharf
