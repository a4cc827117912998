#pragma once

#include "storage/AgentWriteContract.h"

namespace pinwharf {

/// One agent request whose change was applied in memory and whose answer may not have reached the files yet.
/// The app's own record, so that a kill between the data write and the answer neither loses nor repeats it.
struct AgentInboxJournalEntry {
    /// "note" or "memory".
    QString inbox;
    QUuid requestID;
    QString operation;
    /// The created or changed note, or the memory.
    std::optional<QUuid> targetID;
    /// The answer the request gets once its change is on disk.
    AgentOperationStatus answer;
    /// For a note update: the note's `syncUpdatedAt` after it.
    std::optional<Date> syncUpdatedAt;

    [[nodiscard]] static Decoded<AgentInboxJournalEntry> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    friend bool operator==(const AgentInboxJournalEntry&, const AgentInboxJournalEntry&) = default;
};

/// "agent-inbox-journal.json" in the data folder: written crash-safe (file and folder synced), 0600, inside
/// the exclusive coordination of the file.
namespace AgentInboxJournal {

inline constexpr auto fileName = "agent-inbox-journal.json";
inline const QString noteInbox = QStringLiteral("note");
inline const QString memoryInbox = QStringLiteral("memory");

/// The entries; a missing or unreadable journal holds none.
[[nodiscard]] QList<AgentInboxJournalEntry> read(const QString& dataFolder);
/// Adds the entries, replacing older ones of the same requests.
[[nodiscard]] FileResult<> add(const QString& dataFolder, const QList<AgentInboxJournalEntry>& entries);
/// Drops the entries of these requests; no file, or nothing to drop: nothing is written.
[[nodiscard]] FileResult<> drop(const QString& dataFolder, const QSet<QUuid>& requestIDs);

} // namespace AgentInboxJournal

} // namespace pinwharf
