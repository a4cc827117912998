/*
 * Runs two computers of one account in a single process, to check what happens to an open note
 * when the other computer's edit arrives by cloud sync. Both have their own store and folder, but
 * only the first has a notes page. The tests share a note, change its third paragraph on the
 * second computer, may type on the first, then sync and let time pass. A clean editor takes the
 * new text, edits of different paragraphs merge, and edits of the same paragraph leave two notes.
 * The clock is manual and each sync is called explicitly, so the order of events is fixed.
 */
#include "cloud/NoteCloudSyncDriver.h"
#include "cloud/support/CloudServiceTestSupport.h"

#include "app/StatusToastCenter.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteStore.h"
#include "ui/notes/NotesDraftKeeper.h"
#include "ui/notes/NotesPageServices.h"
#include "ui/notes/NotesViewModel.h"

#include <QtCore/QCoreApplication>

#include <list>

namespace pinwharf {
namespace {

using namespace test;

/// The notes page of one computer with its note open, while another computer of the same account edits the
/// note and the cloud sync brings the edit in.
class OpenNoteCloudTest : public CloudServiceTest {
protected:
    // Members are destroyed in reverse order, so the store goes before the temporary folder it
    // keeps its files in is deleted.
    struct Computer {
        QTemporaryDir folder;
        std::unique_ptr<NoteStore> store;
    };

    void SetUp() override
    {
        CloudServiceTest::SetUp();
        Clock::setShared(&clock);
        UserDefaults::standard().setValue(NoteCloudSyncDriver::enabledKey, true);
    }
    void TearDown() override
    {
        // The model points to the keeper and the store, and the keeper refers to the store, so
        // they go in that order. The shared clock is unset last, since it is a member of this
        // fixture.
        model.reset();
        keeper.reset();
        computers.clear();
        Clock::setShared(nullptr);
    }

    Computer& computer()
    {
        Computer& c = computers.emplace_back();
        NoteStore::Environment env;
        env.clock = &clock;
        env.dataFolder = c.folder.path();
        // Both computers sign in as "alice" but use their own folders, so they share notes only
        // through the cloud.
        env.neighbours.cloudSync = std::make_shared<NoteCloudSyncDriver>(
            std::shared_ptr<CloudKitNoteSyncService>(service(QStringLiteral("alice"), nullptr, c.folder.path())));
        c.store = std::make_unique<NoteStore>(std::move(env));
        // The load must be over before the list is emptied, or it could still bring in notes
        // afterwards.
        EXPECT_TRUE(waitUntil([&] { return c.store->isDiskLoadCompleted() && !c.store->isDiskLoadRunning(); }));
        // A first start makes one blank note; these computers start with none.
        c.store->setNotes({});
        c.store->reindexNotes();
        c.store->setSelectedNoteID(std::nullopt);
        return c;
    }
    void sync(Computer& c)
    {
        // Drops the store's own scheduled sync, so that only the one started here runs.
        c.store->cancelScheduledCloudSync();
        QCoro::waitFor(c.store->syncWithCloud());
        settle();
    }
    void settle()
    {
        // An empty job waits for the disk queue, then the events it led to are handled. Those can
        // queue more work, hence several rounds.
        for (int i = 0; i < 3; ++i) {
            for (Computer& c : computers)
                c.store->localPersistenceQueue().sync([] {});
            QCoreApplication::processEvents();
        }
    }
    void advance(double seconds)
    {
        // Small steps let timers fire in turn, with their follow-up work done before time moves
        // on. The tolerance absorbs rounding in the sum: 1.3 seconds takes 26 steps, not 27.
        for (double done = 0; done < seconds - 1e-9; done += 0.05) {
            clock.advance(0.05);
            settle();
        }
    }

    /// The note "第一段 / 第二段 / 第三段" on both computers, open on `a`'s notes page.
    QUuid openSharedNote(Computer& a, Computer& b)
    {
        const std::optional<QUuid> id = a.store->createNote(QStringLiteral("会议"), QStringLiteral("第一段\n第二段\n第三段"));
        EXPECT_TRUE(id);
        // The first computer must upload the note before the second can fetch it.
        sync(a);
        sync(b);
        EXPECT_TRUE(b.store->noteByID(*id));
        clock.advance(10);
        NotesViewModel::Environment env;
        env.store = a.store.get();
        env.clock = &clock;
        env.toasts = &toasts;
        env.services = services;
        keeper = std::make_unique<NotesDraftKeeper>(*a.store, toasts, services);
        env.draftKeeper = keeper.get();
        // Background jobs run inline, so none is left on another thread when a check is made.
        env.runInBackground = [](std::function<void()> job) { job(); };
        model = std::make_unique<NotesViewModel>(std::move(env));
        a.store->setSelectedNoteID(*id);
        model->pageAppeared();
        settle();
        EXPECT_EQ(model->loadedDesktopNoteID(), *id);
        return *id;
    }
    /// The other computer's user rewrites the third paragraph and syncs.
    void editElsewhere(Computer& b, const QUuid& id)
    {
        const NoteContentEditor editor = NoteContentEditor::makeUserEditor(clock.now());
        ASSERT_TRUE(b.store->updateNoteContent(id, QStringLiteral("会议"),
                                               AttributedText(QStringLiteral("第一段\n第二段\n第三段（B 改）")), editor));
        sync(b);
        // Typing that follows on the first computer is thus later than this edit.
        clock.advance(10);
    }
    void type(const QString& text)
    {
        model->textEdited(DraftTextStorage::snapshot(AttributedText(text)), false);
    }
    [[nodiscard]] static QString bodyOf(Computer& c, const QUuid& id) { return c.store->plainText(c.store->noteByID(id)); }

    IsolatedHome home;
    ManualClock clock{Date(700000000)};
    StatusToastCenter toasts{clock};
    std::shared_ptr<NotesPageServices> services = std::make_shared<NotesPageServices>();
    // A list, because tests hold a reference to the first computer while the second is added; a
    // vector could move it.
    std::list<Computer> computers;
    std::unique_ptr<NotesDraftKeeper> keeper;
    std::unique_ptr<NotesViewModel> model;
};

TEST_F(OpenNoteCloudTest, AnEditFromAnotherComputerIsShownInACleanEditor)
{
    Computer& a = computer();
    Computer& b = computer();
    const QUuid id = openSharedNote(a, b);
    editElsewhere(b, id);

    sync(a);
    // Taken right after the sync. The three seconds that follow are longer than the 1.3 in which
    // the other tests see typing saved, so an unwanted save would show.
    const qint64 revision = a.store->localRevision();
    EXPECT_EQ(model->draftText().string(), QStringLiteral("第一段\n第二段\n第三段（B 改）"));
    EXPECT_FALSE(model->desktopDraft().needsSave);
    advance(3);
    EXPECT_EQ(a.store->localRevision(), revision) << "the reload saved nothing";
}

TEST_F(OpenNoteCloudTest, AnEditFromAnotherComputerAndUnsavedTypingHereBothReachBothComputers)
{
    Computer& a = computer();
    Computer& b = computer();
    const QUuid id = openSharedNote(a, b);
    editElsewhere(b, id);
    // The third paragraph is still the old one, as this computer has not synced since the other's
    // edit.
    type(QStringLiteral("第一段（A 改）\n第二段\n第三段"));

    sync(a); // brings B's version in under the unsaved typing
    EXPECT_EQ(model->liveDraftString(), QStringLiteral("第一段（A 改）\n第二段\n第三段"));
    // The sync left the typing alone; the merge shows up once the draft is saved.
    advance(1.3);
    const QString both = QStringLiteral("第一段（A 改）\n第二段\n第三段（B 改）");
    EXPECT_EQ(bodyOf(a, id), both);
    EXPECT_EQ(model->draftText().string(), both);

    // This order uploads the merged text first, so the second computer can then fetch it.
    sync(a);
    sync(b);
    EXPECT_EQ(bodyOf(b, id), both);
    EXPECT_EQ(b.store->notes().size(), 1);
}

TEST_F(OpenNoteCloudTest, EditsOfOneParagraphOnTwoComputersLeaveACopyOnBoth)
{
    Computer& a = computer();
    Computer& b = computer();
    const QUuid id = openSharedNote(a, b);
    editElsewhere(b, id);
    type(QStringLiteral("第一段\n第二段\n第三段（A 改）"));

    sync(a);
    advance(1.3);
    EXPECT_EQ(bodyOf(a, id), QStringLiteral("第一段\n第二段\n第三段（A 改）"));
    sync(a);
    sync(b);
    for (Computer* c : {&a, &b}) {
        // With exactly two notes and both texts present, each version is there once. Their order
        // is left open.
        ASSERT_EQ(c->store->notes().size(), 2);
        QStringList bodies;
        for (const NoteRecord& n : c->store->notes())
            bodies << c->store->plainText(n);
        EXPECT_TRUE(bodies.contains(QStringLiteral("第一段\n第二段\n第三段（A 改）")));
        EXPECT_TRUE(bodies.contains(QStringLiteral("第一段\n第二段\n第三段（B 改）")));
    }
}

} // namespace
} // namespace pinwharf
