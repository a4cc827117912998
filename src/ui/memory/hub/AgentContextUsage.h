#pragma once

#include "model/NoteRecord.h"
#include "platform/Date.h"
#include "ui/design/DesignSystem.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QTimeZone>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace pinwharf {

/// One use of the user's notes by an outside agent tool, as the tools record it in "agent-context-usage.json".
/// Decoded only: the app never writes that file.
struct AgentContextUsageEntry {
    QString id;
    QString agent;
    std::optional<QString> actor;
    QString tool;
    QString kind;
    QString purpose;
    QList<QUuid> noteIDs;
    qint64 noteCount = 0;
    std::optional<QString> projectID;
    Date createdAt;

    /// Exactly "write"; every other kind (also "Write" or "") is a read.
    [[nodiscard]] bool isWrite() const { return kind == QLatin1String("write"); }

    friend bool operator==(const AgentContextUsageEntry&, const AgentContextUsageEntry&) = default;
};

/// The records of a usage file, newest first; equal dates keep file order. Bytes that are not a JSON array give
/// nothing; an element of unexpected shape is dropped alone.
[[nodiscard]] QList<AgentContextUsageEntry> decodeAgentContextUsageFile(const QByteArray& bytes);
/// One element, or nothing when it breaks a rule (the tools own the format, so the rules are lenient where
/// they can be: "noteIDs" of any shape, unknown keys).
[[nodiscard]] std::optional<AgentContextUsageEntry> decodeAgentContextUsageEntry(const QJsonValue& element);
/// Stable, `createdAt` descending.
void sortUsageByCreatedAt(QList<AgentContextUsageEntry>& entries);

/// How an agent is shown: records of one agent share `key`; `slot` picks the colour and the place in lists.
struct AgentIdentity {
    QString key;
    QString name;
    QString initial;
    int slot = 3;

    /// From a record's agent string, compared exactly.
    [[nodiscard]] static AgentIdentity fromAgent(const QString& agent);
    /// From the name the user gave a remote connection ("My Claude Desktop" → Claude Code).
    [[nodiscard]] static AgentIdentity fromConnectionName(const QString& name);

    [[nodiscard]] QColor color(ColorScheme scheme) const;

    friend bool operator==(const AgentIdentity&, const AgentIdentity&) = default;
};

/// Records by identity key, each list in input order.
[[nodiscard]] QHash<QString, QList<AgentContextUsageEntry>> groupUsageByAgent(const QList<AgentContextUsageEntry>& entries);
/// Stable: slot ascending, then name in plain UTF-16 order ("Cursor" before "cline").
void sortAgentIdentities(QList<AgentIdentity>& identities);

/// The app language's number text of a count, without grouping ("%lld").
[[nodiscard]] QString usageCountText(qint64 count);
/// What the agent did, in the app language: "搜索时用到了 3 条随手记".
[[nodiscard]] QString usageActionText(const AgentContextUsageEntry& entry);
/// The action text, wrapped as "为「purpose」…" when the purpose has more than white space.
[[nodiscard]] QString usageActionWithPurpose(const AgentContextUsageEntry& entry);
/// "今天 14:30" for a record of today in `zone`, else the month and day.
[[nodiscard]] QString usageTimeText(Date createdAt, Date now, const QTimeZone& zone = QTimeZone::systemTimeZone());

/// The first moment of the calendar day holding `moment` in `zone`.
[[nodiscard]] Date usageDayStart(Date moment, const QTimeZone& zone = QTimeZone::systemTimeZone());
/// The records of today and the 13 calendar days before it, in their order.
[[nodiscard]] QList<AgentContextUsageEntry> recentUsageEntries(const QList<AgentContextUsageEntry>& entries, Date now,
                                                               const QTimeZone& zone = QTimeZone::systemTimeZone());

/// A note and how often the agents used it.
struct NoteUsageCount {
    NoteRecord note;
    int count = 0;
};
/// Stable: count descending, then the note's display date (`preservedUpdatedAt`, else `syncUpdatedAt`) descending.
void sortNoteUsageCounts(QList<NoteUsageCount>& counts);
/// Every occurrence of a note id in `entries` counts once; notes that `lookup` no longer finds drop out. Ordered,
/// at most `limit`.
[[nodiscard]] QList<NoteUsageCount> mostUsedNotes(const QList<AgentContextUsageEntry>& entries,
                                                  const std::function<std::optional<NoteRecord>(const QUuid&)>& lookup,
                                                  qsizetype limit = 5);

/// The history's days, newest first, each with its records in input order.
struct UsageDayGroup {
    Date day;
    QList<AgentContextUsageEntry> entries;
};
[[nodiscard]] QList<UsageDayGroup> groupUsageByDay(const QList<AgentContextUsageEntry>& entries,
                                                   const QTimeZone& zone = QTimeZone::systemTimeZone());

// ---- The 14-day chart --------------------------------------------------------------------------------------

struct UsageChartDay {
    Date date;
    /// Uses per identity key; agents without use that day are absent.
    QHash<QString, int> counts;
    [[nodiscard]] int total() const;
};

struct UsageChartModel {
    static constexpr int kDayCount = 14;
    /// Oldest first; the last is today.
    QList<UsageChartDay> days;
    /// Agents with a use inside the window, in display order.
    QList<AgentIdentity> agents;
    int scaleMax = 4;
    /// Over every handed record, also those outside the window.
    int reads = 0;
    int writes = 0;

    [[nodiscard]] static UsageChartModel make(const QList<AgentContextUsageEntry>& entries, Date now,
                                              const QTimeZone& zone = QTimeZone::systemTimeZone());
};

/// Pixel geometry of the chart, kept out of the paint code.
namespace UsageChartGeometry {
inline constexpr double kPlotHeight = 132;
inline constexpr double kAxisWidth = 22;
inline constexpr double kTooltipWidth = 170;
inline constexpr double kSegmentGap = 2;

struct Segment {
    QString agentKey;
    /// In plot coordinates (y grows downwards from the plot's top).
    double x = 0, y = 0, width = 0, height = 0;
    bool roundedTop = false;
};
/// The stacked bar of `day` in column `index` of a plot `plotWidth` wide: the first agent at the bottom, the last
/// one on top with the full height and a rounded top; the others 2 shorter, leaving the gaps.
[[nodiscard]] QList<Segment> segments(const UsageChartModel& model, int index, double plotWidth);
/// Left edge of the tooltip over column `index`, kept inside the plot.
[[nodiscard]] double tooltipX(double plotWidth, int columnCount, int index);
/// The label under each column: month/day numbers at odd indexes, "今天" last, a space otherwise.
[[nodiscard]] QStringList dateLabels(const UsageChartModel& model, const QTimeZone& zone = QTimeZone::systemTimeZone());
/// "今天" for the last day, else the month and day.
[[nodiscard]] QString dayName(const UsageChartModel& model, int index, const QTimeZone& zone = QTimeZone::systemTimeZone());
/// The spoken summary of a column: "3月5日，共 2 次，Codex 1 次，Claude Code 1 次".
[[nodiscard]] QString daySummary(const UsageChartModel& model, int index,
                                 const QTimeZone& zone = QTimeZone::systemTimeZone());
} // namespace UsageChartGeometry

} // namespace pinwharf
