/*
 * Sorts tag names, notes and dates in place with stable sorts.
 */
#include "ui/notes/list/NoteOrderings.h"

#include "storage/TagMaintenance.h"

#include <algorithm>

namespace pinwharf {

void sortTagsByLocalizedStandardOrder(QStringList& tags, const QLocale& locale)
{
    // Built once, then used by reference for all comparisons of this sort.
    const NumericCollation collation(locale);
    std::ranges::stable_sort(tags, [&](const QString& a, const QString& b) { return collation.compare(a, b) < 0; });
}

void sortNotesNewestCreatedFirst(QList<NoteRecord>& notes)
{
    // A strict `>` is required: notes created at the same moment must compare as neither first.
    std::ranges::stable_sort(notes, [](const NoteRecord& a, const NoteRecord& b) {
        return Date(a.createdAt) > Date(b.createdAt);
    });
}

void sortDatesNewestFirst(QList<Date>& dates)
{
    std::ranges::stable_sort(dates, [](Date a, Date b) { return a > b; });
}

} // namespace pinwharf
