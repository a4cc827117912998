/*
 * Presents a folder tree of iCalendar files, one subfolder per collection, as a store of reminders
 * and events. The coroutines send their file work to the libical queue as lambdas over the shared
 * `State` and await the answer. Reads list the folders and reuse parsed files through a cache
 * checked by path and file identity. Saves and removals are checked and then held in `m_held`
 * until `commit` sends the batch to the queue, where the changes are applied one after another. A
 * folder watcher and the store's own commits both lead to `storeChanged`.
 */
#include "platform/VdirEventStore.h"

#include "platform/AppLanguage.h"
#include "platform/FileSystem.h"
#include "platform/ICalendarFile.h"
#include "platform/Json.h"
#include "platform/UntrustedFileReader.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcEventStore, "event-store")

namespace {

const QString kItemSuffix = QStringLiteral(".ics");
// Other programs write these folders: an item file is read whole only up to this size, a collection's name and
// colour up to the smaller one.
constexpr qint64 kMaxItemFileBytes = 8 * 1024 * 1024;
constexpr qint64 kMaxCollectionFileBytes = 4096;
// Together with `kLatest` this spans every date, so the alarms of a to-do or a single event can be
// collected once, when the file is parsed.
constexpr Date kEarliest(-std::numeric_limits<double>::max());
constexpr Date kLatest(std::numeric_limits<double>::max());

// The cached outcome of reading one item file. Depending on `kind`, one of `reminder`, `single`
// and `series` is filled. `malformed` marks a file that was refused or did not parse. The object
// is shared as const between the cache and query results, so callers copy an item before setting
// ids on it.
struct ParsedItemFile {
    bool malformed = false;
    ICalendarFile::Kind kind = ICalendarFile::Kind::other;
    ReminderItem reminder;
    // A single event is read once; a series stays parsed and is expanded per query on the queue.
    std::optional<EventItem> single;
    std::shared_ptr<const ICalendarFile> series;
    // Every alarm of a to-do or a single event; a series' depend on the range asked.
    QList<ItemAlarm> alarms;
};

// The parse is good only as long as the file's current identity equals the one stored with it.
struct ItemCacheEntry {
    FileIdentity identity;
    std::shared_ptr<const ParsedItemFile> parsed;
};

struct ListedItem {
    QString fileName;
    std::shared_ptr<const ParsedItemFile> parsed;
};

struct CollectionScan {
    QString path;
    EventCalendar calendar;
    QList<ListedItem> items;
};

struct StoreScan {
    // `missing` and `unlistable` are kept apart because `fetchReminders`, `events` and `alarms`
    // answer with an empty list for the first and with nullopt for the second.
    enum class Status { ok, missing, unlistable };
    Status status = Status::ok;
    QList<CollectionScan> collections;
};

enum class ListStatus { ok, missing, failed };

struct ListedEntry {
    QByteArray name;
    struct stat info {};
};

QByteArray encodedPath(const QString& path)
{
    return QFile::encodeName(path);
}

/// Folders (`directories`) or ".ics" files in `folder`, hidden names skipped, in byte order of their names.
ListStatus listFolder(const QString& folder, bool directories, QList<ListedEntry>& out)
{
    DIR* dir = ::opendir(encodedPath(folder).constData());
    // Only ENOENT counts as missing; a path that is not a folder or may not be opened is a
    // failure.
    if (!dir)
        return errno == ENOENT ? ListStatus::missing : ListStatus::failed;
    while (const dirent* entry = ::readdir(dir)) {
        ListedEntry listed;
        listed.name = QByteArray(entry->d_name);
        if (listed.name.startsWith('.'))
            continue;
        // Flags of 0 follow symlinks, so a link to a folder is listed as a folder. A dangling
        // link, or an entry deleted since readdir returned it, fails the call and is skipped.
        if (::fstatat(::dirfd(dir), entry->d_name, &listed.info, 0) != 0)
            continue;
        const bool wanted = directories ? S_ISDIR(listed.info.st_mode)
                                        : S_ISREG(listed.info.st_mode) && listed.name.endsWith(".ics");
        if (wanted)
            out.append(std::move(listed));
    }
    ::closedir(dir);
    // readdir returns names in no fixed order. Sorting makes repeated scans of the same tree
    // agree, and it also settles ties in the stable sorts that queries run on top.
    std::sort(out.begin(), out.end(), [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    return ListStatus::ok;
}

// Built from the stat the listing has already made, so looking for a cached parse needs no further
// file access. The inode is part of it because a file replaced by rename can have the same size as
// before.
FileIdentity identityOf(const struct stat& info)
{
    return FileIdentity{static_cast<qint64>(info.st_mtim.tv_sec), static_cast<qint64>(info.st_mtim.tv_nsec),
                        static_cast<qint64>(info.st_size), static_cast<quint64>(info.st_ino),
                        static_cast<quint64>(info.st_dev)};
}

/// "#RRGGBB" or "#RRGGBBAA" as red, green, blue from 0 to 1; anything else is no colour.
QList<double> colorFromText(const QByteArray& text)
{
    const QByteArray hex = text.trimmed();
    // Seven characters are the # and three byte pairs; nine add an alpha pair. “#FF9500” gives
    // 255/255 = 1, 149/255 ≈ 0.584 and 0.
    if ((hex.size() != 7 && hex.size() != 9) || !hex.startsWith('#'))
        return {};
    QList<double> components;
    for (int i = 1; i < 7; i += 2) {
        bool ok = false;
        const int value = hex.mid(i, 2).toInt(&ok, 16);
        if (!ok)
            return {};
        components.append(value / 255.0);
    }
    bool alphaOk = true;
    // Alpha is not part of the result, but a pair that is not hexadecimal still voids the whole
    // colour.
    if (hex.size() == 9)
        (void)hex.mid(7, 2).toInt(&alphaOk, 16);
    return alphaOk ? components : QList<double>{};
}

// Accepted names become single path components below the root. The leading-dot test rules out “..”
// as well as the hidden names that `listFolder` skips, a slash would add a level, and a NUL would
// end the path early in the C calls.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(u'.') && !name.contains(u'/') && !name.contains(QChar(0));
}

/// "<collection>/<file name>" split in two; none for any other shape.
std::optional<std::pair<QString, QString>> splitLocalId(const QString& localId)
{
    // The first slash splits and `isPlainName` rejects a second one: “work/a.ics” gives work and
    // a.ics, while “work/sub/a.ics” fails because “sub/a.ics” still holds a slash.
    const qsizetype slash = localId.indexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    QString collection = localId.left(slash);
    QString file = localId.mid(slash + 1);
    if (!isPlainName(collection) || !isPlainName(file) || !file.endsWith(kItemSuffix))
        return std::nullopt;
    return std::pair{std::move(collection), std::move(file)};
}

// Tests for the Unicode category Cc, which includes line breaks and tabs.
bool hasControlCharacters(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

EventStoreError storeError(EventStoreError::Code code, const QString& detail)
{
    return EventStoreError{code, detail};
}

QString newItemUid()
{
    return uuidString(QUuid::createUuid());
}

// Forms an event's public id: the file id alone for a single event, or with “#” and the suffix for
// an occurrence, as in “work/a.ics#S”. `resolveEventId` and `occurrenceFileId` take it apart
// again, so the three must stay in step.
QString occurrenceId(const QString& fileId, const QString& suffix)
{
    return suffix.isEmpty() ? fileId : fileId + u'#' + suffix;
}

/// An event id resolved against the listing: the file it names and, for an occurrence, the suffix.
struct ResolvedEventId {
    QString collection;
    QString fileName;
    QString path;
    FileIdentity identity;
    std::optional<QString> suffix;

    [[nodiscard]] QString fileId() const { return collection + u'/' + fileName; }
};

/// The event or occurrence an id names, as committed.
struct LocatedEvent {
    ResolvedEventId where;
    QString suffix; // empty for a single event
    EventItem item;
};

struct EventQueryResult {
    enum class Status { ok, missing, unlistable };
    Status status = Status::ok;
    QList<EventItem> items;
};

/// What a save of an existing event does, decided when it is held.
struct PreparedEventSave {
    QString sourceId; // "<collection>/<file name>"
    QString suffix;
    // Where the event is found after the commit; it lies in another collection than `sourceId`
    // when the save moves the event.
    QString targetLocalId;
    QString externalId;
};

} // namespace

// One save or removal waiting in `m_held`. A reminder save uses `item` and a reminder removal
// `localId`. Event changes set `isEvent`; a save carries its fields in `event`, and `sourceId`
// with `suffix` names what is on disk already. `isNew` means that the item has no file yet.
struct VdirEventStore::Change {
    enum class Kind { save, remove };
    Kind kind = Kind::save;
    bool isNew = false;
    ReminderItem item;
    QString localId;
    // Events: the wanted fields (ids as the save returned them), the file changed and the occurrence in it.
    bool isEvent = false;
    EventItem event;
    QString sourceId;
    QString suffix;
};

// Holds what the queued work needs. Queued lambdas copy the shared_ptr to it, so work still
// running when the store is destroyed keeps valid data. Nothing but the queue guards `cache` and
// `newCollectionNames`, so methods that use them must run there.
struct VdirEventStore::State {
    QString root;
    ZonedCalendar calendar;
    FileWriter writer;
    WritablePredicate isWritable;
    // Touched only on the libical queue.
    QHash<QString, ItemCacheEntry> cache;
    std::array<QString, 2> newCollectionNames;

    State(QString rootPath, ZonedCalendar zonedCalendar) : root(std::move(rootPath)), calendar(std::move(zonedCalendar)) {}

    [[nodiscard]] QString collectionPath(const QString& name) const { return root + u'/' + name; }

    // Returns the cached parse or reads the file anew. There are three outcomes: null for a read
    // error that may pass, which is not cached, so the next call tries again; an entry marked
    // malformed for a refused or unparsable file; otherwise the content.
    std::shared_ptr<const ParsedItemFile> parsedFile(const QString& path, const FileIdentity& identity)
    {
        const auto hit = cache.constFind(path);
        if (hit != cache.constEnd() && hit->identity == identity)
            return hit->parsed;
        const FileResult<QByteArray> bytes = readUntrustedFile(path, kMaxItemFileBytes);
        // A refusal for the file's kind, owner or size lasts until the file changes and is cached
        // below. Other errors, such as a file deleted since it was listed, are not.
        if (!bytes && bytes.error().code != FileError::Code::pathRefused && bytes.error().code != FileError::Code::tooLarge) {
            qCDebug(lcEventStore) << "event=item_unreadable" << "file=" << path;
            return nullptr;
        }
        auto parsed = std::make_shared<ParsedItemFile>();
        if (!bytes) {
            // Kept as refused for as long as the file stays as it is, so it is logged once.
            qCWarning(lcEventStore) << "event=item_refused" << "file=" << path << "reason=" << bytes.error().detail;
            parsed->malformed = true;
            cache.insert(path, ItemCacheEntry{identity, parsed});
            return parsed;
        }
        if (std::optional<ICalendarFile> file = ICalendarFile::parse(*bytes)) {
            parsed->kind = file->kind();
            // A recurring series may have no end, so its alarms are not collected here but worked
            // out per range in `queryAlarms`.
            if (parsed->kind != ICalendarFile::Kind::other && !file->isSeries())
                parsed->alarms = file->alarms(kEarliest, kLatest, calendar);
            // The series branch moves `file` away, so whatever else is needed from it has to be
            // read before this point.
            if (parsed->kind == ICalendarFile::Kind::todo)
                parsed->reminder = file->reminder(calendar);
            else if (parsed->kind == ICalendarFile::Kind::event && file->isSeries())
                parsed->series = ICalendarFile::share(std::move(*file));
            else if (parsed->kind == ICalendarFile::Kind::event)
                parsed->single = file->event(calendar);
        } else {
            parsed->malformed = true;
            qCWarning(lcEventStore) << "event=item_malformed" << "file=" << path;
        }
        cache.insert(path, ItemCacheEntry{identity, parsed});
        return parsed;
    }

    // Reads a collection's title and colour from two small files inside it. These are not cached,
    // so an edit to either shows at the next scan. The kinds of item the collection offers are
    // left to the caller, as they depend on its contents.
    [[nodiscard]] EventCalendar describeCollection(const QString& name, const QString& path) const
    {
        EventCalendar calendar;
        calendar.id = name;
        const auto readSmall = [](const QString& file) -> std::optional<QByteArray> {
            FileResult<QByteArray> bytes = readUntrustedFile(file, kMaxCollectionFileBytes);
            if (bytes)
                return std::move(*bytes);
            // Both files are optional, so a missing one is not worth a warning.
            if (bytes.error().code != FileError::Code::notFound)
                qCWarning(lcEventStore) << "event=collection_file_refused" << "file=" << file
                                        << "reason=" << bytes.error().detail;
            return std::nullopt;
        };
        const std::optional<QByteArray> title = readSmall(path + QStringLiteral("/displayname"));
        calendar.title = title ? QString::fromUtf8(*title).trimmed() : QString();
        // Covers a missing file as well as one that holds nothing but white space, since the text
        // was trimmed.
        if (calendar.title.isEmpty())
            calendar.title = name;
        if (const std::optional<QByteArray> color = readSmall(path + QStringLiteral("/color")))
            calendar.colorComponents = colorFromText(*color);
        calendar.allowsContentModifications = isWritable(path);
        return calendar;
    }

    // Lists the root and its collections and brings the cache in line with them. Item files are
    // statted each time, but one whose identity matches its cache entry is not opened again.
    StoreScan scan()
    {
        StoreScan result;
        QList<ListedEntry> folders;
        const ListStatus rootStatus = listFolder(root, true, folders);
        if (rootStatus != ListStatus::ok) {
            // Returning early leaves the cache alone, so a root that is gone for a moment does not
            // force every file to be parsed again when it is back.
            result.status = rootStatus == ListStatus::missing ? StoreScan::Status::missing : StoreScan::Status::unlistable;
            return result;
        }
        QSet<QString> seen;
        for (const ListedEntry& folder : folders) {
            const QString name = QFile::decodeName(folder.name);
            CollectionScan collection;
            collection.path = collectionPath(name);
            collection.calendar = describeCollection(name, collection.path);
            QList<ListedEntry> files;
            listFolder(collection.path, false, files);
            bool hasTodo = false;
            bool hasEvent = false;
            for (const ListedEntry& file : files) {
                const QString fileName = QFile::decodeName(file.name);
                const QString path = collection.path + u'/' + fileName;
                // Noted before parsing, so that malformed files keep their cache entry too and are
                // not read and logged again at each scan.
                seen.insert(path);
                std::shared_ptr<const ParsedItemFile> parsed = parsedFile(path, identityOf(file.info));
                if (!parsed || parsed->malformed)
                    continue;
                // A file of kind `other` sets neither flag, so a collection with nothing but such
                // files counts as empty and offers both kinds.
                hasTodo = hasTodo || parsed->kind == ICalendarFile::Kind::todo;
                hasEvent = hasEvent || parsed->kind == ICalendarFile::Kind::event;
                collection.items.append(ListedItem{fileName, std::move(parsed)});
            }
            // A collection offers the kinds it holds; an empty one offers both.
            collection.calendar.allowsReminders = hasTodo || !hasEvent;
            collection.calendar.allowsEvents = hasEvent || !hasTodo;
            result.collections.append(std::move(collection));
        }
        // Drops entries whose files are no longer listed; otherwise the cache would keep growing
        // as files come and go.
        cache.removeIf([&seen](const auto& entry) { return !seen.contains(entry.key()); });
        return result;
    }

    /// The collection named `name` if a listing of the root finds it.
    [[nodiscard]] std::optional<QString> findCollection(const QString& name) const
    {
        // Going through the listing applies the same rules as `scan`, so a hidden name or a plain
        // file is not taken for a collection.
        QList<ListedEntry> folders;
        if (listFolder(root, true, folders) != ListStatus::ok)
            return std::nullopt;
        // Compared as encoded bytes, the form in which the directory stores names.
        const QByteArray wanted = QFile::encodeName(name);
        for (const ListedEntry& folder : folders)
            if (folder.name == wanted)
                return collectionPath(name);
        return std::nullopt;
    }

    /// The item file an id names, if listings of the root and of its collection find it.
    [[nodiscard]] std::optional<std::pair<QString, FileIdentity>> findItem(const QString& localId) const
    {
        // The shape of the id is checked first, so a malformed one costs no listing.
        const auto parts = splitLocalId(localId);
        if (!parts)
            return std::nullopt;
        const std::optional<QString> folder = findCollection(parts->first);
        if (!folder)
            return std::nullopt;
        // The listing's stat also yields the identity, which callers hand to `parsedFile` to find
        // the cached parse.
        QList<ListedEntry> files;
        if (listFolder(*folder, false, files) != ListStatus::ok)
            return std::nullopt;
        const QByteArray wanted = QFile::encodeName(parts->second);
        for (const ListedEntry& file : files)
            if (file.name == wanted)
                return std::pair{*folder + u'/' + parts->second, identityOf(file.info)};
        return std::nullopt;
    }

    /// Checks that a change may be held: its collection exists and is writable, an existing item is listed.
    [[nodiscard]] EventStoreResult<> checkTarget(const QString& collection, const QString& localId, bool mustExist) const
    {
        // This check runs when a change is held and again when it is committed, because other
        // programs may alter the folders in between. `localId` matters only with `mustExist`;
        // callers without it may pass an empty one.
        const std::optional<QString> folder = findCollection(collection);
        if (!folder)
            return std::unexpected(storeError(EventStoreError::Code::notFound, QStringLiteral("list ") + collection));
        if (!isWritable(*folder))
            return std::unexpected(storeError(EventStoreError::Code::readOnly, QStringLiteral("list ") + collection));
        if (mustExist && !findItem(localId))
            return std::unexpected(storeError(EventStoreError::Code::notFound, QStringLiteral("item ") + localId));
        return {};
    }

    /// The file an event id names: the whole id when it is a listed file, else the part before its last "#"
    /// with the rest as the occurrence's suffix (file names from other tools may hold "#").
    [[nodiscard]] std::optional<ResolvedEventId> resolveEventId(const QString& localId) const
    {
        const auto resolved = [this](const QString& fileId, std::optional<QString> suffix) -> std::optional<ResolvedEventId> {
            const auto found = findItem(fileId);
            if (!found)
                return std::nullopt;
            // Has a value here, because `findItem` has already split the same id.
            const auto parts = splitLocalId(fileId);
            return ResolvedEventId{parts->first, parts->second, found->first, found->second, std::move(suffix)};
        };
        // The order matters. With a file named “a#b.ics”, the id “work/a#b.ics” must match as a
        // whole and not be cut at its “#”. The id “work/a#b.ics#S” does not end in .ics, so the
        // first try fails, and the second cuts at the last “#” and gives that file with the suffix
        // S.
        if (std::optional<ResolvedEventId> whole = resolved(localId, std::nullopt))
            return whole;
        const qsizetype hash = localId.lastIndexOf(u'#');
        if (hash < 0)
            return std::nullopt;
        return resolved(localId.left(hash), localId.mid(hash + 1));
    }

    // Turns an id into the event as it stands on disk; changes still held are not considered. A
    // suffix fits only a series, so an id with a suffix on a single event's file finds nothing.
    std::optional<LocatedEvent> locateEvent(const QString& localId)
    {
        std::optional<ResolvedEventId> where = resolveEventId(localId);
        if (!where)
            return std::nullopt;
        const std::shared_ptr<const ParsedItemFile> parsed = parsedFile(where->path, where->identity);
        if (!parsed || parsed->malformed || parsed->kind != ICalendarFile::Kind::event)
            return std::nullopt;
        LocatedEvent located{*where, QString(), EventItem{}};
        if (parsed->series) {
            // The id of a whole series names its first occurrence.
            located.suffix = where->suffix.value_or(parsed->series->firstSuffix(calendar));
            std::optional<EventItem> item = parsed->series->occurrence(located.suffix, calendar);
            if (!item)
                return std::nullopt;
            located.item = std::move(*item);
        } else if (parsed->single && !where->suffix) {
            located.item = *parsed->single;
        } else {
            return std::nullopt;
        }
        // The parsed content knows neither its folder nor its file name, so the ids are filled in
        // on this copy. Since the id is rebuilt with the suffix, asking for a whole series returns
        // the id of its first occurrence.
        located.item.calendarId = where->collection;
        located.item.localId = occurrenceId(where->fileId(), located.suffix);
        return located;
    }

    // Collects the events in the range, ordered by start. Single events come ready from the cache
    // and are tested with `overlaps`, while a series is expanded for just this range. For
    // `calendarIds`, nullopt means all collections and an empty list means none.
    EventQueryResult queryEvents(Date from, Date to, const std::optional<QStringList>& calendarIds)
    {
        EventQueryResult result;
        const StoreScan current = scan();
        if (current.status != StoreScan::Status::ok) {
            result.status = current.status == StoreScan::Status::missing ? EventQueryResult::Status::missing
                                                                         : EventQueryResult::Status::unlistable;
            return result;
        }
        for (const CollectionScan& collection : current.collections) {
            if (calendarIds && !calendarIds->contains(collection.calendar.id))
                continue;
            for (const ListedItem& listed : collection.items) {
                const QString fileId = collection.calendar.id + u'/' + listed.fileName;
                // Takes the event by value, because the cached one is shared and must not be given
                // ids.
                const auto add = [&](EventItem item, const QString& suffix) {
                    item.calendarId = collection.calendar.id;
                    item.localId = occurrenceId(fileId, suffix);
                    result.items.append(std::move(item));
                };
                if (listed.parsed->single && ICalendarFile::overlaps(*listed.parsed->single, from, to))
                    add(*listed.parsed->single, QString());
                else if (listed.parsed->series)
                    for (ICalendarFile::Occurrence& occurrence : listed.parsed->series->occurrences(from, to, calendar))
                        add(std::move(occurrence.item), occurrence.suffix);
            }
        }
        // Events with the same start keep the order of the listing: by collection folder, then by
        // file name.
        std::stable_sort(result.items.begin(), result.items.end(),
                         [](const EventItem& a, const EventItem& b) { return a.start < b.start; });
        return result;
    }

    struct AlarmQueryResult {
        StoreScan::Status status = StoreScan::Status::ok;
        QList<ItemAlarm> alarms;
    };

    // When the scan fails, its list of collections is empty, so the loops add nothing and only the
    // status is passed on.
    AlarmQueryResult queryAlarms(Date from, Date to)
    {
        AlarmQueryResult result;
        const StoreScan current = scan();
        result.status = current.status;
        for (const CollectionScan& collection : current.collections) {
            for (const ListedItem& listed : collection.items) {
                const QString fileId = collection.calendar.id + u'/' + listed.fileName;
                // A series works out its alarms for this range. The other items bring the full
                // list made at parse time, which is why the range is checked again below.
                const QList<ItemAlarm> found =
                    listed.parsed->series ? listed.parsed->series->alarms(from, to, calendar) : listed.parsed->alarms;
                for (ItemAlarm alarm : found) {
                    // The range is half-open: an alarm exactly at `from` is included and one
                    // exactly at `to` is not, so two queries that meet at a moment report it once.
                    if (alarm.moment < from || alarm.moment >= to)
                        continue;
                    // Only event alarms carry an occurrence suffix in their id; the alarm of a
                    // to-do names the file.
                    alarm.itemId = alarm.type == EventEntityType::event ? occurrenceId(fileId, alarm.occurrence) : fileId;
                    result.alarms.append(std::move(alarm));
                }
            }
        }
        std::stable_sort(result.alarms.begin(), result.alarms.end(),
                         [](const ItemAlarm& a, const ItemAlarm& b) { return a.moment < b.moment; });
        return result;
    }

    /// Checks a save of an existing event and decides its target id: an occurrence moved to another calendar
    /// becomes a new event with a new UID; a single event keeps its file name unless the target has one so named.
    EventStoreResult<PreparedEventSave> prepareEventSave(const EventItem& item)
    {
        const std::optional<LocatedEvent> located = locateEvent(item.localId);
        if (!located)
            return std::unexpected(storeError(EventStoreError::Code::notFound, QStringLiteral("event ") + item.localId));
        const QString sourceId = located->where.fileId();
        if (EventStoreResult<> source = checkTarget(located->where.collection, sourceId, true); !source)
            return std::unexpected(source.error());
        // Starts out as a save in place. The ids are those found on disk, whatever external id the
        // caller passed in `item`.
        PreparedEventSave prepared{sourceId, located->suffix, located->item.localId, located->item.externalId};
        if (item.calendarId == located->where.collection)
            return prepared;
        // The calendar id comes from the caller and is about to become a folder name, so its shape
        // is checked before it is looked up.
        if (!isPlainName(item.calendarId))
            return std::unexpected(storeError(EventStoreError::Code::invalidItem, QStringLiteral("no calendar")));
        if (EventStoreResult<> target = checkTarget(item.calendarId, QString(), false); !target)
            return std::unexpected(target.error());
        // The rest of the series keeps its UID in the old file, so the occurrence that leaves
        // needs one of its own, and its file is named after that.
        if (!located->suffix.isEmpty()) {
            prepared.externalId = newItemUid();
            prepared.targetLocalId = item.calendarId + u'/' + prepared.externalId + kItemSuffix;
        } else {
            prepared.targetLocalId = item.calendarId + u'/' + located->where.fileName;
            // A clash changes only the file name. The external id stays, since this is still the
            // same event.
            if (findItem(prepared.targetLocalId))
                prepared.targetLocalId = item.calendarId + u'/' + newItemUid() + kItemSuffix;
        }
        return prepared;
    }

    // `touched` is set once a change has been carried out and stays set if a later one fails, so
    // `VdirEventStore::commit` announces a partly applied batch too.
    struct CommitOutcome {
        EventStoreResult<> result;
        bool touched = false;
    };

    /// Reads an event file afresh for a change; a file libical cannot read cleanly is never rewritten.
    EventStoreResult<ICalendarFile> readEventFile(const QString& path) const
    {
        // The cached parse will not do here: it is shared and const, while a change needs an
        // object it can alter, made from the file's present content.
        const FileResult<QByteArray> bytes = readWholeFile(path);
        if (!bytes)
            return std::unexpected(storeError(EventStoreError::Code::readFailed, bytes.error().message()));
        std::optional<ICalendarFile> file = ICalendarFile::parse(*bytes);
        if (!file)
            return std::unexpected(storeError(EventStoreError::Code::readFailed, QStringLiteral("malformed ") + path));
        // Another program may have put a different kind of item under this name since the change
        // was held.
        if (file->kind() != ICalendarFile::Kind::event)
            return std::unexpected(storeError(EventStoreError::Code::notFound, QStringLiteral("not an event ") + path));
        return std::move(*file);
    }

    /// Writes one held event change; `created` collects the files it made, for a failed commit to remove.
    EventStoreResult<> commitEvent(const Change& change, Date now, QStringList& created)
    {
        // Goes through the replaceable `writer`, and notes a path only when the file is new and
        // its write has succeeded.
        const auto write = [&](const QString& path, const ICalendarFile& file, bool isNew) -> EventStoreResult<> {
            if (FileResult<> written = writer(path, file.serialize()); !written)
                return std::unexpected(storeError(EventStoreError::Code::writeFailed, written.error().message()));
            if (isNew)
                created.append(path);
            return {};
        };
        const auto pathOf = [this](const std::pair<QString, QString>& parts) -> QString { return collectionPath(parts.first) + u'/' + parts.second; };
        // A new event has no source file. Its UID and file name were fixed when the save was held,
        // so the id alone gives the path.
        if (change.kind == Change::Kind::save && change.isNew) {
            const auto target = splitLocalId(change.event.localId);
            if (!target)
                return std::unexpected(storeError(EventStoreError::Code::notFound, QStringLiteral("event id")));
            if (EventStoreResult<> checked = checkTarget(target->first, change.event.localId, false); !checked)
                return checked;
            ICalendarFile file = ICalendarFile::newEvent(change.event.externalId, now);
            file.applyEvent(change.event, calendar, now);
            return write(pathOf(*target), file, true);
        }
        const auto source = splitLocalId(change.sourceId);
        if (!source)
            return std::unexpected(storeError(EventStoreError::Code::notFound, QStringLiteral("event id")));
        if (EventStoreResult<> checked = checkTarget(source->first, change.sourceId, true); !checked)
            return checked;
        const QString sourcePath = pathOf(*source);
        EventStoreResult<ICalendarFile> file = readEventFile(sourcePath);
        if (!file)
            return std::unexpected(file.error());
        // An empty suffix stands for a single event, and the file must still agree with that. If
        // another program has turned the single event into a series since the change was held, or
        // has removed the occurrence, the change is refused instead of being applied to something
        // else.
        const bool isOccurrence = !change.suffix.isEmpty();
        const bool exists = isOccurrence ? file->isSeries() && file->occurrence(change.suffix, calendar).has_value()
                                         : !file->isSeries() && file->event(calendar).has_value();
        if (!exists)
            return std::unexpected(storeError(EventStoreError::Code::notFound, QStringLiteral("event ") + change.sourceId));
        if (change.kind == Change::Kind::remove) {
            if (!isOccurrence) {
                if (::unlink(encodedPath(sourcePath).constData()) != 0)
                    return std::unexpected(storeError(EventStoreError::Code::writeFailed,
                                                      FileError::fromErrno(errno, sourcePath, QStringLiteral("unlink")).message()));
                return {};
            }
            // Removing one occurrence rewrites the series file with that occurrence excluded; the
            // file itself stays.
            file->excludeOccurrence(change.suffix, calendar, now);
            return write(sourcePath, *file, false);
        }
        // A save in place of an occurrence carries an id such as “work/a.ics#S”, which
        // `splitLocalId` rejects unless the suffix is cut off first.
        const auto target = splitLocalId(occurrenceFileId(change.event.localId));
        if (!target)
            return std::unexpected(storeError(EventStoreError::Code::notFound, QStringLiteral("event id")));
        // The same collection means the same file, because `prepareEventSave` picks another target
        // only when the calendar changes.
        if (target->first == source->first) {
            if (isOccurrence)
                file->applyOccurrence(change.suffix, change.event, calendar, now);
            else
                file->applyEvent(change.event, calendar, now);
            return write(sourcePath, *file, false);
        }
        // A move: the target is written first, so a failure never loses the event.
        if (EventStoreResult<> checked = checkTarget(target->first, change.event.localId, false); !checked)
            return checked;
        // The occurrence becomes an event of its own under the UID chosen in `prepareEventSave`,
        // and the series left behind excludes it.
        if (isOccurrence) {
            ICalendarFile detached = ICalendarFile::newEvent(change.event.externalId, now);
            detached.applyEvent(change.event, calendar, now);
            if (EventStoreResult<> written = write(pathOf(*target), detached, true); !written)
                return written;
            file->excludeOccurrence(change.suffix, calendar, now);
            return write(sourcePath, *file, false);
        }
        // The file read from the source is written to the target with the edits applied, so no
        // newly made event is involved here.
        file->applyEvent(change.event, calendar, now);
        if (EventStoreResult<> written = write(pathOf(*target), *file, true); !written)
            return written;
        if (::unlink(encodedPath(sourcePath).constData()) != 0)
            return std::unexpected(storeError(EventStoreError::Code::writeFailed,
                                              FileError::fromErrno(errno, sourcePath, QStringLiteral("unlink")).message()));
        return {};
    }

    /// The file part of an event id whose shape is known: a listed id never holds a suffix after ".ics".
    static QString occurrenceFileId(const QString& localId)
    {
        // “work/a#1.ics” ends in .ics and is returned whole, while “work/a.ics#S” is cut at its
        // last “#”.
        if (localId.endsWith(kItemSuffix))
            return localId;
        const qsizetype hash = localId.lastIndexOf(u'#');
        return hash < 0 ? localId : localId.left(hash);
    }

    // Carries out the held changes in the order they were made and stops at the first failure. The
    // order matters: when a new reminder is saved and then edited in one batch, the edit expects
    // to find the file that the first save wrote.
    CommitOutcome commit(const std::vector<Change>& changes, Date now)
    {
        CommitOutcome outcome;
        QStringList created;
        const auto fail = [&](EventStoreError error) {
            for (const QString& path : created)
                ::unlink(encodedPath(path).constData());
            qCWarning(lcEventStore) << "event=commit_failure" << "detail=" << error.detail;
            outcome.result = std::unexpected(std::move(error));
            return outcome;
        };
        for (const Change& change : changes) {
            if (change.isEvent) {
                if (EventStoreResult<> done = commitEvent(change, now, created); !done)
                    return fail(done.error());
                outcome.touched = true;
                continue;
            }
            const auto parts = splitLocalId(change.kind == Change::Kind::save ? change.item.localId : change.localId);
            if (!parts)
                return fail(storeError(EventStoreError::Code::notFound, QStringLiteral("item id")));
            const QString localId = parts->first + u'/' + parts->second;
            if (EventStoreResult<> target = checkTarget(parts->first, localId, !change.isNew); !target)
                return fail(target.error());
            const QString path = collectionPath(parts->first) + u'/' + parts->second;
            if (change.kind == Change::Kind::remove) {
                if (::unlink(encodedPath(path).constData()) != 0)
                    return fail(storeError(EventStoreError::Code::writeFailed,
                                           FileError::fromErrno(errno, path, QStringLiteral("unlink")).message()));
                outcome.touched = true;
                continue;
            }
            std::optional<ICalendarFile> file;
            if (change.isNew) {
                file.emplace(ICalendarFile::newTodo(change.item.externalId, now));
            } else {
                // An edit is laid over the file as it is now, so the base includes what other
                // programs wrote since the reminder was fetched.
                const FileResult<QByteArray> bytes = readWholeFile(path);
                if (!bytes)
                    return fail(storeError(EventStoreError::Code::readFailed, bytes.error().message()));
                file = ICalendarFile::parse(*bytes);
                // A file libical cannot read cleanly is never rewritten.
                if (!file)
                    return fail(storeError(EventStoreError::Code::readFailed, QStringLiteral("malformed ") + path));
                if (file->kind() != ICalendarFile::Kind::todo)
                    return fail(storeError(EventStoreError::Code::notFound, QStringLiteral("not a reminder ") + path));
            }
            file->applyReminder(change.item, calendar, now);
            if (FileResult<> written = writer(path, file->serialize()); !written)
                return fail(storeError(EventStoreError::Code::writeFailed, written.error().message()));
            outcome.touched = true;
            if (change.isNew)
                created.append(path);
        }
        return outcome;
    }

    /// The first writable collection offering `type`, by title then folder name; none when there is none.
    [[nodiscard]] static std::optional<EventCalendar> firstWritable(const StoreScan& current, EventEntityType type)
    {
        QList<EventCalendar> candidates;
        for (const CollectionScan& collection : current.collections)
            if (collection.calendar.allowsContentModifications && collection.calendar.allows(type))
                candidates.append(collection.calendar);
        // Sorted by title, with the folder name settling equal titles, so repeated calls on an
        // unchanged tree choose the same collection.
        std::stable_sort(candidates.begin(), candidates.end(), [](const EventCalendar& a, const EventCalendar& b) {
            if (a.title != b.title)
                return a.title < b.title;
            return QFile::encodeName(a.id) < QFile::encodeName(b.id);
        });
        if (candidates.isEmpty())
            return std::nullopt;
        return candidates.first();
    }

    // Must stay in a form that `colorFromText` accepts: the text is written to a new collection's
    // `color` file and also parsed directly for a proposal.
    [[nodiscard]] static QByteArray newCollectionColor(EventEntityType type)
    {
        return type == EventEntityType::reminder ? QByteArrayLiteral("#FF9500") : QByteArrayLiteral("#1E88E5");
    }

    /// The folder name a new default collection of `type` gets, fixed for the store's life so that the
    /// collection offered before it exists keeps its id once written.
    QString newCollectionName(EventEntityType type)
    {
        // Reminders use slot 0 and events slot 1, each filled at its first use. `proposedCalendar`
        // and `defaultCalendar` both ask here, which is what gives a proposal and the folder made
        // later the same id.
        QString& name = newCollectionNames[type == EventEntityType::reminder ? 0 : 1];
        if (name.isEmpty())
            name = newItemUid();
        return name;
    }

    // Answers as `defaultCalendar` would but writes nothing: if no writable collection fits, it
    // describes the one that would be made. A missing root still gets a proposal; only an
    // unlistable one gives nullopt.
    std::optional<EventCalendar> proposedCalendar(EventEntityType type, const QString& newTitle)
    {
        const StoreScan current = scan();
        if (current.status == StoreScan::Status::unlistable)
            return std::nullopt;
        if (std::optional<EventCalendar> found = firstWritable(current, type))
            return found;
        EventCalendar proposed;
        proposed.id = newCollectionName(type);
        proposed.title = newTitle;
        proposed.colorComponents = colorFromText(newCollectionColor(type));
        return proposed;
    }

    std::optional<EventCalendar> defaultCalendar(EventEntityType type, const QString& newTitle)
    {
        const StoreScan current = scan();
        // Collections may be there without being visible, so nothing is created beside them.
        if (current.status == StoreScan::Status::unlistable)
            return std::nullopt;
        if (std::optional<EventCalendar> found = firstWritable(current, type))
            return found;
        const QString name = newCollectionName(type);
        const QString path = collectionPath(name);
        if (!makePrivateDirectories(path))
            return std::nullopt;
        // `describeCollection` reads these two files back as the title and the colour.
        if (!writeFileAtomically(path + QStringLiteral("/displayname"), newTitle.toUtf8())
            || !writeFileAtomically(path + QStringLiteral("/color"), newCollectionColor(type))) {
            QDir(path).removeRecursively();
            return std::nullopt;
        }
        qCInfo(lcEventStore) << "event=collection_created" << "id=" << name;
        EventCalendar created = describeCollection(name, path);
        // `describeCollection` does not set the kinds on offer. Both are allowed here by hand, to
        // match what `scan` reports for an empty collection.
        created.allowsReminders = true;
        created.allowsEvents = true;
        return created;
    }
};

VdirEventStore::VdirEventStore(QString root, ZonedCalendar calendar, Clock& clock, QObject* parent)
    : EventStore(parent)
    , m_state(std::make_shared<State>(QDir::cleanPath(root), std::move(calendar)))
    , m_clock(clock)
    , m_notice(clock, 0.2, this)
{
    m_state->writer = [](const QString& path, const QByteArray& bytes) { return writeFileAtomically(path, bytes); };
    // Creating, renaming or deleting a file needs write and search permission on its folder, so
    // both are asked for.
    m_state->isWritable = [](const QString& folder) { return ::access(encodedPath(folder).constData(), W_OK | X_OK) == 0; };
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &VdirEventStore::onFolderChanged);
    // An empty path marks a call from the store itself: it sets up the first watches without
    // announcing a change.
    onFolderChanged(QString());
}

VdirEventStore::~VdirEventStore() = default;

QString VdirEventStore::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/calendars");
}

QString VdirEventStore::root() const
{
    return m_state->root;
}

// Replaces the way `commit` writes item files; the title and colour files made by
// `defaultCalendar` do not go through it.
void VdirEventStore::setFileWriter(FileWriter writer)
{
    m_state->writer = std::move(writer);
}

// The predicate decides both what `describeCollection` reports as modifiable and which collections
// `checkTarget` lets a change into.
void VdirEventStore::setWritablePredicate(WritablePredicate predicate)
{
    m_state->isWritable = std::move(predicate);
}

// Runs again after successful queries, so folders that are watched already are filtered out before
// anything is added.
void VdirEventStore::watchFolders(const QStringList& folders)
{
    const QStringList watched = m_watcher.directories();
    QStringList added;
    for (const QString& folder : folders)
        if (!watched.contains(folder))
            added.append(folder);
    if (!added.isEmpty())
        m_watcher.addPaths(added);
}

// Keeps the watches in step with the folder tree. The watcher calls it with the folder that
// changed, the store itself with an empty path. While the root is missing, the nearest existing
// folder above it is watched instead and remembered in `m_watchedAncestor`.
void VdirEventStore::onFolderChanged(const QString& path)
{
    const bool rootAppeared = !path.isEmpty() && path == m_watchedAncestor;
    // The root's own events are collections coming and going: watch the new ones.
    if (path.isEmpty() || path == m_state->root || rootAppeared) {
        const QDir root(m_state->root);
        if (root.exists()) {
            if (!m_watchedAncestor.isEmpty())
                m_watcher.removePath(std::exchange(m_watchedAncestor, QString()));
            QStringList folders{m_state->root};
            for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                folders.append(m_state->collectionPath(name));
            watchFolders(folders);
        } else if (m_watchedAncestor.isEmpty()) {
            // Another program may make the root and a calendar in it: watch the nearest folder that exists.
            QString ancestor = QFileInfo(m_state->root).absolutePath();
            // For the root /srv/data/calendars with no data folder, this climbs from /srv/data to
            // /srv. The loop ends at the file system root at the latest.
            while (!QDir(ancestor).exists() && ancestor != QDir::rootPath())
                ancestor = QFileInfo(ancestor).absolutePath();
            if (m_watcher.addPath(ancestor))
                m_watchedAncestor = ancestor;
        } else if (rootAppeared) {
            // Something else changed beside the root; the root is not there yet.
            return;
        }
    }
    // Only events from the watcher are announced. Calls with an empty path follow queries, and a
    // notice there could make a listener query again and so never come to rest.
    if (!path.isEmpty())
        noteChange();
}

// Used for watcher events and for the store's own commits. One commit can cause both, and passing
// them through `m_notice` lets them merge into one signal.
void VdirEventStore::noteChange()
{
    m_notice.submit([this] { Q_EMIT storeChanged(this); });
}

// Plain files need no grant from the user, so this and the two requests below have constant
// answers. Missing write permission shows per collection instead, through the writable predicate.
EventAuthorizationStatus VdirEventStore::authorizationStatus(EventEntityType) const
{
    return EventAuthorizationStatus::fullAccess;
}

QCoro::Task<EventStoreResult<bool>> VdirEventStore::requestFullAccess(EventEntityType)
{
    co_return true;
}

QCoro::Task<EventStoreResult<bool>> VdirEventStore::requestWriteOnlyAccessToEvents()
{
    co_return true;
}

// The lambda copies `m_state` and not `this`, so the scan can finish even if the store is
// destroyed meanwhile. Code after an await uses local data only, or checks a QPointer before it
// touches the store.
QCoro::Task<QList<EventCalendar>> VdirEventStore::calendars(EventEntityType type)
{
    auto scanning = ICalendarFile::queue().run([state = m_state] { return state->scan(); });
    const StoreScan scan = co_await scanning;
    QList<EventCalendar> result;
    // The scan of a missing or unlistable root holds no collections, so either case gives an empty
    // list.
    for (const CollectionScan& collection : scan.collections)
        if (collection.calendar.allows(type))
            result.append(collection.calendar);
    co_return result;
}

// `id` is taken by value because it is used after the await, when a caller's temporary would be
// gone.
QCoro::Task<std::optional<EventCalendar>> VdirEventStore::calendar(QString id)
{
    auto scanning = ICalendarFile::queue().run([state = m_state] { return state->scan(); });
    const StoreScan scan = co_await scanning;
    for (const CollectionScan& collection : scan.collections)
        if (collection.calendar.id == id)
            co_return collection.calendar;
    co_return std::nullopt;
}

QCoro::Task<std::optional<EventCalendar>> VdirEventStore::defaultCalendarForNewItems(EventEntityType type)
{
    QPointer<VdirEventStore> self(this);
    // Translated here, before the work is queued, so that the queue receives finished text.
    const QString title = L(type == EventEntityType::reminder ? QStringLiteral("提醒事项") : QStringLiteral("日历"));
    auto choosing = ICalendarFile::queue().run([state = m_state, type, title] { return state->defaultCalendar(type, title); });
    std::optional<EventCalendar> found = co_await choosing;
    // The collection may just have been created, perhaps along with the root, so the watches are
    // renewed to include it.
    if (self && found)
        self->onFolderChanged(QString());
    co_return found;
}

QCoro::Task<std::optional<EventCalendar>> VdirEventStore::proposedCalendarForNewItems(EventEntityType type)
{
    const QString title = L(type == EventEntityType::reminder ? QStringLiteral("提醒事项") : QStringLiteral("日历"));
    // Nothing is created on this path, so no watch has to be renewed afterwards.
    auto choosing = ICalendarFile::queue().run([state = m_state, type, title] { return state->proposedCalendar(type, title); });
    std::optional<EventCalendar> found = co_await choosing;
    co_return found;
}

QCoro::Task<std::optional<QList<ReminderItem>>> VdirEventStore::fetchReminders()
{
    QPointer<VdirEventStore> self(this);
    auto scanning = ICalendarFile::queue().run([state = m_state] { return state->scan(); });
    const StoreScan scan = co_await scanning;
    // Nullopt tells the caller that the reminders are unknown. An empty list means that there are
    // none, which includes a missing root.
    if (scan.status == StoreScan::Status::unlistable)
        co_return std::nullopt;
    QList<ReminderItem> reminders;
    for (const CollectionScan& collection : scan.collections) {
        for (const ListedItem& listed : collection.items) {
            if (listed.parsed->kind != ICalendarFile::Kind::todo)
                continue;
            // A copy, because the parsed file stays shared with the cache. The ids come from where
            // the file lies, not from its content.
            ReminderItem item = listed.parsed->reminder;
            item.calendarId = collection.calendar.id;
            item.localId = collection.calendar.id + u'/' + listed.fileName;
            reminders.append(std::move(item));
        }
    }
    // The scan may have been the first to see a new collection, so the watches are renewed here.
    if (self && scan.status == StoreScan::Status::ok)
        self->onFolderChanged(QString());
    co_return reminders;
}

QCoro::Task<std::optional<ReminderItem>> VdirEventStore::reminder(QString localId)
{
    auto reading = ICalendarFile::queue().run([state = m_state, localId]() -> std::optional<ReminderItem> {
        // Finds the one file through listings and the cache, without scanning every collection. An
        // id that names an event file gives nullopt below.
        const auto found = state->findItem(localId);
        if (!found)
            return std::nullopt;
        const std::shared_ptr<const ParsedItemFile> parsed = state->parsedFile(found->first, found->second);
        if (!parsed || parsed->malformed || parsed->kind != ICalendarFile::Kind::todo)
            return std::nullopt;
        ReminderItem item = parsed->reminder;
        const auto parts = splitLocalId(localId);
        item.calendarId = parts->first;
        item.localId = parts->first + u'/' + parts->second;
        return item;
    });
    std::optional<ReminderItem> found = co_await reading;
    co_return found;
}

QCoro::Task<EventStoreResult<ReminderItem>> VdirEventStore::saveReminder(ReminderItem item, bool commitNow)
{
    if (item.url && hasControlCharacters(*item.url))
        co_return std::unexpected(storeError(EventStoreError::Code::invalidItem, QStringLiteral("url")));
    Change change;
    change.kind = Change::Kind::save;
    change.isNew = item.isNew();
    QString collection;
    if (change.isNew) {
        if (!isPlainName(item.calendarId))
            co_return std::unexpected(storeError(EventStoreError::Code::invalidItem, QStringLiteral("no list")));
        // The UID is both the external id and the file name, so the id is final from now on and
        // the caller can edit or remove the reminder before it has been written.
        const QString uid = newItemUid();
        item.externalId = uid;
        item.localId = item.calendarId + u'/' + uid + kItemSuffix;
        collection = item.calendarId;
    } else {
        const auto parts = splitLocalId(item.localId);
        if (!parts)
            co_return std::unexpected(storeError(EventStoreError::Code::notFound, QStringLiteral("item id")));
        // A reminder cannot be moved between lists by saving it: the folder in its id and the
        // wanted list must agree.
        if (parts->first != item.calendarId)
            co_return std::unexpected(storeError(EventStoreError::Code::invalidItem, QStringLiteral("list change")));
        collection = parts->first;
    }
    // An item saved earlier in this batch has no file yet.
    const bool heldNew = std::any_of(m_held.begin(), m_held.end(), [&item](const Change& held) {
        return held.isNew && held.item.localId == item.localId;
    });
    QPointer<VdirEventStore> self(this);
    auto checking = ICalendarFile::queue().run(
        [state = m_state, collection, localId = item.localId, mustExist = !change.isNew && !heldNew] {
            return state->checkTarget(collection, localId, mustExist);
        });
    const EventStoreResult<> target = co_await checking;
    if (!target)
        co_return std::unexpected(target.error());
    // The held changes live in the store itself, so `m_held` may be touched after the await only
    // if the store still exists.
    if (!self)
        co_return std::unexpected(storeError(EventStoreError::Code::writeFailed, QStringLiteral("store gone")));
    change.item = item;
    m_held.push_back(std::move(change));
    // This writes the whole batch, including changes held by earlier calls with `commitNow` false.
    if (commitNow) {
        const EventStoreResult<> committed = co_await commit();
        if (!committed)
            co_return std::unexpected(committed.error());
    }
    co_return item;
}

QCoro::Task<EventStoreResult<>> VdirEventStore::removeReminder(QString localId, bool commitNow)
{
    const auto parts = splitLocalId(localId);
    if (!parts)
        co_return std::unexpected(storeError(EventStoreError::Code::notFound, QStringLiteral("item id")));
    const auto heldNew = [&localId](const Change& held) { return held.isNew && held.item.localId == localId; };
    if (std::any_of(m_held.begin(), m_held.end(), heldNew)) {
        // Drops the new save and any later edits of the same reminder together. Its file was never
        // written, so there is nothing to delete.
        std::erase_if(m_held, [&localId](const Change& held) { return held.item.localId == localId; });
        co_return {};
    }
    QPointer<VdirEventStore> self(this);
    auto checking = ICalendarFile::queue().run(
        [state = m_state, collection = parts->first, localId] { return state->checkTarget(collection, localId, true); });
    const EventStoreResult<> target = co_await checking;
    if (!target)
        co_return std::unexpected(target.error());
    if (!self)
        co_return std::unexpected(storeError(EventStoreError::Code::writeFailed, QStringLiteral("store gone")));
    Change change;
    change.kind = Change::Kind::remove;
    change.localId = localId;
    m_held.push_back(std::move(change));
    if (!commitNow)
        co_return {};
    const EventStoreResult<> committed = co_await commit();
    co_return committed;
}

QCoro::Task<std::optional<QList<EventItem>>> VdirEventStore::events(Date start, Date end, std::optional<QStringList> calendarIds)
{
    QPointer<VdirEventStore> self(this);
    auto querying = ICalendarFile::queue().run(
        [state = m_state, start, end, calendarIds = std::move(calendarIds)] { return state->queryEvents(start, end, calendarIds); });
    EventQueryResult result = co_await querying;
    // As in `fetchReminders`, a missing root yields an empty list and only an unlistable one
    // yields nullopt.
    if (result.status == EventQueryResult::Status::unlistable)
        co_return std::nullopt;
    if (self && result.status == EventQueryResult::Status::ok)
        self->onFolderChanged(QString());
    co_return std::optional<QList<EventItem>>(std::move(result.items));
}

QCoro::Task<std::optional<QList<ItemAlarm>>> VdirEventStore::alarms(Date from, Date to)
{
    QPointer<VdirEventStore> self(this);
    auto querying = ICalendarFile::queue().run([state = m_state, from, to] { return state->queryAlarms(from, to); });
    State::AlarmQueryResult result = co_await querying;
    if (result.status == StoreScan::Status::unlistable)
        co_return std::nullopt;
    if (self && result.status == StoreScan::Status::ok)
        self->onFolderChanged(QString());
    co_return std::optional<QList<ItemAlarm>>(std::move(result.alarms));
}

QCoro::Task<std::optional<EventItem>> VdirEventStore::event(QString localId)
{
    // Looks at the disk only, so a held change does not show here until it has been committed.
    auto reading = ICalendarFile::queue().run([state = m_state, localId]() -> std::optional<EventItem> {
        std::optional<LocatedEvent> located = state->locateEvent(localId);
        if (!located)
            return std::nullopt;
        return std::move(located->item);
    });
    std::optional<EventItem> found = co_await reading;
    co_return found;
}

// Handles three cases: a new event, one whose first save is still held, and one on disk. The first
// two get their ids here and only need a writable collection; the third is resolved on the queue
// by `prepareEventSave`.
QCoro::Task<EventStoreResult<EventItem>> VdirEventStore::saveEvent(EventItem item, bool commitNow)
{
    Change change;
    change.kind = Change::Kind::save;
    change.isEvent = true;
    change.isNew = item.isNew();
    // An event saved earlier in this batch has no file yet: the held change takes the new fields.
    const auto heldNew = std::find_if(m_held.begin(), m_held.end(), [&item](const Change& held) {
        return held.isEvent && held.isNew && held.event.localId == item.localId;
    });
    // Copied out because `m_held` may change during the await below, which would invalidate the
    // iterator.
    QString heldId;
    if (!change.isNew && heldNew != m_held.end()) {
        heldId = heldNew->event.localId;
        // Keeping the UID makes the second save a new version of the same event instead of another
        // event.
        item.externalId = heldNew->event.externalId;
        change.isNew = true;
    }
    QPointer<VdirEventStore> self(this);
    if (change.isNew) {
        if (!isPlainName(item.calendarId))
            co_return std::unexpected(storeError(EventStoreError::Code::invalidItem, QStringLiteral("no calendar")));
        if (item.externalId.isEmpty())
            item.externalId = newItemUid();
        // For a held event given another calendar, the UID stays and only the folder part changes:
        // “work/U.ics” becomes “home/U.ics”.
        item.localId = item.calendarId + u'/' + item.externalId + kItemSuffix;
        auto checking = ICalendarFile::queue().run(
            [state = m_state, collection = item.calendarId] { return state->checkTarget(collection, QString(), false); });
        const EventStoreResult<> target = co_await checking;
        if (!target)
            co_return std::unexpected(target.error());
    } else {
        auto preparing = ICalendarFile::queue().run([state = m_state, item] { return state->prepareEventSave(item); });
        const EventStoreResult<PreparedEventSave> prepared = co_await preparing;
        if (!prepared)
            co_return std::unexpected(prepared.error());
        change.sourceId = prepared->sourceId;
        change.suffix = prepared->suffix;
        // These ids go back to the caller in the returned item. After a move they differ from the
        // ones passed in, so the caller has to go on with the returned ones.
        item.localId = prepared->targetLocalId;
        item.externalId = prepared->externalId;
    }
    if (!self)
        co_return std::unexpected(storeError(EventStoreError::Code::writeFailed, QStringLiteral("store gone")));
    // The older version is dropped only once the new one has passed its checks, so a refused save
    // leaves the held event as it was.
    if (!heldId.isEmpty())
        std::erase_if(m_held, [&heldId](const Change& held) { return held.isEvent && held.isNew && held.event.localId == heldId; });
    change.event = item;
    m_held.push_back(std::move(change));
    if (commitNow) {
        const EventStoreResult<> committed = co_await commit();
        if (!committed)
            co_return std::unexpected(committed.error());
    }
    co_return item;
}

QCoro::Task<EventStoreResult<>> VdirEventStore::removeEvent(QString localId, bool commitNow)
{
    const auto heldNew = [&localId](const Change& held) { return held.isEvent && held.isNew && held.event.localId == localId; };
    if (std::any_of(m_held.begin(), m_held.end(), heldNew)) {
        // The event exists only in the batch so far, so forgetting it is the whole removal.
        std::erase_if(m_held, [&localId](const Change& held) { return held.isEvent && held.event.localId == localId; });
        co_return {};
    }
    QPointer<VdirEventStore> self(this);
    auto locating = ICalendarFile::queue().run([state = m_state, localId]() -> EventStoreResult<LocatedEvent> {
        // Located first, because the id of a whole series must be turned into the suffix of its
        // first occurrence. With an empty suffix, `commitEvent` would expect a single event in
        // that file and refuse.
        std::optional<LocatedEvent> located = state->locateEvent(localId);
        if (!located)
            return std::unexpected(storeError(EventStoreError::Code::notFound, QStringLiteral("event ") + localId));
        if (EventStoreResult<> source = state->checkTarget(located->where.collection, located->where.fileId(), true); !source)
            return std::unexpected(source.error());
        return std::move(*located);
    });
    const EventStoreResult<LocatedEvent> located = co_await locating;
    if (!located)
        co_return std::unexpected(located.error());
    if (!self)
        co_return std::unexpected(storeError(EventStoreError::Code::writeFailed, QStringLiteral("store gone")));
    Change change;
    change.kind = Change::Kind::remove;
    change.isEvent = true;
    change.sourceId = located->where.fileId();
    change.suffix = located->suffix;
    change.localId = localId;
    m_held.push_back(std::move(change));
    if (!commitNow)
        co_return {};
    const EventStoreResult<> committed = co_await commit();
    co_return committed;
}

QCoro::Task<EventStoreResult<>> VdirEventStore::commit()
{
    std::vector<Change> changes;
    // Emptied before the first await, so changes saved while this batch is being written go into
    // the next one. A batch that fails is not put back and so is not tried again.
    changes.swap(m_held);
    if (changes.empty())
        co_return {};
    QPointer<VdirEventStore> self(this);
    // One time stamp serves the whole batch. It is read here because the clock is reached through
    // the store, which may be gone by the time the queue runs the work.
    const Date now = m_clock.now();
    auto committing = ICalendarFile::queue().run(
        [state = m_state, changes = std::move(changes), now] { return state->commit(changes, now); });
    const State::CommitOutcome outcome = co_await committing;
    if (self && outcome.touched)
        self->noteChange();
    co_return outcome.result;
}

void VdirEventStore::reset()
{
    // Forgets held changes without touching the disk. A batch that `commit` has already taken is
    // not affected.
    m_held.clear();
}

} // namespace pinwharf
