#pragma once

#include "model/NoteRecord.h"
#include "model/PersonalMemory.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

namespace pinwharf {

/// A statement prepared once for many same-memory tests: its normalised text, the residence read from it and
/// its length in user-perceived characters.
struct PersonalMemoryStatementForm {
    QString normalized;
    std::optional<QString> residence;
    qsizetype characters = 0;
    /// One bit per UTF-16 unit value modulo 64: a text can only hold another whose bits it has.
    quint64 unitMask = 0;

    [[nodiscard]] static PersonalMemoryStatementForm of(const QString& statement);
    /// `memoryMatchKey` of a statement whose normalised text is `normalized`.
    [[nodiscard]] static QString matchKey(PersonalMemoryCategory category, const QString& normalized);
    /// `statementsMatch` of the two statements.
    [[nodiscard]] bool matches(const PersonalMemoryStatementForm& other) const;
};

/// Forms by statement text, for a caller that tests the same statements again and again: a form depends on
/// the text alone.
using PersonalMemoryStatementForms = QHash<QString, PersonalMemoryStatementForm>;
/// The form of `statement`, taken from `forms` or entered into it; without `forms` made afresh.
[[nodiscard]] PersonalMemoryStatementForm statementForm(const QString& statement, PersonalMemoryStatementForms* forms);

/// Whether `held` holds at least two distinct ids of `ids`: two memories citing the same two notes are one.
[[nodiscard]] bool sharesTwoSources(const QSet<QUuid>& held, const QList<QUuid>& ids);

/// The ids each merged note stands for, for `expandSourceNoteIDs` over many lists.
[[nodiscard]] QHash<QUuid, QList<QUuid>> mergedSourcesByNoteID(const QList<NoteRecord>& notes);
[[nodiscard]] QList<QUuid> expandSourceNoteIDs(const QList<QUuid>& ids, const QHash<QUuid, QList<QUuid>>& mergedSources);

} // namespace pinwharf
