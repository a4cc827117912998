// The note store as the app wires it (the shared store, its production neighbours' defaults, the data folder of
// $XDG_DATA_HOME), driven by a stream of user operations so that the fault tests can kill it or make its writes
// fail and then check the files it left.
//
// Usage: pinwharf_fault_driver stream SEED      random operations until killed
//        pinwharf_fault_driver script OP...     the named operations in order, then "done"; exits at end of stdin
//
// Lines on stdout:
//   ready                    the first load has been applied
//   known <facts>            the notes it found, as they are
//   begin <seq> <facts>      an operation has been applied in memory and nothing of it has reached the disk yet;
//                            <facts> (a JSON array) is what the disk should hold of each note it touched
//   ok <seq>                 every file the operation changed has been written
//   error <text>             the store set its error state (every assignment with a message)
//   done                     a script has finished
#include "model/NoteRecord.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "storage/DataDirectory.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteStore.h"
#include "storage/ShareInbox.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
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

class Driver : public QObject {
public:
    Driver(NoteStore& store, QStringList script, quint64 seed)
        : m_store(store), m_script(std::move(script)), m_random(seed)
    {
        connect(&m_store, &NoteStore::localPersistenceErrorChanged, this, [this] {
            if (const auto& error = m_store.localPersistenceError())
                printLine("error " + error->toUtf8());
            // The store may still be clearing the failure it reported.
            QMetaObject::invokeMethod(this, [this] { settle(); }, Qt::QueuedConnection);
        });
    }

    void start()
    {
        printLine("ready");
        QJsonArray known;
        for (const NoteRecord& note : m_store.notes())
            known.append(noteFact(note, "live"));
        for (const NoteTrashItem& item : m_store.trashItems())
            if (!m_store.noteByID(item.note.id))
                known.append(noteFact(item.note, "trash"));
        printLine("known " + toCompactJson(known));
        next();
    }

private:
    struct Waiting {
        qint64 seq = 0;
        QUuid anchor;
        bool saved = false;
        bool draining = false;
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

    /// Runs `mutate` with the store's write queue held, so nothing of it is written before its facts are out.
    /// `mutate` answers the ids it touched (none: the operation did not apply).
    void apply(const std::function<QList<QUuid>()>& mutate)
    {
        // Shared: the queue may reach the gate only after this function has returned.
        auto gate = std::make_shared<QSemaphore>();
        m_store.localPersistenceQueue().async([gate] { gate->acquire(); });
        const qint64 revision = m_store.localRevision();
        QList<QUuid> touched = mutate();
        // An operation that changed nothing (tags as they were) saves nothing.
        if (m_store.localRevision() == revision)
            touched.clear();
        const qint64 seq = ++m_seq;
        QJsonArray facts;
        QUuid anchor;
        for (const QUuid& id : touched) {
            QJsonObject f = fact(id);
            if (anchor.isNull() && f.value(QStringLiteral("state")) == QStringLiteral("live"))
                anchor = id;
            facts.append(f);
        }
        if (!touched.isEmpty())
            printLine("begin " + QByteArray::number(seq) + ' ' + toCompactJson(facts));
        gate->release();
        if (touched.isEmpty()) {
            QMetaObject::invokeMethod(this, [this] { next(); }, Qt::QueuedConnection);
            return;
        }
        m_waiting = Waiting{seq, anchor};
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
            || m_store.trashWriteFailure())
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
                self->m_waiting.reset();
                printLine("ok " + QByteArray::number(seq));
                self->next();
            }, Qt::QueuedConnection);
        });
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
        static const QStringList kinds{QStringLiteral("create"), QStringLiteral("create"), QStringLiteral("edit"),
                                       QStringLiteral("edit"), QStringLiteral("edit"), QStringLiteral("pin"),
                                       QStringLiteral("tag"), QStringLiteral("trash"), QStringLiteral("trash"),
                                       QStringLiteral("restore"), QStringLiteral("merge"), QStringLiteral("undo"),
                                       QStringLiteral("share"), QStringLiteral("backup"), QStringLiteral("attach"),
                                       QStringLiteral("detach")};
        QString kind = pick(kinds);
        // Keep the archive small enough that a round stays quick.
        if (liveNotes().size() > 30 && (kind == u"create" || kind == u"share" || kind == u"backup"))
            kind = QStringLiteral("trash");
        if (m_store.trashItems().size() > 30 && kind == u"trash")
            kind = QStringLiteral("restore");
        run(kind);
    }

    void run(const QString& kind)
    {
        // Undo is offered right after a merge only: an attachment removed from the merged note meanwhile would
        // come back in the restored source with its file gone.
        if (kind != u"undo")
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
            const QUuid first = pick(notes).id;
            const QUuid second = pick(notes).id;
            apply([&]() -> QList<QUuid> {
                auto token = first == second ? std::nullopt : m_store.mergeNotes(first, second);
                if (!token)
                    return {};
                m_lastMerge = token;
                return {token->mergedNoteID, first, second};
            });
        } else if (kind == u"undo" && m_lastMerge && m_store.noteByID(m_lastMerge->mergedNoteID)) {
            const NoteStore::MergeUndoToken token = *m_lastMerge;
            apply([&] {
                m_store.undoMerge(token);
                QList<QUuid> touched{token.mergedNoteID};
                for (const NoteRecord& source : token.originalNotes)
                    touched.append(source.id);
                return touched;
            });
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
    QStringList m_script;
    bool m_scriptMode = !m_script.isEmpty();
    QRandomGenerator m_random;
    qint64 m_seq = 0;
    std::optional<Waiting> m_waiting;
    std::optional<NoteStore::MergeUndoToken> m_lastMerge;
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
    Driver driver(*store, stream ? QStringList{} : arguments.mid(1), seed);
    QObject::connect(store, &NoteStore::diskLoadApplied, &driver, [&driver] {
        static bool started = false;
        if (!std::exchange(started, true))
            driver.start();
    });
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
    // The store's queue finishes what is queued when it goes; a killed test never gets here.
    delete store;
    return status;
}
