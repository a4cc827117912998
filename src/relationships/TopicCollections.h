#pragma once

#include "model/NoteRecord.h"
#include "relationships/NoteRelationshipArchive.h"
#include "relationships/NoteTopicCollection.h"

#include <QtCore/QList>
#include <QtCore/QString>

namespace pinwharf {

/// Keys of manual collections: this prefix, then the collection's UUID text.
inline constexpr char kManualCollectionKeyPrefix[] = "manual-collection:";
/// Membership keys beginning with this never make or extend a collection.
inline constexpr char kDebugCollectionKeyPrefix[] = "__debug_ai_collection";

[[nodiscard]] bool isManualCollectionKey(const QString& key);
[[nodiscard]] bool isDebugCollectionKey(const QString& key);

/// The topic collections of `notes` under `archive`, newest latest note first (`topicCollectionOrder`).
///
/// A profiled note is a member of each of its topics through its display note: itself when it is a plain
/// live note, the combined note when it was merged away (an archived source). A membership key on a note adds
/// it to that key's collection. A collection needs two distinct display notes or one explicit member, and a
/// title (the profiles' title first, else the newest member's membership title).
///
/// Tutorial demo notes count only with `includesTutorialNotes`; with `keepsTutorialNotesInManualCollections`
/// such a note still counts for its manual collections. Of two notes with one id the first is used.
///
/// E.g. profiles of A and B with topic "AI" → one collection "ai" {A, B}, both inferred; C carrying
/// "manual-collection:X" → "读书" alone → a second collection of one.
///
/// With `carriers`, each collection's carrying profiles come back there instead, as pointers into `archive`
/// at the collection's index, and `sourceProfiles` stays empty: a caller that only signs them copies nothing.
///
/// Without `includesMemberships` the notes' membership keys add nothing: only the collections the star map
/// inferred, with their inferred members.
[[nodiscard]] QList<NoteTopicCollection>
buildTopicCollections(const NoteRelationshipArchive& archive, const QList<NoteRecord>& notes,
                      bool includesTutorialNotes, bool keepsTutorialNotesInManualCollections,
                      QList<QList<const NoteRelationshipProfile*>>* carriers = nullptr,
                      bool includesMemberships = true);

} // namespace pinwharf
