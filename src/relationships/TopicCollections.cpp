/*
 * Groups notes into collections, one per key, from two sources: the topics in the archive's
 * profiles and the memberships stored on the notes. Notes are filtered first, then each profiled
 * note is mapped to the note that shows it, so a merged source counts toward its container. The
 * keys of both sides are joined, and a key yields a collection only if it has enough members, a
 * title and a latest note. The working tables point into `archive` and `notes`; with `carriers`
 * given, pointers into `archive` also go to the caller, who must keep it alive and unchanged while
 * using them.
 */
#include "relationships/TopicCollections.h"

#include "relationships/RelationshipOrderings.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <algorithm>
#include <numeric>

namespace pinwharf {

bool isManualCollectionKey(const QString& key)
{
    return key.startsWith(QLatin1String(kManualCollectionKeyPrefix));
}

bool isDebugCollectionKey(const QString& key)
{
    return key.startsWith(QLatin1String(kDebugCollectionKeyPrefix));
}

namespace {

bool hasManualMembership(const NoteRecord& note)
{
    if (!note.collectionMemberships)
        return false;
    for (auto it = note.collectionMemberships->cbegin(); it != note.collectionMemberships->cend(); ++it)
        if (isManualCollectionKey(it.key()))
            return true;
    return false;
}

/// The latest member; equal dates go to the greater id text.
bool isLaterMember(const NoteRecord& candidate, const NoteRecord& current)
{
    const Date a = candidate.displayDate();
    const Date b = current.displayDate();
    if (a != b)
        return a > b;
    // Distinct ids never tie, so the latest note does not depend on the arbitrary order in which a
    // set yields its members.
    return uuidTextLess(current.id, candidate.id);
}

} // namespace

QList<NoteTopicCollection> buildTopicCollections(const NoteRelationshipArchive& archive, const QList<NoteRecord>& notes,
                                                 bool includesTutorialNotes, bool keepsTutorialNotesInManualCollections,
                                                 QList<QList<const NoteRelationshipProfile*>>* carriers,
                                                 bool includesMemberships)
{
    // Usable notes, the first of any repeated id.
    QHash<QUuid, const NoteRecord*> notesByID;
    notesByID.reserve(notes.size());
    QList<const NoteRecord*> usable;
    usable.reserve(notes.size());
    for (const NoteRecord& note : notes) {
        // A tutorial note kept only for its manual membership passes here but fails
        // `countsAsShown` below, which keeps it out of topics inferred from profiles.
        const bool keep = includesTutorialNotes || !note.isTutorialDemo
                          || (keepsTutorialNotesInManualCollections && hasManualMembership(note));
        if (!keep || notesByID.contains(note.id))
            continue;
        notesByID.insert(note.id, &note);
        usable.push_back(&note);
    }
    const auto countsAsShown = [&](const NoteRecord& note) { return includesTutorialNotes || !note.isTutorialDemo; };

    // Profiled note id → the note it is shown as.
    QHash<QUuid, QUuid> displayOf;
    displayOf.reserve(usable.size() + archive.archivedSources.size());
    // A note with original sources gets no entry for its own profile; it can carry inferred topics
    // only through archived sources that name it as their container.
    for (const NoteRecord* note : usable)
        if (note->originalSources.isEmpty() && countsAsShown(*note))
            displayOf.insert(note->id, note->id);
    for (const NoteRelationshipArchivedSource& source : archive.archivedSources) {
        const NoteRecord* container = notesByID.value(source.containerNoteID);
        // With source S archived in container C, the topics of S count for C. A live note already
        // mapped to itself wins over an archived copy with the same id, and of several sources
        // with one id the first wins. A source whose container is not among the usable notes is
        // left out.
        if (container && countsAsShown(*container) && !displayOf.contains(source.noteID))
            displayOf.insert(source.noteID, source.containerNoteID);
    }

    // Titles from the archive go in first; a membership's title fills only a key that has none
    // yet.
    QHash<QString, QString> titles = NoteRelationshipArchive::collectTopicTitles(archive);

    // Explicit members, newest note first so that its title wins.
    QList<const NoteRecord*> withMemberships;
    for (const NoteRecord* note : usable)
        if (includesMemberships && note->collectionMemberships && !note->collectionMemberships->isEmpty())
            withMemberships.push_back(note);
    std::stable_sort(withMemberships.begin(), withMemberships.end(),
                     [](const NoteRecord* a, const NoteRecord* b) { return noteRecencyOrder(*a, *b); });
    QHash<QString, QSet<QUuid>> explicitMembers;
    for (const NoteRecord* note : withMemberships) {
        for (auto it = note->collectionMemberships->cbegin(); it != note->collectionMemberships->cend(); ++it) {
            const QString& key = it.key();
            if (isDebugCollectionKey(key))
                continue;
            // While tutorial notes are excluded, one that belongs to a manual collection and to
            // the topic "travel" joins the manual collection only.
            if (!countsAsShown(*note) && !isManualCollectionKey(key))
                continue;
            explicitMembers[key].insert(note->id);
            if (!titles.contains(key))
                titles.insert(key, it.value());
        }
    }

    QHash<QUuid, const NoteRelationshipProfile*> profilesByNoteID;
    profilesByNoteID.reserve(archive.profiles.size());
    for (const NoteRelationshipProfile& profile : archive.profiles)
        profilesByNoteID.insert(profile.noteID, &profile);

    // Topic key → the profiles carrying it among the displayed notes, each with its display note, walked once
    // so that no collection looks its members up again. Of two profiles of one note the last one carries.
    struct TopicCarrier {
        const NoteRelationshipProfile* profile;
        const NoteRecord* display;
        QUuid displayID;
    };
    QHash<QString, QList<TopicCarrier>> carriersByTopic;
    for (const NoteRelationshipProfile& profile : archive.profiles) {
        const auto display = displayOf.constFind(profile.noteID);
        if (display == displayOf.cend())
            continue;
        // The lookup of the display note succeeds for each mapped id, since `displayOf` only names
        // notes found in `notesByID`.
        const TopicCarrier carrier{profilesByNoteID.value(profile.noteID), notesByID.value(*display), *display};
        for (const QString& label : profile.topics) {
            const QString key = topicKey(label);
            if (key.isEmpty())
                continue;
            QList<TopicCarrier>& carriers = carriersByTopic[key];
            // Two labels of one profile can give the same key. They arrive back to back, so
            // checking the last entry is enough; repeats that lie further apart are removed after
            // the sort below.
            if (carriers.isEmpty() || carriers.back().profile != carrier.profile)
                carriers.push_back(carrier);
        }
    }

    // The set joins both sides, so a key with carriers and explicit members is handled once. Its
    // order is arbitrary, which does no harm because the final order ends in the id.
    QSet<QString> keys;
    for (auto it = carriersByTopic.cbegin(); it != carriersByTopic.cend(); ++it)
        keys.insert(it.key());
    for (auto it = explicitMembers.cbegin(); it != explicitMembers.cend(); ++it)
        keys.insert(it.key());

    const QSet<QUuid> none;
    QList<TopicCarrier> noCarriers;
    QList<NoteTopicCollection> collections;
    QList<QList<const NoteRelationshipProfile*>> carriersBuilt;
    for (const QString& key : keys) {
        const auto carriersIt = carriersByTopic.find(key);
        // A key with explicit members only uses the shared empty list, which sorting and erasing
        // leave empty for the next such key.
        QList<TopicCarrier>& topicCarriers = carriersIt != carriersByTopic.end() ? *carriersIt : noCarriers;
        const auto explicitIt = explicitMembers.constFind(key);
        const QSet<QUuid>& explicitIDs = explicitIt != explicitMembers.cend() ? *explicitIt : none;

        // By note id, so the list does not depend on the archive's order; a note met twice counts once.
        std::sort(topicCarriers.begin(), topicCarriers.end(), [](const TopicCarrier& a, const TopicCarrier& b) {
            return profileOrder(*a.profile, *b.profile);
        });
        // Comparing pointers is enough: carriers were looked up by note id, so repeats of one note
        // hold the same pointer, and the sort has put them side by side.
        topicCarriers.erase(std::unique(topicCarriers.begin(), topicCarriers.end(),
                                        [](const TopicCarrier& a, const TopicCarrier& b) { return a.profile == b.profile; }),
                            topicCarriers.end());

        QSet<QUuid> inferred;
        inferred.reserve(topicCarriers.size());
        // Collects the notes that are shown, not the profiled ones, so several sources merged into
        // one container add a single member.
        for (const TopicCarrier& carrier : topicCarriers)
            inferred.insert(carrier.displayID);
        QSet<QUuid> members = inferred;
        members.unite(explicitIDs);
        // An inferred topic needs two shown notes, while one explicit member is enough. Sources S1
        // and S2 in container C make two carriers but one member, so without an explicit member
        // the key is skipped.
        if (members.size() < 2 && explicitIDs.isEmpty())
            continue;
        const auto titleIt = titles.constFind(key);
        if (titleIt == titles.cend())
            continue;
        const NoteRecord* latest = nullptr;
        const auto consider = [&](const NoteRecord* note) {
            if (note && (!latest || isLaterMember(*note, *latest)))
                latest = note;
        };
        for (const TopicCarrier& carrier : topicCarriers)
            consider(carrier.display);
        for (const QUuid& id : explicitIDs)
            consider(notesByID.value(id));
        if (!latest)
            continue;

        // Built whole: a default note would draw a fresh id and read the clock for nothing.
        NoteTopicCollection collection{.id = key,
                                       .title = *titleIt,
                                       .noteIDs = std::move(members),
                                       .inferredNoteIDs = std::move(inferred),
                                       .latestNote = *latest,
                                       .sourceProfiles = {}};
        QList<const NoteRelationshipProfile*> carrying;
        carrying.reserve(topicCarriers.size());
        for (const TopicCarrier& carrier : topicCarriers)
            carrying.push_back(carrier.profile);
        // With `carriers` given, `sourceProfiles` stays empty and the pointers go to the caller;
        // otherwise each collection gets its own copies. The skips above come before both appends,
        // so `carriersBuilt[i]` belongs to `collections[i]`.
        if (carriers) {
            carriersBuilt.push_back(std::move(carrying));
        } else {
            collection.sourceProfiles.reserve(carrying.size());
            for (const NoteRelationshipProfile* profile : carrying)
                collection.sourceProfiles.push_back(*profile);
        }
        collections.push_back(std::move(collection));
    }
    if (!carriers) {
        sortStably(collections, topicCollectionOrder);
        return collections;
    }
    // Two parallel lists need one order, so positions are sorted and then applied to both. The
    // order 2, 0, 1 puts collection 2 first together with its own carriers.
    QList<qsizetype> order(collections.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return topicCollectionOrder(collections[a], collections[b]);
    });
    QList<NoteTopicCollection> sorted;
    sorted.reserve(order.size());
    // Whatever the caller's list held before is replaced; afterwards its entry i belongs to the
    // returned collection i.
    carriers->clear();
    carriers->reserve(order.size());
    for (const qsizetype i : order) {
        // Each position occurs once in `order`, so no element is moved from twice.
        sorted.push_back(std::move(collections[i]));
        carriers->push_back(std::move(carriersBuilt[i]));
    }
    return sorted;
}

} // namespace pinwharf
