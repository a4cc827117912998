/*
 * Keeps typed settings in a JSON file and mirrors them in a cache per object. A read first calls
 * `synchronize`, which compares the file's identity with the cached one and reloads only when they
 * differ, and then decodes the value asked for. A write encodes its value, re-reads the file under
 * the exclusive lock, changes one key and stores the result. Both paths compare the old cache with
 * the new contents to find the keys to signal. The cache is guarded by a mutex, which is taken
 * before the file lock and released before signals go out.
 */
#include "platform/UserDefaults.h"

#include "platform/Clock.h"
#include "platform/FileCoordinator.h"
#include "platform/FileSystem.h"
#include "platform/UnreadableFileCopy.h"
#include "platform/Json.h"
#include "platform/Logging.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>

#include <cmath>

namespace pinwharf {

namespace {

// These tags are part of the file format: `encodeValue` writes them and `decodeValue` matches
// them, so renaming one makes values already stored under it read as absent.
const QString kBool = QStringLiteral("bool");
const QString kInt = QStringLiteral("int");
const QString kDouble = QStringLiteral("double");
const QString kString = QStringLiteral("string");
const QString kData = QStringLiteral("data");
const QString kDate = QStringLiteral("date");
const QString kArray = QStringLiteral("array");
const QString kDictionary = QStringLiteral("dictionary");

QJsonObject node(const QString& type, const QJsonValue& value) { return QJsonObject{{type, value}}; }

// Turns a QVariant into its tagged node, recursing into containers; nullopt means the value cannot
// be stored. Several input types share a tag, so the type read back can differ: an int returns as
// qint64, a QStringList as QVariantList and a QVariantHash as QVariantMap.
std::optional<QJsonValue> encodeValue(const QVariant& value)
{
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::Bool:
        return node(kBool, value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return node(kInt, value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // Integers are stored as signed 64-bit, so 9223372036854775807 is accepted and the next
        // number up is refused instead of wrapping to a negative one.
        if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return node(kInt, static_cast<qint64>(u));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // JSON has no number form for NaN or infinity.
        if (!std::isfinite(d))
            return std::nullopt;
        return node(kDouble, d);
    }
    case QMetaType::QString:
        return node(kString, value.toString());
    case QMetaType::QByteArray:
        return node(kData, QString::fromLatin1(value.toByteArray().toBase64()));
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList()) {
            auto encoded = encodeValue(element);
            // One element that cannot be stored refuses the whole list, so a list is not saved
            // with gaps.
            if (!encoded)
                return std::nullopt;
            array.append(*encoded);
        }
        return node(kArray, array);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            auto encoded = encodeValue(it.value());
            if (!encoded)
                return std::nullopt;
            object.insert(it.key(), *encoded);
        }
        return node(kDictionary, object);
    }
    default:
        break;
    }
    // Date is a custom type whose id is assigned at run time, so it cannot be a case label above.
    if (value.metaType() == QMetaType::fromType<Date>()) {
        const Date date = value.value<Date>();
        if (!date.isFinite())
            return std::nullopt;
        return node(kDate, date.referenceSeconds());
    }
    return std::nullopt;
}

// toInteger returns its argument when the number is no exact qint64, so asking with two different
// fallbacks tells a real result from a fallback: 2.5 yields 0 and then 1 and is rejected, 3 yields
// 3 twice, and a stored 0 yields 0 twice.
std::optional<qint64> exactInteger(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const qint64 a = v.toInteger(0);
    if (a != v.toInteger(1))
        return std::nullopt;
    return a;
}

/// Invalid QVariant when the node is malformed.
QVariant decodeValue(const QJsonValue& json)
{
    if (!json.isObject())
        return {};
    const QJsonObject object = json.toObject();
    // Exactly one key is needed, because that key is the type tag.
    if (object.size() != 1)
        return {};
    const QString type = object.begin().key();
    const QJsonValue v = object.begin().value();
    if (type == kBool)
        return v.isBool() ? QVariant(v.toBool()) : QVariant();
    if (type == kInt) {
        auto i = exactInteger(v);
        return i ? QVariant::fromValue<qint64>(*i) : QVariant();
    }
    if (type == kDouble)
        return v.isDouble() ? QVariant(v.toDouble()) : QVariant();
    if (type == kString)
        return v.isString() ? QVariant(v.toString()) : QVariant();
    if (type == kData) {
        if (!v.isString())
            return {};
        auto bytes = decodeBase64Strict(v.toString());
        return bytes ? QVariant(*bytes) : QVariant();
    }
    if (type == kDate)
        return v.isDouble() ? QVariant::fromValue(Date(v.toDouble())) : QVariant();
    if (type == kArray) {
        if (!v.isArray())
            return {};
        QVariantList list;
        for (const QJsonValue& element : v.toArray()) {
            QVariant decoded = decodeValue(element);
            // A malformed element makes the whole list invalid, as with maps below, so a reader
            // gets a complete container or nothing.
            if (!decoded.isValid())
                return {};
            list.append(decoded);
        }
        return list;
    }
    if (type == kDictionary) {
        if (!v.isObject())
            return {};
        QVariantMap map;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            QVariant decoded = decodeValue(it.value());
            if (!decoded.isValid())
                return {};
            map.insert(it.key(), decoded);
        }
        return map;
    }
    return {};
}

// The contents of one read together with the identity of the file they came from; `synchronize`
// relies on the two belonging together when it decides to skip a reload.
struct Snapshot {
    QJsonObject values;
    std::optional<FileIdentity> identity;
    /// The file is there but was read as empty: its bytes when it is not a JSON object, none when it could
    /// not be read at all. Kept aside before a write replaces it.
    std::optional<std::optional<QByteArray>> unreadable;
};

/// Reads the file as it stands; the caller holds the lock. A missing file is empty; an unreadable one too
/// (logged), so a corrupt settings file never blocks the app.
Snapshot readSnapshot(const QString& path)
{
    Snapshot snapshot;
    // Taken before the bytes: if a program that ignores the lock replaces the file in between, the
    // older identity is kept with the newer bytes and the next check simply reloads.
    snapshot.identity = fileIdentity(path);
    if (!snapshot.identity)
        return snapshot;
    auto bytes = readWholeFile(path);
    if (!bytes) {
        // notFound here means that the file vanished after its identity was taken, which counts as
        // missing and not as unreadable.
        if (bytes.error().code != FileError::Code::notFound) {
            qCWarning(lcUserDefaults) << "event=read_failure" << bytes.error().message();
            snapshot.unreadable.emplace();
        }
        return snapshot;
    }
    // A zero-length file has nothing to preserve, so it is not marked unreadable and a later write
    // replaces it without a copy.
    if (bytes->isEmpty())
        return snapshot;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(lcUserDefaults) << "event=corrupt_file path=" << path;
        snapshot.unreadable.emplace(*bytes);
        return snapshot;
    }
    snapshot.values = document.object();
    return snapshot;
}

// Added and changed keys come first, then removed ones: from {a:1, b:2} to {b:3, c:4} the result
// is b, c, a. A key missing in `before` reads as undefined there, which differs from a stored
// value, so additions need no case of their own.
QStringList changedKeys(const QJsonObject& before, const QJsonObject& after)
{
    QStringList keys;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (before.value(it.key()) != it.value())
            keys.append(it.key());
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key()))
            keys.append(it.key());
    return keys;
}

// Callers must have released the mutex: on the object's own thread the slots run inside this call,
// and one that reads a setting would lock the same non-recursive mutex again.
void emitChanged(UserDefaults* defaults, const QStringList& keys)
{
    if (keys.isEmpty())
        return;
    if (QThread::currentThread() == defaults->thread()) {
        for (const QString& key : keys)
            Q_EMIT defaults->valueChanged(key);
        return;
    }
    // The object is also the context of the queued call, so the call is dropped if the object is
    // destroyed first. The keys travel as a copy because the caller's list may be gone by then.
    QMetaObject::invokeMethod(
        defaults,
        [defaults, keys] {
            for (const QString& key : keys)
                Q_EMIT defaults->valueChanged(key);
        },
        Qt::QueuedConnection);
}

} // namespace

// `mutex` guards `loaded` and `cache`; the paths and the watcher are set once in the constructor.
// `loaded` tells a cache that was never filled from one that mirrors an empty file.
struct UserDefaults::Private {
    QString path;
    QString folder;
    mutable QMutex mutex;
    mutable bool loaded = false;
    mutable Snapshot cache;
    QFileSystemWatcher* watcher = nullptr;
};

UserDefaults::UserDefaults(QString filePath, QObject* parent) : QObject(parent), d(std::make_unique<Private>())
{
    // Made absolute so that a later change of the working directory does not point the store at
    // another file.
    d->path = QFileInfo(filePath).absoluteFilePath();
    d->folder = QFileInfo(d->path).path();
    if (auto made = makePrivateDirectories(d->folder); !made)
        qCWarning(lcUserDefaults) << "event=folder_failure" << made.error().message();
    // As a child, the watcher moves along when `forFile` moves this object to the application
    // thread.
    d->watcher = new QFileSystemWatcher(this);
    d->watcher->addPath(d->folder);
    if (QFileInfo::exists(d->path))
        d->watcher->addPath(d->path);
    // The file is replaced by rename on every write, which ends a watch on the file itself; the folder watch
    // sees the rename, and the file watch is renewed there.
    auto onChange = [this] {
        if (QFileInfo::exists(d->path) && !d->watcher->files().contains(d->path))
            d->watcher->addPath(d->path);
        // One rename can raise both signals; the second call finds the identity unchanged and
        // returns early.
        synchronize();
    };
    connect(d->watcher, &QFileSystemWatcher::directoryChanged, this, onChange);
    connect(d->watcher, &QFileSystemWatcher::fileChanged, this, onChange);
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/pinwharf/defaults.json");
}

UserDefaults& UserDefaults::standard() { return forFile(standardFilePath()); }

UserDefaults& UserDefaults::forFile(const QString& filePath)
{
    static QMutex registryMutex;
    static QHash<QString, QPointer<UserDefaults>> registry;
    const QString key = QFileInfo(filePath).absoluteFilePath();
    // Held from lookup to insertion, so two threads asking for the same file at the same time get
    // one instance.
    QMutexLocker locker(&registryMutex);
    QPointer<UserDefaults>& slot = registry[key];
    // The QPointer clears itself when the application deletes its child, so a process that starts
    // another QCoreApplication gets a new object here and not a dangling one.
    if (!slot) {
        auto* defaults = new UserDefaults(key);
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // A QObject and its parent must live in the same thread, and an object with a parent
            // cannot be moved, so the move comes before setParent.
            if (defaults->thread() != app->thread())
                defaults->moveToThread(app->thread());
            defaults->setParent(app);
        }
        slot = defaults;
    }
    return *slot;
}

QString UserDefaults::filePath() const { return d->path; }

void UserDefaults::synchronize()
{
    QStringList changed;
    {
        QMutexLocker locker(&d->mutex);
        // A missing file has no identity, and two empty optionals compare equal, so an absent file
        // is not looked at again on each call once `loaded` is set.
        const auto current = fileIdentity(d->path);
        if (d->loaded && current == d->cache.identity)
            return;
        Snapshot fresh;
        // The file lock is taken while the mutex is held, as in `setValue`; keep this order in
        // both, so that two threads cannot wait on each other.
        auto locked = FileCoordinator::coordinate(d->path, FileCoordinator::Access::shared,
                                                  FileCoordinator::LockLevel::settings,
                                                  [&] { fresh = readSnapshot(d->path); });
        if (!locked && locked.error().code != FileError::Code::notFound)
            qCWarning(lcUserDefaults) << "event=lock_failure" << locked.error().message();
        // The first load has no earlier state to compare with, so settings that were already
        // stored are not signalled as changes.
        if (d->loaded)
            changed = changedKeys(d->cache.values, fresh.values);
        d->cache = std::move(fresh);
        d->loaded = true;
    }
    emitChanged(this, changed);
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    // Const for the caller, yet a read may refresh the cache and emit `valueChanged`.
    const_cast<UserDefaults*>(this)->synchronize();
    QMutexLocker locker(&d->mutex);
    QVariantMap map;
    for (auto it = d->cache.values.begin(); it != d->cache.values.end(); ++it) {
        QVariant decoded = decodeValue(it.value());
        // Entries that do not decode are left out of the result but stay in the cache and in the
        // file.
        if (decoded.isValid())
            map.insert(it.key(), decoded);
    }
    return map;
}

bool UserDefaults::contains(const QString& key) const { return value(key).isValid(); }

QVariant UserDefaults::value(const QString& key) const
{
    const_cast<UserDefaults*>(this)->synchronize();
    QJsonValue json;
    {
        QMutexLocker locker(&d->mutex);
        json = d->cache.values.value(key);
    }
    return json.isUndefined() ? QVariant() : decodeValue(json);
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.metaType().id() == QMetaType::Bool ? std::optional(v.toBool()) : std::nullopt;
}

std::optional<qint64> UserDefaults::integerValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.metaType().id() == QMetaType::LongLong ? std::optional(v.toLongLong()) : std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const QString& key) const
{
    const QVariant v = value(key);
    const int type = v.metaType().id();
    if (type == QMetaType::Double)
        return v.toDouble();
    // Integers beyond 2^53 in size can lose their last digits here.
    if (type == QMetaType::LongLong)
        return static_cast<double>(v.toLongLong());
    return std::nullopt;
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.metaType().id() == QMetaType::QString ? std::optional(v.toString()) : std::nullopt;
}

std::optional<QByteArray> UserDefaults::dataValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.metaType().id() == QMetaType::QByteArray ? std::optional(v.toByteArray()) : std::nullopt;
}

std::optional<Date> UserDefaults::dateValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.metaType() == QMetaType::fromType<Date>() ? std::optional(v.value<Date>()) : std::nullopt;
}

std::optional<QVariantList> UserDefaults::arrayValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.metaType().id() == QMetaType::QVariantList ? std::optional(v.toList()) : std::nullopt;
}

std::optional<QVariantMap> UserDefaults::dictionaryValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.metaType().id() == QMetaType::QVariantMap ? std::optional(v.toMap()) : std::nullopt;
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    // Stays empty for a removal. Encoding happens before any lock is taken, so a refused value
    // costs no file access.
    std::optional<QJsonValue> encoded;
    if (value.isValid()) {
        encoded = encodeValue(value);
        if (!encoded) {
            qCWarning(lcUserDefaults) << "event=unsupported_value key=" << key << "type=" << value.typeName();
            return;
        }
    }

    synchronize(); // so the change signals compare against what the file held, not a stale cache
    QStringList changed;
    {
        QMutexLocker locker(&d->mutex);
        if (auto made = makePrivateDirectories(d->folder); !made)
            qCWarning(lcUserDefaults) << "event=folder_failure" << made.error().message();
        Snapshot fresh;
        // Tells a lock that was not obtained from a write that failed inside it. In the first case
        // `fresh` is still blank and must not replace the cache; in the second it holds what was
        // read from the file.
        bool ran = false;
        auto result = FileCoordinator::with(
            d->path, FileCoordinator::Access::exclusive, FileCoordinator::LockLevel::settings, [&]() -> FileResult<> {
                ran = true;
                fresh = readSnapshot(d->path);
                // Works on the raw JSON, so entries under other keys that this code cannot decode
                // are written back as they were.
                QJsonObject values = fresh.values;
                if (encoded)
                    values.insert(key, *encoded);
                else
                    values.remove(key);
                // Setting a value that is already there, or removing an absent key, leaves the
                // file untouched, so other processes see no new identity and do not reload.
                if (values == fresh.values)
                    return {};
                // The settings read as empty are still the user's: copied aside first, and never written over
                // when that fails or they could not be read at all.
                if (fresh.unreadable) {
                    // The outer optional says that the file was unreadable, the inner one whether
                    // its bytes are known; without bytes there is nothing to copy, so the write is
                    // given up.
                    if (!*fresh.unreadable)
                        return fileFailure(FileError::make(FileError::Code::io, d->path,
                                                           QStringLiteral("unreadable file kept in place")));
                    FileResult<QString> kept = keepUnreadableFileCopy(d->path, **fresh.unreadable, Clock::shared().now());
                    if (!kept)
                        return fileFailure(kept.error());
                    fresh.unreadable.reset();
                }
                // A kill mid-write leaves a temporary sibling; every later kill would add one more.
                removeStaleTemporaryFiles(d->path);
                auto written = writeFileAtomically(d->path, QJsonDocument(values).toJson(QJsonDocument::Compact));
                if (!written)
                    return written;
                // Reached only after a successful write, so on failure `fresh` still describes the
                // old file. Recording the new identity under the lock lets the watcher's report of
                // this write find the cache up to date.
                fresh.values = std::move(values);
                fresh.identity = fileIdentity(d->path);
                return {};
            });
        if (!result)
            qCWarning(lcUserDefaults) << "event=write_failure key=" << key << result.error().message();
        if (!ran)
            return;
        // Compares everything and not just `key`, so a change another process made between the
        // synchronize above and the lock is signalled as well.
        changed = changedKeys(d->cache.values, fresh.values);
        d->cache = std::move(fresh);
        d->loaded = true;
    }
    emitChanged(this, changed);
}

void UserDefaults::removeValue(const QString& key) { setValue(key, QVariant()); }

} // namespace pinwharf
