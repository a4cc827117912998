/*
 * Keeps a JSON list of applied agent requests in one file and lets callers read, add and drop
 * entries. add() and drop() hand a change function to rewrite(), which reads, changes and writes
 * the list under one exclusive hold, so that simultaneous writers do not undo each other's
 * entries. read() asks for shared access instead.
 */
#include "storage/AgentInboxJournal.h"

#include "platform/FileCoordinator.h"
#include "platform/FileSystem.h"
#include "platform/UntrustedFileReader.h"

#include <QtCore/QFile>

namespace pinwharf {

Decoded<AgentInboxJournalEntry> AgentInboxJournalEntry::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    AgentInboxJournalEntry e;
    r->required(u"inbox", e.inbox);
    r->required(u"requestID", e.requestID);
    r->required(u"operation", e.operation);
    r->optional(u"targetID", e.targetID);
    r->required(u"answer", e.answer);
    r->optional(u"syncUpdatedAt", e.syncUpdatedAt);
    return r->finish(std::move(e));
}

// The keys must match those in fromJson(): a journal that does not decode is read as empty.
QJsonValue AgentInboxJournalEntry::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("inbox"), inbox)
        .put(QStringLiteral("requestID"), requestID)
        .put(QStringLiteral("operation"), operation)
        .put(QStringLiteral("targetID"), targetID)
        .put(QStringLiteral("answer"), answer)
        .put(QStringLiteral("syncUpdatedAt"), syncUpdatedAt)
        .object();
}

namespace AgentInboxJournal {

namespace {

QString journalPath(const QString& dataFolder)
{
    return dataFolder + u'/' + QLatin1StringView(fileName);
}

// Takes no lock: the caller must already hold the file's coordination.
QList<AgentInboxJournalEntry> readUnlocked(const QString& path)
{
    auto bytes = readUntrustedFile(path, SharedNoteInbox::maximumInboxBytes);
    if (!bytes)
        return {};
    auto entries = decodeJson<QList<AgentInboxJournalEntry>>(*bytes);
    return entries ? *entries : QList<AgentInboxJournalEntry>{};
}

FileResult<> rewrite(const QString& dataFolder, const std::function<bool(QList<AgentInboxJournalEntry>&)>& change)
{
    if (auto made = makePrivateDirectories(dataFolder); !made)
        return made;
    const QString path = journalPath(dataFolder);
    return FileCoordinator::with(path, FileCoordinator::Access::exclusive, [&]() -> FileResult<> {
        QList<AgentInboxJournalEntry> entries = readUnlocked(path);
        // A change that returns false leaves the file as it is and counts as success.
        if (!change(entries))
            return {};
        return writeFileAtomically(path, encodeJson(entries), WriteDurability::crashSafe);
    });
}

} // namespace

QList<AgentInboxJournalEntry> read(const QString& dataFolder)
{
    const QString path = journalPath(dataFolder);
    QList<AgentInboxJournalEntry> entries;
    // A failure to coordinate is not reported; the list is then empty if the callback did not run.
    [[maybe_unused]] auto locked = FileCoordinator::coordinate(path, FileCoordinator::Access::shared,
                                                               [&] { entries = readUnlocked(path); });
    return entries;
}

FileResult<> add(const QString& dataFolder, const QList<AgentInboxJournalEntry>& added)
{
    if (added.isEmpty())
        return {};
    QSet<QUuid> ids;
    for (const auto& e : added)
        ids.insert(e.requestID);
    return rewrite(dataFolder, [&](QList<AgentInboxJournalEntry>& entries) {
        // The older entries go first and the new ones are put at the end: [A, B] plus a new A
        // gives [B, A].
        entries.removeIf([&](const AgentInboxJournalEntry& e) { return ids.contains(e.requestID); });
        entries.append(added);
        return true;
    });
}

FileResult<> drop(const QString& dataFolder, const QSet<QUuid>& requestIDs)
{
    // Tested before rewrite(), which would otherwise make the data folder even with nothing to
    // drop.
    if (requestIDs.isEmpty() || !QFile::exists(journalPath(dataFolder)))
        return {};
    return rewrite(dataFolder, [&](QList<AgentInboxJournalEntry>& entries) {
        // removeIf() returns the number removed, so the file is written only if an entry went.
        // Dropping the last one leaves a file with an empty list.
        return entries.removeIf([&](const AgentInboxJournalEntry& e) { return requestIDs.contains(e.requestID); }) > 0;
    });
}

} // namespace AgentInboxJournal

} // namespace pinwharf
