#pragma once

#include "ui/starmap/ConnectionGraphLayout.h"
#include "ui/starmap/ConnectionsGraphModel.h"

#include <QtGui/QColor>
#include <QtGui/QPainterPath>

#include <optional>

namespace pinwharf {

/// How stars look and what a click on the map hits: pure rules over the layout and the map's state.
namespace StarStyles {

/// The map's own fixed colours (it is always dark).
[[nodiscard]] QColor secondary();
[[nodiscard]] QColor primary();
/// sRGB (0.125, 0.135, 0.165): cards, previews, capsules and round buttons.
[[nodiscard]] const QColor& cardSurface();

[[nodiscard]] QList<QColor> noteStarColors(const NoteNode& node);
[[nodiscard]] QColor noteStarStrokeColor(const NoteNode& node, const ConnectionsGraphState& state);
[[nodiscard]] double noteStarStrokeWidth(const NoteNode& node, const ConnectionsGraphState& state);
[[nodiscard]] double noteStarScale(const NoteNode& node, const ConnectionsGraphState& state);
/// `neighbourhood`, when given, is `selectedNoteNeighbourhood` of the state's selected note, worked out once for
/// a whole frame of stars.
[[nodiscard]] double noteStarOpacity(const NoteNode& node, const ConnectionsGraphState& state,
                                     const ConnectionGraphLayout& layout, const QSet<QUuid>* neighbourhood = nullptr);
[[nodiscard]] double topicStarOpacity(const QString& topicID, const ConnectionsGraphState& state,
                                      const ConnectionGraphLayout& layout);

/// How bright a topic's nebula is: 0.19 / 0.014 with a selected topic, 0.18 / 0.018 during a journey, else 0.12.
[[nodiscard]] double nebulaIntensity(const QString& topicID, const ConnectionsGraphState& state,
                                     const ConnectionGraphLayout& layout);
/// Each lobe to its nearest other lobe (within 210), and the centre to the nearest two lobes.
[[nodiscard]] QPainterPath nebulaLinkPath(const QList<QPointF>& lobes, QPointF centre);
/// The waving curves from the centre to the nearest two lobes at time `t` (seconds since 2001).
[[nodiscard]] QPainterPath filamentPath(const QString& topicID, const QList<QPointF>& lobes, QPointF centre,
                                        double t);
/// (sin(0.42 t + φ) + 1) × 0.14 + 0.72.
[[nodiscard]] double filamentPulse(const QString& topicID, double t);

/// Smoothstep of the elapsed share of a flight; 1 without a flight.
[[nodiscard]] double easedFlightProgress(const std::optional<GraphJourneyFlight>& flight, double monotonic);

/// Topic star glyph geometry for a diameter.
struct TopicStarGeometry {
    double core = 0;
    QSizeF frame;
    double labelWidth = 0;
    double labelOffset = 0;
};
[[nodiscard]] TopicStarGeometry topicStarGeometry(double diameter);

/// What a click hits among the star elements, topmost first: note stars (44-point round area × their star
/// scale), then topic star frames (× 1.08 when selected).
struct StarHit {
    const NoteNode* note = nullptr;
    const TopicNode* topic = nullptr;
    [[nodiscard]] bool isEmpty() const { return !note && !topic; }
};
[[nodiscard]] StarHit starAt(QPointF canvasPoint, const ConnectionGraphLayout& layout,
                             const ConnectionsGraphState& state);

/// The map tap's line choice: none near a star or with no line within 16 / max(0.7, scale).
enum class MapTapResult { ignored, nearStar, line, nothing };
struct MapTap {
    MapTapResult result = MapTapResult::nothing;
    const NoteEdgeSegment* segment = nullptr;
};
[[nodiscard]] MapTap mapTap(QPointF canvasPoint, const ConnectionGraphLayout& layout,
                            const ConnectionsGraphState& state, double effectiveScale);

/// A note star's position now (the layout's, else the node's own).
[[nodiscard]] QPointF notePoint(const NoteNode& node, const ConnectionGraphLayout& layout);
[[nodiscard]] QPointF segmentStart(const NoteEdgeSegment& segment, const ConnectionGraphLayout& layout);
[[nodiscard]] QPointF segmentEnd(const NoteEdgeSegment& segment, const ConnectionGraphLayout& layout);

/// "话题 T，3 条随手记" and the note's topic titles joined with ", ".
[[nodiscard]] QString topicAccessibleName(const TopicNode& topic);
[[nodiscard]] QString noteAccessibleValue(const NoteNode& node, const ConnectionGraphLayout& layout);
[[nodiscard]] QString lineAccessibleName(const NoteEdgeSegment& segment);

} // namespace StarStyles

} // namespace pinwharf
