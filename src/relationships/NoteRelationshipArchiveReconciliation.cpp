/*
 * Merges two relationship archives into one that fits the live notes, and holds the topic, limit
 * and preview rules this merge relies on. recomputeArchive picks one entry per key from both
 * sides, settles release dates and archived sources, then takes the profiles before the
 * relationships, because a relationship is judged against its notes' profile dates.
 * canonicalizeTopics next gives the kept entries one spelling per topic, and the previews of both
 * sides are checked against that result before they are merged. Selection works through pointers
 * into the two input archives, so their lists must stay unchanged until the kept entries are
 * copied.
 */
#include "relationships/NoteRelationshipArchive.h"

#include "relationships/RelationshipOrderings.h"
#include "relationships/RelationshipSignatures.h"
#include "relationships/Topics.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

namespace pinwharf {

namespace {

// One list element with the side it came from. The side travels along because newestPerKey treats
// local and other entries differently after the lists are merged. The pointer leads into the
// caller's list and is usable only while that list is neither changed nor destroyed.
template <class T>
struct SidedEntry {
    const T* entry;
    bool local;
};

// Both sides' entries in `before` order: each side sorted stably (an archive's lists usually are sorted
// already, so that is one pass) and the two merged with this side first among equals, which is the order a
// stable sort of this side followed by the other would give.
template <class T, class Before>
std::vector<SidedEntry<T>> entriesOfBothSides(const QList<T>& local, const QList<T>& other, Before before)
{
    const auto entryBefore = [&](const SidedEntry<T>& a, const SidedEntry<T>& b) { return before(*a.entry, *b.entry); };
    const auto sortedSide = [&](const QList<T>& list, bool isLocal) {
        std::vector<SidedEntry<T>> side;
        side.reserve(std::size_t(list.size()));
        for (const T& entry : list)
            side.push_back({&entry, isLocal});
        if (!std::is_sorted(side.begin(), side.end(), entryBefore))
            std::stable_sort(side.begin(), side.end(), entryBefore);
        return side;
    };
    const std::vector<SidedEntry<T>> mine = sortedSide(local, true);
    const std::vector<SidedEntry<T>> theirs = sortedSide(other, false);
    std::vector<SidedEntry<T>> merged;
    merged.reserve(mine.size() + theirs.size());
    std::merge(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(merged), entryBefore);
    return merged;
}

// One entry per key, in the order given: this side's first entry, replaced by one of the other side only when
// that is strictly newer; a key only the other side has counts as dated at the distant past.
template <class T, class Before, class DateOf>
std::vector<const T*> newestPerKey(const QList<T>& local, const QList<T>& other, Before before, DateOf dateOf)
{
    const std::vector<SidedEntry<T>> entries = entriesOfBothSides(local, other, before);
    std::vector<const T*> newest;
    newest.reserve(entries.size());
    // Each round handles one run of equal keys. An entry is not ordered before itself, so the
    // inner loop takes at least one step and the outer loop moves on.
    for (std::size_t first = 0; first < entries.size();) {
        const T* winner = nullptr;
        std::size_t next = first;
        // Equal keys are adjacent, this side's before the other's, each side in list order.
        for (; next < entries.size() && !before(*entries[first].entry, *entries[next].entry); ++next) {
            const SidedEntry<T>& candidate = entries[next];
            // Example for one key: local dates 10 and 15, other dates 12 and 14. Local 10 is taken
            // and 15 passed over, as only the first local entry counts; then 12 beats 10 and 14
            // beats 12. An other entry dated 10 would lose the tie to the local one.
            if (candidate.local) {
                if (!winner)
                    winner = candidate.entry;
            } else if (dateOf(*candidate.entry) > (winner ? dateOf(*winner) : kDistantPast)) {
                winner = candidate.entry;
            }
        }
        // No winner means that the key has no local entry and that none of the other side's dates
        // is later than the distant past; the key is then left out.
        if (winner)
            newest.push_back(winner);
        first = next;
    }
    return newest;
}

// Later entries with a key already seen are ignored, even if they are newer; list order alone
// decides.
template <class Key, class T, class KeyOf>
QHash<Key, T> firstEntryPerKey(const QList<T>& list, KeyOf keyOf)
{
    QHash<Key, T> map;
    map.reserve(list.size());
    for (const T& entry : list)
        if (!map.contains(keyOf(entry)))
            map.insert(keyOf(entry), entry);
    return map;
}

QUuid noteIDOfProfile(const NoteRelationshipProfile& p)
{
    return p.noteID;
}

// The rule of `isRelationshipCurrent` over what is known of both notes: each one's latest profile date, the
// distant past without a profile, null once the note is gone.
bool isJudgedAfterProfiles(const NoteRelationship& relationship, const Date* firstProfileDate,
                           const Date* secondProfileDate)
{
    // The null checks stand before std::max because it dereferences both pointers. With profiles
    // dated 10 and 20, a relationship judged at 20 passes and one judged at 19 does not. A note
    // without a profile counts as the distant past, so the other note's date decides.
    return relationship.firstNoteID != relationship.secondNoteID && firstProfileDate && secondProfileDate
           && relationship.updatedAt >= std::max(*firstProfileDate, *secondProfileDate);
}

} // namespace

// Titles are taken from the whole local archive before anything is merged, so a local spelling
// holds even when the entry that used it is dropped or replaced by a newer one from the other
// side.
NoteRelationshipArchive NoteRelationshipArchive::recomputeArchive(const NoteRelationshipArchive& other,
                                                                  const QSet<QUuid>& validNoteIDs) const
{
    // The local spelling of every topic known here wins over the other side's.
    const QHash<QString, QString> titles = collectTopicTitles(*this);

    // The merges work on pointers into both sides, in the lists' final orders, and copy only what is kept.
    const std::vector<const NoteRelationshipProfile*> newestProfiles =
        newestPerKey(profiles, other.profiles, profileOrder, [](const NoteRelationshipProfile& p) { return p.generatedAt; });
    const std::vector<const NoteRelationship*> newestRelationships =
        newestPerKey(relationships, other.relationships, relationshipIDOrder,
                     [](const NoteRelationship& r) { return r.updatedAt; });
    const std::vector<const NoteRelationshipArchivedSource*> newestSources =
        newestPerKey(archivedSources, other.archivedSources, archivedSourceOrder,
                     [](const NoteRelationshipArchivedSource& s) { return s.archivedAt; });

    // Starts from the local dates and takes the other side's when strictly later: local 10 and
    // other 12 give 12.
    QHash<QUuid, Date> releaseDates = archivedSourceDeletionDates;
    for (auto it = other.archivedSourceDeletionDates.constBegin(); it != other.archivedSourceDeletionDates.constEnd();
         ++it) {
        const auto existing = releaseDates.constFind(it.key());
        if (it.value() > (existing == releaseDates.constEnd() ? kDistantPast : *existing))
            releaseDates.insert(it.key(), it.value());
    }

    // A release at or after the copy retires the copy; a copy made again after its release forgets the release.
    QList<NoteRelationshipArchivedSource> keptSources;
    // Release dates must be fully merged before this loop, since a later release known only to the
    // other side can still retire a local copy. Dates of notes without an archived source are not
    // touched here and stay in the result.
    for (const NoteRelationshipArchivedSource* source : newestSources) {
        const auto released = releaseDates.constFind(source->noteID);
        // A copy made at 10 and released at 10 is dropped and the release date stays, so that an
        // old copy arriving in a later merge is retired again. A copy made at 12 outlives that
        // release.
        if (released != releaseDates.constEnd() && *released >= source->archivedAt)
            continue;
        // Runs before the check for live notes, so an outdated release is forgotten even if the
        // copy itself is not kept.
        releaseDates.remove(source->noteID);
        if (validNoteIDs.contains(source->noteID))
            keptSources.append(*source);
    }

    // Each live note the relationships touch gets a slot: its latest profile date and the links it keeps.
    struct NoteSlot {
        Date profileDate = kDistantPast;
        int kept = 0;
    };
    std::vector<NoteSlot> slots;
    QHash<QUuid, qsizetype> slotOfNote;
    slots.reserve(newestProfiles.size());
    slotOfNote.reserve(qsizetype(newestProfiles.size()));
    QList<NoteRelationshipProfile> keptProfiles;
    keptProfiles.reserve(qsizetype(newestProfiles.size()));
    // Fills the slots of profiled notes before slotOf is first called. Otherwise slotOf would
    // create those slots with the distant past as profile date, and outdated relationships would
    // pass as current.
    for (const NoteRelationshipProfile* profile : newestProfiles) {
        if (!validNoteIDs.contains(profile->noteID))
            continue;
        keptProfiles.append(*profile);
        slotOfNote.insert(profile->noteID, qsizetype(slots.size()));
        slots.push_back({profile->generatedAt, 0});
    }
    // Finds the slot of a note, or makes one for a live note without a profile. The answer -1
    // stands for a note that is no longer live; it becomes a null date below, which fails the
    // test, so ranked entries hold only real slot indexes.
    const auto slotOf = [&](const QUuid& id) -> qsizetype {
        if (const auto found = slotOfNote.constFind(id); found != slotOfNote.constEnd())
            return *found;
        if (!validNoteIDs.contains(id))
            return -1;
        // The size before the push is the index the new slot will get, so the number is stored
        // first.
        slotOfNote.insert(id, qsizetype(slots.size()));
        slots.push_back({});
        return qsizetype(slots.size()) - 1;
    };

    // The current relationships, strongest first and equal strengths by id (their position in id order): the
    // greedy limit then keeps what the list form would.
    struct RankedRelationship {
        double strength;
        qsizetype position;
        qsizetype firstSlot;
        qsizetype secondSlot;
    };
    std::vector<RankedRelationship> ranked;
    ranked.reserve(newestRelationships.size());
    for (std::size_t i = 0; i < newestRelationships.size(); ++i) {
        const NoteRelationship& relationship = *newestRelationships[i];
        const qsizetype first = slotOf(relationship.firstNoteID);
        const qsizetype second = slotOf(relationship.secondNoteID);
        // Both slots are looked up before an address is taken: slotOf can grow the vector, and
        // growth moves the slots and would leave an earlier pointer dangling.
        const Date* firstDate = first < 0 ? nullptr : &slots[std::size_t(first)].profileDate;
        const Date* secondDate = second < 0 ? nullptr : &slots[std::size_t(second)].profileDate;
        if (isJudgedAfterProfiles(relationship, firstDate, secondDate))
            ranked.push_back({relationship.strength, qsizetype(i), first, second});
    }
    // Positions are unique, so no two entries tie fully and an unstable sort still gives one fixed
    // order.
    std::sort(ranked.begin(), ranked.end(), [](const RankedRelationship& a, const RankedRelationship& b) {
        if (a.strength != b.strength)
            return a.strength > b.strength;
        return a.position < b.position;
    });
    // Choosing goes by strength but the result must be in id order, so the choice is only marked
    // here and the copying pass below walks the id-ordered list.
    std::vector<bool> keep(newestRelationships.size(), false);
    for (const RankedRelationship& relationship : ranked) {
        // These are two different slots, because a relationship from a note to itself was rejected
        // earlier.
        int& first = slots[std::size_t(relationship.firstSlot)].kept;
        int& second = slots[std::size_t(relationship.secondSlot)].kept;
        // If one note already has five links and the other two, the link is skipped and neither
        // count changes, so the second note keeps its room for weaker links to other notes.
        if (first >= kRelationshipsPerNote || second >= kRelationshipsPerNote)
            continue;
        ++first;
        ++second;
        keep[std::size_t(relationship.position)] = true;
    }
    QList<NoteRelationship> keptRelationships;
    keptRelationships.reserve(qsizetype(ranked.size()));
    for (std::size_t i = 0; i < newestRelationships.size(); ++i)
        if (keep[i])
            keptRelationships.append(*newestRelationships[i]);

    // Previews are left out of the interim archive on purpose: whether one is valid depends on the
    // final profiles and their topics, which are known only after canonicalizeTopics.
    NoteRelationshipArchive interim;
    interim.profiles = std::move(keptProfiles);
    interim.relationships = std::move(keptRelationships);
    interim.archivedSources = std::move(keptSources);
    interim.archivedSourceDeletionDates = std::move(releaseDates);
    interim.processedMilestone = std::max(processedMilestone, other.processedMilestone);
    interim.updatedAt = std::max(updatedAt, other.updatedAt);

    NoteRelationshipArchive result = canonicalizeTopics(titles, std::move(interim));
    // The local previews are passed as the base, so at equal dates the local one stays.
    result.topicPreviews = mergeTopicPreviews(retainValidTopicPreviews(other.topicPreviews, result),
                                              retainValidTopicPreviews(topicPreviews, result));
    return result;
}

// Works in three passes: number each label and collect titles, settle each label's final spelling,
// then rewrite the archive. Rewriting has to wait, because the last pass reads the numbers in the
// order the first one stored them. For a profile whose labels have the keys k, k, empty and m, the
// key numbers are 0, 0, -1 and 1 in an otherwise fresh run, and the list becomes the titles of k
// and m.
NoteRelationshipArchive NoteRelationshipArchive::canonicalizeTopics(const QHash<QString, QString>& titles,
                                                                    NoteRelationshipArchive archive)
{
    // Labels repeat across thousands of notes: each distinct label is resolved once, and every occurrence
    // refers to it by number, in the order both passes walk the archive.
    struct Label {
        QString key;
        QString normalized;
        /// What a relationship shows for the label and a profile lists (unless the key is empty).
        QString canonical;
        /// Equal keys share the number; -1 for an empty key.
        qsizetype keyNumber = -1;
        bool isCanonical = false;
    };
    std::vector<Label> labels;
    QHash<QString, qsizetype> labelNumbers;
    QHash<QString, qsizetype> keyNumbers;
    QHash<QString, QString> titleOf = titles;
    std::vector<qsizetype> occurrences;
    // Works out a label's forms on first sight and returns the stored number afterwards. The first
    // spelling met becomes the title of a key that the given titles lack, so the walking order,
    // profiles before relationships, decides which spelling wins.
    const auto numberOf = [&](const QString& label) {
        if (const auto found = labelNumbers.constFind(label); found != labelNumbers.constEnd())
            return *found;
        const TopicForms forms = topicForms(label);
        Label entry{forms.key, forms.normalized, QString(), -1, false};
        if (!forms.key.isEmpty()) {
            if (!titleOf.contains(forms.key))
                titleOf.insert(forms.key, forms.normalized);
            const auto key = keyNumbers.constFind(forms.key);
            // The map's size before the insertion is the next free number, which keeps key numbers
            // dense from 0.
            entry.keyNumber = key != keyNumbers.constEnd() ? *key : keyNumbers.size();
            if (key == keyNumbers.constEnd())
                keyNumbers.insert(forms.key, entry.keyNumber);
        }
        const qsizetype number = qsizetype(labels.size());
        labelNumbers.insert(label, number);
        labels.push_back(std::move(entry));
        return number;
    };
    for (const NoteRelationshipProfile& profile : archive.profiles)
        for (const QString& label : profile.topics)
            occurrences.push_back(numberOf(label));
    for (const NoteRelationship& relationship : archive.relationships)
        occurrences.push_back(numberOf(relationship.topic));
    // Every title is known now.
    for (auto it = labelNumbers.constBegin(); it != labelNumbers.constEnd(); ++it) {
        Label& label = labels[std::size_t(*it)];
        // A label with an empty key has no title and falls back to its normalised text. That text
        // can reach relationships only, since profiles drop such labels.
        label.canonical = label.key.isEmpty() ? label.normalized : titleOf.value(label.key, label.normalized);
        label.isCanonical = label.canonical == it.key();
    }

    auto occurrence = occurrences.cbegin();
    std::vector<qsizetype> keysSeen;
    for (NoteRelationshipProfile& profile : archive.profiles) {
        // Marks this profile's share of the numbers. The step equals the topic count seen in the
        // first pass, as a profile's list is replaced only after its share has been measured.
        const auto begin = occurrence;
        occurrence += profile.topics.size();
        keysSeen.clear();
        bool unchanged = true;
        for (auto it = begin; it != occurrence; ++it) {
            const Label& label = labels[std::size_t(*it)];
            const bool repeated = std::find(keysSeen.cbegin(), keysSeen.cend(), label.keyNumber) != keysSeen.cend();
            // One label that is dropped, repeated or spelled differently is enough to have the
            // list rebuilt.
            unchanged = unchanged && label.keyNumber >= 0 && !repeated && label.isCanonical;
            if (label.keyNumber >= 0 && !repeated)
                keysSeen.push_back(label.keyNumber);
        }
        // Unchanged lists keep their storage.
        if (unchanged)
            continue;
        QStringList topics;
        // keysSeen holds each distinct key once at this point, so its size is the exact length of
        // the new list. It is then cleared to detect repeats a second time.
        topics.reserve(qsizetype(keysSeen.size()));
        keysSeen.clear();
        for (auto it = begin; it != occurrence; ++it) {
            const Label& label = labels[std::size_t(*it)];
            if (label.keyNumber < 0
                || std::find(keysSeen.cbegin(), keysSeen.cend(), label.keyNumber) != keysSeen.cend())
                continue;
            keysSeen.push_back(label.keyNumber);
            topics.append(label.canonical);
        }
        profile.topics = std::move(topics);
    }
    for (NoteRelationship& relationship : archive.relationships) {
        // The profiles have used up their numbers, so the next one belongs to the first
        // relationship. One number is consumed per relationship, whether or not its topic changes.
        const Label& label = labels[std::size_t(*occurrence++)];
        if (!label.isCanonical)
            relationship.topic = label.canonical;
    }
    return archive;
}

bool NoteRelationshipArchive::isRelationshipCurrent(const NoteRelationship& relationship,
                                                    const QSet<QUuid>& validNoteIDs,
                                                    const QHash<QUuid, NoteRelationshipProfile>& profilesByNoteID)
{
    // Nothing is returned for a note that is gone, whereas a live note without a profile gives the
    // distant past, which holds no relationship back.
    const auto profileDate = [&](const QUuid& id) -> std::optional<Date> {
        if (!validNoteIDs.contains(id))
            return std::nullopt;
        const auto found = profilesByNoteID.constFind(id);
        return found == profilesByNoteID.constEnd() ? kDistantPast : found->generatedAt;
    };
    const std::optional<Date> first = profileDate(relationship.firstNoteID);
    const std::optional<Date> second = profileDate(relationship.secondNoteID);
    // The pointers lead into the two local optionals, which outlive the call.
    return isJudgedAfterProfiles(relationship, first ? &*first : nullptr, second ? &*second : nullptr);
}

QList<NoteRelationship> NoteRelationshipArchive::limitRelationshipsPerNote(QList<NoteRelationship> relationships,
                                                                           int limit)
{
    if (limit <= 0)
        return {};
    sortStably(relationships, relationshipOrder);
    QHash<QUuid, int> counts;
    QList<NoteRelationship> kept;
    kept.reserve(relationships.size());
    for (NoteRelationship& relationship : relationships) {
        int& first = counts[relationship.firstNoteID];
        int& second = counts[relationship.secondNoteID];
        if (first >= limit || second >= limit)
            continue;
        ++first;
        ++second;
        kept.append(std::move(relationship));
    }
    return kept;
}

// A hash yields its values in no fixed order; the list form sorts them first, with ties decided by
// id.
QList<NoteRelationship>
NoteRelationshipArchive::limitRelationshipsPerNote(const QHash<QString, NoteRelationship>& relationshipsByID, int limit)
{
    return limitRelationshipsPerNote(relationshipsByID.values(), limit);
}

// A preview stays valid only for the exact group of notes it was made from. Its topic's carriers
// are gathered from the archive and their signature is computed anew, so a preview goes when that
// signature no longer matches the stored one.
QMap<QString, NoteTopicPreview>
NoteRelationshipArchive::retainValidTopicPreviews(const QMap<QString, NoteTopicPreview>& previews,
                                                  const NoteRelationshipArchive& archive)
{
    if (previews.isEmpty())
        return {};
    const auto profilesByID = firstEntryPerKey<QUuid>(archive.profiles, noteIDOfProfile);
    QSet<QUuid> profiled;
    profiled.reserve(profilesByID.size());
    for (auto it = profilesByID.keyBegin(); it != profilesByID.keyEnd(); ++it)
        profiled.insert(*it);
    const QHash<QString, QSet<QUuid>> idsByTopic = collectNoteIDsByTopic(profiled, archive);

    QMap<QString, NoteTopicPreview> kept;
    for (auto it = previews.constBegin(); it != previews.constEnd(); ++it) {
        // A topic that no profile carries gives an empty set and is dropped by the same test as a
        // topic with one carrier.
        const QSet<QUuid> ids = idsByTopic.value(it.key());
        if (ids.size() < 2)
            continue;
        QList<NoteRelationshipProfile> carriers;
        carriers.reserve(ids.size());
        for (const QUuid& id : ids)
            carriers.append(profilesByID.value(id));
        if (it->sourceSignature == makeProfilesSignature(carriers))
            kept.insert(it.key(), *it);
    }
    return kept;
}

QMap<QString, NoteTopicPreview>
NoteRelationshipArchive::mergeTopicPreviews(const QMap<QString, NoteTopicPreview>& incoming,
                                            const QMap<QString, NoteTopicPreview>& base)
{
    QMap<QString, NoteTopicPreview> merged = base;
    for (auto it = incoming.constBegin(); it != incoming.constEnd(); ++it) {
        const auto existing = merged.constFind(it.key());
        // An incoming preview dated 12 replaces one dated 10, while one dated 10 leaves it in
        // place.
        if (existing == merged.constEnd() || existing->generatedAt < it->generatedAt)
            merged.insert(it.key(), *it);
    }
    return merged;
}

} // namespace pinwharf
