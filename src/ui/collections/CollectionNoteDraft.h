#pragma once

#include "collections/DailyTopicCollection.h"
#include "model/NoteRecord.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace pinwharf {

class AttributedText;

/// The title of a note written into a collection: the trimmed text's first line (up to the first line
/// break: LF, VT, FF, CR, NEL, U+2028, U+2029), cut to 28 user-perceived characters.
/// "  采购\n清单  " → "采购".
[[nodiscard]] QString collectionNoteTitle(const QString& text);

/// The note a collection's composer saves for `text`: the title above, the whole trimmed text as the body with
/// links, its hashtags normalised (no limit), a text note written by the user, one membership (the
/// collection's id → title), marked updated at `now`. None for blank text, and none when `encode` gives no
/// data, so that a failing conversion never stores an empty body. `encode`: default `richTextData` (RTF with
/// links on web addresses).
[[nodiscard]] std::optional<NoteRecord> makeCollectionNote(
    const QString& text, const DailyTopicCollection& collection, Date now,
    const std::function<QByteArray(const AttributedText&)>& encode = {});

} // namespace pinwharf
