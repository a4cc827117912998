/*
 * Turns the lines a driver process prints into the states each note or store entry may have on
 * disk, then holds the data files against them. FaultRecord::take() must see the lines in the
 * order printed: a "begin" adds possible states to m_allowed or m_entries, and the matching "ok"
 * leaves the confirmed one alone through confirm(). check() reads the files into one Observed per
 * note and reports whatever fits no possible state, or has no operation behind it. When the driver
 * has ended, check() also narrows the lists to what it found, so the next run starts from there.
 */
#include "faults/FaultRecord.h"

#include "model/NoteRecord.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "storage/DeletedNoteRecord.h"
#include "storage/NoteTrashItem.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

namespace pinwharf::test {

namespace {

// The order matters: describe() uses the value as an index into its list of names.
enum class Where { absent, live, trash, inbox };

// What the files say about one note id. The default value stands for a note found in no file,
// which is what QHash::take() hands back for an unknown id.
struct Observed {
    Where where = Where::absent;
    NoteRecord note;
    // Set when "notes.json" and the trash both hold the id; `where` then stays live, and check()
    // decides whether the double is acceptable.
    bool alsoInTrash = false;
};

// Sorted so that two lists with the same ids compare equal whatever their order. The ids stay text
// here, so a fact must spell them as uuidString() does.
QStringList sortedAttachmentIDs(const QJsonArray& ids)
{
    QStringList out;
    for (const QJsonValue& id : ids)
        out.append(id.toString());
    out.sort();
    return out;
}

QStringList sortedAttachmentIDs(const NoteRecord& note)
{
    QStringList out;
    for (const NoteAttachment& attachment : note.attachments)
        out.append(uuidString(attachment.id));
    out.sort();
    return out;
}

// Tags are compared in order, attachments as a sorted list. Ids alone stand for the attachments;
// that their files exist is tested separately in check().
bool sameNote(const QJsonObject& fact, const NoteRecord& note)
{
    return fact.value(u"title").toString() == note.title && fact.value(u"pinned").toBool() == note.isPinned
        && fact.value(u"tags").toVariant().toStringList() == note.tags
        && sortedAttachmentIDs(fact.value(u"attachments").toArray()) == sortedAttachmentIDs(note);
}

// Tells whether one possible state agrees with what was found. check() keeps the facts for which
// this holds, and a note with none left is a problem.
bool matches(const QJsonObject& fact, const Observed& seen)
{
    const QString state = fact.value(u"state").toString();
    switch (seen.where) {
    case Where::absent:
        return state == u"absent";
    case Where::live:
        return state == u"live" && sameNote(fact, seen.note);
    case Where::trash:
        return state == u"trash" && sameNote(fact, seen.note);
    case Where::inbox:
        // A shared note waiting in the inbox counts as live, but the fact must carry the inbox
        // flag: an ordinary live note found only there does not match. The title alone is
        // compared, not pins, tags or attachments.
        return state == u"live" && fact.value(u"inbox").toBool() && fact.value(u"title").toString() == seen.note.title;
    }
    return false;
}

QString describe(const Observed& seen)
{
    static const char* names[] = {"absent", "live", "trash", "inbox"};
    QString text = QString::fromLatin1(names[int(seen.where)]);
    if (seen.where != Where::absent)
        text += QStringLiteral(" \"%1\" pinned=%2 tags=%3 attachments=%4")
                    .arg(seen.note.title)
                    .arg(seen.note.isPinned)
                    .arg(seen.note.tags.join(u','))
                    .arg(sortedAttachmentIDs(seen.note).join(u','));
    return text;
}

// Gives nothing both for a missing file and for one that cannot be read or decoded, but only the
// latter adds a problem. Callers go on with an empty list, so notes lost with a missing file show
// up later as absent where a fact expected them.
template <class T>
std::optional<T> decodeFile(const QString& path, QStringList& problems)
{
    auto bytes = readWholeFile(path);
    if (!bytes) {
        if (bytes.error().code != FileError::Code::notFound)
            problems.append(QStringLiteral("unreadable %1: %2").arg(path, bytes.error().message()));
        return std::nullopt;
    }
    auto decoded = decodeJson<T>(*bytes);
    if (!decoded) {
        problems.append(QStringLiteral("undecodable %1: %2").arg(path, decoded.error().describe()));
        return std::nullopt;
    }
    return std::move(*decoded);
}

} // namespace

QString dataFolderUnder(const QString& xdgDataHome) { return xdgDataHome + QStringLiteral("/group.app.pinwharf/Pinwharf"); }

// Lines starting with other words, such as "done" or "error", are ignored, so a caller can pass on
// everything the driver prints.
void FaultRecord::take(int run, const QByteArray& line)
{
    const qsizetype space = line.indexOf(' ');
    const QByteArray word = line.left(space);
    if (word == "begin") {
        const qsizetype second = line.indexOf(' ', space + 1);
        // The run number keeps equal sequence numbers of different driver runs apart: "begin 3
        // [...]" in run 0 gives the key "0:3", the same key that "ok 3" builds below.
        const QString key = QStringLiteral("%1:%2").arg(run).arg(QString::fromLatin1(line.mid(space + 1, second - space - 1)));
        QList<QJsonObject> facts;
        for (const QJsonValue& value : parseJson(line.mid(second + 1)).value_or(QJsonValue()).toArray()) {
            const QJsonObject fact = value.toObject();
            facts.append(fact);
            if (fact.contains(u"store")) {
                // Facts that name a store go by their text key instead of a note id. The empty
                // object put in first means "absent": its missing "value" reads as undefined,
                // which is also what check() uses for an entry not in the file.
                auto& allowed = m_entries[fact.value(u"key").toString()];
                // Only the driver makes these entries: before its first operation on one, it is not there.
                if (allowed.isEmpty())
                    allowed.append(QJsonObject{});
                allowed.append(fact);
                continue;
            }
            const QUuid id = QUuid::fromString(fact.value(u"id").toString());
            auto& allowed = m_allowed[id];
            // A note first heard of here did not exist before, so absent is its first possible
            // state. After "begin" of a create the list is {absent, live}; after the "ok" it is
            // {live}.
            if (allowed.isEmpty())
                allowed.append(QJsonObject{{QStringLiteral("state"), QStringLiteral("absent")}});
            // Added beside the older states, not in their place: until the "ok", the disk may hold
            // either side of the change.
            allowed.append(fact);
        }
        m_pending.insert(key, facts);
    } else if (word == "files") {
        // Until this line has come, m_files is empty and check() leaves the other stores' entries
        // out.
        m_files = StoreFiles::fromJson(parseJson(line.mid(space + 1)).value_or(QJsonValue()).toObject());
    } else if (word == "known") {
        // Notes made before any operation was told (the blank note of a first start) are taken as they are.
        for (const QJsonValue& value : parseJson(line.mid(space + 1)).value_or(QJsonValue()).toArray()) {
            const QJsonObject fact = value.toObject();
            const QUuid id = QUuid::fromString(fact.value(u"id").toString());
            // An id that already has possible states keeps them; replacing them would drop what
            // was confirmed or is still pending.
            if (m_allowed.contains(id))
                continue;
            m_allowed.insert(id, {fact});
            // The blank note is made in memory; its first save may still be ahead.
            if (fact.value(u"title").toString() == NoteRecord().title)
                m_allowed[id].append(QJsonObject{{QStringLiteral("state"), QStringLiteral("absent")}});
        }
    } else if (word == "ok") {
        const QList<QByteArray> parts = line.mid(space + 1).trimmed().split(' ');
        const QString key = QStringLiteral("%1:%2").arg(run).arg(QString::fromLatin1(parts.first()));
        if (parts.size() > 1) {
            // One store's part of the operation is written; the rest stays pending.
            const QString store = QString::fromLatin1(parts.at(1));
            // Taken by reference, so that facts confirmed here are gone when the plain "ok" of the
            // same operation takes the rest.
            QList<QJsonObject>& pending = m_pending[key];
            // Walks backwards because takeAt() shifts the later elements down; the indexes still
            // to visit stay valid.
            for (qsizetype i = pending.size() - 1; i >= 0; --i) {
                const QString of = pending.at(i).value(u"store").toString();
                // A fact without a store belongs to the note store, so "ok 3 notes" confirms those
                // and leaves, for instance, a fact naming another store pending.
                if ((of.isEmpty() ? QStringLiteral("notes") : of) == store)
                    confirm(pending.takeAt(i));
            }
            return;
        }
        for (const QJsonObject& fact : m_pending.take(key))
            confirm(fact);
        // Counts whole operations: the return above keeps a partial "ok" from adding to it.
        ++m_confirmed;
    }
}

// Drops all other possible states. From here on an older state on disk is a lost write, and
// check() reports it.
void FaultRecord::confirm(const QJsonObject& fact)
{
    if (fact.contains(u"store")) {
        m_entries[fact.value(u"key").toString()] = {fact};
        return;
    }
    m_allowed[QUuid::fromString(fact.value(u"id").toString())] = {fact};
    // Only a note store write has passed the load's own repairs; another store's confirms nothing of them.
    m_confirmedSinceCheck = true;
}

// With driverEnded false the process may still be writing, so the possible states and pending
// operations are left as they are. With true they are settled against the disk. Problems are
// collected, not stopped at, so one call reports all it finds.
QStringList FaultRecord::check(const QString& dataFolder, bool driverEnded)
{
    QStringList problems;
    QHash<QUuid, Observed> observed;

    // Every file parses, in the data folder and in the folders of the other stores.
    QSet<QString> folders{QFileInfo(dataFolder).absoluteFilePath()};
    for (const QString& file : {m_files.stationIndex, m_files.timers, m_files.subtasks, m_files.defaults, m_files.memory,
                                m_files.relationships})
        if (!file.isEmpty())
            folders.insert(QFileInfo(file).absolutePath());
    QHash<QString, int> temporaryByKind;
    // Matches a hidden temporary file and captures the name it was meant for:
    // ".notes.json.Ab12Cd.tmp" gives "notes.json". QDir::Hidden below is needed for the scan to
    // see such names.
    static const QRegularExpression temporary(QStringLiteral("^\\.(.+)\\.[^.]{6}\\.tmp$"));
    QSet<QString> scanned;
    for (const QString& folder : std::as_const(folders)) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // The folders may lie inside one another and each is walked with its subfolders;
            // without this a temporary file could be counted twice and reported as stray.
            if (scanned.contains(path))
                continue;
            scanned.insert(path);
            const QFileInfo info(path);
            if (const auto match = temporary.match(info.fileName()); match.hasMatch()) {
                // Attachments and station payloads: one kind per folder of payloads.
                const QString parent = info.dir().dirName();
                const QString grand = QFileInfo(info.dir().path()).fileName();
                const QString kind = parent == u"attachments" ? QStringLiteral("attachments/")
                    : grand == u"clipboard-files"              ? QStringLiteral("clipboard-files/")
                                                               : match.captured(1);
                ++temporaryByKind[kind];
                continue;
            }
            if (info.suffix() == u"json" && !parseJson(readWholeFile(path).value_or(QByteArray())))
                problems.append(QStringLiteral("unparsable %1").arg(path));
        }
    }
    // One leftover per kind is accepted, as an interrupted write can leave its temporary file
    // behind; two or more mean that leftovers pile up.
    for (auto it = temporaryByKind.cbegin(); it != temporaryByKind.cend(); ++it)
        if (it.value() > 1)
            problems.append(QStringLiteral("%1 stray temporary files of %2").arg(it.value()).arg(it.key()));

    QSet<QString> referenced;
    const auto notes = decodeFile<QList<NoteRecord>>(dataFolder + QStringLiteral("/notes.json"), problems);
    for (const NoteRecord& note : notes.value_or(QList<NoteRecord>{})) {
        if (observed.contains(note.id))
            problems.append(QStringLiteral("note %1 twice in notes.json").arg(uuidString(note.id)));
        observed.insert(note.id, {Where::live, note});
        for (const NoteAttachment& a : note.attachments)
            if (a.storagePath)
                referenced.insert(*a.storagePath);
    }
    const auto trash = decodeFile<QList<NoteTrashItem>>(dataFolder + QStringLiteral("/trash-notes.json"), problems);
    QSet<QUuid> trashed;
    for (const NoteTrashItem& item : trash.value_or(QList<NoteTrashItem>{})) {
        if (trashed.contains(item.note.id))
            problems.append(QStringLiteral("note %1 twice in the trash").arg(uuidString(item.note.id)));
        trashed.insert(item.note.id);
        // The live copy stays the observed one, so a note in both files is compared with the facts
        // as live.
        if (auto it = observed.find(item.note.id); it != observed.end())
            it->alsoInTrash = true;
        else
            observed.insert(item.note.id, {Where::trash, item.note});
        for (const NoteAttachment& a : item.note.attachments)
            if (a.storagePath)
                referenced.insert(*a.storagePath);
    }
    // Only tested for being decodable; its dates are not compared with any fact. A missing file is
    // fine.
    if (auto deleted = readWholeFile(dataFolder + QStringLiteral("/deleted-notes.json")); deleted && !decodeDeletedNoteDates(*deleted))
        problems.append(QStringLiteral("undecodable deleted-notes.json"));
    const auto inbox = decodeFile<QList<NoteRecord>>(dataFolder + QStringLiteral("/share-inbox.json"), problems);
    // Ids already seen live or in the trash win: an inbox that could not be emptied still lists
    // notes that were imported.
    for (const NoteRecord& note : inbox.value_or(QList<NoteRecord>{}))
        if (!observed.contains(note.id))
            observed.insert(note.id, {Where::inbox, note});

    // No attachment named and missing.
    for (const QString& relative : std::as_const(referenced))
        if (!QFileInfo(dataFolder + u'/' + relative).isFile())
            problems.append(QStringLiteral("attachment file %1 is named but missing").arg(relative));

    // Notes touched by an operation still pending, which may rightly be halfway between the two
    // files.
    QSet<QUuid> unconfirmed;
    for (const QList<QJsonObject>& facts : std::as_const(m_pending))
        for (const QJsonObject& fact : facts)
            unconfirmed.insert(QUuid::fromString(fact.value(u"id").toString()));

    // Every confirmed operation is on disk; an unconfirmed one either is or is not, wholly.
    for (auto it = m_allowed.begin(); it != m_allowed.end(); ++it) {
        // Taking the note out leaves in `observed` only those no operation told of, for the last
        // loop.
        const Observed seen = observed.take(it.key());
        QList<QJsonObject> kept;
        for (const QJsonObject& fact : std::as_const(*it))
            if (matches(fact, seen))
                kept.append(fact);
        if (kept.isEmpty()) {
            QStringList expected;
            for (const QJsonObject& fact : std::as_const(*it))
                expected.append(QString::fromUtf8(toCompactJson(fact)));
            problems.append(QStringLiteral("note %1 is %2, expected one of %3")
                                .arg(uuidString(it.key()), describe(seen), expected.join(QStringLiteral(" | "))));
            continue;
        }
        // A kill between the trash file's and "notes.json"'s writes leaves a note in both; the next load mends that
        // before any later operation is confirmed.
        if (seen.alsoInTrash && m_confirmedSinceCheck && !unconfirmed.contains(it.key()))
            problems.append(QStringLiteral("note %1 is both live and in the trash").arg(uuidString(it.key())));
        // The ended process can write no more, so states that did not match are ruled out for the
        // next run. An unconfirmed create whose note is missing leaves {absent}.
        if (driverEnded)
            *it = kept;
    }
    // The other stores: every confirmed entry is in its file, an unconfirmed one there or not; nothing else is.
    if (!m_files.isEmpty()) {
        // Works like the notes above: entries are taken out as they are matched, and what remains
        // is unknown.
        QHash<QString, QJsonValue> entries = observeStoreFiles(m_files, problems);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            const QJsonValue seen = entries.contains(it.key()) ? entries.take(it.key()) : QJsonValue(QJsonValue::Undefined);
            QList<QJsonObject> kept;
            for (const QJsonObject& fact : std::as_const(*it))
                if (fact.value(u"value") == seen)
                    kept.append(fact);
            if (kept.isEmpty()) {
                QStringList expected;
                for (const QJsonObject& fact : std::as_const(*it))
                    expected.append(fact.contains(u"value") ? QString::fromUtf8(toCompactJson(fact.value(u"value")))
                                                            : QStringLiteral("absent"));
                problems.append(QStringLiteral("%1 is %2, expected one of %3")
                                    .arg(it.key(),
                                         seen.isUndefined() ? QStringLiteral("absent")
                                                            : QString::fromUtf8(toCompactJson(QJsonArray{seen})),
                                         expected.join(QStringLiteral(" | "))));
                continue;
            }
            if (driverEnded)
                *it = kept;
        }
        // Settings the driver does not own may be there; every other entry is the driver's.
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            problems.append(QStringLiteral("unknown entry %1").arg(it.key()));
    }

    // Nothing appeared that no operation made, but the blank note of a first start.
    for (auto it = observed.cbegin(); it != observed.cend(); ++it)
        if (it->note.title != NoteRecord().title || it->where == Where::inbox)
            problems.append(QStringLiteral("unknown note %1: %2").arg(uuidString(it.key()), describe(*it)));
    // Operations of an ended run will get no "ok" any more; their outcome is now held in the
    // narrowed lists. The flag starts over because the next load has its own repairs to make.
    if (driverEnded) {
        m_pending.clear();
        m_confirmedSinceCheck = false;
    }
    return problems;
}

} // namespace pinwharf::test
