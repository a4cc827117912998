#pragma once

#include "model/NoteRecord.h"
#include "platform/Date.h"
#include "relationships/NoteRelationshipArchive.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace pinwharf {

class CollectionHandoffStore;
class NoteRelationshipStore;
class NoteStore;

/// One topic collection ("合集") as the pages show it: inferred by the star map or made by hand. Never stored:
/// rebuilt from the notes and the relationship archive whenever it is needed.
struct DailyTopicCollection {
    /// The topic key, or "manual-collection:" + UUID text.
    QString id;
    QString title;
    /// Every member, inferred and manual.
    QSet<QUuid> noteIDs;
    /// The members the star map assigned; a subset of `noteIDs`. The rest were added by hand.
    QSet<QUuid> inferredNoteIDs;
    /// The topic's AI preview, only while it was made from the collection's current profiles.
    std::optional<QString> preview;
    /// The display date of the newest member.
    Date lastModifiedAt;

    friend bool operator==(const DailyTopicCollection&, const DailyTopicCollection&) = default;

    /// The collections of `notes` under `archive` in list order (newest latest note, more members, smaller
    /// id), manual memberships always included; tutorial demo notes only with `includeTutorialDemo` (or in
    /// their manual collections). `all` gives every collection, else the first `limit`.
    [[nodiscard]] static QList<DailyTopicCollection> makeCollections(const QList<NoteRecord>& notes,
                                                                     const NoteRelationshipArchive& archive,
                                                                     bool includeTutorialDemo, qsizetype limit,
                                                                     bool all);
    /// `makeCollections` of the stores' current notes and archive, without tutorial demo notes.
    [[nodiscard]] static QList<DailyTopicCollection> makeCurrentCollections(const NoteStore& notes,
                                                                            const NoteRelationshipStore& relationships,
                                                                            qsizetype limit, bool all);
    /// Over the shared stores.
    [[nodiscard]] static QList<DailyTopicCollection> makeCurrentCollections(qsizetype limit = 0, bool all = true);

    /// The text that hands this collection to an outside agent: the request, the instructions, the project
    /// link (not for debug collections), the latest progress from `handoffs` and the ids of `notes` in the
    /// given order; sections separated by a blank line.
    [[nodiscard]] QString makeAgentPrompt(const QList<NoteRecord>& notes, const CollectionHandoffStore& handoffs) const;
    [[nodiscard]] QString makeAgentPrompt(const QList<NoteRecord>& notes) const;
};

/// Feeds id, title, both id sets, the preview (presence, then text) and the date.
size_t qHash(const DailyTopicCollection& c, size_t seed = 0);

/// The order of the notes inside one collection: newest display date first, equal dates the greater id text
/// first (the opposite tie-break of `noteRecencyOrder`).
[[nodiscard]] bool collectionNoteOrder(const NoteRecord& a, const NoteRecord& b);

/// The project link of a collection: "penrill://project/" + the id, percent-encoded except the 66 unreserved
/// characters, upper-case hex. "manual-collection:ab" → "penrill://project/manual-collection%3Aab".
[[nodiscard]] QString collectionProjectLink(const QString& collectionID);

} // namespace pinwharf
