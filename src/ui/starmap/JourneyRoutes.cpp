// The journey's route choice: pure queries over a laid-out star map.
#include "ui/starmap/ConnectionGraphLayout.h"

#include "platform/Json.h"

#include <algorithm>

namespace pinwharf {

namespace {

/// The other end of `r` for `star`, or none when `r` does not touch it.
std::optional<QUuid> otherEndFor(const NoteRelationship& r, const QUuid& star)
{
    // A relationship that links a star to itself returns that same star, so nextJourneyHop has to
    // screen it out.
    if (r.firstNoteID == star)
        return r.secondNoteID;
    if (r.secondNoteID == star)
        return r.firstNoteID;
    return std::nullopt;
}

const NoteNode* firstNoteNode(const ConnectionGraphLayout& layout, const QUuid& id)
{
    for (const NoteNode& node : layout.noteNodes)
        if (node.id == id)
            return &node;
    return nullptr;
}

// True only when the node shares no topic with `topicIDs`: topics A and B against a set holding A
// give false. A node without topics gives true, a null node false.
bool nodeOpensNewTopic(const NoteNode* node, const QSet<QString>& topicIDs)
{
    if (!node)
        return false;
    return std::none_of(node->topicIDs.cbegin(), node->topicIDs.cend(),
                        [&](const QString& t) { return topicIDs.contains(t); });
}

} // namespace

std::optional<QString> ConnectionGraphLayout::noteTitle(const QUuid& noteID) const
{
    if (const NoteNode* node = firstNoteNode(*this, noteID))
        return node->title;
    return std::nullopt;
}

// Picks the strongest direct link from `star` to an unvisited star; equal strengths go to the
// lower id text, so the star chosen does not depend on segment order. Links of 0.8 and 0.5 give
// the 0.8 one unless its star is visited. Returns none when no unvisited neighbour is left.
std::optional<JourneyHop> ConnectionGraphLayout::nextJourneyHop(const QUuid& star, const QSet<QUuid>& visited) const
{
    struct Candidate {
        QUuid noteID;
        QString idText;
        QString relationshipID;
        double strength;
    };
    QList<Candidate> candidates;
    for (const NoteEdgeSegment& segment : noteEdgeSegments) {
        const std::optional<QUuid> other = otherEndFor(segment.relationship, star);
        if (!other || *other == star || visited.contains(*other))
            continue;
        candidates.append({*other, uuidString(*other), segment.relationship.id, segment.relationship.strength});
    }
    if (candidates.isEmpty())
        return std::nullopt;
    // Two relationships to the same star with equal strength tie on both keys; the stable sort
    // then keeps the earlier segment first.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.strength != b.strength)
            return a.strength > b.strength;
        return a.idText < b.idText;
    });
    return JourneyHop{candidates.first().noteID, candidates.first().relationshipID};
}

// The order of `a` and `b` does not matter. The result points into this layout's segment list and
// is the first match there.
const NoteEdgeSegment* ConnectionGraphLayout::edgeSegmentBetween(const QUuid& a, const QUuid& b) const
{
    for (const NoteEdgeSegment& segment : noteEdgeSegments)
        if (otherEndFor(segment.relationship, a) == b)
            return &segment;
    return nullptr;
}

bool ConnectionGraphLayout::opensNewTopic(const QUuid& noteID, const QSet<QString>& topicIDs) const
{
    return nodeOpensNewTopic(firstNoteNode(*this, noteID), topicIDs);
}

double ConnectionGraphLayout::weightedDegree(const QUuid& noteID) const
{
    double sum = 0;
    for (const NoteEdgeSegment& segment : noteEdgeSegments)
        if (segment.relationship.firstNoteID == noteID || segment.relationship.secondNoteID == noteID)
            sum += segment.relationship.strength;
    return sum;
}

// Chooses a star in two tiers. Unvisited stars linked to a visited one come first, ranked by their
// strongest such link; only when there are none does the ranking cover all unvisited stars. With
// nothing visited, each star counts as opening a new topic, so the highest weighted degree wins.
// Returns none when no node is unvisited.
std::optional<QUuid> ConnectionGraphLayout::warpTarget(const QSet<QUuid>& visited) const
{
    // Each star's topic test and degree are worked out once, then the candidates sorted (the same order as
    // evaluating them inside every comparison).
    QHash<QUuid, const NoteNode*> firstNodes;
    firstNodes.reserve(noteNodes.size());
    QList<QUuid> unvisited;
    QSet<QUuid> unvisitedSet;
    QSet<QString> visitedTopics;
    for (const NoteNode& node : noteNodes) {
        // The first node with an id decides its topics, as in firstNoteNode, and skipping repeats
        // keeps a star from being listed twice.
        if (firstNodes.contains(node.id))
            continue;
        firstNodes.insert(node.id, &node);
        if (visited.contains(node.id)) {
            for (const QString& t : node.topicIDs)
                visitedTopics.insert(t);
        } else {
            unvisited.append(node.id);
            unvisitedSet.insert(node.id);
        }
    }
    if (unvisited.isEmpty())
        return std::nullopt;

    QHash<QUuid, double> frontier;
    QList<QUuid> frontierOrder;
    for (const NoteEdgeSegment& segment : noteEdgeSegments) {
        const NoteRelationship& r = segment.relationship;
        const QUuid* end = nullptr;
        // Only a link from a visited star to an unvisited node counts; the set lookup leaves out
        // ids that have no node.
        if (visited.contains(r.firstNoteID) && unvisitedSet.contains(r.secondNoteID))
            end = &r.secondNoteID;
        else if (visited.contains(r.secondNoteID) && unvisitedSet.contains(r.firstNoteID))
            end = &r.firstNoteID;
        if (!end)
            continue;
        auto it = frontier.find(*end);
        if (it == frontier.end()) {
            // Keeps the strongest link per star, never below 0: strengths 0.3 and then 0.7 leave
            // 0.7.
            frontier.insert(*end, std::max(0.0, r.strength));
            frontierOrder.append(*end);
        } else {
            *it = std::max(*it, r.strength);
        }
    }

    struct Ranked {
        QUuid id;
        double primary;
        bool opensNew;
        QString idText;
    };
    const auto rank = [&](const QUuid& id, double primary) {
        return Ranked{id, primary, nodeOpensNewTopic(firstNodes.value(id), visitedTopics), uuidString(id)};
    };
    QList<Ranked> ranked;
    if (!frontier.isEmpty()) {
        for (const QUuid& id : frontierOrder)
            ranked.append(rank(id, frontier.value(id)));
        // The better star compares as less, so the minimum is the winner. Link strength decides
        // before topics here: 0.7 to known topics beats 0.6 to a new one.
        return std::min_element(ranked.cbegin(), ranked.cend(), [](const Ranked& a, const Ranked& b) {
                   if (a.primary != b.primary)
                       return a.primary > b.primary;
                   if (a.opensNew != b.opensNew)
                       return a.opensNew;
                   return a.idText < b.idText;
               })->id;
    }
    QHash<QUuid, double> degrees;
    for (const NoteEdgeSegment& segment : noteEdgeSegments) {
        const NoteRelationship& r = segment.relationship;
        degrees[r.firstNoteID] += r.strength;
        if (r.secondNoteID != r.firstNoteID)
            degrees[r.secondNoteID] += r.strength;
    }
    for (const QUuid& id : unvisited)
        ranked.append(rank(id, degrees.value(id, 0)));
    // With no link to follow, the topic test comes first: a new-topic star of degree 0.4 beats one
    // of degree 2.1 on known topics.
    return std::min_element(ranked.cbegin(), ranked.cend(), [](const Ranked& a, const Ranked& b) {
               if (a.opensNew != b.opensNew)
                   return a.opensNew;
               if (a.primary != b.primary)
                   return a.primary > b.primary;
               return a.idText < b.idText;
           })->id;
}

} // namespace pinwharf
