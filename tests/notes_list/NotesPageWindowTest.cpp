// The rows, the toolbar items and the inspector inside the real notes page of the main window; pictures of
// the window for people to look at.
#include "NotesListFixture.h"

#include "app/AppModel.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "relationships/NoteRelationshipArchive.h"
#include "storage/DataDirectory.h"
#include "ui/RegisterPages.h"
#include "ui/notes/NotesPage.h"
#include "ui/notes/inspector/NoteInspector.h"
#include "ui/notes/inspector/NoteInspectorSources.h"
#include "ui/notes/list/NoteListRowDelegate.h"
#include "ui/notes/list/NotesToolbarItems.h"
#include "ui/root/MainWindow.h"
#include "ui/root/PinwharfApplication.h"
#include "ui/root/RootView.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QToolButton>

namespace pinwharf {
namespace {

// Writes 31 notes and a relationship archive into the data folder, starts the real application on
// them and checks that list, toolbar and inspector agree about the open note. Both files have to
// be on disk before the application is constructed, because its store loads them from there.
// Loading, the snapshot, the inspector's entrance and the related notes all finish some time after
// they are asked for, so the test waits on a condition for each before it reads any widget. It
// ends by saving a picture of the window and taking the application down while the data folder is
// still in place.
QList<NoteRecord> fixtureNotes()
{
    QList<NoteRecord> notes;
    NoteRecord featured = test::sampleNote(QStringLiteral("产品周会纪要"), 760000000,
                                           QStringLiteral("产品周会纪要\n本周完成了导出功能的联调，下周开始灰度。\n遗留问题：同步冲突时的提示文案需要再确认。"));
    featured.isPinned = true;
    featured.tags = {QStringLiteral("工作"), QStringLiteral("会议"), QStringLiteral("项目"), QStringLiteral("复盘"),
                     QStringLiteral("计划")};
    featured.wasCreatedByAgent = true;
    featured.creationSource = NoteCreationSource::agent;
    for (int i = 0; i < 12; ++i) {
        NoteAttachment a;
        a.id = QUuid::createUuid();
        a.filename = QStringLiteral("附件%1.txt").arg(i + 1);
        a.contentType = QStringLiteral("text/plain");
        a.data = QByteArray("x");
        featured.attachments.append(a);
    }
    featured.collectionMemberships = QMap<QString, QString>{{QStringLiteral("manual-collection:w"), QStringLiteral("工作周报")}};
    notes.append(featured);
    notes.append(test::sampleNote(QStringLiteral("读书笔记：《设计心理学》"), 759900000,
                                  QStringLiteral("读书笔记：《设计心理学》\n好的设计让人一眼看懂怎么用。")));
    notes.append(test::sampleNote(QStringLiteral("周末采购"), 759800000, QStringLiteral("周末采购\n牛奶、面包、咖啡豆")));
    for (int i = 0; i < 28; ++i)
        notes.append(test::sampleNote(QStringLiteral("旧的随手记 %1").arg(i + 1), 750000000 - i * 86400,
                                      QStringLiteral("一条较早的记录")));
    return notes;
}

/// The relationship archive of the window's data folder: the featured note related to the next three notes,
/// strongest first.
NoteRelationshipArchive fixtureArchive(const QList<NoteRecord>& notes)
{
    // Three topics serve four profiles: the index wraps, so profile 3 takes topic 3 % 3 = 0 again.
    // The relationships below use i - 1 instead, which gives each of the three its own topic.
    const QStringList topics{QStringLiteral("季度目标"), QStringLiteral("客户反馈"), QStringLiteral("原型")};
    NoteRelationshipArchive archive;
    for (int i = 0; i < 4; ++i) {
        NoteRelationshipProfile profile;
        profile.noteID = notes.at(i).id;
        profile.contentSignature = QStringLiteral("sig-%1").arg(i);
        profile.summary = notes.at(i).title;
        profile.topics = {topics.at(i % topics.size())};
        profile.generatedAt = Date(760000000);
        archive.profiles.append(profile);
    }
    // Starts at 1 because note 0 is the first side of each pair. Strengths come out as 0.9, 0.8
    // and 0.7, so notes.at(1) is the strongest, and the test expects it first in the inspector.
    for (int i = 1; i < 4; ++i) {
        NoteRelationship relationship;
        relationship.firstNoteID = notes.at(0).id;
        relationship.secondNoteID = notes.at(i).id;
        // Built from the two note ids, so both must be set before this line.
        relationship.id = NoteRelationship::makeID(relationship.firstNoteID, relationship.secondNoteID);
        relationship.topic = topics.at(i - 1);
        relationship.strength = 1.0 - 0.1 * i;
        relationship.judgment = QStringLiteral("相关");
        relationship.updatedAt = Date(760000100);
        archive.relationships.append(relationship);
    }
    return archive;
}

// Runs several rounds because handling one event can post others. Deferred deletes are sent by
// hand: processEvents() called outside a running event loop leaves them waiting, and widgets
// dropped with deleteLater() would still be found by findChild().
void settle()
{
    for (int i = 0; i < 6; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(NotesListInThePage, RowsToolbarAndInspectorInTheWindow)
{
    // Declared first and so destroyed last, after the application and everything else in this
    // test.
    test::IsolatedHome home;
    const QList<NoteRecord> notes = fixtureNotes();
    // The folder has to exist before the two files can be written into it.
    ASSERT_TRUE(makePrivateDirectories(appDataDirectoryURL()));
    ASSERT_TRUE(writeFileAtomically(appDataDirectoryURL() + QStringLiteral("/notes.json"), encodeJson(notes)));
    ASSERT_TRUE(writeFileAtomically(appDataDirectoryURL() + QStringLiteral("/note-relationships.json"),
                                    fixtureArchive(notes).toDocument()));

    // Comes before the application builds its window; the cast to NotesPage further down depends
    // on the page being available.
    registerAllPages();
    auto app = std::make_unique<PinwharfApplication>(PinwharfApplication::Options{.tray = false});
    MainWindow* window = app->mainWindow();
    window->rootView()->setSelection(QStringLiteral("notes"));
    // Has to be set before the window is shown. Qt then lays it out and treats it as visible
    // without putting it on the screen, so layout and grab() work as usual.
    window->setAttribute(Qt::WA_DontShowOnScreen, true);
    window->resize(1280, 800);
    app->showMainWindow();
    NoteStore& store = app->appModel().noteStore();
    ASSERT_TRUE(test::waitUntil([&] { return store.isDiskLoadCompleted(); }, 10000));
    // The previews come from the store's snapshot, built a moment after the load.
    ASSERT_TRUE(test::waitUntil([&] { return store.reviewSnapshotVersion() > 0; }, 10000));
    settle();

    auto* page = qobject_cast<NotesPage*>(window->rootView()->currentPage());
    ASSERT_TRUE(page);
    // Selected only after the load has completed, when the store holds the notes from the file.
    store.setSelectedNoteID(notes.at(0).id);
    page->model().setShowsNoteInspector(true);
    // The panel is taken once it has come in.
    ASSERT_TRUE(test::waitUntil([&] { return page->inspectorPresence() == 1; }));
    settle();

    // The page paints its rows with the row delegate and fills the toolbar with the items.
    auto* list = page->findChild<QListView*>(QStringLiteral("noteList"));
    ASSERT_TRUE(list);
    EXPECT_TRUE(qobject_cast<NoteListRowDelegate*>(list->itemDelegate()));
    // The items sit in the root view's toolbar area and not inside the page, so the search starts
    // there.
    auto* items = window->rootView()->pageToolbarArea()->findChild<NotesToolbarItems*>();
    ASSERT_TRUE(items);
    EXPECT_TRUE(items->mergeGameButton()->isEnabled());
    // The featured note is pinned, so the button offers the opposite action.
    EXPECT_EQ(items->pinButton()->text(), QStringLiteral("取消置顶"));
    EXPECT_TRUE(items->inspectorButton()->isChecked());

    // The inspector describes the open note, with its related notes from the archive file (31 notes count).
    auto* inspector = page->findChild<NoteInspector*>();
    ASSERT_TRUE(inspector);
    EXPECT_EQ(inspector->inspectedNoteID(), notes.at(0).id);
    // The related notes arrive later than the note itself; reading first() before they are there
    // would fail on an empty list.
    ASSERT_TRUE(test::waitUntil([&] { return inspector->relatedNotes().size() == 3; }));
    EXPECT_TRUE(inspector->showsRelatedNotes());
    EXPECT_EQ(inspector->relatedNotes().first().note.id, notes.at(1).id);
    EXPECT_EQ(inspector->shownTags().size(), 5);
    EXPECT_EQ(inspector->sourceLines().at(2), QStringLiteral("Agent"));

    // Opening a related note moves the editor there.
    const QUuid related = inspector->relatedNotes().first().note.id;
    settle();
    inspector->relatedNoteButton(0)->click();
    settle();
    EXPECT_EQ(store.selectedNoteID(), related);
    EXPECT_EQ(page->model().loadedDesktopNoteID(), related);
    // Goes back to the featured note so that the picture shows its tags, attachments and related
    // notes.
    store.setSelectedNoteID(notes.at(0).id);
    settle();

    EXPECT_TRUE(window->grab().save(test::picturesDir() + QStringLiteral("/notes-page-inspector-1280.png")));

    // These sources are reached through a free function and not through the application, so the
    // entry is cleared by hand while the application still exists.
    noteInspectorSources().relatedNotes.reset();
    app.reset();
    // Carries out the deletions that taking down the application may have left posted, before the
    // test's home goes away.
    settle();
}

} // namespace
} // namespace pinwharf
