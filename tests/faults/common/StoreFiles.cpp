/*
 * Turns the files of several stores into one flat map of facts, so that what the disk holds can be
 * compared entry by entry with what an operation announced. Paths travel between processes as a
 * JSON object, and an empty path means there is nothing to read. Each store's section reads its
 * own file, decodes it with that store's archive type and adds prefixed keys to the shared map.
 * Failures don't stop the pass: they go to the caller's problem list, and the remaining stores are
 * still read.
 */
#include "faults/common/StoreFiles.h"

#include "capture/ClipboardHistoryArchive.h"
#include "model/PersonalMemoryProfile.h"
#include "model/ReminderArchives.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "relationships/NoteRelationshipArchive.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QMap>

namespace pinwharf::test {

namespace {

/// The file's JSON; none when it is missing (a problem when it is there and unreadable or not JSON).
std::optional<QJsonValue> storeFileJson(const QString& path, QStringList& problems)
{
    if (path.isEmpty())
        return std::nullopt;
    auto bytes = readWholeFile(path);
    if (!bytes) {
        // A store that has never saved has no file yet, so only other read errors count as
        // problems.
        if (bytes.error().code != FileError::Code::notFound)
            problems.append(QStringLiteral("unreadable %1: %2").arg(path, bytes.error().message()));
        return std::nullopt;
    }
    auto json = parseJson(*bytes);
    if (!json) {
        problems.append(QStringLiteral("unparsable %1").arg(path));
        return std::nullopt;
    }
    return *json;
}

// T needs a static fromJson taking the value and a string, with a result that carries either the
// value or an error with describe().
template <class T>
std::optional<T> storeFileValue(const QString& path, QStringList& problems)
{
    const auto json = storeFileJson(path, problems);
    // Any problem was already recorded by storeFileJson, so adding one here would report it twice.
    if (!json)
        return std::nullopt;
    auto decoded = T::fromJson(*json, QString());
    if (!decoded) {
        problems.append(QStringLiteral("undecodable %1: %2").arg(path, decoded.error().describe()));
        return std::nullopt;
    }
    return std::move(*decoded);
}

} // namespace

QJsonObject StoreFiles::toJson() const
{
    return {{QStringLiteral("stationIndex"), stationIndex}, {QStringLiteral("stationFiles"), stationFiles},
            {QStringLiteral("timers"), timers},             {QStringLiteral("subtasks"), subtasks},
            {QStringLiteral("defaults"), defaults},         {QStringLiteral("memory"), memory},
            {QStringLiteral("relationships"), relationships}};
}

// The initializer is positional, so its order must follow the member declarations. A missing key
// becomes an empty path.
StoreFiles StoreFiles::fromJson(const QJsonObject& o)
{
    const auto text = [&](const char* key) { return o.value(QLatin1StringView(key)).toString(); };
    return {text("stationIndex"), text("stationFiles"), text("timers"), text("subtasks"),
            text("defaults"),     text("memory"),       text("relationships")};
}

const QStringList& faultDefaultsKeys()
{
    static const QStringList keys{QStringLiteral("Pinwharf.appearance"), QStringLiteral("Pinwharf.homeDisplay.reminders")};
    return keys;
}

// Problems are appended, never cleared. An undecodable file leaves its keys out, so a caller that
// ignores the problems sees those entries as absent.
QHash<QString, QJsonValue> observeStoreFiles(const StoreFiles& files, QStringList& problems)
{
    QHash<QString, QJsonValue> seen;
    // On a duplicate the later value wins: a session that is both active and completed is reported
    // once and ends up as "completed".
    const auto add = [&](const QString& key, const QJsonValue& value) {
        if (seen.contains(key))
            problems.append(QStringLiteral("%1 twice in its file").arg(key));
        seen.insert(key, value);
    };

    if (auto bytes = readWholeFile(files.stationIndex)) {
        if (auto items = ClipboardHistoryArchive::decodeIndex(*bytes)) {
            for (const ClipboardHistoryItem& item : *items) {
                const QString key = QStringLiteral("station:") + uuidString(item.id);
                if (item.kind == ClipboardPayloadKind::text) {
                    add(key, QJsonObject{{QStringLiteral("text"), item.text.value_or(QString())}});
                    continue;
                }
                // The size comes from the payload on disk, not from the index, so a file cut from
                // 5000 to 4096 bytes shows as 4096. A missing payload still gets an entry, with
                // size 0.
                const QFileInfo payload(item.filePath.value_or(QString()));
                if (!payload.isFile())
                    problems.append(QStringLiteral("station file of %1 is named but missing").arg(key));
                add(key, QJsonObject{{QStringLiteral("file"), item.fileName.value_or(QString())},
                                     {QStringLiteral("size"), payload.size()}});
            }
        } else {
            problems.append(QStringLiteral("undecodable %1: %2").arg(files.stationIndex, items.error().describe()));
        }
    } else if (!files.stationIndex.isEmpty() && bytes.error().code != FileError::Code::notFound) {
        problems.append(QStringLiteral("unreadable %1").arg(files.stationIndex));
    }

    if (const auto timers = storeFileValue<ReminderTimerArchive>(files.timers, problems)) {
        if (timers->activeSession)
            add(QStringLiteral("timer:") + uuidString(timers->activeSession->id), QStringLiteral("active"));
        for (const ReminderTimerSession& session : timers->completedSessions)
            add(QStringLiteral("timer:") + uuidString(session.id), QStringLiteral("completed"));
    }

    if (const auto subtasks = storeFileValue<ReminderSubtaskArchive>(files.subtasks, problems)) {
        for (const ReminderSubtaskGroup& group : subtasks->groups) {
            // Archive order is kept, so reordered subtasks compare as different. A group without
            // subtasks gives an empty array, unlike a removed group, which has no key.
            QJsonArray entries;
            for (const ReminderSubtask& subtask : group.subtasks)
                entries.append(QString(subtask.title + (subtask.isCompleted ? QStringLiteral("|1") : QStringLiteral("|0"))));
            add(QStringLiteral("subtasks:") + group.reminderID, entries);
        }
    }

    if (const auto defaults = storeFileJson(files.defaults, problems)) {
        if (!defaults->isObject())
            problems.append(QStringLiteral("%1 is not an object").arg(files.defaults));
        // When the root is not an object, toObject() is empty and this loop adds nothing.
        for (const QString& key : faultDefaultsKeys())
            if (defaults->toObject().contains(key))
                add(QStringLiteral("defaults:") + key, defaults->toObject().value(key));
    }

    if (const auto memory = storeFileValue<PersonalMemoryProfile>(files.memory, problems))
        if (!memory->preferences.isEmpty())
            add(QStringLiteral("memory:preferences"), memory->preferences);

    if (const auto relationships = storeFileValue<NoteRelationshipArchive>(files.relationships, problems)) {
        // Sources are gathered per container first, since add() would treat a second source of the
        // same container as a duplicate key.
        QMap<QString, QStringList> byContainer;
        for (const NoteRelationshipArchivedSource& source : relationships->archivedSources)
            byContainer[uuidString(source.containerNoteID)].append(uuidString(source.noteID));
        for (auto it = byContainer.begin(); it != byContainer.end(); ++it) {
            // Sorting makes the result independent of archive order: sources b, then a, give
            // ["a","b"], matching the sorted lists the driver announces.
            it->sort();
            add(QStringLiteral("relation:") + it.key(), QJsonArray::fromStringList(*it));
        }
    }
    return seen;
}

} // namespace pinwharf::test
