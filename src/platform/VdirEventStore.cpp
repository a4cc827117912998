#include "platform/VdirEventStore.h"

#include "platform/AppLanguage.h"
#include "platform/FileSystem.h"
#include "platform/ICalendarFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcEventStore, "event-store")

namespace {

const QString kItemSuffix = QStringLiteral(".ics");

struct ParsedItemFile {
    bool malformed = false;
    ICalendarFile::Kind kind = ICalendarFile::Kind::other;
    ReminderItem reminder;
};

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
    if (!dir)
        return errno == ENOENT ? ListStatus::missing : ListStatus::failed;
    while (const dirent* entry = ::readdir(dir)) {
        ListedEntry listed;
        listed.name = QByteArray(entry->d_name);
        if (listed.name.startsWith('.'))
            continue;
        if (::fstatat(::dirfd(dir), entry->d_name, &listed.info, 0) != 0)
            continue;
        const bool wanted = directories ? S_ISDIR(listed.info.st_mode)
                                        : S_ISREG(listed.info.st_mode) && listed.name.endsWith(".ics");
        if (wanted)
            out.append(std::move(listed));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    return ListStatus::ok;
}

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
    if (hex.size() == 9)
        (void)hex.mid(7, 2).toInt(&alphaOk, 16);
    return alphaOk ? components : QList<double>{};
}

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(u'.') && !name.contains(u'/') && !name.contains(QChar(0));
}

/// "<collection>/<file name>" split in two; none for any other shape.
std::optional<std::pair<QString, QString>> splitLocalId(const QString& localId)
{
    const qsizetype slash = localId.indexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    QString collection = localId.left(slash);
    QString file = localId.mid(slash + 1);
    if (!isPlainName(collection) || !isPlainName(file) || !file.endsWith(kItemSuffix))
        return std::nullopt;
    return std::pair{std::move(collection), std::move(file)};
}

bool hasControlCharacters(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

EventStoreError storeError(EventStoreError::Code code, const QString& detail)
{
    return EventStoreError{code, detail};
}

} // namespace

struct VdirEventStore::Change {
    enum class Kind { save, remove };
    Kind kind = Kind::save;
    bool isNew = false;
    ReminderItem item;
    QString localId;
};

struct VdirEventStore::State {
    QString root;
    ZonedCalendar calendar;
    FileWriter writer;
    WritablePredicate isWritable;
    // Touched only on the libical queue.
    QHash<QString, ItemCacheEntry> cache;

    State(QString rootPath, ZonedCalendar zonedCalendar) : root(std::move(rootPath)), calendar(std::move(zonedCalendar)) {}

    [[nodiscard]] QString collectionPath(const QString& name) const { return root + u'/' + name; }

    std::shared_ptr<const ParsedItemFile> parsedFile(const QString& path, const FileIdentity& identity)
    {
        const auto hit = cache.constFind(path);
        if (hit != cache.constEnd() && hit->identity == identity)
            return hit->parsed;
        const FileResult<QByteArray> bytes = readWholeFile(path);
        if (!bytes) {
            qCDebug(lcEventStore) << "event=item_unreadable" << "file=" << path;
            return nullptr;
        }
        auto parsed = std::make_shared<ParsedItemFile>();
        if (std::optional<ICalendarFile> file = ICalendarFile::parse(*bytes)) {
            parsed->kind = file->kind();
            if (parsed->kind == ICalendarFile::Kind::todo)
                parsed->reminder = file->reminder(calendar);
        } else {
            parsed->malformed = true;
            qCWarning(lcEventStore) << "event=item_malformed" << "file=" << path;
        }
        cache.insert(path, ItemCacheEntry{identity, parsed});
        return parsed;
    }

    [[nodiscard]] EventCalendar describeCollection(const QString& name, const QString& path) const
    {
        EventCalendar calendar;
        calendar.id = name;
        const FileResult<QByteArray> title = readWholeFile(path + QStringLiteral("/displayname"));
        calendar.title = title ? QString::fromUtf8(*title).trimmed() : QString();
        if (calendar.title.isEmpty())
            calendar.title = name;
        if (const FileResult<QByteArray> color = readWholeFile(path + QStringLiteral("/color")))
            calendar.colorComponents = colorFromText(*color);
        calendar.allowsContentModifications = isWritable(path);
        return calendar;
    }

    StoreScan scan()
    {
        StoreScan result;
        QList<ListedEntry> folders;
        const ListStatus rootStatus = listFolder(root, true, folders);
        if (rootStatus != ListStatus::ok) {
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
                seen.insert(path);
                std::shared_ptr<const ParsedItemFile> parsed = parsedFile(path, identityOf(file.info));
                if (!parsed || parsed->malformed)
                    continue;
                hasTodo = hasTodo || parsed->kind == ICalendarFile::Kind::todo;
                hasEvent = hasEvent || parsed->kind == ICalendarFile::Kind::event;
                collection.items.append(ListedItem{fileName, std::move(parsed)});
            }
            // A collection offers the kinds it holds; an empty one offers both.
            collection.calendar.allowsReminders = hasTodo || !hasEvent;
            collection.calendar.allowsEvents = hasEvent || !hasTodo;
            result.collections.append(std::move(collection));
        }
        cache.removeIf([&seen](const auto& entry) { return !seen.contains(entry.key()); });
        return result;
    }

    /// The collection named `name` if a listing of the root finds it.
    [[nodiscard]] std::optional<QString> findCollection(const QString& name) const
    {
        QList<ListedEntry> folders;
        if (listFolder(root, true, folders) != ListStatus::ok)
            return std::nullopt;
        const QByteArray wanted = QFile::encodeName(name);
        for (const ListedEntry& folder : folders)
            if (folder.name == wanted)
                return collectionPath(name);
        return std::nullopt;
    }

    /// The item file an id names, if listings of the root and of its collection find it.
    [[nodiscard]] std::optional<std::pair<QString, FileIdentity>> findItem(const QString& localId) const
    {
        const auto parts = splitLocalId(localId);
        if (!parts)
            return std::nullopt;
        const std::optional<QString> folder = findCollection(parts->first);
        if (!folder)
            return std::nullopt;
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
        const std::optional<QString> folder = findCollection(collection);
        if (!folder)
            return std::unexpected(storeError(EventStoreError::Code::notFound, QStringLiteral("list ") + collection));
        if (!isWritable(*folder))
            return std::unexpected(storeError(EventStoreError::Code::readOnly, QStringLiteral("list ") + collection));
        if (mustExist && !findItem(localId))
            return std::unexpected(storeError(EventStoreError::Code::notFound, QStringLiteral("item ") + localId));
        return {};
    }

    struct CommitOutcome {
        EventStoreResult<> result;
        bool touched = false;
    };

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

    std::optional<EventCalendar> defaultCalendar(EventEntityType type, const QString& newTitle)
    {
        StoreScan current = scan();
        if (current.status == StoreScan::Status::unlistable)
            return std::nullopt;
        QList<EventCalendar> candidates;
        for (const CollectionScan& collection : current.collections)
            if (collection.calendar.allowsContentModifications && collection.calendar.allows(type))
                candidates.append(collection.calendar);
        std::stable_sort(candidates.begin(), candidates.end(), [](const EventCalendar& a, const EventCalendar& b) {
            if (a.title != b.title)
                return a.title < b.title;
            return QFile::encodeName(a.id) < QFile::encodeName(b.id);
        });
        if (!candidates.isEmpty())
            return candidates.first();
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString path = collectionPath(name);
        if (!makePrivateDirectories(path))
            return std::nullopt;
        const QByteArray color = type == EventEntityType::reminder ? QByteArrayLiteral("#FF9500") : QByteArrayLiteral("#1E88E5");
        if (!writeFileAtomically(path + QStringLiteral("/displayname"), newTitle.toUtf8())
            || !writeFileAtomically(path + QStringLiteral("/color"), color)) {
            QDir(path).removeRecursively();
            return std::nullopt;
        }
        qCInfo(lcEventStore) << "event=collection_created" << "id=" << name;
        EventCalendar created = describeCollection(name, path);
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
    m_state->isWritable = [](const QString& folder) { return ::access(encodedPath(folder).constData(), W_OK | X_OK) == 0; };
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &VdirEventStore::onFolderChanged);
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

void VdirEventStore::setFileWriter(FileWriter writer)
{
    m_state->writer = std::move(writer);
}

void VdirEventStore::setWritablePredicate(WritablePredicate predicate)
{
    m_state->isWritable = std::move(predicate);
}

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

void VdirEventStore::onFolderChanged(const QString& path)
{
    // The root's own events are collections coming and going: watch the new ones.
    if (path.isEmpty() || path == m_state->root) {
        const QDir root(m_state->root);
        if (root.exists()) {
            QStringList folders{m_state->root};
            for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                folders.append(m_state->collectionPath(name));
            watchFolders(folders);
        }
    }
    if (!path.isEmpty())
        noteChange();
}

void VdirEventStore::noteChange()
{
    m_notice.submit([this] { Q_EMIT storeChanged(this); });
}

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

QCoro::Task<QList<EventCalendar>> VdirEventStore::calendars(EventEntityType type)
{
    auto scanning = ICalendarFile::queue().run([state = m_state] { return state->scan(); });
    const StoreScan scan = co_await scanning;
    QList<EventCalendar> result;
    for (const CollectionScan& collection : scan.collections)
        if (collection.calendar.allows(type))
            result.append(collection.calendar);
    co_return result;
}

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
    const QString title = L(type == EventEntityType::reminder ? QStringLiteral("提醒事项") : QStringLiteral("日历"));
    auto choosing = ICalendarFile::queue().run([state = m_state, type, title] { return state->defaultCalendar(type, title); });
    std::optional<EventCalendar> found = co_await choosing;
    if (self && found)
        self->onFolderChanged(QString());
    co_return found;
}

QCoro::Task<std::optional<QList<ReminderItem>>> VdirEventStore::fetchReminders()
{
    QPointer<VdirEventStore> self(this);
    auto scanning = ICalendarFile::queue().run([state = m_state] { return state->scan(); });
    const StoreScan scan = co_await scanning;
    if (scan.status == StoreScan::Status::unlistable)
        co_return std::nullopt;
    QList<ReminderItem> reminders;
    QStringList folders;
    for (const CollectionScan& collection : scan.collections) {
        folders.append(collection.path);
        for (const ListedItem& listed : collection.items) {
            if (listed.parsed->kind != ICalendarFile::Kind::todo)
                continue;
            ReminderItem item = listed.parsed->reminder;
            item.calendarId = collection.calendar.id;
            item.localId = collection.calendar.id + u'/' + listed.fileName;
            reminders.append(std::move(item));
        }
    }
    if (self && scan.status == StoreScan::Status::ok)
        self->onFolderChanged(QString());
    co_return reminders;
}

QCoro::Task<std::optional<ReminderItem>> VdirEventStore::reminder(QString localId)
{
    auto reading = ICalendarFile::queue().run([state = m_state, localId]() -> std::optional<ReminderItem> {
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
        const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        item.externalId = uid;
        item.localId = item.calendarId + u'/' + uid + kItemSuffix;
        collection = item.calendarId;
    } else {
        const auto parts = splitLocalId(item.localId);
        if (!parts)
            co_return std::unexpected(storeError(EventStoreError::Code::notFound, QStringLiteral("item id")));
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
    if (!self)
        co_return std::unexpected(storeError(EventStoreError::Code::writeFailed, QStringLiteral("store gone")));
    change.item = item;
    m_held.push_back(std::move(change));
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

QCoro::Task<EventStoreResult<>> VdirEventStore::commit()
{
    std::vector<Change> changes;
    changes.swap(m_held);
    if (changes.empty())
        co_return {};
    QPointer<VdirEventStore> self(this);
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
    m_held.clear();
}

} // namespace pinwharf
