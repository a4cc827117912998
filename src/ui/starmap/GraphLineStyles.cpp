/*
 * Works out how strongly the star map's relationship lines and topic tethers are drawn, and blends
 * between two sets of such styles. currentLineStyleSnapshot turns a layout and an emphasis into a
 * snapshot through edgeLineStyle and topicLineOpacity. While a transition is set,
 * displayedLineStyles mixes its two snapshots by way of lineTransitionProgress and
 * interpolateLineStyles. The functions keep no state between calls, so the caller holds the
 * transition and supplies the time.
 */
#include "ui/starmap/GraphLineStyles.h"

#include "platform/Logging.h"

#include <algorithm>

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcStarMapLines, "star-map")

namespace {

const NoteNode* lineStyleNoteNode(const ConnectionGraphLayout& layout, const QUuid& id)
{
    for (const NoteNode& node : layout.noteNodes)
        if (node.id == id)
            return &node;
    return nullptr;
}

double lineStyleMix(double from, double to, double progress) { return from + (to - from) * progress; }
} // namespace

QSet<QString> selectedNoteRelationshipIDs(const ConnectionGraphLayout& layout, const std::optional<QUuid>& selectedNoteID)
{
    QSet<QString> ids;
    if (!selectedNoteID)
        return ids;
    for (const NoteEdgeSegment& segment : layout.noteEdgeSegments)
        if (segment.relationship.firstNoteID == *selectedNoteID || segment.relationship.secondNoteID == *selectedNoteID)
            ids.insert(segment.relationship.id);
    return ids;
}

// Goes by relationship id rather than by segment ends, so a segment that repeats a touching id
// adds its own ends too. A selected note without relationships yields just itself.
QSet<QUuid> selectedNoteNeighbourhood(const ConnectionGraphLayout& layout, const std::optional<QUuid>& selectedNoteID)
{
    QSet<QUuid> ids;
    if (!selectedNoteID)
        return ids;
    const QSet<QString> relationships = selectedNoteRelationshipIDs(layout, selectedNoteID);
    ids.insert(*selectedNoteID);
    for (const NoteEdgeSegment& segment : layout.noteEdgeSegments) {
        if (relationships.contains(segment.relationship.id)) {
            ids.insert(segment.relationship.firstNoteID);
            ids.insert(segment.relationship.secondNoteID);
        }
    }
    return ids;
}

// Opacity, width and accent each run their own priority chain, so a line can take its opacity from
// one rule and its accent from another.
GraphLineStyle edgeLineStyle(const NoteEdgeSegment& segment, bool touchesSelectedNote, const LineStyleInputs& inputs)
{
    const GraphEmphasis& e = inputs.emphasis;
    const QString& id = segment.relationship.id;
    const double s = segment.relationship.strength;
    const double p = e.journeyCompletionRevealProgress;
    const bool completion = inputs.isPresentingCompletion;
    const bool isSelected = e.selectedRelationshipID == id;
    const bool onTrail = e.journeyTrailEdgeIDs.contains(id);
    const bool isCandidate = e.journeyCandidateEdgeIDs.contains(id);

    GraphLineStyle style;
    // The first matching rule wins, so the order is the precedence: completion overrides all other
    // emphasis, and a selected note outranks the journey's trail and candidates. With no emphasis,
    // strength 0.8 gives 0.028 + 0.028 = 0.056.
    if (completion)
        style.opacity = 0.035 + 0.745 * p;
    else if (isSelected)
        style.opacity = 0.96;
    else if (e.selectedNoteID)
        style.opacity = touchesSelectedNote ? 0.78 : 0.018;
    else if (onTrail)
        style.opacity = 0.96;
    else if (isCandidate)
        style.opacity = 0.5;
    else if (e.journeyCurrentNoteID)
        style.opacity = 0.035;
    else if (e.selectedTopicID)
        style.opacity = segment.firstTopicIDs.contains(*e.selectedTopicID)
                                || segment.secondTopicIDs.contains(*e.selectedTopicID)
                            ? 0.38
                            : 0.025;
    else
        style.opacity = 0.028 + 0.035 * s;

    if (completion)
        style.width = 1.15 + 0.8 * s;
    else if (isSelected || touchesSelectedNote || onTrail)
        style.width = s + 2.4;
    else if (isCandidate)
        style.width = s + 1.5;
    else
        style.width = s + 0.7;

    double base = isSelected || touchesSelectedNote || isCandidate || onTrail ? 1 : 0;
    // Replaces the full accent set above, so a candidate that is also selected or on the trail
    // still gets 0.62.
    if (isCandidate)
        base = 0.62;
    const double reveal = completion ? 0.72 * p : 0;
    // The reveal can only raise the accent: at p = 0.5 a plain line reaches 0.36, while a trail
    // line that is no candidate keeps 1.
    style.accent = std::max(base, reveal);
    return style;
}

double topicLineOpacity(const QString& topicID, const LineStyleInputs& inputs)
{
    const GraphEmphasis& e = inputs.emphasis;
    if (inputs.isPresentingCompletion)
        return 0.055 + 0.265 * e.journeyCompletionRevealProgress;
    // A selected note that has no node in the layout falls through to the topic rules below.
    if (e.selectedNoteID) {
        if (const NoteNode* node = lineStyleNoteNode(inputs.layout, *e.selectedNoteID))
            return node->topicIDs.contains(topicID) ? 0.22 : 0.008;
    }
    if (e.selectedTopicID == topicID)
        return 0.3;
    if (e.selectedTopicID)
        return 0.012;
    return 0.055;
}

GraphLineStyleSnapshot currentLineStyleSnapshot(const LineStyleInputs& inputs)
{
    const QSet<QString> touching = selectedNoteRelationshipIDs(inputs.layout, inputs.emphasis.selectedNoteID);
    GraphLineStyleSnapshot snapshot;
    snapshot.edgeStyles.reserve(inputs.layout.noteEdgeSegments.size());
    bool loggedRepeat = false;
    for (const NoteEdgeSegment& segment : inputs.layout.noteEdgeSegments) {
        const QString& id = segment.relationship.id;
        if (snapshot.edgeStyles.contains(id)) {
            if (!loggedRepeat)
                qCWarning(lcStarMapLines) << "event=repeated_relationship_segment id=" << id;
            loggedRepeat = true;
            continue;
        }
        snapshot.edgeStyles.insert(id, edgeLineStyle(segment, touching.contains(id), inputs));
    }
    for (const TopicNode& topic : inputs.layout.topicNodes)
        snapshot.topicOpacities.insert(topic.id, topicLineOpacity(topic.id, inputs));
    return snapshot;
}

GraphLineStyleSnapshot interpolateLineStyles(const GraphLineStyleSnapshot& from, const GraphLineStyleSnapshot& to,
                                             double progress)
{
    // Stands in for a line absent from one side, so lines fade instead of popping: a removed line
    // of opacity 0.96 and width 3 is at 0.48 and 2 halfway through.
    static const GraphLineStyle missing{0, 1, 0};
    GraphLineStyleSnapshot out;
    out.edgeStyles.reserve(std::max(from.edgeStyles.size(), to.edgeStyles.size()));
    const auto mixEdge = [&](const QString& key, const GraphLineStyle& a, const GraphLineStyle& b) {
        out.edgeStyles.insert(key, GraphLineStyle{lineStyleMix(a.opacity, b.opacity, progress),
                                                  lineStyleMix(a.width, b.width, progress),
                                                  lineStyleMix(a.accent, b.accent, progress)});
    };
    for (auto it = from.edgeStyles.cbegin(); it != from.edgeStyles.cend(); ++it)
        mixEdge(it.key(), it.value(), to.edgeStyles.value(it.key(), missing));
    // The first pass handled shared keys, so this one adds only lines new in `to`. Removed lines
    // stay in the result at opacity 0 even when progress is 1.
    for (auto it = to.edgeStyles.cbegin(); it != to.edgeStyles.cend(); ++it)
        if (!from.edgeStyles.contains(it.key()))
            mixEdge(it.key(), missing, it.value());
    for (auto it = from.topicOpacities.cbegin(); it != from.topicOpacities.cend(); ++it)
        out.topicOpacities.insert(it.key(), lineStyleMix(it.value(), to.topicOpacities.value(it.key(), 0), progress));
    for (auto it = to.topicOpacities.cbegin(); it != to.topicOpacities.cend(); ++it)
        if (!from.topicOpacities.contains(it.key()))
            out.topicOpacities.insert(it.key(), lineStyleMix(0, it.value(), progress));
    return out;
}

// A duration of zero or less counts as finished at any time, which also avoids the division. With
// a start of 10 and a duration of 0.4, time 10.2 gives t = 0.5 and a result of 0.875.
double lineTransitionProgress(const GraphLineTransition& transition, double time)
{
    const double t = transition.duration > 0
                         ? std::clamp((time - transition.startedAt) / transition.duration, 0.0, 1.0)
                         : 1.0;
    return 1 - (1 - t) * (1 - t) * (1 - t);
}

// `settled` is ignored while a transition is set, even past its end, so the caller has to clear
// the transition to get the settled snapshot.
GraphLineStyleSnapshot displayedLineStyles(const std::optional<GraphLineTransition>& transition,
                                           const GraphLineStyleSnapshot& settled, double time)
{
    if (!transition)
        return settled;
    return interpolateLineStyles(transition->from, transition->to, lineTransitionProgress(*transition, time));
}

} // namespace pinwharf
