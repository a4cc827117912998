// The note store as the app wires it (the shared store, its production neighbours' defaults, the data folder of
// $XDG_DATA_HOME) with the stores beside it (the station, focus timers, subtasks, user defaults, the draft keeper,
// personal memory, relationships), driven by a stream of user operations so that the fault tests can kill it or
// make its writes fail and then check the files it left.
//
// Usage: pinwharf_fault_driver stream SEED      random operations until killed
//        pinwharf_fault_driver script OP...     the named operations in order, then "done"; exits at end of stdin
//                                               ("await-clear": until $PINWHARF_FAULT_SWITCH names no file)
//
// Lines on stdout:
//   ready                    the first loads have been applied
//   files <paths>            where the stores beside the notes keep their files
//   known <facts>            the notes it found, as they are
//   begin <seq> <facts>      an operation has been applied in memory and nothing of it has reached the disk yet;
//                            <facts> (a JSON array) is what the disk should hold of each note it touched, and
//                            ({"store","key","value"}) of each entry of another store
//   ok <seq>                 every file the operation changed has been written
//   ok <seq> <store>         that store's files hold the operation's facts of it (the rest still pending)
//   unsaved <seq>            a store that fails silently did not write it; a later write of that store takes it
//   refused <seq> <store>    the store refused the change and kept its state (a script repeats it, as a user would)
//   error <text>             the store set its error state (every assignment with a message)
//   done                     a script has finished
#include "app/DerivedContentPass.h"
#include "app/StatusToastCenter.h"
#include "app/services/AppModelServices.h"
#include "app/services/RelationshipEngineStoreAccess.h"
#include "capture/ClipboardHistoryService.h"
#include "faults/common/StoreFiles.h"
#include "memory/ContextHub.h"
#include "memory/PersonalMemoryStore.h"
#include "model/NoteRecord.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"
#include "relationships/store/CachedNoteEmbeddingStore.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "reminders/ReminderSubtaskStore.h"
#include "reminders/ReminderTimerStore.h"
#include "storage/DataDirectory.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteStore.h"
#include "storage/ShareInbox.h"
#include "ui/notes/NotesDraftKeeper.h"
#include "ui/notes/NotesPageServices.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSemaphore>
#include <QtCore/QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace pinwharf;

namespace {

/// Real time, with the store's short delays (write coalescing, retry back-off, debounces) a hundred times
/// shorter so a kill campaign runs many operations; long ones (trash expiry) stay as they are.
class HurriedClock final : public Clock {
public:
    Date now() const override { return m_real.now(); }
    double monotonic() const override { return m_real.monotonic(); }
    TimerHandle schedule(double delay, QObject* context, std::function<void()> callback) override
    {
        return m_real.schedule(delay < 60 ? delay / 100 : delay, context, std::move(callback));
    }

private:
    RealClock m_real;
};

void printLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QJsonObject noteFact(const NoteRecord& note, const char* state)
{
    QJsonArray attachments;
    for (const NoteAttachment& attachment : note.attachments)
        attachments.append(uuidString(attachment.id));
    return QJsonObject{{QStringLiteral("id"), uuidString(note.id)},
                       {QStringLiteral("state"), QString::fromLatin1(state)},
                       {QStringLiteral("title"), note.title},
                       {QStringLiteral("pinned"), note.isPinned},
                       {QStringLiteral("tags"), QJsonArray::fromStringList(note.tags)},
                       {QStringLiteral("attachments"), attachments}};
}

/// An entry of a store beside the notes; an undefined value: the entry is gone.
QJsonObject storeFact(const QString& store, const QString& key, const QJsonValue& value)
{
    QJsonObject fact{{QStringLiteral("store"), store}, {QStringLiteral("key"), QString(store + u':' + key)}};
    if (!value.isUndefined())
        fact.insert(QStringLiteral("value"), value);
    return fact;
}

/// The stores beside the notes, made as the app makes them, over the same folders.
struct Neighbours {
    NoteStore& notes;
    ClipboardHistoryService station;
    ReminderTimerStore timers;
    ReminderSubtaskStore subtasks;
    UserDefaults& defaults = UserDefaults::standard();
    PersonalMemoryStore memory;
    NoteRelationshipStore relationships;
    StatusToastCenter toasts;
    NotesDraftKeeper drafts;
    /// What the app derives from the notes: the embedding cache (without a service) and the context export.
    std::shared_ptr<CachedNoteEmbeddingStore> embeddings;
    std::shared_ptr<RelationshipEngineAccess> engine;
    ContextHub hub;
    test::StoreFiles files;

    Neighbours(NoteStore& store, Clock& clock)
        : notes(store),
          station(clock),
          timers(ReminderTimerStore::Environment{&clock, {}, {}, {}, {}}),
          subtasks(ReminderSubtaskStore::Environment{&clock, {}, {}, {}}),
          memory([&] {
              PersonalMemoryStore::Environment environment;
              environment.clock = &clock;
              environment.noteStore = &store;
              return environment;
          }()),
          relationships([&] {
              NoteRelationshipStore::Environment environment;
              environment.clock = &clock;
              return environment;
          }()),
          toasts(clock),
          drafts(store, toasts, std::make_shared<NotesPageServices>()),
          embeddings(std::make_shared<CachedNoteEmbeddingStore>(CachedNoteEmbeddingStore::Environment{.clock = &clock})),
          engine(makeRelationshipEngineAccess(relationships)),
          hub([&] {
              ContextHub::Environment environment;
              environment.clock = &clock;
              environment.noteStore = &store;
              environment.memoryStore = &memory;
              environment.relationshipArchive = [this] { return relationships.archive(); };
              environment.storedHandoffs = [] { return QHash<QString, ProjectHandoff>(); };
              return environment;
          }())
    {
        store.neighbours().relationships = makeNoteRelationshipHooks(relationships);
        const QString station = legacyDataDirectoryURL();
        files = {station + QStringLiteral("/clipboard-history.json"), station + QStringLiteral("/clipboard-files"),
                 timers.persistence().filePath(), subtasks.persistence().filePath(), defaults.filePath(),
                 memory.fileURL(), relationships.fileURL()};
    }
};

class Driver : public QObject {
public:
    Driver(NoteStore& store, Neighbours& neighbours, QStringList script, quint64 seed)
        : m_store(store), m_n(neighbours), m_script(std::move(script)), m_random(seed)
    {
        connect(&m_store, &NoteStore::localPersistenceErrorChanged, this, [this] {
            if (const auto& error = m_store.localPersistenceError())
                printLine("error " + error->toUtf8());
            // The store may still be clearing the failure it reported.
            QMetaObject::invokeMethod(this, [this] { settle(); }, Qt::QueuedConnection);
        });
        connect(&m_n.memory, &PersonalMemoryStore::persistenceFailureChanged, this, [this] {
            if (const auto& failure = m_n.memory.persistenceFailure())
                printLine("error " + failure->message.toUtf8());
        });
        connect(&m_n.memory, &PersonalMemoryStore::hasPendingSaveChanged, this, [this] {
            QMetaObject::invokeMethod(this, [this] { settle(); }, Qt::QueuedConnection);
        });
        connect(&m_n.drafts, &NotesDraftKeeper::draftsChanged, this, [this] { draftSaved(); });
    }

    /// A draft of a note as the last run left it, kept while the store still refuses changes (its load not
    /// applied): the keeper saves it once the load is in.
    void keepDraft()
    {
        const auto notes = decodeJson<QList<NoteRecord>>(
            readWholeFile(m_store.dataFolder() + QStringLiteral("/notes.json")).value_or(QByteArray()));
        NotesDraftKeeper::KeptDraft draft;
        // A note that is gone by then (or never was) comes back as a new note.
        draft.noteID = notes && !notes->isEmpty() ? pick(*notes).id : QUuid::createUuid();
        draft.draftTitle = QStringLiteral("draft 1");
        draft.text = AttributedText(body(900));
        m_draftGate = std::make_shared<QSemaphore>();
        m_draftNote = draft.noteID;
        m_n.drafts.keep(std::move(draft));
    }

    /// Called once the note store's load is in, before the keeper's retry: its save waits behind this.
    void holdForDraft()
    {
        if (m_draftGate) {
            auto gate = m_draftGate;
            m_store.localPersistenceQueue().async([gate] { gate->acquire(); });
            for (const NoteRecord& note : m_store.notes())
                m_notesBeforeDraft.insert(note.id);
        }
    }

    void start()
    {
        printLine("ready");
        printLine("files " + toCompactJson(m_n.files.toJson()));
        QJsonArray known;
        for (const NoteRecord& note : m_store.notes())
            if (note.id != m_draftNote || !m_draftApplied)
                known.append(noteFact(note, "live"));
        for (const NoteTrashItem& item : m_store.trashItems())
            if (!m_store.noteByID(item.note.id))
                known.append(noteFact(item.note, "trash"));
        printLine("known " + toCompactJson(known));
        m_started = true;
        if (m_draftGate)
            draftSaved();
        else
            next();
    }

private:
    struct Waiting {
        qint64 seq = 0;
        QUuid anchor;
        bool saved = false;
        bool draining = false;
        /// Store entries that are written on queues the store never reports from.
        QJsonArray silentFacts;
        bool memory = false;
    };

    /// What the store holds of a note now.
    QJsonObject fact(const QUuid& id) const
    {
        if (const auto note = m_store.noteByID(id))
            return noteFact(*note, "live");
        for (const NoteTrashItem& item : m_store.trashItems())
            if (item.note.id == id)
                return noteFact(item.note, "trash");
        return QJsonObject{{QStringLiteral("id"), uuidString(id)}, {QStringLiteral("state"), QStringLiteral("absent")}};
    }

    /// The notes archived into each note by merges, as the relationship store holds them now.
    QHash<QUuid, QStringList> archivedSources() const
    {
        QHash<QUuid, QStringList> sources;
        for (const NoteRelationshipArchivedSource& source : m_n.relationships.archive().archivedSources)
            sources[source.containerNoteID].append(uuidString(source.noteID));
        for (QStringList& list : sources)
            list.sort();
        return sources;
    }

    static QJsonObject relationFact(const QUuid& id, const QHash<QUuid, QStringList>& sources)
    {
        const QStringList list = sources.value(id);
        return storeFact(QStringLiteral("relation"), uuidString(id),
                         list.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonArray::fromStringList(list));
    }

    QString body(int size)
    {
        QString text = QStringLiteral("第%1段 ").arg(m_seq);
        while (text.size() < size)
            text += QStringLiteral("随手记 fault text %1 ").arg(m_random.generate() % 1000);
        return text;
    }

    template <class T>
    const T& pick(const QList<T>& list) { return list.at(qsizetype(m_random.bounded(quint32(list.size())))); }

    QList<NoteRecord> liveNotes() const { return m_store.notes(); }

    /// Runs `mutate` with the note store's and the relationship store's write queues held, so nothing of it is
    /// written before its facts are out. `mutate` answers the ids it touched (none: the operation did not apply).
    void apply(const std::function<QList<QUuid>()>& mutate, bool relations = false)
    {
        // Shared: the queue may reach the gate only after this function has returned.
        auto gate = std::make_shared<QSemaphore>();
        m_store.localPersistenceQueue().async([gate] { gate->acquire(); });
        m_n.relationships.persistenceQueue().async([gate] { gate->acquire(); });
        const qint64 revision = m_store.localRevision();
        const QHash<QUuid, QStringList> sourcesBefore = relations ? archivedSources() : QHash<QUuid, QStringList>();
        QList<QUuid> touched = mutate();
        // An operation that changed nothing (tags as they were) saves nothing.
        if (m_store.localRevision() == revision)
            touched.clear();
        const qint64 seq = ++m_seq;
        QJsonArray facts;
        QJsonArray silent;
        QUuid anchor;
        for (const QUuid& id : touched) {
            QJsonObject f = fact(id);
            if (anchor.isNull() && f.value(QStringLiteral("state")) == QStringLiteral("live"))
                anchor = id;
            facts.append(f);
        }
        if (relations && !touched.isEmpty()) {
            // A merge may move sources out of other notes too (a source archived once before keeps one entry).
            const QHash<QUuid, QStringList> sourcesAfter = archivedSources();
            QSet<QUuid> containers(touched.cbegin(), touched.cend());
            for (auto it = sourcesBefore.cbegin(); it != sourcesBefore.cend(); ++it)
                if (sourcesAfter.value(it.key()) != it.value())
                    containers.insert(it.key());
            for (auto it = sourcesAfter.cbegin(); it != sourcesAfter.cend(); ++it)
                if (sourcesBefore.value(it.key()) != it.value())
                    containers.insert(it.key());
            for (const QUuid& id : std::as_const(containers)) {
                facts.append(relationFact(id, sourcesAfter));
                silent.append(relationFact(id, sourcesAfter));
            }
        }
        if (!touched.isEmpty())
            printLine("begin " + QByteArray::number(seq) + ' ' + toCompactJson(facts));
        gate->release(2);
        if (touched.isEmpty()) {
            QMetaObject::invokeMethod(this, [this] { next(); }, Qt::QueuedConnection);
            return;
        }
        m_waiting = Waiting{seq, anchor};
        m_waiting->silentFacts = silent;
        waitForSave();
    }

    void waitForSave()
    {
        const qint64 seq = m_waiting->seq;
        m_store.whenNotePersisted(m_waiting->anchor, [this, seq](bool saved) {
            // Waiters hear of a write before the store has taken in its result: look once it has.
            QMetaObject::invokeMethod(this, [this, seq, saved] {
                if (!m_waiting || m_waiting->seq != seq)
                    return;
                // A failed write is retried: wait for the next one.
                if (m_store.dataHealthState() == DataHealthState::localWriteFailed
                    || (!m_waiting->anchor.isNull() && !saved)) {
                    waitForSave();
                    return;
                }
                m_waiting->saved = true;
                settle();
            }, Qt::QueuedConnection);
        });
    }

    /// Once the notes are saved and no write failure stands, waits for the queue's other writes (the trash).
    void settle()
    {
        if (!m_waiting || !m_waiting->saved || m_waiting->draining || m_store.localPersistenceError()
            || m_store.trashWriteFailure() || (m_waiting->memory && m_n.memory.hasPendingSave()))
            return;
        m_waiting->draining = true;
        QPointer<Driver> self(this);
        const qint64 seq = m_waiting->seq;
        m_store.localPersistenceQueue().async([self, seq] {
            QMetaObject::invokeMethod(self.data(), [self, seq] {
                if (!self || !self->m_waiting || self->m_waiting->seq != seq)
                    return;
                // A trash write that failed meanwhile holds the confirmation until it succeeds.
                if (self->m_store.trashWriteFailure()) {
                    self->m_waiting->draining = false;
                    return;
                }
                const QJsonArray silent = self->m_waiting->silentFacts;
                self->m_waiting.reset();
                if (silent.isEmpty())
                    printLine("ok " + QByteArray::number(seq));
                else
                    self->confirmSilent(seq, silent, true);
                self->next();
            }, Qt::QueuedConnection);
        });
    }

    /// The stores that fail silently (timers, subtasks, relationships) write on queues of their own and tell
    /// nobody how it went: once the queue has drained, their file shows whether the write happened.
    void confirmSilent(qint64 seq, const QJsonArray& facts, bool hasNoteFacts)
    {
        const QString store = facts.first().toObject().value(u"store").toString();
        if (store == u"timer")
            m_n.timers.persistence().flush();
        else if (store == u"subtasks")
            m_n.subtasks.persistence().flush();
        else
            m_n.relationships.persistenceQueue().sync([] {});
        QStringList problems;
        const QHash<QString, QJsonValue> seen = test::observeStoreFiles(m_n.files, problems);
        bool written = true;
        for (const QJsonValue& value : facts) {
            const QJsonObject f = value.toObject();
            const QString key = f.value(u"key").toString();
            if ((seen.contains(key) ? seen.value(key) : QJsonValue(QJsonValue::Undefined)) != f.value(u"value"))
                written = false;
        }
        QList<qint64>& unsaved = m_unsaved[store];
        if (!written) {
            if (hasNoteFacts)
                printLine("ok " + QByteArray::number(seq) + " notes");
            printLine("unsaved " + QByteArray::number(seq));
            unsaved.append(seq);
            return;
        }
        // Each write holds the store's whole state: what an earlier write missed is in this one.
        for (const qint64 earlier : std::as_const(unsaved))
            printLine("ok " + QByteArray::number(earlier));
        unsaved.clear();
        printLine("ok " + QByteArray::number(seq));
    }

    void draftSaved()
    {
        if (!m_draftGate || !m_started || m_n.drafts.count() > 0)
            return;
        QList<QUuid> touched;
        if (m_store.noteByID(m_draftNote) && !m_notesBeforeDraft.isEmpty() && m_notesBeforeDraft.contains(m_draftNote))
            touched.append(m_draftNote);
        for (const NoteRecord& note : m_store.notes())
            if (!m_notesBeforeDraft.contains(note.id))
                touched.append(note.id);
        const qint64 seq = ++m_seq;
        QJsonArray facts;
        for (const QUuid& id : touched)
            facts.append(fact(id));
        printLine("begin " + QByteArray::number(seq) + ' ' + toCompactJson(facts));
        m_draftApplied = true;
        m_draftGate->release();
        m_draftGate.reset();
        m_waiting = Waiting{seq, touched.value(0)};
        waitForSave();
    }

    /// An entry change of a store that saves on a queue of its own and never reports a failure.
    void applySilent(const QJsonArray& facts, const std::function<void()>& mutate)
    {
        const qint64 seq = ++m_seq;
        printLine("begin " + QByteArray::number(seq) + ' ' + toCompactJson(facts));
        mutate();
        confirmSilent(seq, facts, false);
        QMetaObject::invokeMethod(this, [this] { next(); }, Qt::QueuedConnection);
    }

    /// The station's change: the service answers whether the archive took it.
    void applyStation(const QJsonArray& facts, ClipboardHistoryArchive::Change change, const QString& kind)
    {
        const qint64 seq = ++m_seq;
        printLine("begin " + QByteArray::number(seq) + ' ' + toCompactJson(facts));
        m_n.station.apply(change, [this, seq, kind](bool succeeded) {
            if (succeeded) {
                printLine("ok " + QByteArray::number(seq));
                next();
            } else {
                refused(seq, QStringLiteral("station"), kind);
            }
        });
    }

    /// The store kept its state: a script repeats the change a moment later, as the user would.
    void refused(qint64 seq, const QString& store, const QString& kind)
    {
        printLine("refused " + QByteArray::number(seq) + ' ' + store.toUtf8());
        if (m_scriptMode)
            m_script.prepend(kind);
        m_store.clock().schedule(2, this, [this] { next(); });
    }

    void next()
    {
        if (m_scriptMode) {
            if (m_script.isEmpty()) {
                printLine("done");
                return;
            }
            run(m_script.takeFirst());
            return;
        }
        static const QStringList kinds{
            QStringLiteral("create"), QStringLiteral("create"),  QStringLiteral("edit"),     QStringLiteral("edit"),
            QStringLiteral("edit"),   QStringLiteral("pin"),     QStringLiteral("tag"),      QStringLiteral("trash"),
            QStringLiteral("trash"),  QStringLiteral("restore"), QStringLiteral("merge"),    QStringLiteral("undo"),
            QStringLiteral("share"),  QStringLiteral("backup"),  QStringLiteral("attach"),   QStringLiteral("detach"),
            QStringLiteral("clip"),   QStringLiteral("clipfile"), QStringLiteral("unclip"),  QStringLiteral("timer"),
            QStringLiteral("timer"),  QStringLiteral("subtask"), QStringLiteral("check"),    QStringLiteral("unsubtask"),
            QStringLiteral("setting"), QStringLiteral("memory")};
        QString kind = pick(kinds);
        // Keep the archive small enough that a round stays quick.
        if (liveNotes().size() > 30 && (kind == u"create" || kind == u"share" || kind == u"backup"))
            kind = QStringLiteral("trash");
        if (m_store.trashItems().size() > 30 && kind == u"trash")
            kind = QStringLiteral("restore");
        if (m_n.station.items().size() > 20 && (kind == u"clip" || kind == u"clipfile"))
            kind = QStringLiteral("unclip");
        run(kind);
    }

    void run(const QString& kind)
    {
        // Undo is offered right after a merge only: an attachment removed from the merged note meanwhile would
        // come back in the restored source with its file gone.
        if (kind != u"undo" && kind != u"await-clear")
            m_lastMerge.reset();
        const QList<NoteRecord> notes = liveNotes();
        const QString n = QString::number(m_seq + 1);
        if (kind == u"create") {
            apply([&]() -> QList<QUuid> {
                auto id = m_store.createNote(QStringLiteral("note ") + n, body(1500));
                return id ? QList<QUuid>{*id} : QList<QUuid>{};
            });
        } else if (kind == u"edit" && !notes.isEmpty()) {
            const QUuid id = pick(notes).id;
            apply([&]() -> QList<QUuid> {
                const bool changed = m_store.updateNoteContent(id, QStringLiteral("edit ") + n,
                                                               AttributedText(body(2000)),
                                                               NoteContentEditor::makeUserEditor(m_store.clock().now()));
                return changed ? QList<QUuid>{id} : QList<QUuid>{};
            });
        } else if (kind == u"pin" && !notes.isEmpty()) {
            const NoteRecord note = pick(notes);
            apply([&] {
                m_store.setPinned(!note.isPinned, note.id);
                return QList<QUuid>{note.id};
            });
        } else if (kind == u"tag" && !notes.isEmpty()) {
            const QUuid id = pick(notes).id;
            apply([&] {
                m_store.updateTags({QStringLiteral("标签") + n}, id);
                return QList<QUuid>{id};
            });
        } else if (kind == u"trash" && !notes.isEmpty()) {
            const QUuid id = pick(notes).id;
            apply([&] { return m_store.trashNotes({id}).values(); });
        } else if (kind == u"restore" && !m_store.trashItems().isEmpty()) {
            const QUuid id = pick(m_store.trashItems()).note.id;
            apply([&] { return m_store.restoreFromTrash({id}) ? QList<QUuid>{id} : QList<QUuid>{}; });
        } else if (kind == u"merge" && notes.size() >= 2) {
            QList<NoteRecord> others = notes;
            const QUuid first = others.takeAt(qsizetype(m_random.bounded(quint32(others.size())))).id;
            const QUuid second = pick(others).id;
            apply([&]() -> QList<QUuid> {
                auto token = m_store.mergeNotes(first, second);
                if (!token)
                    return {};
                m_lastMerge = token;
                return {token->mergedNoteID, first, second};
            }, true);
        } else if (kind == u"undo" && m_lastMerge && m_store.noteByID(m_lastMerge->mergedNoteID)) {
            const NoteStore::MergeUndoToken token = *m_lastMerge;
            apply([&] {
                m_store.undoMerge(token);
                QList<QUuid> touched{token.mergedNoteID};
                for (const NoteRecord& source : token.originalNotes)
                    touched.append(source.id);
                return touched;
            }, true);
        } else if (kind == u"share") {
            share(n);
        } else if (kind == u"backup") {
            NoteRecord record;
            record.title = QStringLiteral("backup ") + n;
            record.richTextData = notebody::richTextData(AttributedText(body(800)));
            apply([&]() -> QList<QUuid> {
                auto added = m_store.addImportedNotes({record});
                return added && added->addedCount == 1 ? QList<QUuid>{record.id} : QList<QUuid>{};
            });
        } else if (kind == u"attach" && !notes.isEmpty()) {
            const QUuid id = pick(notes).id;
            NoteAttachment attachment;
            attachment.filename = QStringLiteral("file-%1.bin").arg(n);
            attachment.contentType = QStringLiteral("application/octet-stream");
            attachment.data = QByteArray(16384, char('a' + m_seq % 26));
            apply([&] { return m_store.addAttachments({attachment}, id) ? QList<QUuid>{id} : QList<QUuid>{}; });
        } else if (kind == u"detach") {
            QList<NoteRecord> holders;
            for (const NoteRecord& note : notes)
                if (!note.attachments.isEmpty())
                    holders.append(note);
            if (holders.isEmpty())
                return run(QStringLiteral("attach"));
            const NoteRecord note = pick(holders);
            const QUuid attachment = pick(note.attachments).id;
            apply([&] {
                m_store.removeAttachment(attachment, note.id);
                return QList<QUuid>{note.id};
            });
        } else if (kind == u"clip" || kind == u"clipfile") {
            ClipboardHistoryItem item;
            item.createdAt = m_store.clock().now();
            QJsonObject value;
            if (kind == u"clip") {
                item.text = QStringLiteral("中转 %1 ").arg(n) + body(200);
                value.insert(QStringLiteral("text"), *item.text);
            } else {
                item.kind = ClipboardPayloadKind::file;
                item.fileName = QStringLiteral("clip-%1.bin").arg(n);
                item.fileContentType = QStringLiteral("application/octet-stream");
                item.fileData = QByteArray(int(4096 + m_random.bounded(8192)), char('A' + m_seq % 26));
                value = {{QStringLiteral("file"), *item.fileName}, {QStringLiteral("size"), qint64(item.fileData->size())}};
            }
            applyStation({storeFact(QStringLiteral("station"), uuidString(item.id), value)},
                         ClipboardHistoryArchive::Change::insert(item), kind);
        } else if (kind == u"unclip" && !m_n.station.items().isEmpty()) {
            const QUuid id = pick(m_n.station.items()).id;
            applyStation({storeFact(QStringLiteral("station"), uuidString(id), QJsonValue::Undefined)},
                         ClipboardHistoryArchive::Change::remove({id}), kind);
        } else if (kind == u"timer") {
            const Date now = m_store.clock().now();
            if (const auto running = m_n.timers.activeSession()) {
                // Long enough to be kept.
                applySilent({storeFact(QStringLiteral("timer"), uuidString(running->id), QStringLiteral("completed"))},
                            [&] { m_n.timers.endActiveSession(now.addingSeconds(600)); });
            } else {
                ReminderTimerSession session;
                session.reminderID = QStringLiteral("reminder-") + n;
                session.title = QStringLiteral("专注 ") + n;
                session.startDate = now;
                applySilent({storeFact(QStringLiteral("timer"), uuidString(session.id), QStringLiteral("active"))},
                            [&] {
                                m_n.timers.setActiveSession(session);
                                m_n.timers.saveChanges();
                            });
            }
        } else if (kind == u"subtask") {
            const QString key = QStringLiteral("reminder-%1").arg(m_random.bounded(4));
            QList<ReminderSubtask> subtasks;
            QJsonArray value;
            for (int i = 0, count = 1 + int(m_random.bounded(3)); i < count; ++i) {
                subtasks.append(ReminderSubtask{QUuid::createUuid(), QStringLiteral("步骤 %1.%2").arg(n).arg(i), false});
                value.append(QString(subtasks.last().title + QStringLiteral("|0")));
            }
            applySilent({storeFact(QStringLiteral("subtasks"), key, value)},
                        [&] { m_n.subtasks.setSubtasks(subtasks, key); });
        } else if ((kind == u"check" || kind == u"unsubtask") && !m_n.subtasks.groups().isEmpty()) {
            const QString key = pick(m_n.subtasks.groups().keys());
            if (kind == u"unsubtask") {
                applySilent({storeFact(QStringLiteral("subtasks"), key, QJsonValue::Undefined)},
                            [&] { m_n.subtasks.removeSubtasks(key); });
                return;
            }
            QList<ReminderSubtask> after = m_n.subtasks.subtasks(key);
            ReminderSubtask& flipped = after[qsizetype(m_random.bounded(quint32(after.size())))];
            flipped.isCompleted = !flipped.isCompleted;
            QJsonArray value;
            for (const ReminderSubtask& subtask : after)
                value.append(QString(subtask.title + (subtask.isCompleted ? QStringLiteral("|1") : QStringLiteral("|0"))));
            const QUuid id = flipped.id;
            applySilent({storeFact(QStringLiteral("subtasks"), key, value)},
                        [&] { m_n.subtasks.toggleSubtask(id, key); });
        } else if (kind == u"setting") {
            const QString key = pick(test::faultDefaultsKeys());
            const QVariant value = key.endsWith(u"reminders")
                ? QVariant(!m_n.defaults.boolValue(key).value_or(true))
                : QVariant(pick(QList<QString>{QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("system")}));
            const QJsonObject stored = value.typeId() == QMetaType::Bool
                ? QJsonObject{{QStringLiteral("bool"), value.toBool()}}
                : QJsonObject{{QStringLiteral("string"), value.toString()}};
            const qint64 seq = ++m_seq;
            printLine("begin " + QByteArray::number(seq) + ' '
                      + toCompactJson(QJsonArray{storeFact(QStringLiteral("defaults"), key, stored)}));
            m_n.defaults.setValue(key, value);
            // The store keeps what the file holds: a write that failed leaves the old value in place.
            if (m_n.defaults.value(key) != value)
                return refused(seq, QStringLiteral("defaults"), kind);
            printLine("ok " + QByteArray::number(seq));
            QMetaObject::invokeMethod(this, [this] { next(); }, Qt::QueuedConnection);
        } else if (kind == u"memory") {
            const QString text = QStringLiteral("偏好 %1：").arg(n) + body(120);
            const qint64 seq = ++m_seq;
            printLine("begin " + QByteArray::number(seq) + ' '
                      + toCompactJson(QJsonArray{storeFact(QStringLiteral("memory"), QStringLiteral("preferences"),
                                                           text.trimmed())}));
            m_n.memory.updatePreferences(text);
            // The store retries a failed save by itself; the confirmation waits for it.
            m_waiting = Waiting{seq, QUuid(), true, false, {}, true};
            settle();
        } else if (kind == u"await-clear") {
            // A test's fault holds while its switch file exists: the next change is made once it has cleared.
            const QString faultSwitch = qEnvironmentVariable("PINWHARF_FAULT_SWITCH");
            if (!faultSwitch.isEmpty() && QFileInfo::exists(faultSwitch)) {
                m_script.prepend(kind);
                m_store.clock().schedule(2, this, [this] { next(); });
                return;
            }
            QMetaObject::invokeMethod(this, [this] { next(); }, Qt::QueuedConnection);
        } else if (kind == u"derived") {
            // What the app runs after notes change and at every activation: the derived-content pass (embeddings
            // pruned, relationships refreshed to the live notes) and the context export; then a minute passes.
            detach([](Driver* self) -> QCoro::Task<void> {
                QPointer<Driver> guard(self);
                DerivedContentPass pass{self->m_store, *self->m_n.embeddings, *self->m_n.engine,
                                        [](bool) -> QCoro::Task<AIResult<AIOperations>> {
                                            co_return std::unexpected(AIError(AIServiceError::Kind::notConfigured));
                                        }};
                QCoro::Task<void> running = pass.run(false);
                co_await std::move(running);
                if (!guard)
                    co_return;
                self->m_n.hub.scheduleExport();
                QCoro::Task<bool> waiting = self->m_store.clock().sleep(59);
                co_await std::move(waiting);
                if (guard)
                    self->next();
            }(this));
        } else if (kind == u"draft") {
            // Kept at the start (see keepDraft); nothing more to do.
            QMetaObject::invokeMethod(this, [this] { next(); }, Qt::QueuedConnection);
        } else if (m_scriptMode) {
            std::fprintf(stderr, "cannot run %s now\n", qPrintable(kind));
            std::exit(3);
        } else {
            run(QStringLiteral("create"));
        }
    }

    /// Another program shares a note through the inbox; the store imports it at its next load.
    void share(const QString& n)
    {
        NoteRecord record;
        record.title = QStringLiteral("shared ") + n;
        record.richTextData = notebody::richTextData(AttributedText(body(600)));
        const qint64 seq = ++m_seq;
        QJsonObject f = noteFact(record, "live");
        f.insert(QStringLiteral("inbox"), true);
        printLine("begin " + QByteArray::number(seq) + ' ' + toCompactJson(QJsonArray{f}));
        const QString inbox = m_store.dataFolder() + u'/' + QLatin1StringView(SharedNoteInbox::shareInboxFileName);
        const QList<QByteArray> elements{toCompactJson(record.toJson())};
        if (!writeCoordinated(inbox, [&](const QString& path) {
                return SharedNoteInbox::appendRejectedElements(path, elements);
            })) {
            std::fprintf(stderr, "cannot share\n");
            std::exit(4);
        }
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(&m_store, &NoteStore::diskLoadApplied, this, [this, connection, seq, id = record.id] {
            if (!m_store.noteByID(id)) {
                // Not imported (a failing write leaves the inbox as it was): the next load tries again.
                QMetaObject::invokeMethod(this, [this] { m_store.reloadIfNotesFileChanged(true); }, Qt::QueuedConnection);
                return;
            }
            disconnect(*connection);
            m_waiting = Waiting{seq, id};
            waitForSave();
            // The import wrote "notes.json" itself; any save the load asked for is waited for too.
            m_store.scheduleSave();
        });
        m_store.reloadIfNotesFileChanged(true);
    }

    NoteStore& m_store;
    Neighbours& m_n;
    QStringList m_script;
    bool m_scriptMode = !m_script.isEmpty();
    QRandomGenerator m_random;
    qint64 m_seq = 0;
    std::optional<Waiting> m_waiting;
    std::optional<NoteStore::MergeUndoToken> m_lastMerge;
    /// Operations a silent store has not written yet, by store.
    QHash<QString, QList<qint64>> m_unsaved;
    std::shared_ptr<QSemaphore> m_draftGate;
    QUuid m_draftNote;
    QSet<QUuid> m_notesBeforeDraft;
    bool m_draftApplied = false;
    bool m_started = false;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2 || (arguments.first() != u"stream" && arguments.first() != u"script"))
        return 2;
    HurriedClock clock;
    Clock::setShared(&clock);
    const bool stream = arguments.first() == u"stream";
    // Sequence numbers restart with every process: the seed keeps them apart in the tests' records.
    const quint64 seed = stream ? arguments.at(1).toULongLong() : 1;

    auto* store = new NoteStore();
    NoteStore::setShared(store);
    auto* neighbours = new Neighbours(*store, clock);
    const QStringList script = stream ? QStringList{} : arguments.mid(1);
    Driver driver(*store, *neighbours, script, seed);
    if (stream ? QRandomGenerator(seed).bounded(3) == 0 : script.value(0) == u"draft")
        driver.keepDraft();

    // Every store's first load is in before the first operation.
    int waiting = 5;
    const auto loaded = [&driver, &waiting] {
        if (--waiting == 0)
            driver.start();
    };
    QObject::connect(store, &NoteStore::diskLoadApplied, &driver, [&driver, loaded] {
        static bool started = false;
        if (!std::exchange(started, true)) {
            driver.holdForDraft();
            loaded();
        }
    });
    if (neighbours->relationships.isLoaded())
        loaded();
    else
        QObject::connect(&neighbours->relationships, &NoteRelationshipStore::loaded, &driver, loaded,
                         Qt::SingleShotConnection);
    const auto await = [loaded](QCoro::Task<void> loading) -> QCoro::Task<void> {
        co_await std::move(loading);
        loaded();
    };
    detach(await(neighbours->timers.loadFromDiskIfNeeded()));
    detach(await(neighbours->subtasks.loadFromDiskIfNeeded()));
    // The service's start-up purge is queued first: a no-op behind it answers once that has run.
    neighbours->station.apply(ClipboardHistoryArchive::Change::purgeExpired(), [loaded](bool) { loaded(); });

    // A script's driver stays until its test closes stdin, so retries keep running while the test looks.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(!stream);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    const int status = app.exec();
    std::fflush(stdout);
    // The stores' queues finish what is queued when they go; a killed test never gets here.
    delete neighbours;
    delete store;
    return status;
}
