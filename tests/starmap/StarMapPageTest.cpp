// The 星图 page over a real note store in a private data folder.
#include "GraphModelFixture.h"

#include "platform/Json.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteStore.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/starmap/StarMapCanvas.h"
#include "ui/starmap/StarMapPage.h"
#include "ui/starmap/StarMapSheet.h"

#include <QtTest/QTest>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// The number sets both the id and the two times, so a higher number is a later note. Without a
// body the rich text stays empty instead of holding an encoded empty text.
NoteRecord pageNote(int n, const QString& title, const QString& body = {})
{
    NoteRecord note = starNote(numberedID(n), title, 1000 + n);
    note.createdAt = Date(1000 + n);
    note.richTextData = body.isEmpty() ? QByteArray() : notebody::richTextData(AttributedText(body));
    return note;
}

// Writes notes to disk, opens a store over them and shows the page on that store. A test calls
// openStore() before showPage(), since the page is built from the store.
class StarMapPageTest : public GraphModelTest {
protected:
    ~StarMapPageTest() override
    {
        // The page was built on the note store, so it has to go first.
        page.reset();
        notes.reset();
    }

    NoteStore& openStore(const QList<NoteRecord>& records)
    {
        // The file must be complete before the store is made, because the store loads it from this
        // folder. A test that opens a second store resets its page first, as that page still
        // refers to the old one.
        const QString folder = m_dir.filePath(QStringLiteral("notes"));
        EXPECT_TRUE(makePrivateDirectories(folder));
        EXPECT_TRUE(writeFileAtomically(folder + QStringLiteral("/notes.json"), encodeJson(records)));
        NoteStore::Environment env;
        env.clock = &clock;
        env.dataFolder = folder;
        // Nothing to prepare: the folder was already made above.
        env.prepareDataDirectory = [] {};
        notes = std::make_unique<NoteStore>(std::move(env));
        EXPECT_TRUE(waitUntil([&] { return notes->isDiskLoadCompleted() && !notes->isDiskLoadRunning(); }));
        // The review snapshot brings the bodies' texts.
        clock.advance(0.1);
        // The snapshot depends on the test clock as well as on finished work, so each poll moves
        // the clock another 0.01 s; waiting alone would not bring it.
        EXPECT_TRUE(waitUntil([&] {
            clock.advance(0.01);
            return notes->reviewSnapshotVersion() > 0;
        }));
        return *notes;
    }
    StarMapPage& showPage()
    {
        page = std::make_unique<StarMapPage>(*notes, *store, clock);
        page->resize(900, 700);
        page->show();
        return *page;
    }
    // Numbers run from `from` to from + count - 1: titled(27) gives notes 1 to 27, clear of the
    // hand-made notes from 100 upward.
    static QList<NoteRecord> titled(int count, int from = 1)
    {
        QList<NoteRecord> list;
        for (int i = from; i < from + count; ++i)
            list.append(pageNote(i, QStringLiteral("笔记 %1").arg(i)));
        return list;
    }

    std::unique_ptr<NoteStore> notes;
    std::unique_ptr<StarMapPage> page;
};

TEST_F(StarMapPageTest, UnlocksAtThirtyCountedNotes)
{
    openStore({});
    showPage();
    EXPECT_FALSE(page->graphView());
    EXPECT_EQ(page->placeholderText(), QStringLiteral("写满 30 条随手记后解锁\n还差 30 条"));
    page.reset();

    // The sum is 27 titled notes, 0 for the blank one, 1 for the one with text and no title, and 3
    // for the merged note's sources, 31 in all.
    QList<NoteRecord> list = titled(27);
    list.append(pageNote(100, QStringLiteral(" \n "), QStringLiteral("  \n"))); // whitespace only: not counted
    list.append(pageNote(101, QString(), QStringLiteral("只有正文")));         // an empty title with text counts
    NoteRecord merged = pageNote(102, QStringLiteral("合成"));
    for (int s = 200; s < 203; ++s)
        merged.originalSources.append(NoteOriginalSource{numberedID(s), QStringLiteral("源"), Date(1)});
    list.append(merged); // counts its 3 sources, not itself
    openStore(list);
    showPage();
    EXPECT_EQ(page->noteCount(), 31);
    ASSERT_TRUE(page->graphView());
    EXPECT_FALSE(page->graphView()->closeButton()->isVisible()) << "the page has no close button";

    // Trash three titled notes: 28 left.
    notes->trashNotes({numberedID(1), numberedID(2), numberedID(3)});
    EXPECT_EQ(page->noteCount(), 28);
    EXPECT_FALSE(page->graphView());
    EXPECT_EQ(page->placeholderText(), QStringLiteral("写满 30 条随手记后解锁\n还差 2 条"));
}

TEST_F(StarMapPageTest, TwentyNineShowThePlaceholderThirtyTheMap)
{
    openStore(titled(29));
    showPage();
    EXPECT_EQ(page->placeholderText(), QStringLiteral("写满 30 条随手记后解锁\n还差 1 条"));
    EXPECT_FALSE(page->graphView());
    // The page is already showing. It must swap the placeholder for the map by itself when the
    // thirtieth note arrives, and swap back when one is trashed.
    ASSERT_TRUE(notes->createNote(QStringLiteral("第三十条"), QString()));
    EXPECT_TRUE(page->graphView());
    notes->trashNotes({numberedID(5)});
    EXPECT_FALSE(page->graphView()) << "29 again";
    EXPECT_EQ(page->placeholderText(), QStringLiteral("写满 30 条随手记后解锁\n还差 1 条"));
}

TEST_F(StarMapPageTest, OpeningAStarSetsTheOriginFirst)
{
    openStore(titled(30));
    showPage();
    std::optional<NoteOpenOrigin> originWhenIDChanged;
    // Leaves `today` behind as the old origin, before the handler is connected. If the id changed
    // before the new origin was stored, the handler would read `today` instead of `notes`.
    notes->requestOpenNote(numberedID(9), NoteOpenOrigin::today);
    QObject::connect(notes.get(), &NoteStore::pendingOpenNoteIDChanged, notes.get(),
                     [&] { originWhenIDChanged = notes->pendingOpenOrigin(); });
    NoteNode node;
    node.id = numberedID(4);
    node.openNoteID = numberedID(4);
    page->graphView()->model().openPreviewedNote(node);
    EXPECT_EQ(notes->pendingOpenNoteID(), numberedID(4));
    ASSERT_TRUE(originWhenIDChanged);
    EXPECT_EQ(*originWhenIDChanged, NoteOpenOrigin::notes);
}

TEST_F(StarMapPageTest, SheetStaysOpenOnEscape)
{
    openStore(titled(3));
    NotesViewModel::Environment env;
    env.store = notes.get();
    env.clock = &clock;
    // Runs the job on the spot, so its work is done when the call returns and the test has no
    // thread to wait for.
    env.runInBackground = [](std::function<void()> job) { job(); };
    NotesViewModel model(std::move(env));
    scene.add(1, {QStringLiteral("A")});
    scene.add(2, {QStringLiteral("A")});
    scene.relate(1, 2, 0.5);
    // The scene supplies the profiles and the relation; the notes themselves come from the store,
    // under the same numbers.
    store->setArchive(scene.archive);
    QWidget host;
    host.resize(1200, 900);
    host.show();
    StarMapSheet sheet(model, &host, store.get(), &clock);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_GE(sheet.width(), 900);
    ConnectionsGraphModel& map = sheet.graphView()->model();
    map.selectNoteStar(numberedID(1));
    QTest::keyClick(sheet.graphView()->canvas(), Qt::Key_Escape);
    EXPECT_FALSE(map.state().selectedNoteID);
    EXPECT_TRUE(sheet.isVisible());
    // This key goes to the sheet itself, not to the canvas. A plain QDialog closes on Escape,
    // which is what must not happen here.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible()) << "nothing selected: the sheet still stays";

    NoteNode node;
    node.id = numberedID(2);
    node.openNoteID = numberedID(2);
    // Switched on first, so the last check proves that opening a star turned it off.
    model.setShowingDesktopConnections(true);
    map.openPreviewedNote(node);
    EXPECT_EQ(notes->selectedNoteID(), numberedID(2));
    EXPECT_FALSE(model.isShowingDesktopConnections());
}

} // namespace
