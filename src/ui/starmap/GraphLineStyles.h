#pragma once

#include "ui/starmap/ConnectionGraphLayout.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace pinwharf {

/// What the lines emphasise; a change of it cross-fades the line styles.
struct GraphEmphasis {
    std::optional<QString> selectedTopicID;
    std::optional<QUuid> selectedNoteID;
    std::optional<QString> selectedRelationshipID;
    std::optional<QUuid> pathStartNoteID;
    std::optional<QUuid> pathDestinationNoteID;
    QSet<QString> pathEdgeIDs;
    std::optional<QUuid> journeyCurrentNoteID;
    std::optional<QString> journeyEdgeID;
    QSet<QString> journeyCandidateEdgeIDs;
    QSet<QString> journeyTrailEdgeIDs;
    double journeyCompletionRevealProgress = 0;
    friend bool operator==(const GraphEmphasis&, const GraphEmphasis&) = default;
};

struct GraphLineStyle {
    double opacity = 0;
    double width = 1;
    /// Share drawn in the accent colour, 0 to 1.
    double accent = 0;
    friend bool operator==(const GraphLineStyle&, const GraphLineStyle&) = default;
};

struct GraphLineStyleSnapshot {
    /// Relationship id → style.
    QHash<QString, GraphLineStyle> edgeStyles;
    /// Topic id → opacity of its tethers.
    QHash<QString, double> topicOpacities;
    friend bool operator==(const GraphLineStyleSnapshot&, const GraphLineStyleSnapshot&) = default;
};

/// A running cross-fade; `startedAt` is the clock's monotonic time.
struct GraphLineTransition {
    GraphLineStyleSnapshot from;
    GraphLineStyleSnapshot to;
    double startedAt = 0;
    double duration = 0;
    friend bool operator==(const GraphLineTransition&, const GraphLineTransition&) = default;
};

/// The emphasis together with what the rules read beside it.
struct LineStyleInputs {
    const ConnectionGraphLayout& layout;
    const GraphEmphasis& emphasis;
    bool isPresentingCompletion = false;
};

/// Ids of the segments that have the selected note at either end; empty without a selected note.
[[nodiscard]] QSet<QString> selectedNoteRelationshipIDs(const ConnectionGraphLayout& layout,
                                                        const std::optional<QUuid>& selectedNoteID);
/// The selected note and both ends of those segments; empty without a selected note.
[[nodiscard]] QSet<QUuid> selectedNoteNeighbourhood(const ConnectionGraphLayout& layout,
                                                    const std::optional<QUuid>& selectedNoteID);

/// The style of one relationship line; `touchesSelectedNote` is whether its id is among
/// `selectedNoteRelationshipIDs`.
[[nodiscard]] GraphLineStyle edgeLineStyle(const NoteEdgeSegment& segment, bool touchesSelectedNote,
                                           const LineStyleInputs& inputs);
[[nodiscard]] double topicLineOpacity(const QString& topicID, const LineStyleInputs& inputs);
/// Every segment's and every topic's style now. A relationship id met twice keeps its first segment's style
/// (and is logged once).
[[nodiscard]] GraphLineStyleSnapshot currentLineStyleSnapshot(const LineStyleInputs& inputs);
/// Union of the keys; a missing line is (0, 1, 0), a missing tether 0; each component linear in `progress`.
[[nodiscard]] GraphLineStyleSnapshot interpolateLineStyles(const GraphLineStyleSnapshot& from,
                                                           const GraphLineStyleSnapshot& to, double progress);
/// How far a transition has come at monotonic time `time`, eased out (cubic): 0 before its start, 1 from its end.
[[nodiscard]] double lineTransitionProgress(const GraphLineTransition& transition, double time);
/// The snapshot on screen at monotonic time `time`: the transition eased out (cubic) when one runs, else the
/// settled snapshot. A time before the start shows `from`.
[[nodiscard]] GraphLineStyleSnapshot displayedLineStyles(const std::optional<GraphLineTransition>& transition,
                                                         const GraphLineStyleSnapshot& settled, double time);

} // namespace pinwharf
