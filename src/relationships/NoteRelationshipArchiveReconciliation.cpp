#include "relationships/NoteRelationshipArchive.h"

#include "relationships/RelationshipOrderings.h"
#include "relationships/RelationshipSignatures.h"
#include "relationships/Topics.h"

#include <algorithm>

namespace pinwharf {

namespace {

// Merges `incoming` into `merged`, the incoming entry winning only when strictly newer; a key the map lacks
// counts as dated at the distant past.
template <class Key, class T, class KeyOf, class DateOf>
void mergeNewer(QHash<Key, T>& merged, const QList<T>& incoming, KeyOf keyOf, DateOf dateOf)
{
    for (const T& entry : incoming) {
        const auto existing = merged.find(keyOf(entry));
        const Date current = existing == merged.end() ? kDistantPast : dateOf(*existing);
        if (dateOf(entry) > current)
            merged.insert(keyOf(entry), entry);
    }
}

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
QUuid noteIDOfSource(const NoteRelationshipArchivedSource& s)
{
    return s.noteID;
}

} // namespace

NoteRelationshipArchive NoteRelationshipArchive::recomputeArchive(const NoteRelationshipArchive& other,
                                                                  const QSet<QUuid>& validNoteIDs) const
{
    // The local spelling of every topic known here wins over the other side's.
    const QHash<QString, QString> titles = collectTopicTitles(*this);

    auto profilesByID = firstEntryPerKey<QUuid>(profiles, noteIDOfProfile);
    mergeNewer(profilesByID, other.profiles, noteIDOfProfile,
               [](const NoteRelationshipProfile& p) { return p.generatedAt; });
    // Relationships are the bulk of an archive: the merge works on pointers into both lists and copies only
    // the relationships it keeps, once.
    QHash<QString, const NoteRelationship*> relationshipsByID;
    relationshipsByID.reserve(relationships.size() + other.relationships.size());
    for (const NoteRelationship& relationship : relationships)
        if (!relationshipsByID.contains(relationship.id))
            relationshipsByID.insert(relationship.id, &relationship);
    for (const NoteRelationship& relationship : other.relationships) {
        const auto existing = relationshipsByID.find(relationship.id);
        if (existing == relationshipsByID.end()) {
            if (relationship.updatedAt > kDistantPast)
                relationshipsByID.insert(relationship.id, &relationship);
        } else if (relationship.updatedAt > (*existing)->updatedAt)
            *existing = &relationship;
    }
    auto sourcesByID = firstEntryPerKey<QUuid>(archivedSources, noteIDOfSource);
    mergeNewer(sourcesByID, other.archivedSources, noteIDOfSource,
               [](const NoteRelationshipArchivedSource& s) { return s.archivedAt; });

    QHash<QUuid, Date> releaseDates = archivedSourceDeletionDates;
    for (auto it = other.archivedSourceDeletionDates.constBegin(); it != other.archivedSourceDeletionDates.constEnd();
         ++it) {
        const auto existing = releaseDates.constFind(it.key());
        if (it.value() > (existing == releaseDates.constEnd() ? kDistantPast : *existing))
            releaseDates.insert(it.key(), it.value());
    }

    // A release at or after the copy retires the copy; a copy made again after its release forgets the release.
    for (auto it = sourcesByID.begin(); it != sourcesByID.end();) {
        const auto released = releaseDates.constFind(it.key());
        if (released != releaseDates.constEnd() && *released >= it->archivedAt) {
            it = sourcesByID.erase(it);
        } else {
            releaseDates.remove(it.key());
            ++it;
        }
    }

    // Ids are unique here, so both orders are total and the greedy limit sees what the list form would.
    std::vector<const NoteRelationship*> current;
    current.reserve(std::size_t(relationshipsByID.size()));
    for (const NoteRelationship* relationship : std::as_const(relationshipsByID))
        if (isRelationshipCurrent(*relationship, validNoteIDs, profilesByID))
            current.push_back(relationship);
    std::sort(current.begin(), current.end(),
              [](const NoteRelationship* a, const NoteRelationship* b) { return relationshipOrder(*a, *b); });
    std::vector<const NoteRelationship*> limited;
    limited.reserve(current.size());
    QHash<QUuid, int> perNote;
    perNote.reserve(profilesByID.size());
    for (const NoteRelationship* relationship : current) {
        int& first = perNote[relationship->firstNoteID];
        int& second = perNote[relationship->secondNoteID];
        if (first >= kRelationshipsPerNote || second >= kRelationshipsPerNote)
            continue;
        ++first;
        ++second;
        limited.push_back(relationship);
    }
    std::sort(limited.begin(), limited.end(),
              [](const NoteRelationship* a, const NoteRelationship* b) { return relationshipIDOrder(*a, *b); });
    QList<NoteRelationship> keptRelationships;
    keptRelationships.reserve(qsizetype(limited.size()));
    for (const NoteRelationship* relationship : limited)
        keptRelationships.append(*relationship);

    QList<NoteRelationshipProfile> keptProfiles;
    keptProfiles.reserve(profilesByID.size());
    for (const NoteRelationshipProfile& profile : std::as_const(profilesByID))
        if (validNoteIDs.contains(profile.noteID))
            keptProfiles.append(profile);
    sortStably(keptProfiles, profileOrder);

    QList<NoteRelationshipArchivedSource> keptSources;
    keptSources.reserve(sourcesByID.size());
    for (const NoteRelationshipArchivedSource& source : std::as_const(sourcesByID))
        if (validNoteIDs.contains(source.noteID))
            keptSources.append(source);
    sortStably(keptSources, archivedSourceOrder);

    NoteRelationshipArchive interim;
    interim.profiles = std::move(keptProfiles);
    interim.relationships = std::move(keptRelationships);
    interim.archivedSources = std::move(keptSources);
    interim.archivedSourceDeletionDates = std::move(releaseDates);
    interim.processedMilestone = std::max(processedMilestone, other.processedMilestone);
    interim.updatedAt = std::max(updatedAt, other.updatedAt);

    NoteRelationshipArchive result = canonicalizeTopics(titles, std::move(interim));
    result.topicPreviews = mergeTopicPreviews(retainValidTopicPreviews(other.topicPreviews, result),
                                              retainValidTopicPreviews(topicPreviews, result));
    return result;
}

NoteRelationshipArchive NoteRelationshipArchive::canonicalizeTopics(const QHash<QString, QString>& titles,
                                                                    NoteRelationshipArchive archive)
{
    QHash<QString, QString> titleOf = titles;
    for (const NoteRelationshipProfile& profile : archive.profiles)
        for (const QString& label : profile.topics) {
            const TopicForms forms = topicForms(label);
            if (!forms.key.isEmpty() && !titleOf.contains(forms.key))
                titleOf.insert(forms.key, forms.normalized);
        }
    for (const NoteRelationship& relationship : archive.relationships) {
        const TopicForms forms = topicForms(relationship.topic);
        if (!forms.key.isEmpty() && !titleOf.contains(forms.key))
            titleOf.insert(forms.key, forms.normalized);
    }

    for (NoteRelationshipProfile& profile : archive.profiles) {
        QStringList topics;
        topics.reserve(profile.topics.size());
        QStringList keys;
        for (const QString& label : std::as_const(profile.topics)) {
            const TopicForms forms = topicForms(label);
            if (forms.key.isEmpty() || keys.contains(forms.key))
                continue;
            keys.append(forms.key);
            topics.append(titleOf.value(forms.key, forms.normalized));
        }
        // Unchanged lists keep their storage.
        if (topics != profile.topics)
            profile.topics = std::move(topics);
    }
    for (NoteRelationship& relationship : archive.relationships) {
        const TopicForms forms = topicForms(relationship.topic);
        QString topic = forms.key.isEmpty() ? forms.normalized : titleOf.value(forms.key, forms.normalized);
        if (topic != relationship.topic)
            relationship.topic = std::move(topic);
    }
    return archive;
}

bool NoteRelationshipArchive::isRelationshipCurrent(const NoteRelationship& relationship,
                                                    const QSet<QUuid>& validNoteIDs,
                                                    const QHash<QUuid, NoteRelationshipProfile>& profilesByNoteID)
{
    if (relationship.firstNoteID == relationship.secondNoteID)
        return false;
    if (!validNoteIDs.contains(relationship.firstNoteID) || !validNoteIDs.contains(relationship.secondNoteID))
        return false;
    const auto profileDate = [&](const QUuid& id) {
        const auto found = profilesByNoteID.constFind(id);
        return found == profilesByNoteID.constEnd() ? kDistantPast : found->generatedAt;
    };
    return relationship.updatedAt >= std::max(profileDate(relationship.firstNoteID),
                                              profileDate(relationship.secondNoteID));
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

QList<NoteRelationship>
NoteRelationshipArchive::limitRelationshipsPerNote(const QHash<QString, NoteRelationship>& relationshipsByID, int limit)
{
    return limitRelationshipsPerNote(relationshipsByID.values(), limit);
}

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
        if (existing == merged.constEnd() || existing->generatedAt < it->generatedAt)
            merged.insert(it.key(), *it);
    }
    return merged;
}

} // namespace pinwharf
