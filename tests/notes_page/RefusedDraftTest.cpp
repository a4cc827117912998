/*
 * Checks that an edit the store refuses to save is neither lost nor hidden. Tests open a page
 * model on two notes, put the store into recovery mode so that saves fail, type, and then switch
 * notes, drop the model or let the store recover. While its note is open the refused text stays in
 * the model's draft, marked as needing a save; when the note or page is left it moves to the
 * keeper, which outlives the model. From there it returns to the editor on reopening, or goes to
 * the store once changes are accepted.
 */
#include "NotesPageFixture.h"

namespace pinwharf::test {
namespace {

// A refused save followed by a note switch or leaving the page must not lose the edit.
using RefusedDraftTest = NotesPageFixture;

TEST_F(RefusedDraftTest, ARefusedSaveKeepsTheEditsAndSaysSo)
{
    NotesViewModel& m = openPage(twoNotes());
    enterRecoveryMode();
    type(QStringLiteral("typed in recovery"));
    // Typing alone does not save; moving time on by 1.3 s lets the delayed save run and be
    // refused.
    advance(1.3);
    // Why, in the store's words: waiting will not help while the notes file cannot be read.
    ASSERT_TRUE(store->localPersistenceError());
    EXPECT_EQ(toasts.currentMessage(), store->localPersistenceError());
    ASSERT_TRUE(toasts.toast());
    EXPECT_FALSE(toasts.toast()->undo);
    EXPECT_TRUE(m.desktopDraft().needsSave);
    EXPECT_EQ(m.liveDraftString(), QStringLiteral("typed in recovery"));
}

TEST_F(RefusedDraftTest, SwitchingAwayKeepsTheDraftAndReopeningShowsItUnsaved)
{
    NotesViewModel& m = openPage(twoNotes());
    const QUuid first = store->notes().at(0).id;
    const QUuid second = store->notes().at(1).id;
    enterRecoveryMode();
    type(QStringLiteral("kept edit"));
    // No time passes between typing and this switch, so it is the switch itself that tries to
    // save, is refused and hands the draft to the keeper.
    store->setSelectedNoteID(second);
    EXPECT_EQ(m.loadedDesktopNoteID(), second);
    EXPECT_TRUE(keeper->contains(first));
    // The store still has the old body, so at this point the keeper's copy is the one that holds
    // the edit.
    EXPECT_EQ(bodyOf(first), QStringLiteral("first body"));

    store->setSelectedNoteID(first);
    EXPECT_EQ(m.loadedDesktopNoteID(), first);
    EXPECT_EQ(m.draftText().string(), QStringLiteral("kept edit"));
    EXPECT_TRUE(m.desktopDraft().needsSave);
    EXPECT_FALSE(keeper->contains(first)) << "the editor holds it again";
}

TEST_F(RefusedDraftTest, KeptDraftsAreSavedOnceTheStoreTakesChangesAgain)
{
    NotesViewModel& m = openPage(twoNotes());
    const QUuid first = store->notes().at(0).id;
    const QUuid second = store->notes().at(1).id;
    enterRecoveryMode();
    type(QStringLiteral("Saved later\nwith a body"));
    store->setSelectedNoteID(second);
    ASSERT_TRUE(keeper->contains(first));

    leaveRecoveryMode();
    settle();
    EXPECT_FALSE(keeper->contains(first));
    EXPECT_EQ(bodyOf(first), QStringLiteral("Saved later\nwith a body"));
    // The title is taken from the first line of the saved text: "Saved later\nwith a body" gives
    // "Saved later".
    EXPECT_EQ(titleOf(first), QStringLiteral("Saved later"));
    ASSERT_FALSE(services->taggings.empty());
    EXPECT_EQ(services->taggings.back().noteID, first);
    // Saving a kept draft happens behind the open note and must not move the editor to the note
    // that was saved.
    EXPECT_EQ(m.loadedDesktopNoteID(), second);
}

TEST_F(RefusedDraftTest, TheOpenNotesRefusedDraftIsSavedWhenTheStoreRecovers)
{
    NotesViewModel& m = openPage(twoNotes());
    const QUuid first = store->notes().at(0).id;
    enterRecoveryMode();
    type(QStringLiteral("waiting for the store"));
    advance(1.3);
    ASSERT_TRUE(m.desktopDraft().needsSave);
    // The note was never left, so the draft is still in the editor and not in the keeper. Recovery
    // has to save this one too, without further typing.
    leaveRecoveryMode();
    settle();
    EXPECT_FALSE(m.desktopDraft().needsSave);
    EXPECT_EQ(bodyOf(first), QStringLiteral("waiting for the store"));
}

TEST_F(RefusedDraftTest, LeavingThePageKeepsTheDraftForTheNextPage)
{
    openPage(twoNotes());
    const QUuid first = store->notes().at(0).id;
    enterRecoveryMode();
    type(QStringLiteral("survives the page"));
    // The model has to be told that the page is going before it is deleted, as this is its chance
    // to pass the unsaved text on.
    model->pageDisappeared();
    model.reset(); // every tab change deletes the page
    EXPECT_TRUE(keeper->contains(first));

    // Still refused: the next page shows the kept text as unsaved edits.
    NotesViewModel& next = makeModel();
    next.pageAppeared();
    EXPECT_EQ(next.draftText().string(), QStringLiteral("survives the page"));
    EXPECT_TRUE(next.desktopDraft().needsSave);

    // Once the store takes changes the edits land.
    leaveRecoveryMode();
    settle();
    EXPECT_EQ(bodyOf(first), QStringLiteral("survives the page"));
    EXPECT_FALSE(next.desktopDraft().needsSave);
}

TEST_F(RefusedDraftTest, EveryNormalSaveRetriesKeptDrafts)
{
    NotesViewModel& m = openPage(twoNotes());
    const QUuid first = store->notes().at(0).id;
    const QUuid second = store->notes().at(1).id;
    // Kept while the store refused (as from an earlier page); the store is healthy now.
    keeper->keep({first, QStringLiteral("First"), AttributedText(QStringLiteral("from the keeper"))});
    store->setSelectedNoteID(second);
    type(QStringLiteral("second edit"));
    advance(1.3);
    settle();
    EXPECT_EQ(bodyOf(second), QStringLiteral("second edit"));
    EXPECT_EQ(bodyOf(first), QStringLiteral("from the keeper"));
    EXPECT_EQ(keeper->count(), 0);
    EXPECT_EQ(m.loadedDesktopNoteID(), second);
}

TEST_F(RefusedDraftTest, ADraftWhoseNoteVanishedComesBackAsANewNote)
{
    openPage(twoNotes());
    const QUuid first = store->notes().at(0).id;
    const int before = int(store->notes().size());
    keeper->keep({first, QStringLiteral("First"), AttributedText(QStringLiteral("Orphaned words\nmore"))});
    // The note is deleted elsewhere (another device, an agent) before the draft could be saved.
    ASSERT_EQ(store->trashNotes({first}).size(), 1);
    keeper->retry();
    settle();

    EXPECT_EQ(keeper->count(), 0);
    // The counts match although a note was trashed: 2 notes, 1 after trashing, and 2 again once
    // the draft has become a new note. The differing id shows that it is not the old one restored.
    ASSERT_EQ(store->notes().size(), before);
    const std::optional<NoteRecord> fresh = store->selectedNote();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->id, first);
    EXPECT_EQ(fresh->title, QStringLiteral("Orphaned words"));
    EXPECT_EQ(bodyOf(fresh->id), QStringLiteral("Orphaned words\nmore"));
    EXPECT_EQ(toasts.currentMessage(), QStringLiteral("原随手记已不存在，未保存的内容已另存为新随手记。"));
    // The page shows the offered note with its text.
    EXPECT_EQ(model->loadedDesktopNoteID(), fresh->id);
    EXPECT_EQ(model->draftText().string(), QStringLiteral("Orphaned words\nmore"));
}

TEST_F(RefusedDraftTest, TheEditorsNoteVanishingUnderUnsavedEditsOffersThemBack)
{
    NotesViewModel& m = openPage(twoNotes());
    const QUuid first = store->notes().at(0).id;
    type(QStringLiteral("typed before the note went away"));
    ASSERT_EQ(store->trashNotes({first}).size(), 1);
    settle();
    m.loadSelectedDesktopNote();
    settle();
    bool found = false;
    // The test does not say which note should carry the text, so it searches the bodies of those
    // in the store.
    for (const NoteRecord& n : store->notes())
        found = found || bodyOf(n.id) == QStringLiteral("typed before the note went away");
    EXPECT_TRUE(found);
}

TEST_F(RefusedDraftTest, CopyTakesTheLiveDraftOfTheOpenNote)
{
    NotesViewModel& m = openPage(twoNotes());
    // Both records are copies taken before typing, so first still has the old body. Copying must
    // go by its id to the live draft, while second, which is not open, gives its stored body.
    const NoteRecord first = store->notes().at(0);
    const NoteRecord second = store->notes().at(1);
    type(QStringLiteral("typed since the load"));

    EXPECT_EQ(m.textToCopy(first), QStringLiteral("typed since the load"));
    EXPECT_EQ(m.textToCopy(second), QStringLiteral("second body"));
    m.triggerContextMenuItem(NoteContextMenuItem::Kind::copyText, first);
    EXPECT_EQ(services->pasteboard, QStringList{QStringLiteral("typed since the load")});
    EXPECT_EQ(toasts.currentMessage(), QStringLiteral("文字已复制"));

    // The enabled test uses the same live text: blanked since the load, the item is off.
    type(QStringLiteral("  \n "));
    EXPECT_FALSE(m.noteContextMenuItems(first).first().enabled);
    EXPECT_TRUE(m.noteContextMenuItems(second).first().enabled);
}

TEST_F(RefusedDraftTest, CtrlNStopsWhenTheDraftSaveIsRefused)
{
    NotesViewModel& m = openPage(twoNotes());
    m.setSearchText(QStringLiteral("first"));
    m.setSelectedTag(QStringLiteral("x"));
    enterRecoveryMode();
    type(QStringLiteral("refused"));
    const qsizetype count = store->notes().size();
    // The draft is saved before anything else is touched. As that save is refused, no note is
    // added and the search text and tag stay as set above.
    m.createDesktopNote();
    EXPECT_EQ(store->notes().size(), count);
    EXPECT_EQ(m.searchText(), QStringLiteral("first")) << "nothing at all happens";
    EXPECT_EQ(m.selectedTag(), QStringLiteral("x"));
    ASSERT_TRUE(store->localPersistenceError());
    EXPECT_EQ(toasts.currentMessage(), store->localPersistenceError());
}

} // namespace
} // namespace pinwharf::test
