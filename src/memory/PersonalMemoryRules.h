#pragma once

#include "model/NoteRecord.h"
#include "memory/PersonalMemoryStatementForm.h"
#include "model/PersonalMemory.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace pinwharf {

// When two memories are the same one, how duplicates fold, and the orders memory lists are held in. Pure
// functions over values, on the caller's thread.

/// Lower-cased letters and numbers only, the hedge and time words removed, then at most one leading "用户" or
/// "你" dropped. Example: 「用户目前住在杭州市。」 → 「住在杭州市」; may be empty.
[[nodiscard]] QString normalizedMemoryStatement(const QString& text);

/// "aboutMe:住在杭州市": the category's raw value, ":", the normalised statement.
[[nodiscard]] QString memoryMatchKey(PersonalMemoryCategory category, const QString& statement);

/// The place named in a residence statement ("常住", "居住", "住在" or "生活在" must occur), without a final
/// "市": 「你常住在北京市」 and 「用户住在北京」 both give 「北京」. Absent for other statements.
[[nodiscard]] std::optional<QString> residencePlace(const QString& text);

/// Same wording once normalised, the same residence, or one containing the other when the shorter has at
/// least 6 user-perceived characters. An empty normalised statement matches nothing.
[[nodiscard]] bool statementsMatch(const QString& a, const QString& b);

/// Each id of a note merged from others stands for those notes' ids; first occurrences kept in order.
/// Example: [A, B, A] where A was merged from C and D → [C, D, B].
[[nodiscard]] QList<QUuid> expandSourceNoteIDs(const QList<QUuid>& ids, const QList<NoteRecord>& notes);

/// Recency order, in place: later `updatedAt`, then higher confidence, then the input order.
void sortByRecency(QList<PersonalMemoryItem>& items);

/// A memory the user confirmed or edited (confirmed, user-confirmed and active): its wording is the user's, so
/// it is matched by its wording only, never reworded and never folded into another memory.
[[nodiscard]] bool isUsersWord(const PersonalMemoryItem& item);

/// Folds the pending and confirmed items that are the same memory (matching statements, or two shared source
/// notes, whatever the category) into the newest of them, drops those expired at `now`, keeps one denied or
/// skipped item per match key and leaves agent project memories alone; the result is by `updatedAt`, newest
/// first. The user's word (`isUsersWord`) is kept first and whole: others fold into it by wording only.
/// The statements' forms are taken from `forms` when given.
[[nodiscard]] QList<PersonalMemoryItem> normalizeMemoryItems(const QList<PersonalMemoryItem>& items, Date now,
                                                             PersonalMemoryStatementForms* forms = nullptr);

/// A content type from an agent's free-text label: a raw value in any case, else the first keyword row it
/// contains (「relationship goals」 → selfAndRelationships). Absent for blanks and unknown words.
[[nodiscard]] std::optional<PersonalMemoryContentType> contentTypeFromLabel(const std::optional<QString>& label);

} // namespace pinwharf
