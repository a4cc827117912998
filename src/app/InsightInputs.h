#pragma once

#include "model/NoteRecord.h"

#include <QtCore/QList>

#include <functional>
#include <optional>

namespace pinwharf {

class NoteStore;

/// The notes, text and signature that the insight generation sends and compares.
namespace insight_inputs {

/// Decodes a note's body (the note store's cached plain text in the app).
using PlainTextReader = std::function<QString(const NoteRecord&)>;

/// At most 30 eligible notes, newest first (stable), with non-blank text and nothing sensitive in them.
[[nodiscard]] QList<NoteRecord> insightSourceNotes(const QList<NoteRecord>& notes, const PlainTextReader& plainText);
[[nodiscard]] QList<NoteRecord> insightSourceNotes(NoteStore& store);

/// The entries joined by "\n\n---\n\n"; no notes give "".
[[nodiscard]] QString insightNotesText(const QList<NoteRecord>& notes, const PlainTextReader& plainText);
/// One note's block ("笔记ID：…"), none when its trimmed text is empty. Text cut to 900 characters.
[[nodiscard]] std::optional<QString> insightNoteEntry(const NoteRecord& note, const PlainTextReader& plainText);
/// "\n合并来源：\n" and up to 12 source lines; "" for an unmerged note.
[[nodiscard]] QString mergeSourceText(const NoteRecord& note);
[[nodiscard]] QString originalSourceLine(const NoteOriginalSource& source);

/// SHA-256 hex of "memory-digest" U+001F "ID:seconds|…", seconds as the shortest text that reads back to
/// the same double ("762832800.0", "0.5").
[[nodiscard]] QString memoryDigestSignature(const QList<NoteRecord>& notes);
/// The shortest round-trip text of a double; a whole number ends in ".0".
[[nodiscard]] QString shortestDoubleText(double value);

} // namespace insight_inputs

} // namespace pinwharf
