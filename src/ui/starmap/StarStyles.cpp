/*
 * Works out the looks of the map's stars, clouds and filaments and what a click lands on, from a
 * layout and a state that it only reads. The style rules are chains of early returns, so the order
 * of the tests is their precedence. Hit testing reuses the star scale and the topic frame from the
 * same rules, which keeps clickable areas in step with sizes. Note and line positions go through
 * one lookup with a fallback, and the hit results point into the layout's own lists, so they last
 * only as long as those lists stay unchanged.
 */
#include "ui/starmap/StarStyles.h"

#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "ui/design/DesignSystem.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pinwharf::StarStyles {

namespace {

// A linear search that gives null both for no id and for an id the layout doesn't hold; callers
// then fall through to their next rule.
const NoteNode* starStyleNode(const ConnectionGraphLayout& layout, const std::optional<QUuid>& id)
{
    if (!id)
        return nullptr;
    for (const NoteNode& node : layout.noteNodes)
        if (node.id == *id)
            return &node;
    return nullptr;
}

/// Lobes in ascending distance from the centre, equal distances in their order.
QList<QPointF> lobesByDistance(const QList<QPointF>& lobes, QPointF centre)
{
    QList<QPointF> sorted = lobes;
    std::stable_sort(sorted.begin(), sorted.end(), [&](QPointF a, QPointF b) {
        return std::hypot(a.x() - centre.x(), a.y() - centre.y()) < std::hypot(b.x() - centre.x(), b.y() - centre.y());
    });
    return sorted;
}

// A fixed starting angle per topic, shared by its pulse and its curves, so that topics don't move
// in unison. The hash is cut to 3600 steps of a full turn: a remainder of 900 gives π/2.
double filamentPhase(const QString& topicID)
{
    const quint64 seed = topicID.isEmpty() ? 437 : stableHash(topicID) % 3600;
    return double(seed) / 3600 * std::numbers::pi * 2;
}

} // namespace

QColor secondary() { return schemeColors(ColorScheme::dark).secondary; }
QColor primary() { return schemeColors(ColorScheme::dark).primary; }

const QColor& cardSurface()
{
    static const QColor c = QColor::fromRgbF(0.125f, 0.135f, 0.165f, 1.0f);
    return c;
}

QList<QColor> noteStarColors(const NoteNode& node)
{
    // The result has at least two entries and ends on the colour it starts with: two colours A, B
    // become A, B, A.
    if (node.colors.size() >= 2)
        return node.colors + QList<QColor>{node.colors.first()};
    if (node.colors.size() == 1)
        return {node.colors.first(), node.colors.first()};
    return {secondary(), secondary()};
}

QColor noteStarStrokeColor(const NoteNode& node, const ConnectionsGraphState& state)
{
    // Tested before the visited notes, so a candidate that was already visited gets the full
    // accent.
    if (state.journeyCurrentNoteID == node.id || state.journeyCandidateNoteIDs.contains(node.id))
        return AppColor::appAccent();
    if (state.journeyVisitedNoteIDs.contains(node.id))
        return withOpacity(AppColor::appAccent(), 0.82);
    return withOpacity(Qt::white, 0.9);
}

double noteStarStrokeWidth(const NoteNode& node, const ConnectionsGraphState& state)
{
    // Width follows the trail while the stroke colour follows the visited set, so the two can
    // differ for one note.
    const bool marked = state.journeyCurrentNoteID == node.id || state.journeyCandidateNoteIDs.contains(node.id)
                        || state.journeyTrailNoteIDs.contains(node.id);
    return marked ? 2.2 : 1;
}

double noteStarScale(const NoteNode& node, const ConnectionsGraphState& state)
{
    // Selection comes first: a star that is both selected and the journey's current one gets 1.16,
    // not 1.26. `starAt` multiplies its reach by this value too.
    if (state.selectedNoteID == node.id)
        return 1.16;
    if (state.journeyCurrentNoteID == node.id)
        return 1.26;
    if (state.journeyCandidateNoteIDs.contains(node.id))
        return state.journeyNextNoteID == node.id ? 1.22 : 1.14;
    if (state.journeyTrailNoteIDs.contains(node.id))
        return 1.06;
    return 1;
}

double noteStarOpacity(const NoteNode& node, const ConnectionsGraphState& state, const ConnectionGraphLayout& layout,
                       const QSet<QUuid>* neighbourhood)
{
    if (state.isPresentingJourneyCompletion) {
        // `b` is the opacity at progress 0, and the blend brings every star to 1 at progress 1.
        // For 0.82 at half way this gives 0.18 × 0.5 + 0.82 = 0.91.
        const double b = state.journeyCurrentNoteID == node.id ? 1 : 0.82;
        return (1 - b) * state.journeyCompletionRevealProgress + b;
    }
    if (state.selectedNoteID) {
        if (*state.selectedNoteID == node.id)
            return 1;
        // Without the ready-made set the neighbourhood is worked out again for each star, so pass
        // it when asking for many.
        const bool near = neighbourhood ? neighbourhood->contains(node.id)
                                        : selectedNoteNeighbourhood(layout, state.selectedNoteID).contains(node.id);
        return near ? 0.9 : 0.12;
    }
    if (state.journeyCurrentNoteID) {
        if (*state.journeyCurrentNoteID == node.id || state.journeyCandidateNoteIDs.contains(node.id))
            return 1;
        return state.journeyVisitedNoteIDs.contains(node.id) ? 0.82 : 0.3;
    }
    if (state.journeyVisitedNoteIDs.contains(node.id))
        return 1;
    if (!state.selectedTopicID)
        return 0.36;
    return node.topicIDs.contains(*state.selectedTopicID) ? 0.52 : 0.2;
}

double topicStarOpacity(const QString& topicID, const ConnectionsGraphState& state, const ConnectionGraphLayout& layout)
{
    // Looked up ahead of the branches because both the completion blend and the later journey rule
    // need it.
    const NoteNode* journeyNode = starStyleNode(layout, state.journeyCurrentNoteID);
    if (state.isPresentingJourneyCompletion) {
        const double c = journeyNode && journeyNode->topicIDs.contains(topicID) ? 1 : 0.22;
        return (1 - c) * state.journeyCompletionRevealProgress + c;
    }
    // A selected note missing from the layout doesn't dim anything here; the journey and topic
    // rules then decide.
    if (const NoteNode* selected = starStyleNode(layout, state.selectedNoteID))
        return selected->topicIDs.contains(topicID) ? 0.82 : 0.16;
    if (journeyNode)
        return journeyNode->topicIDs.contains(topicID) ? 1 : 0.22;
    if (state.selectedTopicID && *state.selectedTopicID != topicID)
        return 0.24;
    return 1;
}

double nebulaIntensity(const QString& topicID, const ConnectionsGraphState& state, const ConnectionGraphLayout& layout)
{
    // Here the selected topic outranks the journey, the reverse of `topicStarOpacity`.
    if (state.selectedTopicID)
        return *state.selectedTopicID == topicID ? 0.19 : 0.014;
    if (const NoteNode* node = starStyleNode(layout, state.journeyCurrentNoteID))
        return node->topicIDs.contains(topicID) ? 0.18 : 0.018;
    return 0.12;
}

QPainterPath nebulaLinkPath(const QList<QPointF>& lobes, QPointF centre)
{
    QPainterPath path;
    for (qsizetype i = 0; i < lobes.size(); ++i) {
        // Stays -1 for a lone lobe, which then gets no link to another lobe. On equal distances
        // the earlier lobe is kept.
        qsizetype best = -1;
        double bestDistance = 0;
        for (qsizetype j = 0; j < lobes.size(); ++j) {
            if (j == i)
                continue;
            const double d = std::hypot(lobes[j].x() - lobes[i].x(), lobes[j].y() - lobes[i].y());
            if (best < 0 || d < bestDistance) {
                best = j;
                bestDistance = d;
            }
        }
        if (best >= 0 && bestDistance <= 210) {
            path.moveTo(lobes[i]);
            path.lineTo(lobes[best]);
        }
    }
    // The 210 limit doesn't apply to these lines, so the centre is joined to its lobes however far
    // out they are.
    const QList<QPointF> sorted = lobesByDistance(lobes, centre);
    for (qsizetype k = 0; k < std::min<qsizetype>(2, sorted.size()); ++k) {
        path.moveTo(centre);
        path.lineTo(sorted[k]);
    }
    return path;
}

double filamentPulse(const QString& topicID, double t)
{
    // Swings between 0.72 and 1, with a period of 2π / 0.42, about 15 seconds.
    return (std::sin(0.42 * t + filamentPhase(topicID)) + 1) * 0.14 + 0.72;
}

QPainterPath filamentPath(const QString& topicID, const QList<QPointF>& lobes, QPointF centre, double t)
{
    const double phi = filamentPhase(topicID);
    const QList<QPointF> sorted = lobesByDistance(lobes, centre);
    QPainterPath path;
    for (qsizetype k = 0; k < std::min<qsizetype>(2, sorted.size()); ++k) {
        const QPointF q = sorted[k];
        // The floor of 1 avoids dividing by zero when a lobe lies on the centre; the normal is
        // then zero and the curve stays put.
        const double d = std::max(1.0, std::hypot(q.x() - centre.x(), q.y() - centre.y()));
        const QPointF normal(-(q.y() - centre.y()) / d, (q.x() - centre.x()) / d);
        // The second curve swings wider (12 against 8) and slightly faster, so the pair drifts out
        // of step.
        const double a = (8 + 4 * double(k)) * std::sin((0.2 + 0.035 * double(k)) * t + phi);
        const QPointF o = a * normal;
        // The start moves by 18% of the sway, the end by all of it, and the control point is
        // pushed 45% beyond their midpoint, which bends the curve. With the centre at (0, 0), a
        // lobe at (100, 0) and a sway of 8, the start is (0, 1.44), the end (100, 8) and the
        // control point (50, 8.32).
        const QPointF s = centre + 0.18 * o;
        const QPointF e = q + o;
        path.moveTo(s);
        path.quadTo((s + e) / 2 + 0.45 * o, e);
    }
    return path;
}

double easedFlightProgress(const std::optional<GraphJourneyFlight>& flight, double monotonic)
{
    if (!flight)
        return 1;
    // `startedAt` and `monotonic` must come from the same clock. A flight without a positive
    // duration counts as finished. A quarter of the way in, the result is 0.0625 × 2.5 = 0.156.
    double c = flight->duration > 0 ? (monotonic - flight->startedAt) / flight->duration : 1;
    c = c <= 0 ? 0 : std::min(1.0, c);
    return c * c * (3 - 2 * c);
}

TopicStarGeometry topicStarGeometry(double d)
{
    // Minimums keep small topics legible and clickable: a diameter of 40 gives a core of 46 and a
    // frame of 96 × 112, while 80 gives 51.2 and 108 × 122.
    TopicStarGeometry g;
    g.core = std::clamp(0.64 * d, 46.0, 68.0);
    g.frame = QSizeF(std::max(d + 28, 96.0), std::max(d + 42, 112.0));
    g.labelWidth = std::max(d + 22, 88.0);
    g.labelOffset = 0.56 * d;
    return g;
}

QPointF notePoint(const NoteNode& node, const ConnectionGraphLayout& layout)
{
    return notePosition(node.id, layout).value_or(node.position);
}

QPointF segmentStart(const NoteEdgeSegment& segment, const ConnectionGraphLayout& layout)
{
    return notePosition(segment.relationship.firstNoteID, layout).value_or(segment.firstPosition);
}

QPointF segmentEnd(const NoteEdgeSegment& segment, const ConnectionGraphLayout& layout)
{
    return notePosition(segment.relationship.secondNoteID, layout).value_or(segment.secondPosition);
}

StarHit starAt(QPointF p, const ConnectionGraphLayout& layout, const ConnectionsGraphState& state)
{
    // Note stars are drawn over topic stars, later ones over earlier ones.
    for (auto it = layout.noteNodes.crbegin(); it != layout.noteNodes.crend(); ++it) {
        const QPointF c = notePoint(*it, layout);
        // Grows with the star: 22 for a plain one, 27.72 for the journey's current one at 1.26.
        const double reach = 22 * noteStarScale(*it, state);
        if (std::hypot(p.x() - c.x(), p.y() - c.y()) <= reach)
            return StarHit{&*it, nullptr};
    }
    for (auto it = layout.topicNodes.crbegin(); it != layout.topicNodes.crend(); ++it) {
        QSizeF frame = topicStarGeometry(it->diameter).frame;
        // Grows the frame about the star's centre, since the rectangle below is built from the
        // enlarged size.
        if (state.selectedTopicID == it->id)
            frame *= 1.08;
        const QRectF r(it->position.x() - frame.width() / 2, it->position.y() - frame.height() / 2, frame.width(),
                       frame.height());
        if (r.contains(p))
            return StarHit{nullptr, &*it};
    }
    return {};
}

MapTap mapTap(QPointF l, const ConnectionGraphLayout& layout, const ConnectionsGraphState& state, double scale)
{
    if (state.journeyFlight)
        return {MapTapResult::ignored, nullptr};
    // Any star close by rules out a line, even one that runs right under the click. The radius
    // ignores the star's scale and is at least 28; a diameter of 40 gives 30.
    for (const NoteNode& node : layout.noteNodes) {
        const QPointF p = notePoint(node, layout);
        if (std::hypot(l.x() - p.x(), l.y() - p.y()) <= std::max(node.diameter * 0.5 + 10, 28.0))
            return {MapTapResult::nearStar, nullptr};
    }
    for (const TopicNode& topic : layout.topicNodes)
        if (std::hypot(l.x() - topic.position.x(), l.y() - topic.position.y()) <= topic.diameter * 0.5 + 8)
            return {MapTapResult::nearStar, nullptr};
    // Canvas units, so dividing by the scale keeps the reach at 16 on screen: 8 at scale 2. Below
    // 0.7 it stops growing, at about 22.9.
    const double threshold = 16 / std::max(0.7, scale);
    const NoteEdgeSegment* best = nullptr;
    double bestDistance = 0;
    for (const NoteEdgeSegment& segment : layout.noteEdgeSegments) {
        const QPointF a = segmentStart(segment, layout);
        const QPointF v = segmentEnd(segment, layout) - a;
        const double length2 = QPointF::dotProduct(v, v);
        double d = 0;
        if (length2 > 0) {
            // The click's projection onto the line, clamped to its ends so that points past an end
            // measure to that end. For a line from (0, 0) to (100, 0) and a click at (130, 40), t
            // goes from 1.3 to 1 and the distance is 50.
            double t = QPointF::dotProduct(l - a, v) / length2;
            t = t <= 0 ? 0 : std::min(1.0, t);
            const QPointF foot = a + t * v;
            d = std::hypot(l.x() - foot.x(), l.y() - foot.y());
        } else {
            // Both ends coincide, so there is no direction to project on and the line is treated
            // as a point.
            d = std::hypot(l.x() - a.x(), l.y() - a.y());
        }
        if (d > threshold)
            continue;
        // The nearest line wins, then the stronger one; if strength is equal too, the earlier
        // segment stays.
        if (!best || d < bestDistance
            || (d == bestDistance && segment.relationship.strength > best->relationship.strength)) {
            best = &segment;
            bestDistance = d;
        }
    }
    return best ? MapTap{MapTapResult::line, best} : MapTap{MapTapResult::nothing, nullptr};
}

QString topicAccessibleName(const TopicNode& topic)
{
    const qint64 count = topic.noteIDs.size();
    return fillPlaceholders(L(QStringLiteral("话题 %@，%lld 条随手记"), count), {topic.title, QString::number(count)});
}

QString noteAccessibleValue(const NoteNode& node, const ConnectionGraphLayout& layout)
{
    QStringList titles;
    // Titles follow the note's own topic order; topics the layout doesn't hold are skipped, and
    // with none left the text is empty.
    for (const QString& id : node.topicIDs) {
        const auto it = layout.topicNodesByID.constFind(id);
        if (it != layout.topicNodesByID.cend())
            titles.append(it->title);
    }
    return titles.join(QStringLiteral(", "));
}

QString lineAccessibleName(const NoteEdgeSegment& segment)
{
    return fillPlaceholders(L(QStringLiteral("%1$@ 与 %2$@ 的关联")), {segment.firstTitle, segment.secondTitle});
}

} // namespace pinwharf::StarStyles
