#pragma once

#include "model/NoteRecord.h"
#include "platform/Date.h"
#include "relationships/NoteRelationship.h"
#include "relationships/NoteRelationshipArchive.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>
#include <QtGui/QColor>

#include <array>
#include <functional>
#include <optional>

namespace pinwharf {

/// FNV-1a 64 of the text's UTF-8 bytes, wrapping. "" → cbf29ce484222325, "a" → af63dc4c8601ec8c.
/// The only source of variety in the star map: every position, jitter and phase comes from it.
[[nodiscard]] quint64 stableHash(const QString& text);
/// (stableHash(text) mod 10001) / 10000: a number from 0 to 1 that depends only on the text.
[[nodiscard]] double stableUnit(const QString& text);

/// Ascending order of texts by the Unicode scalar values of their NFC forms (not UTF-16 order, which differs
/// above U+FFFF).
[[nodiscard]] bool scalarOrderBefore(const QString& a, const QString& b);

/// The nine topic colours, in rank order, in their dark variants (the map is always dark): indigo, blue, teal,
/// green, orange, pink, purple, cyan, mint.
[[nodiscard]] const std::array<QColor, 9>& topicPalette();

struct TopicNode {
    /// The topic key.
    QString id;
    QString title;
    QSet<QUuid> noteIDs;
    QPointF position;
    QColor color;
    double diameter = 0;
    friend bool operator==(const TopicNode&, const TopicNode&) = default;
};

struct NoteNode {
    QUuid id;
    /// The note that opens for this star: its own id, or the combined note an archived source was merged into.
    QUuid openNoteID;
    bool isArchivedSource = false;
    QString title;
    Date date;
    QString detail;
    /// One to three topic keys, the primary first.
    QStringList topicIDs;
    QPointF position;
    QList<QColor> colors;
    double diameter = 0;
    friend bool operator==(const NoteNode&, const NoteNode&) = default;
};

struct NoteEdgeSegment {
    NoteRelationship relationship;
    QString firstTitle;
    QString secondTitle;
    QPointF firstPosition;
    QPointF secondPosition;
    QStringList firstTopicIDs;
    QStringList secondTopicIDs;
    friend bool operator==(const NoteEdgeSegment&, const NoteEdgeSegment&) = default;
};

struct OrbitMember {
    QUuid noteID;
    /// The other topic of a note shared by two; empty for a note of one topic (topic keys are never empty).
    QString partnerTopicID;
};

/// Two different topic keys, `first` before `second` in scalar order.
struct TopicPair {
    QString first;
    QString second;
    [[nodiscard]] static TopicPair of(const QString& a, const QString& b);
    friend bool operator==(const TopicPair&, const TopicPair&) = default;
};
[[nodiscard]] inline size_t qHash(const TopicPair& p, size_t seed = 0) { return qHashMulti(seed, p.first, p.second); }

/// Not read by anything: the ring's radii, the star's angle and +1.
struct GraphNodeOrbitParameters {
    double radiusX = 0;
    double radiusY = 0;
    double startAngle = 0;
    double direction = 1;
    friend bool operator==(const GraphNodeOrbitParameters&, const GraphNodeOrbitParameters&) = default;
};

/// What the build reads besides its arguments: a note's plain text (the note store's cached one) and the
/// looked-up "未命名随手记".
struct LayoutTexts {
    std::function<QString(const NoteRecord&)> plainText;
    QString untitled;
};

/// A hop of a journey: the star to fly to and the relationship leading there.
struct JourneyHop {
    QUuid noteID;
    QString relationshipID;
    friend bool operator==(const JourneyHop&, const JourneyHop&) = default;
};

/// The star map laid out: at most nine topic stars on a ring, note stars on hashed orbit slots around them,
/// and a segment per relationship between two stars. A pure value: the same archive and notes give the same
/// sky on every build and every launch.
struct ConnectionGraphLayout {
    QList<TopicNode> topicNodes;
    QList<NoteNode> noteNodes;
    QHash<QUuid, QPointF> notePositionsByID;
    QHash<QUuid, GraphNodeOrbitParameters> orbitParametersByID;
    QList<NoteEdgeSegment> noteEdgeSegments;
    QHash<QString, TopicNode> topicNodesByID;
    QHash<QString, QList<QPointF>> nebulaPositionsByTopicID;
    QHash<QString, QList<double>> orbitRadiiByTopicID;

    /// `includedNoteIDs` none means all notes; `initialTopicID` is a topic key, compared as given.
    [[nodiscard]] static ConnectionGraphLayout build(const NoteRelationshipArchive& archive,
                                                     const QList<NoteRecord>& notes,
                                                     const std::optional<QSet<QUuid>>& includedNoteIDs,
                                                     const std::optional<QString>& initialTopicID,
                                                     double canvasSize, const LayoutTexts& texts);

    // ---- Journey queries (scan the stars and segments in stored order) -------------------------------

    [[nodiscard]] std::optional<QString> noteTitle(const QUuid& noteID) const;
    /// The strongest segment from `star` to an unvisited other star; equal strengths by the star's id text,
    /// then stored order.
    [[nodiscard]] std::optional<JourneyHop> nextJourneyHop(const QUuid& star, const QSet<QUuid>& visited) const;
    [[nodiscard]] const NoteEdgeSegment* edgeSegmentBetween(const QUuid& a, const QUuid& b) const;
    /// The unvisited star to jump to: the strongest link from a visited star, else a star opening a new topic
    /// with the greatest weighted degree; id text order last. None once every star is visited.
    [[nodiscard]] std::optional<QUuid> warpTarget(const QSet<QUuid>& visited) const;
    /// The star exists and none of its topics is in `topicIDs`.
    [[nodiscard]] bool opensNewTopic(const QUuid& noteID, const QSet<QString>& topicIDs) const;
    /// Sum of the strengths of the segments touching the star (a self-segment once).
    [[nodiscard]] double weightedDegree(const QUuid& noteID) const;

    friend bool operator==(const ConnectionGraphLayout&, const ConnectionGraphLayout&) = default;
};

/// The current position of a note star; the date does not change it.
[[nodiscard]] std::optional<QPointF> notePosition(const QUuid& noteID, const ConnectionGraphLayout& layout,
                                                  Date date = {});

/// The topic stars' points in ring order around (cx, cy) on a canvas of `size`: one in the centre, two side by
/// side, three in a triangle, four and more the centre and a ring.
[[nodiscard]] QList<QPointF> topicRingPositions(qsizetype count, double cx, double cy, double size);

} // namespace pinwharf
