/*
 * Plays several computers of one account against a shared PostgreSQL-backed record database and
 * checks what their note stores, trash, status text and server rows hold after syncing. A
 * simulated computer joins a note store over its own temporary folder to a sync driver and a
 * database wrapper, which notes call counts and batch sizes and can run a hook in the middle of a
 * pass. Tests change notes through small helpers that withdraw the debounced sync, then sync
 * explicitly, so the order of passes is fixed by the test. Dates come from one manual clock, and
 * advancing it between two changes decides which of them is the later one. Scenarios needing a
 * race write to the server directly or edit the store from inside a hook.
 */
#include "cloud/NoteCloudSyncDriver.h"
#include "cloud/NoteCloudRecords.h"
#include "cloud/support/CloudServiceTestSupport.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "storage/DataDirectory.h"
#include "storage/AutomaticTagRequest.h"
#include "storage/NoteStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <list>
#include <mutex>

namespace pinwharf {
namespace {

using namespace test;

// In seconds, the unit in which the manual clock is advanced.
constexpr double kDay = 86400;

/// The note's JSON with its first attachment carrying both bytes and `path`.
QByteArray payloadWithPath(const NoteRecord& note, const QString& path, const QByteArray& bytes)
{
    // Qt's JSON containers hand out copies, so the changed attachment has to be put back into the
    // array and the array back into the object. The note must have at least one attachment,
    // because `replace` needs an existing index.
    QJsonObject object = note.toJson().toObject();
    QJsonArray attachments = object.value(QStringLiteral("attachments")).toArray();
    QJsonObject first = attachments.at(0).toObject();
    first.insert(QStringLiteral("storagePath"), path);
    first.insert(QStringLiteral("data"), QString::fromLatin1(bytes.toBase64()));
    attachments.replace(0, first);
    object.insert(QStringLiteral("attachments"), attachments);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

/// The lines of the "cloudkit-sync" category written while it lives.
class SyncLog {
public:
    // The handler is installed while `m_mutex` and `m_lines` are not yet constructed. `s_current`
    // is set only in the body, and until then `handle` finds it null and drops what arrives. One
    // instance at a time: a second would take over `s_current` and clear it when it ends.
    SyncLog() : m_previous(qInstallMessageHandler(&SyncLog::handle)) { s_current = this; }
    ~SyncLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    // Counts lines equal to the whole text, not lines containing it, so an expected message must
    // include its record count.
    [[nodiscard]] int count(const QString& line) const
    {
        std::lock_guard lock(m_mutex);
        return int(m_lines.count(line));
    }

private:
    // Runs on whichever thread logs, hence the lock. The category may be null and is compared by
    // content, not by pointer. Messages of other categories are dropped, not passed on to the
    // earlier handler, so they do not appear in the test output while a log lives.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (s_current && context.category && QByteArray(context.category) == "cloudkit-sync") {
            std::lock_guard lock(s_current->m_mutex);
            s_current->m_lines.push_back(message);
        }
    }
    // Qt takes a plain function pointer with no user data, so the static handler can find its
    // object only through a static.
    static inline SyncLog* s_current = nullptr;
    QtMessageHandler m_previous;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

/// Two or more "computers" of one account: each a note store over its own data folder with its own service.
class NoteSyncScenarioTest : public CloudServiceTest {
protected:
    // Members are destroyed in reverse order, so the store goes before the driver and the wrapper
    // it works with.
    struct Computer {
        QString folder;
        std::shared_ptr<FaultInjectingCloudDatabase> wrapper;
        std::shared_ptr<NoteCloudSyncDriver> driver;
        std::unique_ptr<NoteStore> store;
        // The database role the service logs in as; `open` takes an empty one as "alice".
        QString role;
    };

    void SetUp() override
    {
        CloudServiceTest::SetUp();
        Clock::setShared(&clock);
        UserDefaults::standard().setValue(NoteCloudSyncDriver::enabledKey, true);
    }
    // The stores must go first: they hold a pointer to `clock`, and the shared clock they may
    // still ask has to be there until they are gone.
    void TearDown() override
    {
        computers.clear();
        Clock::setShared(nullptr);
    }

    /// A computer on its first start; its blank note is removed unless `keepBlankNote`.
    Computer& computer(std::optional<CloudDatabase::Limits> limits = std::nullopt, bool keepBlankNote = false,
                       const QString& role = QStringLiteral("alice"))
    {
        // Folder and computer are appended to lists, never to vectors, so the reference returned
        // here stays valid when a test makes its next computer.
        folders.emplace_back();
        Computer& c = computers.emplace_back();
        c.folder = folders.back().path();
        c.role = role;
        open(c, limits);
        if (keepBlankNote)
            return c;
        // A first start makes one blank note; these computers start with none.
        c.store->setNotes({});
        // The index and the selection still speak of the removed blank note, so both are brought
        // in line with the empty list.
        c.store->reindexNotes();
        c.store->setSelectedNoteID(std::nullopt);
        return c;
    }

    /// A new service and store over the computer's folder: what a restart of the app gives.
    void open(Computer& c, std::optional<CloudDatabase::Limits> limits = std::nullopt)
    {
        // The old store goes before a new one is made over the same folder, so two never work on
        // one "notes.json". On a first start there is none and this does nothing. Tests whose
        // edits must survive the restart call `flush` beforehand.
        c.store.reset();
        // Passing the address of `c.wrapper` lets the service factory hand back the wrapper,
        // through which tests set hooks and read counts.
        c.driver = std::make_shared<NoteCloudSyncDriver>(
            std::shared_ptr<CloudKitNoteSyncService>(service(c.role.isEmpty() ? QStringLiteral("alice") : c.role,
                                                             &c.wrapper, c.folder, limits)));
        NoteStore::Environment env;
        env.clock = &clock;
        env.dataFolder = c.folder;
        env.neighbours.cloudSync = c.driver;
        c.store = std::make_unique<NoteStore>(std::move(env));
        // The store loads its folder in the background, and notes touched before the load ends
        // could be replaced by it. A failed ASSERT leaves only this function, which therefore has
        // to return void; `computer` carries on after it.
        ASSERT_TRUE(waitUntil([&] { return c.store->isDiskLoadCompleted() && !c.store->isDiskLoadRunning(); }));
    }

    // `waitFor` runs an event loop until the pass ends, which is what lets a hook on a service
    // thread have work done on this thread meanwhile. The events processed afterwards are those
    // the finished pass left posted. A pass that was set aside may be followed by another one that
    // this does not wait for.
    void sync(Computer& c)
    {
        QCoro::waitFor(c.store->syncWithCloud());
        QCoreApplication::processEvents();
    }

    /// A local change as an edit makes it; the debounced sync is taken back so tests sync when they say.
    NoteRecord add(Computer& c, const QString& title, const QByteArray& body = "body")
    {
        // Both dates are the manual clock's present time. Two changes with no `later` between them
        // therefore carry equal dates, and neither is the newer one.
        NoteRecord note;
        note.title = title;
        note.richTextData = body;
        note.createdAt = clock.now();
        note.syncUpdatedAt = clock.now();
        c.store->insertNote(note);
        c.store->cancelScheduledCloudSync();
        return note;
    }
    // Returns a value, so a missing note is reported with EXPECT and an empty record comes back;
    // ASSERT would not compile here. The stamp follows `change`, so a `syncUpdatedAt` set inside
    // `change` does not stand.
    NoteRecord edit(Computer& c, const QUuid& id, const std::function<void(NoteRecord&)>& change)
    {
        std::optional<NoteRecord> note = c.store->noteByID(id);
        EXPECT_TRUE(note.has_value());
        if (!note)
            return {};
        change(*note);
        note->markUpdated(clock.now());
        c.store->replaceNote(note);
        c.store->reindexNotes();
        c.store->scheduleSave();
        // Has to come after `scheduleSave`, which also starts the sync delay; cancelled earlier,
        // the sync would be scheduled again and run when the clock is next advanced.
        c.store->cancelScheduledCloudSync();
        return *note;
    }
    void trash(Computer& c, const QUuid& id)
    {
        EXPECT_EQ(c.store->trashNotes({id}).size(), 1);
        c.store->cancelScheduledCloudSync();
    }
    void later(double seconds) { clock.advance(seconds); }
    /// A note "v1" made on `a` that both computers have synced.
    QUuid noteOnBoth(Computer& a, Computer& b)
    {
        // A must upload before B asks, so the two passes cannot change places. The clock stands
        // still here, so callers advance it before making a change that has to count as newer.
        const QUuid id = add(a, QStringLiteral("v1"), "v1 words").id;
        sync(a);
        sync(b);
        return id;
    }
    /// The conflict copies `c` tells of from now on, a list each time it tells.
    static std::shared_ptr<QList<QList<QUuid>>> toldCopies(Computer& c)
    {
        // The list is shared between the connection and the test, so it outlives this call. The
        // connection belongs to the present store: when `open` replaces that store the list stops
        // growing, so it has to be asked for after a restart, not before.
        auto told = std::make_shared<QList<QList<QUuid>>>();
        QObject::connect(c.store.get(), &NoteStore::cloudConflictCopiesKept,
                         [told](const QList<QUuid>& ids) { told->push_back(ids); });
        return told;
    }
    /// Lets the store write what it holds, until "notes.json" has every note as the store has it.
    void flush(Computer& c)
    {
        // One try lets 0.2 s pass for a delayed save, drains the persistence queue and handles
        // what that posted, then reads the file back. A missing or undecodable file only means
        // another try. The clock therefore moves on by at least 0.2 s per call.
        auto written = [&] {
            clock.advance(0.2);
            c.store->localPersistenceQueue().sync([] {});
            QCoreApplication::processEvents();
            FileResult<QByteArray> bytes = readWholeFile(c.folder + QStringLiteral("/notes.json"));
            Decoded<QList<NoteRecord>> onDisk = bytes ? decodeJson<QList<NoteRecord>>(*bytes) : Decoded<QList<NoteRecord>>();
            if (!onDisk || onDisk->size() != c.store->notes().size())
                return false;
            // Compares by position, so the order must match too. Only id and date are looked at: a
            // change that leaves `syncUpdatedAt` alone would count as written before it is.
            for (qsizetype i = 0; i < onDisk->size(); ++i)
                if (onDisk->at(i).id != c.store->notes().at(i).id ||
                    Date(onDisk->at(i).syncUpdatedAt) != Date(c.store->notes().at(i).syncUpdatedAt))
                    return false;
            return true;
        };
        EXPECT_TRUE(waitUntil(written));
    }

    /// The titles, sorted and joined with "|".
    static std::string titles(const NoteStore& store)
    {
        QStringList out;
        for (const NoteRecord& n : store.notes())
            out.push_back(n.title);
        out.sort();
        return out.join(QLatin1Char('|')).toStdString();
    }
    // Puts an expected list through the same sort as `titles`, so a test need not know how Chinese
    // titles order against Latin ones.
    static std::string joined(QStringList list)
    {
        list.sort();
        return list.join(QLatin1Char('|')).toStdString();
    }
    // Without a value the note is not in the trash, so one comparison checks both presence and
    // date. The store's `deletedNoteDates` is separate and may be asked alongside it.
    static std::optional<Date> trashDate(const NoteStore& store, const QUuid& id)
    {
        for (const NoteTrashItem& item : store.trashItems())
            if (item.id() == id)
                return item.deletedAt;
        return std::nullopt;
    }

    /// "The other computer" writes the note straight to the server.
    void serverSave(const NoteRecord& note)
    {
        // Goes through a client of its own instead of a computer's wrapper, so it neither adds to
        // the counts nor sets off the hook it may be called from. The row the server has now is
        // handed to `makeNoteRecord`, so the save builds on that version; for a new note there is
        // none.
        std::shared_ptr<PostgresCloudDatabase> db = client(QStringLiteral("alice"));
        CloudResult<CloudRecord> existing = db->fetchRecord(uuidString(note.id));
        CloudRecord record = makeNoteRecord(note, existing ? std::optional(*existing) : std::nullopt);
        ASSERT_TRUE(db->saveRecord(record).has_value());
    }
    QList<CloudRecord> serverRecords()
    {
        // Reads the first page only. A failed query gives an empty list, which the size checks of
        // the callers then report.
        CloudResult<CloudQueryPage> page = client(QStringLiteral("alice"))->queryRecords(QStringLiteral("PinwharfNote"), std::nullopt);
        return page ? page->records : QList<CloudRecord>();
    }

    /// Runs `work` on the GUI thread while the calling thread (a service queue) waits.
    static void onGuiThread(QObject* context, const std::function<void()>& work)
    {
        // Blocking makes sure the change has landed before the service's call goes on. It would
        // deadlock when called from the context's own thread, and it needs that thread to be
        // running events, as it is inside `sync`.
        QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
    }

    // Order matters here: members are destroyed from the last to the first, so any computers left
    // go before the folders and the clock they use, and the isolated home goes last.
    IsolatedHome home;
    ManualClock clock{Date(700000000)};
    // Lists, because tests keep references to their elements while adding more.
    std::list<QTemporaryDir> folders;
    std::list<Computer> computers;
};

TEST_F(NoteSyncScenarioTest, NotesAndDeletionsTravelBetweenComputers)
{
    Computer& a = computer();
    Computer& b = computer();
    const NoteRecord kept = add(a, QStringLiteral("kept"));
    const NoteRecord gone = add(a, QStringLiteral("gone"));
    const NoteRecord old = add(a, QStringLiteral("old"));
    sync(a);
    EXPECT_EQ(a.store->cloudStatus(), QStringLiteral("已同步"));
    sync(b);
    EXPECT_EQ(titles(*b.store), joined({"gone", "kept", "old"}));

    later(60);
    trash(a, gone.id);
    // Taken 60 s after the first sync, while B learns of it at 120 s. The two times differ, so the
    // checks below can tell A's deletion date from the time it arrived.
    const Date deletedOnA = a.store->deletedNoteDates().value(gone.id);
    sync(a);
    later(60);
    sync(b);
    EXPECT_EQ(titles(*b.store), joined({"kept", "old"}));
    EXPECT_EQ(trashDate(*b.store, gone.id), deletedOnA) << "the trash keeps the other computer's date";
    EXPECT_EQ(b.store->deletedNoteDates().value(gone.id), deletedOnA);

    // Restored and edited on A: it comes back on B and leaves B's trash.
    ASSERT_TRUE(a.store->restoreFromTrash({gone.id}));
    a.store->cancelScheduledCloudSync();
    // The edit is dated 180 s after the start, past the deletion at 60 s that B already holds.
    later(60);
    edit(a, gone.id, [](NoteRecord& n) { n.title = QStringLiteral("back"); });
    sync(a);
    sync(b);
    EXPECT_EQ(titles(*b.store), joined({"back", "kept", "old"}));
    EXPECT_EQ(trashDate(*b.store, gone.id), std::nullopt);
    EXPECT_FALSE(b.store->deletedNoteDates().contains(gone.id));

    trash(a, old.id);
    sync(a);
    later(8 * kDay);
    sync(b);
    EXPECT_EQ(titles(*b.store), joined({"back", "kept"}));
    EXPECT_EQ(trashDate(*b.store, old.id), std::nullopt) << "a deletion older than the trash's seven days";

}

TEST_F(NoteSyncScenarioTest, AnUntouchedBlankNoteStaysOnItsComputer)
{
    Computer& a = computer(std::nullopt, true);
    ASSERT_EQ(titles(*a.store), "新随手记");
    const QUuid blankOfA = a.store->notes().front().id;
    add(a, QStringLiteral("kept"));
    sync(a);
    Computer& b = computer(std::nullopt, true);
    ASSERT_EQ(titles(*b.store), "新随手记");
    const QUuid blankOfB = b.store->notes().front().id;
    sync(b);
    sync(a);

    // Each keeps its own blank note and gets the other's written note, nothing more.
    EXPECT_EQ(serverRecords().size(), 1);
    EXPECT_EQ(titles(*a.store), joined({"kept", "新随手记"}));
    EXPECT_EQ(titles(*b.store), joined({"kept", "新随手记"}));
    EXPECT_TRUE(a.store->findNote(blankOfA));
    EXPECT_TRUE(b.store->findNote(blankOfB));
    EXPECT_EQ(a.store->cloudStatus(), QStringLiteral("已同步"));

    // Written in, it travels.
    later(10);
    edit(b, blankOfB, [](NoteRecord& n) { n.title = QStringLiteral("写了字"); });
    sync(b);
    sync(a);
    EXPECT_EQ(titles(*a.store), joined({"kept", "新随手记", "写了字"}));

    // Emptied again (as an agent may leave it), a note the server has had still travels: withheld, the
    // server's older copy would come back over it.
    later(10);
    edit(b, blankOfB, [](NoteRecord& n) { n.title = QStringLiteral("新随手记"); });
    sync(b);
    sync(a);
    EXPECT_EQ(titles(*b.store), joined({"kept", "新随手记"}));
    // The default title appears twice: once for A's own blank note, once for B's note, which went
    // back to that title.
    EXPECT_EQ(titles(*a.store), joined({"kept", "新随手记", "新随手记"}));
}

TEST_F(NoteSyncScenarioTest, ASaveMeetingAServerChangeKeepsBothVersions)
{
    Computer& a = computer();
    Computer& b = computer();
    const NoteRecord shared = add(a, QStringLiteral("v1"));
    sync(a);
    sync(b);
    later(10);
    edit(b, shared.id, [](NoteRecord& n) { n.title = QStringLiteral("from B"); });
    later(10);
    // Built from A's copy but never put into A's store: it exists only to be written to the server
    // while B uploads. B's edit is dated at 10 s and this one at 20 s, so this one keeps the
    // note's id and B's becomes the copy.
    NoteRecord fromA = *a.store->noteByID(shared.id);
    fromA.title = QStringLiteral("from A");
    fromA.isPinned = true;
    fromA.markUpdated(clock.now());
    bool raced = false;
    b.wrapper->setHook([&](int, const char* call) {
        // The hook runs before the upload reaches the server, so B's save meets a version it has
        // not seen. `exchange` is evaluated only for uploads and is true from the second on, so
        // the retry meets no further change.
        if (QByteArray(call) == "modifyRecords" && !std::exchange(raced, true))
            serverSave(fromA);
    });
    SyncLog log;
    sync(b);
    EXPECT_EQ(log.count(QStringLiteral("CloudKit note conflict for 1 record(s); refetching and retrying")), 1);
    EXPECT_EQ(b.store->cloudStatus(), QStringLiteral("已同步"));
    EXPECT_EQ(titles(*b.store), joined({"from A", "from B（冲突副本）"}));
    EXPECT_EQ(b.store->noteByID(shared.id)->title, QStringLiteral("from A"));
    for (const NoteRecord& n : b.store->notes()) {
        if (n.id != shared.id) {
            EXPECT_FALSE(n.isPinned) << "the copy is not pinned";
        }
    }
    sync(a);
    EXPECT_EQ(titles(*a.store), joined({"from A", "from B（冲突副本）"})) << "the copy was uploaded";
}

TEST_F(NoteSyncScenarioTest, ThreeConflictsInARowFailTheSyncAndChangeNothing)
{
    Computer& a = computer();
    Computer& b = computer();
    const NoteRecord shared = add(a, QStringLiteral("v1"));
    sync(a);
    sync(b);
    later(1);
    edit(b, shared.id, [](NoteRecord& n) { n.title = QStringLiteral("from B"); });
    const QList<NoteRecord> before = b.store->notes();
    int round = 0;
    b.wrapper->setHook([&](int, const char* call) {
        if (QByteArray(call) != "modifyRecords")
            return;
        // Older than B's edit, so B uploads again and meets the next change.
        NoteRecord other = before.front();
        other.title = QStringLiteral("other %1").arg(++round);
        // Rounds 1, 2 and 3 give B's date minus 99, 98 and 97 s: each newer than the one before,
        // all still older than B's edit.
        other.syncUpdatedAt = Date(other.syncUpdatedAt) + (round - 100.0);
        serverSave(other);
    });
    SyncLog log;
    sync(b);
    EXPECT_EQ(log.count(QStringLiteral("CloudKit note conflict for 1 record(s); refetching and retrying")), 3);
    EXPECT_EQ(b.store->cloudStatus(), QStringLiteral("云端版本冲突，请稍后重试"));
    EXPECT_EQ(b.store->cloudDataHealthState(), DataHealthState::cloudConflict);
    EXPECT_EQ(b.store->notes(), before);
    EXPECT_TRUE(b.store->trashItems().isEmpty());
    // B's own edit had already withdrawn these dates, and a failed pass does not bring them back.
    EXPECT_EQ(b.store->readSyncedDeletionDates(std::nullopt), std::nullopt);
}

// Both computers change one note between syncs; A syncs first, B meets A's version. Whichever change is later,
// the note keeps it and the other is kept as a conflict copy (title, body, attachments) or joined (tags, a pin),
// on both computers, once; quiet passes afterwards upload nothing.
TEST_F(NoteSyncScenarioTest, ChangesOfOneNoteOnBothComputersAreAllKept)
{
    using Change = std::function<void(Computer&, const QUuid&)>;
    // The words are captured by value because the returned function runs long after this call,
    // from the table of cases.
    const auto body = [this](QByteArray words) -> Change {
        return [this, words](Computer& c, const QUuid& id) { edit(c, id, [&](NoteRecord& n) { n.richTextData = words; }); };
    };
    const auto title = [this](QString text) -> Change {
        return [this, text](Computer& c, const QUuid& id) { edit(c, id, [&](NoteRecord& n) { n.title = text; }); };
    };
    // Tags and pins go through the store's own calls instead of `edit`, so what those calls record
    // about a change is what the sync is tested with.
    const auto tag = [](QString tag) -> Change {
        return [tag](Computer& c, const QUuid& id) {
            c.store->updateTags(c.store->noteByID(id)->tags + QStringList{tag}, id);
            c.store->cancelScheduledCloudSync();
        };
    };
    const Change pin = [](Computer& c, const QUuid& id) {
        c.store->setPinned(true, id);
        c.store->cancelScheduledCloudSync();
    };
    const Change picture = [this](Computer& c, const QUuid& id) {
        edit(c, id, [](NoteRecord& n) {
            NoteAttachment png;
            png.filename = QStringLiteral("p.png");
            png.data = "png bytes";
            n.attachments.push_back(png);
        });
    };
    enum class Restart { none, a, b };
    struct Case {
        const char* name;
        Change onA;
        Change onB; // none: B leaves the note alone
        // Counted from the first syncs, A's change is always made at 20 s; B's comes at 30 s when
        // this is true and at 10 s when it is false. It has no effect when `onB` is empty.
        bool bLater;
        // Happens between the changes and the first sync, so a change not yet uploaded has to be
        // recognised as such from the folder alone.
        Restart restart;
        // From here on, what both computers must hold at the end: first the note under its
        // original id, then the copy.
        QString title;
        QByteArray body;
        std::optional<QString> copy; // "title:body" of the copy
        QStringList tags;
        bool pinned;
    };
    // In "text, B later" A writes at 20 s and B at 30 s, so the note reads "B's words" and the
    // copy holds "A's words". The copy bears the losing version's title plus the suffix. In the
    // picture case A loses without having touched the text, so its copy still reads "v1 words".
    // Tags and pins are joined and leave no copy.
    const QList<Case> cases = {
        {"text, B later", body("A's words"), body("B's words"), true, Restart::none, "v1", "B's words", "v1（冲突副本）:A's words", {}, false},
        {"text, B earlier", body("A's words"), body("B's words"), false, Restart::none, "v1", "A's words", "v1（冲突副本）:B's words", {}, false},
        {"text, B later, B restarted", body("A's words"), body("B's words"), true, Restart::b, "v1", "B's words", "v1（冲突副本）:A's words", {}, false},
        {"title, B later, A restarted", title("A's title"), title("B's title"), true, Restart::a, "B's title", "v1 words", "A's title（冲突副本）:v1 words", {}, false},
        {"title, B earlier", title("A's title"), title("B's title"), false, Restart::none, "A's title", "v1 words", "B's title（冲突副本）:v1 words", {}, false},
        {"picture against text, B later", picture, body("B's words"), true, Restart::none, "v1", "B's words", "v1（冲突副本）:v1 words", {}, false},
        {"tags, B later", tag("甲"), tag("乙"), true, Restart::none, "v1", "v1 words", std::nullopt, {"甲", "乙"}, false},
        {"tags, B earlier, B restarted", tag("甲"), tag("乙"), false, Restart::b, "v1", "v1 words", std::nullopt, {"甲", "乙"}, false},
        {"pin against a tag, B later", pin, tag("乙"), true, Restart::none, "v1", "v1 words", std::nullopt, {"乙"}, true},
        {"a tag against a pin, B later", tag("甲"), pin, true, Restart::none, "v1", "v1 words", std::nullopt, {"甲"}, true},
        {"unchanged on B", body("A's words"), nullptr, true, Restart::none, "v1", "A's words", std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stores of the case before still use the old database, so they go before it is
        // replaced. A fresh one per case keeps earlier notes out of the counts.
        computers.clear();
        m_database = PgTestServer::instance().makeDatabase();
        Computer& a = computer();
        Computer& b = computer();
        const QUuid id = noteOnBoth(a, b);
        later(10);
        if (c.onB && !c.bLater)
            c.onB(b, id);
        later(10);
        c.onA(a, id);
        later(10);
        if (c.onB && c.bLater)
            c.onB(b, id);
        later(10);
        if (c.restart != Restart::none) {
            Computer& restarted = c.restart == Restart::a ? a : b;
            // The restarted store knows only what is in the folder, so the change has to be
            // written before `open`.
            flush(restarted);
            open(restarted);
        }
        // A uploads first, B then meets A's version and settles the two, and A's second pass
        // fetches the outcome. Told copies are collected from B only, since B is where both
        // versions meet.
        sync(a);
        const auto told = toldCopies(b);
        sync(b);
        sync(a);
        for (Computer* side : {&a, &b}) {
            SCOPED_TRACE(side == &a ? "on A" : "on B");
            ASSERT_EQ(side->store->notes().size(), c.copy ? 2 : 1);
            const NoteRecord& note = *side->store->findNote(id);
            EXPECT_EQ(note.title, c.title);
            EXPECT_EQ(note.richTextData.bytes(), c.body);
            EXPECT_EQ(joined(note.tags), joined(c.tags));
            EXPECT_EQ(note.isPinned, c.pinned);
            for (const NoteRecord& other : side->store->notes())
                if (other.id != id) {
                    EXPECT_EQ(other.title + u':' + QString::fromUtf8(other.richTextData.bytes()), *c.copy);
                }
        }
        EXPECT_EQ(told->size(), c.copy ? 1 : 0) << "told once, on the computer that kept both";
        // The size is checked again because the EXPECT above does not stop the test and `front`
        // needs an element.
        if (c.copy && told->size() == 1) {
            // The part of `copy` before the colon is the title: "v1（冲突副本）:A's words" gives
            // "v1（冲突副本）".
            EXPECT_EQ(b.store->findNote(told->front().value(0))->title, c.copy->section(u':', 0, 0));
        }
        EXPECT_EQ(a.store->notes(), b.store->notes()) << "both computers hold the same";

        // Nothing new anywhere: nothing goes up, also after a restart of the one that kept both.
        a.wrapper->modifySizes.clear();
        b.wrapper->modifySizes.clear();
        sync(b);
        sync(a);
        flush(b);
        open(b);
        sync(b);
        sync(a);
        EXPECT_TRUE(a.wrapper->modifySizes.isEmpty());
        EXPECT_TRUE(b.wrapper->modifySizes.isEmpty());
        EXPECT_EQ(a.store->notes().size(), c.copy ? 2 : 1) << "no further copy";
        EXPECT_EQ(told->size(), c.copy ? 1 : 0);
    }
}

// A's change is downloaded while B edits the note: B's edit was made without it, so the result is set aside and
// A's version stays unseen; the next sync keeps both.
TEST_F(NoteSyncScenarioTest, AnEditSavedDuringAPullKeepsTheVersionThePullBrought)
{
    Computer& a = computer();
    Computer& b = computer();
    const QUuid id = noteOnBoth(a, b);
    later(10);
    edit(a, id, [](NoteRecord& n) { n.richTextData = "A's words"; });
    a.store->updateTags({QStringLiteral("甲")}, id);
    a.store->cancelScheduledCloudSync();
    sync(a);
    later(10);
    bool edited = false;
    // Fires at the first download only, when B has asked for A's version but not yet taken it in.
    // The edit is dated 10 s after A's, so B's text keeps the note's id and A's goes into the
    // copy.
    b.wrapper->setHook([&](int, const char* call) {
        if (QByteArray(call) == "fetchRecords" && !std::exchange(edited, true))
            onGuiThread(b.store.get(), [&] {
                edit(b, id, [](NoteRecord& n) {
                    n.richTextData = "B's words";
                    n.tags = {QStringLiteral("乙")};
                });
            });
    });
    const auto told = toldCopies(b);
    sync(b);
    // The pass whose result was set aside is followed by another on its own. Both conditions are
    // needed: the driver must be idle and the status must tell of success.
    EXPECT_TRUE(waitUntil([&] { return !b.driver->isCloudSyncing() && b.store->cloudStatus() == QStringLiteral("已同步"); }));
    ASSERT_TRUE(edited);
    sync(a);
    for (Computer* side : {&a, &b}) {
        SCOPED_TRACE(side == &a ? "on A" : "on B");
        EXPECT_EQ(titles(*side->store), joined({"v1", "v1（冲突副本）"}));
        const NoteRecord& note = *side->store->findNote(id);
        EXPECT_EQ(note.richTextData.bytes(), QByteArray("B's words"));
        EXPECT_EQ(joined(note.tags), joined({"甲", "乙"}));
        for (const NoteRecord& other : side->store->notes())
            if (other.id != id) {
                EXPECT_EQ(other.richTextData.bytes(), QByteArray("A's words"));
            }
    }
    EXPECT_EQ(told->size(), 1);
}

// Tags the AI gives a note keep its shown date, reach the other computer, stay there through that computer's next
// edit, and go up once: no pass uploads a note that nobody changed.
TEST_F(NoteSyncScenarioTest, AutomaticTagsTravelAndAQuietPassUploadsNothing)
{
    Computer& a = computer();
    Computer& b = computer();
    const QUuid id = *a.store->createNote(QStringLiteral("读书笔记"), QStringLiteral("今天读完了一本关于城市的书"));
    a.store->cancelScheduledCloudSync();
    sync(a);
    sync(b);
    const Date shown = a.store->findNote(id)->displayDate();
    later(60);
    const NoteRecord& noted = *a.store->findNote(id);
    // The request stands for the question put to the AI. It is kept and handed back with the tags
    // 60 s later, as an answer arriving after a while would be.
    const std::optional<AutomaticTagRequest> request = a.store->scheduleAutomaticTagging(
        id, noted.title, a.store->plainText(noted), clock.now());
    a.store->cancelScheduledCloudSync();
    ASSERT_TRUE(request);
    later(60);
    ASSERT_TRUE(a.store->applyAutomaticTags({QStringLiteral("学习"), QStringLiteral("阅读")}, *request));
    a.store->cancelScheduledCloudSync();
    EXPECT_EQ(a.store->findNote(id)->displayDate(), shown);

    a.wrapper->modifySizes.clear();
    b.wrapper->modifySizes.clear();
    for (int round = 0; round < 3; ++round) {
        later(10);
        sync(a);
        sync(b);
    }
    // One entry is one upload call and its value the number of records in it: over three rounds, a
    // single call with a single record.
    EXPECT_EQ(a.wrapper->modifySizes, QList<int>{1}) << "the tags went up once";
    EXPECT_TRUE(b.wrapper->modifySizes.isEmpty());
    EXPECT_EQ(b.store->findNote(id)->tags, (QStringList{QStringLiteral("学习"), QStringLiteral("阅读")}));
    EXPECT_EQ(b.store->findNote(id)->displayDate(), shown);

    later(10);
    edit(b, id, [](NoteRecord& n) { n.title = QStringLiteral("读书笔记（二）"); });
    sync(b);
    sync(a);
    EXPECT_EQ(a.store->findNote(id)->title, QStringLiteral("读书笔记（二）"));
    EXPECT_EQ(a.store->findNote(id)->tags, (QStringList{QStringLiteral("学习"), QStringLiteral("阅读")}));
    // The mark of which tags were generated has to survive B's edit and the way back too, not just
    // the tags themselves.
    EXPECT_EQ(a.store->findNote(id)->automaticallyGeneratedTags, b.store->findNote(id)->automaticallyGeneratedTags);
}

TEST_F(NoteSyncScenarioTest, AnUnconfirmedEditRemovedByAnOldDeletionStaysRestorable)
{
    Computer& a = computer();
    Computer& b = computer();
    const NoteRecord shared = add(a, QStringLiteral("v1"));
    sync(a);
    sync(b);
    later(10);
    edit(b, shared.id, [](NoteRecord& n) { n.richTextData = "B's words"; });
    later(10);
    trash(a, shared.id);
    sync(a);
    later(10 * kDay);
    sync(b);
    EXPECT_TRUE(b.store->notes().isEmpty());
    // B never uploaded its edit, so the note goes to the trash under the time of this sync. A's
    // deletion date lies ten days back, beyond the seven days the trash keeps, and under it the
    // edit could not be restored.
    EXPECT_EQ(trashDate(*b.store, shared.id), clock.now());
}

TEST_F(NoteSyncScenarioTest, DownloadsAndUploadsGoInBatches)
{
    Computer& a = computer();
    QList<QUuid> ids;
    for (int i = 0; i < 453; ++i)
        ids.push_back(add(a, QStringLiteral("n%1").arg(i)).id);
    sync(a);
    // 453 new notes make two full batches of 200 and a rest of 53.
    EXPECT_EQ(a.wrapper->modifySizes, (QList<int>{200, 200, 53}));

    later(10);
    for (int i = 0; i < 450; ++i)
        edit(a, ids[i], [](NoteRecord& n) { n.title += QStringLiteral("!"); });
    for (int i = 450; i < 453; ++i)
        trash(a, ids[i]);
    a.wrapper->modifySizes.clear();
    sync(a);
    // The 450 edited notes go up as 200, 200 and 50. The three deletions form a batch of their own
    // and do not fill up the last one.
    EXPECT_EQ(a.wrapper->modifySizes, (QList<int>{200, 200, 50, 3}));
}

TEST_F(NoteSyncScenarioTest, DownloadsGo32RecordsARequest)
{
    Computer& c = computer();
    for (int i = 0; i < 70; ++i)
        add(c, QStringLiteral("m%1").arg(i));
    sync(c);
    Computer& d = computer();
    sync(d);
    // 70 records at 32 a request: 32, 32 and the remaining 6.
    EXPECT_EQ(d.wrapper->fetchSizes, (QList<int>{32, 32, 6}));
    EXPECT_EQ(d.store->notes().size(), 70);
}

TEST_F(NoteSyncScenarioTest, BatchesTheServerRefusesAreHalvedDownToOneRecord)
{
    CloudDatabase::Limits limits;
    limits.maxRecordsPerModify = 4;
    limits.maxBytesPerModify = 20000;
    Computer& a = computer(limits);
    for (int i = 0; i < 5; ++i)
        add(a, QStringLiteral("n%1").arg(i));
    sync(a);
    // Refused attempts are listed too. Five records exceed the limit of four, so the batch is
    // split into 2 and 3, and both halves are accepted.
    EXPECT_EQ(a.wrapper->modifySizes, (QList<int>{5, 2, 3}));
    EXPECT_EQ(a.store->cloudStatus(), QStringLiteral("已同步"));

    later(10);
    add(a, QStringLiteral("huge"), QByteArray(30000, 'x'));
    add(a, QStringLiteral("small"));
    a.wrapper->modifySizes.clear();
    sync(a);
    // The 30000-byte body alone exceeds the limit of 20000 bytes, so the pair is refused and split
    // into single records. The small note gets through; the huge one cannot be split further and
    // is the one record left to retry.
    EXPECT_EQ(a.wrapper->modifySizes, (QList<int>{2, 1, 1}));
    EXPECT_EQ(a.store->cloudStatus(), QStringLiteral("部分同步完成，1 条记录待重试"));
    EXPECT_EQ(a.store->cloudDataHealthState(), DataHealthState::cloudSyncPartial);
}

TEST_F(NoteSyncScenarioTest, AnEmptyDatabaseIsBootstrappedFromLocalData)
{
    Computer& a = computer();
    add(a, QStringLiteral("one"));
    const NoteRecord deleted = add(a, QStringLiteral("two"));
    trash(a, deleted.id);
    SyncLog log;
    sync(a);
    EXPECT_EQ(log.count(QStringLiteral("PinwharfNote schema is absent; bootstrapping it from local data")), 1);
    EXPECT_EQ(a.store->cloudStatus(), QStringLiteral("已同步"));
    const QList<CloudRecord> records = serverRecords();
    ASSERT_EQ(records.size(), 2);
    int markers = 0;
    // A note created and trashed before the first sync still goes up, as a record with a deletion
    // date, so the two records hold exactly one marker.
    for (const CloudRecord& r : records)
        markers += deletionDateOf(r).has_value();
    EXPECT_EQ(markers, 1);
}

TEST_F(NoteSyncScenarioTest, UnreadableRecordsAndMissingFilesMakeAPartialSync)
{
    Computer& a = computer();
    const NoteRecord synced = add(a, QStringLiteral("fine"));
    sync(a);
    std::shared_ptr<PostgresCloudDatabase> other = client(QStringLiteral("alice"));
    CloudRecord archive = CloudRecord::make(QStringLiteral("PinwharfNote"), QStringLiteral("note-relationship-archive"));
    archive.setPayload("{}");
    ASSERT_TRUE(other->saveRecord(archive));
    ASSERT_TRUE(other->saveRecord(CloudRecord::make(QStringLiteral("PinwharfNote"), QStringLiteral("bogus"))));
    NoteRecord stranger;
    stranger.title = QStringLiteral("stranger");
    CloudRecord mismatch = makeNoteRecord(stranger, std::nullopt);
    ASSERT_TRUE(other->fetchRecord(uuidString(synced.id)));
    CloudRecord existing = *other->fetchRecord(uuidString(synced.id));
    // The record keeps its name but now carries the payload of a note with another id, so name and
    // content disagree.
    existing.setPayload(*mismatch.payload());
    // 100 s ahead of the clock, while the test advances it by only 10 s: the server's version is
    // the newer one, and A's older copy has no claim to replace it.
    existing.setField(QStringLiteral("updatedAt"), clock.now() + 100);
    ASSERT_TRUE(other->saveRecord(existing));

    NoteAttachment missing;
    missing.filename = QStringLiteral("gone.png");
    // No such file is ever written, so the attachment has a path but no bytes to upload.
    missing.storagePath = QStringLiteral("attachments/gone.png");
    const NoteRecord withMissing = add(a, QStringLiteral("missing file"));
    edit(a, withMissing.id, [&](NoteRecord& n) { n.attachments = {missing}; });
    later(10);
    sync(a);
    EXPECT_EQ(a.store->cloudStatus(), QStringLiteral("部分同步完成，3 条记录待重试"));
    EXPECT_EQ(a.store->cloudDataHealthState(), DataHealthState::cloudSyncPartial);
    EXPECT_EQ(a.store->readSyncedDeletionDates(std::nullopt), std::nullopt);
    EXPECT_EQ(a.store->noteByID(synced.id)->title, QStringLiteral("fine")) << "an unreadable record replaces nothing";
    const CloudResult<CloudRecord> kept = other->fetchRecord(uuidString(synced.id));
    ASSERT_TRUE(kept);
    EXPECT_EQ(decodeNoteRecord(*kept, synced.id).error(), QStringLiteral("笔记 ID 与云端记录名称不一致"))
        << "the older local note did not overwrite it";
}

TEST_F(NoteSyncScenarioTest, TheVersionCacheSparesDownloadsOfUnchangedNotes)
{
    Computer& a = computer();
    const NoteRecord first = add(a, QStringLiteral("one"));
    add(a, QStringLiteral("two"));
    sync(a);
    Computer& b = computer();
    sync(b);
    EXPECT_EQ(b.wrapper->fetchSizes, QList<int>{2});
    b.wrapper->fetchSizes.clear();
    sync(b);
    EXPECT_TRUE(b.wrapper->fetchSizes.isEmpty()) << "nothing changed anywhere";

    // A new service starts without the versions the old one had seen, so it cannot tell which
    // notes are unchanged.
    open(b);
    sync(b);
    EXPECT_EQ(b.wrapper->fetchSizes, QList<int>{2}) << "after a restart every live note once";

    // A local copy older than the cached one: downloaded again though the server version is the same.
    NoteRecord older = *b.store->noteByID(first.id);
    older.syncUpdatedAt = Date(older.syncUpdatedAt) + -5.0;
    // Put in directly, because `edit` would stamp the present time and the copy would count as
    // newer.
    b.store->replaceNote(older);
    b.store->reindexNotes();
    b.wrapper->fetchSizes.clear();
    sync(b);
    EXPECT_EQ(b.wrapper->fetchSizes, QList<int>{1});
}

TEST_F(NoteSyncScenarioTest, AChangeDuringASyncDropsItsResultAndSyncsAgain)
{
    Computer& a = computer();
    Computer& b = computer();
    add(a, QStringLiteral("from A"));
    sync(a);
    bool changed = false;
    b.wrapper->setHook([&](int, const char* call) {
        // The query belongs to the pass already running, so the note added here is one that pass
        // did not start from.
        if (QByteArray(call) == "queryRecords" && !std::exchange(changed, true))
            onGuiThread(b.store.get(), [&] { add(b, QStringLiteral("from B")); });
    });
    sync(b);
    // The pass awaited above dropped its result; the one that follows it brings A's note and
    // uploads B's.
    EXPECT_TRUE(waitUntil([&] { return !b.driver->isCloudSyncing() && b.store->cloudStatus() == QStringLiteral("已同步"); }));
    EXPECT_EQ(titles(*b.store), joined({"from A", "from B"}));
    sync(a);
    EXPECT_EQ(titles(*a.store), joined({"from A", "from B"}));
}

TEST_F(NoteSyncScenarioTest, SwitchingOffDuringASyncAppliesNothing)
{
    Computer& a = computer();
    Computer& b = computer();
    add(a, QStringLiteral("from A"));
    sync(a);
    b.wrapper->setHook([&](int, const char* call) {
        // Needs no once-only guard: after this the service must not get as far as a query again,
        // which the unchanged call count below confirms.
        if (QByteArray(call) == "queryRecords")
            onGuiThread(b.store.get(), [&] { b.store->setCloudSyncEnabled(false); });
    });
    sync(b);
    EXPECT_EQ(b.store->cloudStatus(), QStringLiteral("已关闭"));
    EXPECT_TRUE(b.store->notes().isEmpty());
    const int calls = b.wrapper->calls;
    sync(b);
    EXPECT_EQ(b.wrapper->calls, calls) << "no sync while switched off";
    EXPECT_EQ(b.store->cloudStatus(), QStringLiteral("已关闭"));
}

TEST_F(NoteSyncScenarioTest, RecoveryModeSendsNoRequest)
{
    // Set up by hand because the broken file has to be there before the first `open`, and because
    // `computer` would replace the notes afterwards. The role stays empty, so `open` falls back to
    // "alice".
    folders.emplace_back();
    const QString folder = folders.back().path();
    ASSERT_TRUE(writeFileAtomically(folder + QStringLiteral("/notes.json"), "{not json"));
    Computer& c = computers.emplace_back();
    c.folder = folder;
    open(c);
    ASSERT_EQ(c.store->dataHealthState(), DataHealthState::archiveCorrupted);
    sync(c);
    EXPECT_EQ(c.store->cloudStatus(), QStringLiteral("本地数据需要先恢复"));
    EXPECT_EQ(c.wrapper->calls, 0);
}

// The footer and the settings show the note sync's own status. A refused login reads as what to do about it; within
// the pass the refusal stands without the server being asked again, and the next pass (the window's activation, the
// switch turned on) logs in with the password now right, syncs the notes and says so.
TEST_F(NoteSyncScenarioTest, ARefusedLoginShowsUntilTheNextPassSyncsWithTheRightPassword)
{
    // A role of this test's own: its password is put right here.
    PgTestServer::exec(QStringLiteral("postgres"),
                       "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'erin') THEN CREATE ROLE erin "
                       "LOGIN; END IF; END $$; ALTER ROLE erin PASSWORD 'not-the-one-libpq-has'; "
                       "GRANT pinwharf_client TO erin");
    // Compared as the full displayed text, since the user has to be told what to do and not just
    // that the sync failed.
    const QString refused = QStringLiteral(
        "云同步服务器拒绝了登录：请检查 ~/.pgpass 中这个角色的密码，并确认服务器上已有这个角色。");
    Computer& c = computer(std::nullopt, false, QStringLiteral("erin"));
    add(c, QStringLiteral("mine"));
    sync(c);
    EXPECT_EQ(c.store->cloudStatusText().text(), refused);

    // The role now gets the password libpq takes from the environment, so a new login would
    // succeed. The next sync must still show the refusal, as it belongs to the same pass.
    PgTestServer::exec(QStringLiteral("postgres"), "ALTER ROLE erin PASSWORD '" + qgetenv("PGPASSWORD") + "'");
    const auto erinsRecords = [&] {
        return PgTestServer::value(m_database, "SELECT count(*) FROM pinwharf.records WHERE owner = 'erin'");
    };
    sync(c);
    EXPECT_EQ(c.store->cloudStatusText().text(), refused);
    // Confirms at the server that the sync did not log in with the corrected password after all.
    EXPECT_EQ(erinsRecords(), QStringLiteral("0"));

    // Starting a new pass is what lifts the remembered refusal; without this call the sync below
    // would end like the one before it.
    CloudKitNoteSyncService::beginSyncPass();
    sync(c);
    EXPECT_EQ(c.store->cloudStatusText().key(), QStringLiteral("已同步"));
    // The one row is the note added at the start, so the upload itself is confirmed and not only
    // the status.
    EXPECT_EQ(erinsRecords(), QStringLiteral("1"));
}

TEST_F(NoteSyncScenarioTest, SyncedDeletionDatesHoldOnlyUntilTheNextEdit)
{
    Computer& a = computer();
    Computer& b = computer();
    const NoteRecord first = add(a, QStringLiteral("first"));
    const NoteRecord second = add(a, QStringLiteral("second"));
    sync(a);
    sync(b);
    b.store->setSelectedNoteID(second.id);
    // Present after a complete sync. Other tests take their absence as a sign that a pass failed
    // or stayed partial.
    ASSERT_TRUE(b.store->readSyncedDeletionDates(std::nullopt).has_value());
    EXPECT_EQ(b.store->readSyncedDeletionDates(QStringLiteral("someone else")), std::nullopt);

    trash(a, second.id);
    sync(a);
    sync(b);
    const std::optional<DeletedNoteDates> dates = b.store->readSyncedDeletionDates(std::nullopt);
    ASSERT_TRUE(dates.has_value());
    EXPECT_TRUE(dates->contains(second.id));
    EXPECT_EQ(b.store->selectedNoteID(), first.id) << "the selected note went elsewhere: the first note";

    edit(b, first.id, [](NoteRecord& n) { n.title = QStringLiteral("changed"); });
    EXPECT_EQ(b.store->readSyncedDeletionDates(std::nullopt), std::nullopt);
}

TEST_F(NoteSyncScenarioTest, ABurstOfEditsSyncsOnceAfterTheLast)
{
    Computer& a = computer();
    const NoteRecord note = add(a, QStringLiteral("n"));
    for (int i = 0; i < 3; ++i) {
        a.store->replaceNote(note);
        a.store->reindexNotes();
        a.store->scheduleSave();
        clock.advance(0.5);
    }
    // The edits fall at 0, 0.5 and 1.0 s and the loop ends at 1.5 s. This brings the clock to 2.4
    // s, 1.4 s after the last edit, when nothing may have been sent; 0.2 s more sets the sync off.
    // Counted from the first edit, the delay would have run out already.
    clock.advance(0.9);
    // Gives a sync that had come due too early the chance to start before the calls are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(a.wrapper->calls, 0);
    clock.advance(0.2);
    EXPECT_TRUE(waitUntil([&] { return a.store->cloudStatus() == QStringLiteral("已同步"); }));
    EXPECT_EQ(a.wrapper->modifySizes, QList<int>{1});
}

TEST_F(NoteSyncScenarioTest, AConnectionLostMidUploadChangesNothingHereAndTheNextSyncCompletes)
{
    Computer& a = computer();
    for (int i = 0; i < 250; ++i)
        add(a, QStringLiteral("n%1").arg(i));
    const QList<NoteRecord> before = a.store->notes();
    int modifies = 0;
    a.wrapper->setHook([&](int, const char* call) {
        // 250 notes go up as 200 and 50, so the second upload is the one that loses its
        // connection. The counter is raised for uploads only, as the name is tested first.
        if (QByteArray(call) == "modifyRecords" && ++modifies == 2)
            a.wrapper->breakConnectionAtNextCall();
    });
    sync(a);
    EXPECT_NE(a.store->cloudStatus(), QStringLiteral("已同步"));
    EXPECT_EQ(a.store->notes(), before);
    EXPECT_EQ(serverRecords().size(), 200) << "the first batch reached the server";
    a.wrapper->setHook({});
    sync(a);
    EXPECT_EQ(a.store->cloudStatus(), QStringLiteral("已同步"));
    // 250, not 450: the batch that had arrived before the break is not stored a second time.
    EXPECT_EQ(serverRecords().size(), 250);
}

TEST_F(NoteSyncScenarioTest, ADownloadedAttachmentNeverKeepsAPathFromElsewhere)
{
    Computer& b = computer();
    NoteRecord note;
    note.title = QStringLiteral("with picture");
    NoteAttachment picture;
    picture.filename = QStringLiteral("p.png");
    note.attachments = {picture};
    serverSave(note);
    // The payload another computer might send: bytes and a path that names a file here.
    std::shared_ptr<PostgresCloudDatabase> other = client(QStringLiteral("alice"));
    // Fetched after `serverSave` so that the altered payload is saved on top of the version the
    // server now has.
    CloudRecord record = *other->fetchRecord(uuidString(note.id));
    record.setPayload(payloadWithPath(note, QStringLiteral("../../etc/passwd"), "png bytes"));
    ASSERT_TRUE(other->saveRecord(record));
    sync(b);
    const std::optional<NoteRecord> arrived = b.store->noteByID(note.id);
    ASSERT_TRUE(arrived);
    ASSERT_EQ(arrived->attachments.size(), 1);
    EXPECT_NE(arrived->attachments.front().storagePath, std::optional<QString>(QStringLiteral("../../etc/passwd")));
    flush(b);
    const std::optional<NoteRecord> saved = b.store->noteByID(note.id);
    ASSERT_TRUE(saved);
    const NoteAttachment& stored = saved->attachments.front();
    // Once the store has written the note, the bytes may still be in the record or have moved to a
    // file of their own; the check accepts either place. The note is read again after `flush` for
    // the same reason.
    QByteArray bytes = stored.data;
    if (stored.storagePath)
        bytes = readWholeFile(*attachmentFileURL(*stored.storagePath)).value_or(QByteArray());
    EXPECT_EQ(bytes, QByteArray("png bytes"));
    if (arrived->attachments.front().storagePath) {
        EXPECT_TRUE(arrived->attachments.front().storagePath->startsWith(QStringLiteral("attachments/")));
    }
}

TEST_F(NoteSyncScenarioTest, ARemoteNoteReusingALocalAttachmentIDKeepsBothPictures)
{
    const auto bytesOf = [](const NoteAttachment& attachment) {
        return readAttachmentBytes(attachment.data, attachment.storagePath);
    };
    Computer& a = computer();
    NoteRecord local = add(a, QStringLiteral("教程"));
    edit(a, local.id, [](NoteRecord& n) {
        NoteAttachment picture;
        picture.filename = QStringLiteral("教程.png");
        picture.contentType = QStringLiteral("image/png");
        picture.data = "the tutorial's picture";
        n.attachments = {picture};
    });
    // Has to precede the reading of `stored`: writing the note is what gives the picture its file
    // and its `storagePath`, which the checks below rely on.
    flush(a);
    sync(a);
    const NoteAttachment stored = a.store->noteByID(local.id)->attachments.at(0);
    ASSERT_TRUE(stored.storagePath);

    // A row another computer (or whoever runs the server) adds as the same role: a new note, that
    // attachment's id, other bytes.
    NoteRecord remote;
    remote.title = QStringLiteral("别处的图片");
    // The row does not pass through `add`, so its dates are set by hand.
    remote.createdAt = clock.now();
    remote.syncUpdatedAt = clock.now();
    NoteAttachment reused;
    reused.id = stored.id;
    reused.filename = QStringLiteral("别处.png");
    reused.contentType = QStringLiteral("image/png");
    reused.data = "another picture";
    remote.attachments = {reused};
    serverSave(remote);
    later(1);
    sync(a);
    flush(a);

    // The first round checks the running store, then `open` restarts it and the second round
    // checks what was read back from the folder. `a` stays valid, as `open` replaces the store
    // within the same computer.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "after the sync" : "at the next start");
        const NoteAttachment mine = a.store->noteByID(local.id)->attachments.at(0);
        EXPECT_EQ(mine.id, stored.id);
        EXPECT_EQ(bytesOf(mine), QByteArray("the tutorial's picture"));
        // Reads the path noted before the sync, to show that the arriving picture was not written
        // over the file already there.
        EXPECT_EQ(readWholeFile(*attachmentFileURL(*stored.storagePath)).value_or(QByteArray()),
                  QByteArray("the tutorial's picture"));
        const std::optional<NoteRecord> arrived = a.store->noteByID(remote.id);
        ASSERT_TRUE(arrived);
        ASSERT_EQ(arrived->attachments.size(), 1);
        EXPECT_NE(arrived->attachments.at(0).id, stored.id);
        EXPECT_EQ(bytesOf(arrived->attachments.at(0)), QByteArray("another picture"));
        open(a);
    }
}

} // namespace
} // namespace pinwharf
