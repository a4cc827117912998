/*
 * Turns an archive of note relationships into the geometry of a star map: topic stars on a ring,
 * note stars on orbits around them, and the edges between notes. build() picks at most nine
 * topics, gives each note up to three of them, orders and places the topics, and only then places
 * the notes, since an orbit needs its topic's position. Scatter comes from hashes of ids rather
 * than random numbers, and lists taken from hash tables are sorted before use, so the same input
 * gives the same picture under the same system locale.
 */
#include "ui/starmap/ConnectionGraphLayout.h"

#include "platform/Characters.h"
#include "platform/Json.h"
#include "relationships/Topics.h"
#include "storage/TagMaintenance.h"
#include "ui/design/DesignSystem.h"

#include <QtCore/QLocale>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pinwharf {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

/// The build's view of one kept profile's note: a displayable note or an archived source.
struct LayoutStarSource {
    // Borrowed from build()'s arguments. In a kept entry the profile is set and exactly one of
    // note and source is too; the note wins when both exist.
    const NoteRelationshipProfile* profile = nullptr;
    const NoteRecord* note = nullptr;
    const NoteRelationshipArchivedSource* source = nullptr;
};

// What placing the notes yields. A note has one host topic, the one it circles, even when it
// belongs to several; the radii are listed per topic from the inner ring outwards.
struct OrbitPlacement {
    QHash<QUuid, QPointF> positions;
    QHash<QUuid, QString> hostTopicByNote;
    QHash<QString, QList<double>> orbitRadiiByTopicID;
    QHash<QUuid, GraphNodeOrbitParameters> parameters;
};

/// Note id → topic keys, in kept-profile order (so that nothing depends on hash iteration order).
struct NoteTopicLists {
    QList<std::pair<QUuid, QStringList>> ordered;
    QHash<QUuid, qsizetype> indexByID;
    [[nodiscard]] const QStringList& of(const QUuid& id) const
    {
        // A static empty list, so that the returned reference stays valid for an unknown id.
        static const QStringList none;
        const auto it = indexByID.constFind(id);
        return it == indexByID.cend() ? none : ordered[*it].second;
    }
};

// Keeps the top-ranked topic first, for the centre, and chains the others greedily so that
// neighbours on the ring share many notes. If B and D share 3 notes, C and D 1, and B and C none,
// the totals are B 3, C 1, D 4: the chain starts at D, goes on to B, then C, giving A, D, B, C.
QList<QString> arrangeTopicRing(const QList<QString>& top, const NoteTopicLists& noteTopics)
{
    // Up to three topics have fixed places with no ring around a centre, so they keep their rank
    // order.
    if (top.size() < 4)
        return top;
    QHash<TopicPair, int> pairCounts;
    for (const auto& [id, topics] : noteTopics.ordered) {
        if (topics.size() < 2)
            continue;
        // A note counts once for each pair of its topics: three topics make three pairs.
        for (qsizetype j = 0; j < topics.size(); ++j)
            for (qsizetype k = j + 1; k < topics.size(); ++k)
                ++pairCounts[TopicPair::of(topics[j], topics[k])];
    }
    const auto pairCount = [&](const QString& a, const QString& b) {
        return a == b ? pairCounts.value(TopicPair{a, b}, 0) : pairCounts.value(TopicPair::of(a, b), 0);
    };
    QHash<QString, qsizetype> rankIndex;
    for (qsizetype i = 0; i < top.size(); ++i)
        rankIndex.insert(top[i], i);
    QList<QString> remaining = top.mid(1);

    // The best by `score`, visiting in `remaining` order; equal scores keep the better-ranked key.
    const auto best = [&](auto score) {
        qsizetype bestIndex = 0;
        // Needs a non-empty `remaining`: the first call has at least three entries thanks to the
        // size check above, and the loop below tests before calling.
        int bestScore = score(remaining[0]);
        for (qsizetype i = 1; i < remaining.size(); ++i) {
            const int s = score(remaining[i]);
            if (s > bestScore || (s == bestScore && rankIndex.value(remaining[i]) < rankIndex.value(remaining[bestIndex]))) {
                bestIndex = i;
                bestScore = s;
            }
        }
        return remaining[bestIndex];
    };
    const QString start = best([&](const QString& s) {
        int total = 0;
        for (const QString& t : remaining)
            total += pairCount(s, t);
        return total;
    });
    remaining.removeAll(start);
    QList<QString> chain{start};
    while (!remaining.isEmpty()) {
        const QString last = chain.last();
        const QString next = best([&](const QString& c) { return pairCount(last, c); });
        remaining.removeOne(next);
        chain.append(next);
    }
    return QList<QString>{top.first()} + chain;
}

// Works in two passes. The first gives each note a host topic: its only one, or one of its first
// two. The second fills each topic's rings from the inside out, taking for each note the free slot
// nearest to the angle it wants.
OrbitPlacement placeNotesOnOrbits(const QHash<QString, TopicNode>& topicNodesByID, const NoteTopicLists& noteTopics)
{
    QHash<QString, QList<OrbitMember>> membersByTopic;
    QHash<TopicPair, QList<QUuid>> sharedNotesByPair;
    for (const auto& [noteID, topics] : noteTopics.ordered) {
        QStringList starred;
        for (const QString& t : topics)
            if (topicNodesByID.contains(t))
                starred.append(t);
        // A third topic has no say in the orbit; it only adds a colour to the star later. A note
        // without topics gets no place at all.
        if (starred.size() == 1)
            membersByTopic[starred[0]].append(OrbitMember{noteID, QString()});
        else if (starred.size() >= 2)
            sharedNotesByPair[TopicPair::of(starred[0], starred[1])].append(noteID);
    }

    QHash<QUuid, QString> idTexts;
    QHash<QUuid, quint64> idHashes;
    const auto idText = [&](const QUuid& id) -> const QString& {
        // The reference returned here can go stale when idTexts grows, so callers must not keep it
        // across a call for another id.
        auto it = idTexts.find(id);
        if (it == idTexts.end())
            it = idTexts.insert(id, uuidString(id));
        return *it;
    };
    const auto idHash = [&](const QUuid& id) {
        auto it = idHashes.find(id);
        if (it == idHashes.end())
            it = idHashes.insert(id, stableHash(idText(id)));
        return *it;
    };

    QList<TopicPair> pairs = sharedNotesByPair.keys();
    // The table's keys come in no fixed order. Sorting settles the order in which members are
    // appended, which the stable sort further down keeps for equal hashes.
    std::sort(pairs.begin(), pairs.end(), [](const TopicPair& a, const TopicPair& b) {
        if (a.first != b.first)
            return scalarOrderBefore(a.first, b.first);
        return scalarOrderBefore(a.second, b.second);
    });
    for (const TopicPair& pair : pairs) {
        QList<QUuid> ids = sharedNotesByPair.value(pair);
        std::stable_sort(ids.begin(), ids.end(), [&](const QUuid& a, const QUuid& b) { return idHash(a) < idHash(b); });
        // Shared notes are dealt out in turn, so neither topic gets them all: of five, the first
        // topic hosts numbers 0, 2 and 4, the second 1 and 3. The member remembers the other topic
        // as its partner.
        for (qsizetype k = 0; k < ids.size(); ++k) {
            if (k % 2 == 0)
                membersByTopic[pair.first].append(OrbitMember{ids[k], pair.second});
            else
                membersByTopic[pair.second].append(OrbitMember{ids[k], pair.first});
        }
    }

    OrbitPlacement out;
    QStringList topicIDs = membersByTopic.keys();
    std::sort(topicIDs.begin(), topicIDs.end(), scalarOrderBefore);
    for (const QString& topicID : topicIDs) {
        QList<OrbitMember> members = membersByTopic.value(topicID);
        std::stable_sort(members.begin(), members.end(), [&](const OrbitMember& a, const OrbitMember& b) {
            const bool ap = !a.partnerTopicID.isEmpty();
            const bool bp = !b.partnerTopicID.isEmpty();
            // Shared notes come first and so have first choice of the slots on the inner rings,
            // where they can sit facing their partner.
            if (ap != bp)
                return ap;
            return idHash(a.noteID) < idHash(b.noteID);
        });
        const QPointF t = topicNodesByID.value(topicID).position;
        // Turns the topic's whole orbit system by a fixed share of a circle, in tenths of a
        // degree: a remainder of 900 gives a quarter turn.
        const double base = double(stableHash(topicID) % 3600) / 3600.0 * kTwoPi;
        qsizetype next = 0;
        // Rings grow outwards in radius and room: 112 with 12 slots, 166 with 18, 220 with 24.
        // Twenty members fill the first ring and put eight on the second.
        for (int ring = 0; next < members.size(); ++ring) {
            const double radius = 112 + 54.0 * ring;
            const double radiusY = 0.72 * radius;
            out.orbitRadiiByTopicID[topicID].append(radius);
            const int capacity = 12 + 6 * ring;
            const double step = kTwoPi / capacity;
            const double ringStart = 0.31 * ring + base;
            std::vector<bool> taken(size_t(capacity), false);
            // No ring is given more members than slots, so the search below always finds a free
            // one and `slot` is never left at -1.
            const qsizetype end = std::min(members.size(), next + capacity);
            for (; next < end; ++next) {
                const OrbitMember& m = members[next];
                const QString& u = idText(m.noteID);
                double desired;
                if (!m.partnerTopicID.isEmpty()) {
                    const QPointF p = topicNodesByID.value(m.partnerTopicID).position;
                    // Points towards the partner topic, give or take at most 0.39 radians, so that
                    // notes shared by the same pair do not all ask for one slot.
                    desired = std::atan2(p.y() - t.y(), p.x() - t.x())
                              + (stableUnit(u + QStringLiteral("-shared-attraction")) - 0.5) * 0.78;
                } else {
                    desired = stableUnit(u + QStringLiteral("-orbit-slot")) * kTwoPi + ringStart;
                }
                // The nearest free slot; at equal distances the lower slot number.
                int slot = -1;
                double slotDistance = 0;
                for (int j = 0; j < capacity; ++j) {
                    if (taken[size_t(j)])
                        continue;
                    // Measures the shorter way round the circle: a difference of 6 radians counts
                    // as 2π − 6, about 0.28.
                    const double e = std::fmod(std::abs(j * step + ringStart - desired), kTwoPi);
                    const double d = std::min(e, kTwoPi - e);
                    if (slot < 0 || d < slotDistance) {
                        slot = j;
                        slotDistance = d;
                    }
                }
                taken[size_t(slot)] = true;
                // Moves the star off its slot by at most 0.18 of a step, 5.4 degrees on the inner
                // ring. Two neighbours can close in by 0.36 of a step together, so they never
                // change places.
                const double theta =
                    slot * step + ringStart + (stableUnit(u + QStringLiteral("-orbit-angle")) - 0.5) * step * 0.36;
                // A factor from 0.89 to 1.11, applied to both axes, which puts stars on the 112
                // ring between about 99.7 and 124.3 along its long axis.
                const double g = (stableUnit(u + QStringLiteral("-orbit-radius")) - 0.5) * 0.22 + 1;
                out.positions.insert(m.noteID,
                                     QPointF(t.x() + std::cos(theta) * radius * g, t.y() + std::sin(theta) * radiusY * g));
                out.hostTopicByNote.insert(m.noteID, topicID);
                // The stored radii are the ring's own, without the factor g, so they do not give
                // back the exact position inserted above.
                out.parameters.insert(m.noteID, GraphNodeOrbitParameters{radius, radiusY, theta, 1});
            }
        }
    }
    return out;
}

} // namespace

// The 64-bit FNV-1a hash of the UTF-8 bytes. Unlike qHash it has no seed that varies between runs,
// and a change to it would move the stars on every map.
quint64 stableHash(const QString& text)
{
    quint64 h = 0xcbf29ce484222325ULL;
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        // Without the uchar cast, bytes from 0x80 up would be sign-extended where char is signed
        // and give another hash there.
        h ^= quint64(uchar(c));
        h *= 0x100000001b3ULL;
    }
    return h;
}

// Both ends can occur, since the remainder runs from 0 to 10000; 7500 gives 0.75.
double stableUnit(const QString& text) { return double(stableHash(text) % 10001) / 10000.0; }

bool scalarOrderBefore(const QString& a, const QString& b)
{
    if (a == b)
        return false;
    // Compares whole code points, not UTF-16 units: U+1F600 sorts after U+FF21 here, though its
    // first surrogate, D83D, is the smaller unit. Texts with the same canonical form are before
    // one another in neither direction.
    const QList<uint> x = canonicalForm(a).toUcs4();
    const QList<uint> y = canonicalForm(b).toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

const std::array<QColor, 9>& topicPalette()
{
    static const std::array<QColor, 9> palette = [] {
        // Taken from the dark scheme whatever the app shows, and built once on first use.
        const SchemeColors& c = schemeColors(ColorScheme::dark);
        return std::array<QColor, 9>{c.indigo, c.blue, c.teal, c.green, c.orange, c.pink, c.purple, c.cyan, c.mint};
    }();
    return palette;
}

TopicPair TopicPair::of(const QString& a, const QString& b)
{
    // Puts the two keys in one order, so that both ways of naming a pair reach the same hash
    // entry.
    return scalarOrderBefore(b, a) ? TopicPair{b, a} : TopicPair{a, b};
}

// Gives one point per topic, in the order of arrangeTopicRing(). From four topics on, the first
// sits in the centre and the rest go round it.
QList<QPointF> topicRingPositions(qsizetype count, double cx, double cy, double size)
{
    switch (count) {
    case 0: return {};
    case 1: return {QPointF(cx, cy)};
    case 2: {
        const double r = size * 0.17;
        return {QPointF(cx - r, cy), QPointF(cx + r, cy)};
    }
    case 3: {
        const double r = size * 0.23;
        // An even triangle with its tip up: 0.866 and 0.5 are the cosine and sine of 30 degrees.
        return {QPointF(cx, cy - r), QPointF(cx + 0.8660254037844387 * r, cy + 0.5 * r),
                QPointF(cx - 0.8660254037844385 * r, cy + 0.5 * r)};
    }
    default: break;
    }
    const double r = size * (count >= 8 ? 0.32 : 0.31);
    const qsizetype m = count - 1;
    QList<QPointF> points{QPointF(cx, cy)};
    for (qsizetype i = 0; i < m; ++i) {
        // Starts straight above the centre and goes clockwise, as y grows downwards. The sine term
        // bends the even spacing by at most 0.085 radians.
        const double a = double(i) / double(m) * std::numbers::pi * 2 - std::numbers::pi / 2 + std::sin(double(i) * 2.17) * 0.085;
        // Varies the distance between 0.94 and 1.012 of r. With size 1000 and five topics r is
        // 310, and the first ring topic (i = 0) lies 291.4 above the centre.
        const double f = 0.94 + 0.012 * double((17 * i) % 7);
        points.append(QPointF(cx + r * f * std::cos(a), cy + r * f * std::sin(a)));
    }
    return points;
}

ConnectionGraphLayout ConnectionGraphLayout::build(const NoteRelationshipArchive& archive, const QList<NoteRecord>& notes,
                                                   const std::optional<QSet<QUuid>>& includedNoteIDs,
                                                   const std::optional<QString>& initialTopicID, double canvasSize,
                                                   const LayoutTexts& texts)
{
    // 1–3: displayable notes, archived sources, kept profiles.
    QHash<QUuid, const NoteRecord*> notesByID;
    notesByID.reserve(notes.size());
    // Notes that hold original sources get no star of their own. When an id occurs twice, the
    // later note replaces the earlier.
    for (const NoteRecord& note : notes)
        if (note.originalSources.isEmpty())
            notesByID.insert(note.id, &note);
    QHash<QUuid, const NoteRelationshipArchivedSource*> sourcesByID;
    for (const NoteRelationshipArchivedSource& s : archive.archivedSources)
        if (!notesByID.contains(s.noteID))
            sourcesByID.insert(s.noteID, &s);
    QList<LayoutStarSource> kept;
    QSet<QUuid> keptIDs;
    for (const NoteRelationshipProfile& p : archive.profiles) {
        // No set means no filter, while an empty set drops every profile.
        if (includedNoteIDs && !includedNoteIDs->contains(p.noteID))
            continue;
        LayoutStarSource star{&p, notesByID.value(p.noteID), nullptr};
        if (!star.note)
            star.source = sourcesByID.value(p.noteID);
        if (!star.note && !star.source)
            continue;
        kept.append(star);
        keptIDs.insert(p.noteID);
    }

    // 4–6: topics, ranking, the initial topic.
    const QHash<QString, QString> topicTitles = NoteRelationshipArchive::collectTopicTitles(archive);
    const QHash<QString, QSet<QUuid>> topicNoteIDs = NoteRelationshipArchive::collectNoteIDsByTopic(keptIDs, archive);
    QList<QString> ranked = topicNoteIDs.keys();
    {
        const NumericCollation collation(QLocale::system(), NumericCollation::Strength::caseInsensitive);
        std::stable_sort(ranked.begin(), ranked.end(), [&](const QString& a, const QString& b) {
            const qsizetype na = topicNoteIDs.value(a).size();
            const qsizetype nb = topicNoteIDs.value(b).size();
            // More notes rank first, then the collation decides, and the code point order settles
            // keys the collation finds equal.
            if (na != nb)
                return na > nb;
            const int c = collation.compare(a, b);
            return c != 0 ? c < 0 : scalarOrderBefore(a, b);
        });
    }
    QList<QString> top = ranked.mid(0, 9);
    // The asked-for topic is shown even when it ranks too low, as long as a kept note has it.
    // Ranked twelfth, it takes the ninth place and the ninth topic drops out.
    if (initialTopicID && topicNoteIDs.contains(*initialTopicID) && !top.contains(*initialTopicID)) {
        if (top.size() == 9)
            top.removeLast();
        top.append(*initialTopicID);
    }
    const QSet<QString> topSet(top.cbegin(), top.cend());

    // 7: note topic lists.
    NoteTopicLists noteTopics;
    for (const LayoutStarSource& star : kept) {
        QStringList list;
        for (const QString& label : star.profile->topics) {
            const QString key = topicForms(label).key;
            if (topSet.contains(key) && !list.contains(key))
                list.append(key);
        }
        // None of the profile's own labels leads to a chosen topic, but the archive may still
        // count the note under one; the best-ranked such topic then becomes its only one.
        if (list.isEmpty()) {
            for (const QString& key : top) {
                if (topicNoteIDs.value(key).contains(star.profile->noteID)) {
                    list.append(key);
                    break;
                }
            }
        }
        if (initialTopicID) {
            const qsizetype at = list.indexOf(*initialTopicID);
            // Moved only when the cut to three would lose it: with X asked for, A, B, C, X becomes
            // X, A, B, while an X in second place stays there.
            if (at >= 3)
                list.move(at, 0);
        }
        list = list.mid(0, 3);
        noteTopics.indexByID.insert(star.profile->noteID, noteTopics.ordered.size());
        noteTopics.ordered.append({star.profile->noteID, list});
    }

    // 8–11: the topic stars.
    ConnectionGraphLayout layout;
    const QList<QString> order = arrangeTopicRing(top, noteTopics);
    const QList<QPointF> positions = topicRingPositions(order.size(), canvasSize * 0.5, canvasSize * 0.5, canvasSize);
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString& key = order[i];
        TopicNode node;
        node.id = key;
        node.title = topicTitles.contains(key) ? topicTitles.value(key) : normalizeTopic(key);
        node.noteIDs = topicNoteIDs.value(key);
        node.position = positions[i];
        // The colour follows the rank in `top`, not the place on the ring, and with at most nine
        // topics no two share a palette entry.
        node.color = topicPalette()[size_t(top.indexOf(key) % 9)];
        // Ten notes give 70 + 22 = 92; from 16 notes on the limit of 104 applies.
        node.diameter = std::min(70 + 2.2 * double(node.noteIDs.size()), 104.0);
        layout.topicNodes.append(node);
        layout.topicNodesByID.insert(key, node);
    }

    // 12: orbits.
    OrbitPlacement placement = placeNotesOnOrbits(layout.topicNodesByID, noteTopics);
    layout.orbitRadiiByTopicID = std::move(placement.orbitRadiiByTopicID);

    // 13: note stars.
    QHash<QUuid, int> relationshipCounts;
    relationshipCounts.reserve(archive.profiles.size());
    for (const NoteRelationship& r : archive.relationships) {
        // Counts relationships with notes that are not shown as well, so a star's size can reflect
        // more links than the map draws.
        ++relationshipCounts[r.firstNoteID];
        ++relationshipCounts[r.secondNoteID];
    }
    layout.noteNodes.reserve(kept.size());
    for (const LayoutStarSource& star : kept) {
        const QUuid& id = star.profile->noteID;
        const QStringList& topicIDs = noteTopics.of(id);
        QList<QColor> colors;
        for (const QString& t : topicIDs) {
            const auto it = layout.topicNodesByID.constFind(t);
            if (it != layout.topicNodesByID.cend())
                colors.append(it->color);
        }
        // A note that gets past this has a starred topic and therefore a host, so the placement
        // lookups below find an entry.
        if (colors.isEmpty())
            continue;
        NoteNode node;
        node.id = id;
        node.isArchivedSource = star.note == nullptr;
        // An archived source has no note of its own to open and leads to the note that contains
        // it.
        node.openNoteID = star.note ? star.note->id : star.source->containerNoteID;
        node.title = star.note ? star.note->title : star.source->title;
        if (node.title.isEmpty())
            node.title = texts.untitled;
        node.date = star.note ? star.note->displayDate() : star.source->updatedAt;
        QString detail = (star.note ? (texts.plainText ? texts.plainText(*star.note) : QString()) : star.source->content)
                             .trimmed();
        if (detail.isEmpty())
            detail = star.profile->summary.trimmed();
        node.detail = firstCharacters(detail, 320);
        node.topicIDs = topicIDs;
        node.position = placement.positions.value(id);
        // Three relationships and two topic colours give 11 + 4.2 + 1.5 = 16.7. It has to be
        // worked out before `colors` is moved away on the next line.
        node.diameter = std::min(11 + 1.4 * relationshipCounts.value(id, 0) + 1.5 * double(colors.size() - 1), 24.0);
        node.colors = std::move(colors);
        layout.noteNodes.append(std::move(node));
    }

    // 14: segments, positions, orbit parameters.
    QHash<QUuid, const NoteNode*> starsByID;
    // Points into layout.noteNodes, so nothing may be appended to that list while these pointers
    // are in use.
    starsByID.reserve(layout.noteNodes.size());
    for (const NoteNode& node : layout.noteNodes) {
        starsByID.insert(node.id, &node);
        layout.notePositionsByID.insert(node.id, node.position);
        layout.orbitParametersByID.insert(node.id, placement.parameters.value(node.id));
    }
    for (const NoteRelationship& r : archive.relationships) {
        const NoteNode* first = starsByID.value(r.firstNoteID);
        const NoteNode* second = starsByID.value(r.secondNoteID);
        // An edge needs a star at both ends; a relationship with a note that was filtered out is
        // not drawn.
        if (!first || !second)
            continue;
        layout.noteEdgeSegments.append(NoteEdgeSegment{r, first->title, second->title, first->position,
                                                       second->position, first->topicIDs, second->topicIDs});
    }

    // 15: nebulae.
    for (const NoteNode& node : layout.noteNodes)
        layout.nebulaPositionsByTopicID[placement.hostTopicByNote.value(node.id)].append(node.position);
    return layout;
}

// Looks up the place build() stored; the date has no influence, and a note without a star gives
// none.
std::optional<QPointF> notePosition(const QUuid& noteID, const ConnectionGraphLayout& layout, Date)
{
    const auto it = layout.notePositionsByID.constFind(noteID);
    if (it == layout.notePositionsByID.cend())
        return std::nullopt;
    return *it;
}

} // namespace pinwharf
