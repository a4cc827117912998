/*
 * Drives the notes page's view model and checks the results in the store, the view model and the
 * toasts. It covers making blank notes, selection mode and its batch actions, the context menu,
 * the sheets and reminder confirmation. The three aliases name one fixture, so they only group
 * tests. A test opens the page on its records, with the first listed note in the editor, so type()
 * edits that note's unsaved draft until an action or a save writes it. Several tests therefore
 * type first and act second, to see where the draft ends up.
 */
#include "NotesPageFixture.h"

namespace pinwharf::test {
namespace {

using NewNoteTest = NotesPageFixture;
using SelectionTest = NotesPageFixture;
using ContextMenuTest = NotesPageFixture;

// The times fall from 3000 to 1000, so the store lists One, Two, Three and tests can address notes
// by position. Filtering by "a" leaves only One; Three carries no tag.
QList<NoteRecord> threeNotes()
{
    return {NotesPageFixture::note(QStringLiteral("One"), QStringLiteral("one body"), 3000, {QStringLiteral("a")}),
            NotesPageFixture::note(QStringLiteral("Two"), QStringLiteral("two body"), 2000, {QStringLiteral("b")}),
            NotesPageFixture::note(QStringLiteral("Three"), QStringLiteral("three body"), 1000)};
}

// ---- Ctrl+N -------------------------------------------------------------------------------------------

TEST_F(NewNoteTest, MakesABlankNoteOnceAndReusesItWhileUntouched)
{
    NotesViewModel& m = openPage(threeNotes());
    // The query, the tag and the picked note are all set so that the checks below can see
    // createDesktopNote clear each of them.
    m.setSearchText(QStringLiteral("two"));
    m.setSelectedTag(QStringLiteral("b"));
    m.beginNoteSelection(store->notes().first().id);

    m.createDesktopNote();
    EXPECT_EQ(store->notes().size(), 4);
    const QUuid blank = *store->selectedNoteID();
    EXPECT_EQ(store->notes().first().id, blank) << "placed after the pinned notes (none)";
    EXPECT_EQ(store->notes().first().title, QStringLiteral("新随手记"));
    EXPECT_TRUE(m.searchText().isEmpty());
    EXPECT_FALSE(m.selectedTag());
    EXPECT_FALSE(m.isSelectingNotes());
    EXPECT_TRUE(m.selectedNoteIDs().isEmpty());
    EXPECT_EQ(m.loadedDesktopNoteID(), blank);
    ASSERT_TRUE(m.desktopNewNoteFocus());
    EXPECT_EQ(m.desktopNewNoteFocus()->noteID, blank);
    EXPECT_FALSE(m.desktopShowsMarkdownPreview());
    // Both calls focus the same note, so only the request id can tell the second focus from the
    // first.
    const QUuid firstRequest = m.desktopNewNoteFocus()->request;

    m.createDesktopNote();
    EXPECT_EQ(store->notes().size(), 4) << "the untouched blank note is reused";
    EXPECT_EQ(store->selectedNoteID(), blank);
    ASSERT_TRUE(m.desktopNewNoteFocus());
    EXPECT_NE(m.desktopNewNoteFocus()->request, firstRequest) << "a fresh focus request";

    // The text exists only in the draft here. The next call must count it as content, save it into
    // the first blank note and then add a fifth note instead of reusing the fourth.
    type(QStringLiteral("now it has words"));
    m.createDesktopNote();
    EXPECT_EQ(store->notes().size(), 5);
    EXPECT_EQ(bodyOf(blank), QStringLiteral("now it has words"));
}

TEST_F(NewNoteTest, PlacesTheNewNoteAfterPinnedNotes)
{
    QList<NoteRecord> notes = threeNotes();
    // Three is the oldest note, so only its pin can put it at index 0. The new note then lands at
    // index 1, ahead of One and Two.
    notes[2].isPinned = true;
    NotesViewModel& m = openPage(notes);
    m.createDesktopNote();
    EXPECT_EQ(store->notes().at(0).title, QStringLiteral("Three"));
    EXPECT_EQ(store->notes().at(1).id, store->selectedNoteID());
}

TEST_F(NewNoteTest, InRecoveryModeNothingIsCreatedButQueryAndTagStillClear)
{
    NotesViewModel& m = openPage(threeNotes());
    // Recovery mode starts after the page has opened, so the three notes are loaded and just the
    // creation is refused.
    enterRecoveryMode();
    m.setSearchText(QStringLiteral("one"));
    m.setSelectedTag(QStringLiteral("a"));
    m.createDesktopNote();
    EXPECT_EQ(store->notes().size(), 3);
    EXPECT_TRUE(m.searchText().isEmpty());
    EXPECT_FALSE(m.selectedTag());
    EXPECT_FALSE(m.desktopNewNoteFocus());
}

// ---- Selection mode and batch delete ------------------------------------------------------------------

TEST_F(SelectionTest, BatchDeleteTrashesThePickedNotesAndUndoRestoresThem)
{
    NotesViewModel& m = openPage(threeNotes());
    // A copy of the list, so ids taken by position stay usable after the store drops or reorders
    // its notes.
    const QList<NoteRecord> all = store->notes();
    m.beginNoteSelection();
    EXPECT_TRUE(m.isSelectingNotes());
    EXPECT_TRUE(m.selectedNoteIDs().isEmpty());
    // Picking One and Three leaves a gap around Two. One is also the open note, so deleting it
    // must load Two, the sole survivor.
    m.toggleNoteSelection(all.at(0).id);
    m.toggleNoteSelection(all.at(2).id);
    m.setShowsBatchDeleteConfirmation(true);
    m.deleteSelectedNotes();

    EXPECT_EQ(titles(store->notes()), QStringList{QStringLiteral("Two")});
    EXPECT_FALSE(m.isSelectingNotes());
    EXPECT_TRUE(m.selectedNoteIDs().isEmpty());
    EXPECT_EQ(m.loadedDesktopNoteID(), all.at(1).id);
    ASSERT_TRUE(toasts.toast());
    EXPECT_EQ(toasts.toast()->message, QStringLiteral("已移到最近删除"));
    ASSERT_TRUE(toasts.toast()->undo);

    toasts.toast()->undo();
    settle();
    EXPECT_EQ(store->notes().size(), 3);
    // The restored notes are looked up by id, so this test does not fix the positions they come
    // back to.
    EXPECT_TRUE(store->noteByID(all.at(0).id));
    EXPECT_TRUE(store->noteByID(all.at(2).id));
}

TEST_F(SelectionTest, EditsTypedIntoAPickedOpenNoteGoIntoItsTrashedCopy)
{
    NotesViewModel& m = openPage(threeNotes());
    const QUuid first = store->notes().first().id;
    m.beginNoteSelection(first);
    // Typed after the pick and never saved by the test, so the words reach the trash only if the
    // delete saves the open draft before it moves the note.
    type(QStringLiteral("last words"));
    m.deleteSelectedNotes();
    ASSERT_FALSE(store->trashItems().isEmpty());
    EXPECT_EQ(store->plainText(store->trashItems().first().note), QStringLiteral("last words"));
    settle();
    EXPECT_EQ(store->notes().size(), 2) << "nothing offered back as a new note";
}

TEST_F(SelectionTest, ARefusedBatchDeleteStillLeavesSelectionMode)
{
    NotesViewModel& m = openPage(threeNotes());
    // With the store in recovery mode the delete changes nothing and shows no toast, yet the mode
    // and the picks are dropped just as after a successful delete.
    enterRecoveryMode();
    m.beginNoteSelection(store->notes().first().id);
    m.deleteSelectedNotes();
    EXPECT_EQ(store->notes().size(), 3);
    EXPECT_FALSE(toasts.toast());
    EXPECT_FALSE(m.isSelectingNotes());
    EXPECT_TRUE(m.selectedNoteIDs().isEmpty());
}

TEST_F(SelectionTest, SelectAllWorksOnTheDisplayedNotesOnly)
{
    NotesViewModel& m = openPage(threeNotes());
    const QList<NoteRecord> all = store->notes();
    // Three is picked before the filter hides it, to show that picks outside the displayed list
    // survive both select-all calls.
    m.beginNoteSelection(all.at(2).id);
    m.setSelectedTag(QStringLiteral("a"));
    const QList<NoteRecord> shown = m.filteredNotes();
    ASSERT_EQ(titles(shown), QStringList{QStringLiteral("One")});
    EXPECT_FALSE(m.allDisplayedNotesSelected(shown));
    // The flag says whether the displayed notes are all selected already: false adds them, true
    // removes them. The picks go from {Three} to {One, Three} and back to {Three}.
    m.toggleSelectAllVisible(false, shown);
    EXPECT_EQ(m.selectedNoteIDs(), (QSet<QUuid>{all.at(0).id, all.at(2).id})) << "the hidden pick stays";
    EXPECT_TRUE(m.allDisplayedNotesSelected(shown));
    m.toggleSelectAllVisible(true, shown);
    EXPECT_EQ(m.selectedNoteIDs(), QSet<QUuid>{all.at(2).id});
    // An empty list counts as not fully selected, although "all of nothing" would be true by plain
    // logic.
    EXPECT_FALSE(m.allDisplayedNotesSelected({}));
}

TEST_F(SelectionTest, EverySwitchOfTheModeClearsTheFocusRow)
{
    NotesViewModel& m = openPage(threeNotes());
    const QUuid one = store->notes().first().id;
    m.beginNoteSelection();
    // The row is set once inside the mode and once outside it, so both leaving and entering have
    // to clear it.
    m.setDesktopBatchFocusedNoteID(one);
    m.toggleSelectionMode();
    EXPECT_FALSE(m.desktopBatchFocusedNoteID());
    EXPECT_FALSE(m.isSelectingNotes());
    m.setDesktopBatchFocusedNoteID(one);
    m.toggleSelectionMode();
    EXPECT_FALSE(m.desktopBatchFocusedNoteID());
    EXPECT_TRUE(m.isSelectingNotes());
    // Picking in selection mode never changes the open note.
    m.toggleNoteSelection(store->notes().last().id);
    // Three was toggled, but One stays loaded in the editor.
    EXPECT_EQ(m.loadedDesktopNoteID(), one);
}

TEST_F(SelectionTest, EnteringSelectionModeSavesTheOpenDraft)
{
    NotesViewModel& m = openPage(threeNotes());
    const QUuid one = store->notes().first().id;
    type(QStringLiteral("saved on entering"));
    // No time passes and nothing else asks for a save, so the stored body can only come from the
    // mode switch.
    m.toggleSelectionMode();
    EXPECT_EQ(bodyOf(one), QStringLiteral("saved on entering"));
}

TEST_F(SelectionTest, ACollectionFromThePickedNotesEndsSelectionModeOnlyWhenMade)
{
    NotesViewModel& m = openPage(threeNotes());
    const QList<NoteRecord> all = store->notes();
    m.beginNoteSelection(all.at(0).id);
    m.toggleNoteSelection(all.at(1).id);
    // A name of spaces alone is refused. The mode and both picks stay, so the user can try again
    // with another name.
    EXPECT_FALSE(m.createCollectionFromSelection(QStringLiteral("   ")));
    EXPECT_TRUE(m.isSelectingNotes());
    EXPECT_EQ(m.selectedNoteIDs().size(), 2);

    EXPECT_TRUE(m.createCollectionFromSelection(QStringLiteral(" Trip ")));
    EXPECT_FALSE(m.isSelectingNotes());
    EXPECT_TRUE(m.selectedNoteIDs().isEmpty());
    EXPECT_EQ(toasts.currentMessage(), QStringLiteral("已创建合集"));
    // Read again from the store, because the records in the earlier copy predate the collection.
    // The name arrives trimmed: " Trip " is stored as "Trip".
    const auto memberships = store->noteByID(all.at(1).id)->collectionMemberships;
    ASSERT_TRUE(memberships);
    EXPECT_EQ(memberships->values(), QStringList{QStringLiteral("Trip")});
}

// ---- Context menu and single delete --------------------------------------------------------------------

TEST_F(ContextMenuTest, ItemsOrderTitlesAndEnabledStates)
{
    QList<NoteRecord> notes = threeNotes();
    notes[1].isPinned = true;
    // The body is only white space, so there is no text to copy even though the note has an
    // attachment. Its copy entry must be disabled.
    NoteRecord attachmentsOnly = note(QStringLiteral("Picture"), QStringLiteral(" \n "), 500);
    attachmentsOnly.attachments = {NoteAttachment{}};
    notes.append(attachmentsOnly);
    NotesViewModel& m = openPage(notes);
    using Kind = NoteContextMenuItem::Kind;

    // A copy taken while the note is pinned. It is passed to the later calls unchanged, so it goes
    // on saying pinned after the store's record is not.
    const NoteRecord two = *store->noteByID(notes[1].id);
    const QList<NoteContextMenuItem> items = m.noteContextMenuItems(two);
    const QList<NoteContextMenuItem> expected = {
        {Kind::copyText, QStringLiteral("复制正文"), QStringLiteral("doc.on.doc"), true, false},
        {Kind::togglePin, QStringLiteral("取消置顶"), QStringLiteral("pin.slash"), true, false},
        {Kind::addToCollection, QStringLiteral("加入合集"), QStringLiteral("folder.badge.plus"), true, false},
        {Kind::toggleSelection, QStringLiteral("选择这条随手记"), QStringLiteral("checkmark.circle"), true, false},
        {Kind::separator, QString(), QString(), true, false},
        {Kind::deleteNote, QStringLiteral("删除随手记"), QStringLiteral("trash"), true, true},
    };
    // Whole items are compared, so a changed order, title, symbol or flag fails here. The last
    // flag is true on the delete entry alone.
    EXPECT_EQ(items, expected);

    EXPECT_FALSE(m.noteContextMenuItems(*store->noteByID(attachmentsOnly.id)).first().enabled);

    // Unpinning re-sorts the note under the pinned ones; the title then reads "置顶".
    m.triggerContextMenuItem(Kind::togglePin, two);
    // The copy passed in still says pinned, so the new title shows that the menu follows the
    // current state of the note and not the record it is given.
    EXPECT_EQ(m.noteContextMenuItems(two).at(1).title, QStringLiteral("置顶"));
    // Two started at 2000 against One's 3000 and would come second if unpinning did not count as
    // an edit.
    EXPECT_EQ(titles(store->notes()).mid(0, 2), (QStringList{QStringLiteral("Two"), QStringLiteral("One")}))
        << "just edited, so the most recent";

    // Select: outside the mode it starts it with this note; inside it toggles.
    m.triggerContextMenuItem(Kind::toggleSelection, two);
    EXPECT_TRUE(m.isSelectingNotes());
    EXPECT_EQ(m.selectedNoteIDs(), QSet<QUuid>{two.id});
    EXPECT_EQ(m.noteContextMenuItems(two).at(3).title, QStringLiteral("取消选择这条随手记"));
    EXPECT_EQ(m.noteContextMenuItems(two).at(3).symbol, QStringLiteral("checkmark.circle.fill"));
    // Removing the last pick does not end selection mode; it stays on with an empty set.
    m.triggerContextMenuItem(Kind::toggleSelection, two);
    EXPECT_TRUE(m.isSelectingNotes());
    EXPECT_TRUE(m.selectedNoteIDs().isEmpty());

    m.triggerContextMenuItem(Kind::addToCollection, two);
    EXPECT_EQ(m.collectionPickerNoteID(), two.id);
    // The delete entry fills notePendingDeletion; confirmNoteDeletion is the separate step that
    // moves a note to the trash.
    m.triggerContextMenuItem(Kind::deleteNote, two);
    ASSERT_TRUE(m.notePendingDeletion());
    EXPECT_EQ(m.notePendingDeletion()->id, two.id);
}

TEST_F(ContextMenuTest, ACopyThatCannotBeWrittenShowsNoToast)
{
    NotesViewModel& m = openPage(threeNotes());
    services->pasteboardFails = true;
    m.triggerContextMenuItem(NoteContextMenuItem::Kind::copyText, store->notes().last());
    EXPECT_FALSE(toasts.toast());
}

TEST_F(ContextMenuTest, DeletingTheOpenNoteKeepsItsLastEditsAndLoadsTheNext)
{
    NotesViewModel& m = openPage(threeNotes());
    // A copy, so the id can still be checked once the store has removed the note.
    const NoteRecord one = store->notes().at(0);
    type(QStringLiteral("final edit"));
    m.setNotePendingDeletion(one);
    m.confirmNoteDeletion(one);
    m.setNotePendingDeletion(std::nullopt);

    EXPECT_FALSE(store->noteByID(one.id));
    ASSERT_FALSE(store->trashItems().isEmpty());
    EXPECT_EQ(store->plainText(store->trashItems().first().note), QStringLiteral("final edit"));
    EXPECT_EQ(toasts.currentMessage(), QStringLiteral("已移到最近删除"));
    EXPECT_FALSE(m.selectedNoteIDs().contains(one.id));
    ASSERT_TRUE(m.loadedDesktopNoteID());
    EXPECT_NE(*m.loadedDesktopNoteID(), one.id);
    // Fails only if the latest tagging is for the deleted note; an empty list or a tagging of
    // another note passes.
    EXPECT_TRUE(services->taggings.empty() || services->taggings.back().noteID != one.id)
        << "the save before a delete schedules no tagging";
    // Counted after pending work has run, because a late save of the deleted note's draft could
    // otherwise bring it back as a third note.
    settle();
    EXPECT_EQ(store->notes().size(), 2);
}

TEST_F(ContextMenuTest, DeletingAnotherNoteLeavesTheEditorAlone)
{
    NotesViewModel& m = openPage(threeNotes());
    const NoteRecord three = store->notes().at(2);
    type(QStringLiteral("still typing"));
    m.confirmNoteDeletion(three);
    EXPECT_FALSE(store->noteByID(three.id));
    // The draft is still unsaved and its text unchanged, so deleting a note that is not open
    // neither saves nor reloads the editor.
    EXPECT_TRUE(m.desktopDraft().needsSave);
    EXPECT_EQ(m.liveDraftString(), QStringLiteral("still typing"));
}

// ---- Sheets --------------------------------------------------------------------------------------------

TEST_F(SelectionTest, OpeningFromTheGalleryOrStarMapSavesLoadsAndCloses)
{
    NotesViewModel& m = openPage(threeNotes());
    const QList<NoteRecord> all = store->notes();
    type(QStringLiteral("saved first"));
    m.setShowingDesktopGallery(true);
    // Opening another note replaces the draft, so the typed text has to be saved into One before
    // Three is loaded.
    m.openNoteFromGallery(all.at(2).id);
    EXPECT_EQ(bodyOf(all.at(0).id), QStringLiteral("saved first"));
    EXPECT_EQ(m.loadedDesktopNoteID(), all.at(2).id);
    EXPECT_FALSE(m.isShowingDesktopGallery());

    m.setShowingDesktopConnections(true);
    m.openNoteFromConnections(all.at(1).id);
    EXPECT_EQ(m.loadedDesktopNoteID(), all.at(1).id);
    EXPECT_FALSE(m.isShowingDesktopConnections());
}

TEST_F(SelectionTest, AReminderConfirmedWithoutADatePassesNone)
{
    NotesViewModel& m = openPage(threeNotes());
    NoteReminderSuggestion suggestion;
    suggestion.title = QStringLiteral("Call");
    // The suggestion brings its own date, 123. Confirming with no date must remove it and not fall
    // back to it, and confirming with 456 must replace it.
    suggestion.dueDate = FiniteDate(Date(123));
    const ReminderSuggestionConfirmation confirmation{QUuid::createUuid(), suggestion, store->notes().first().id,
                                                      QStringLiteral("One")};
    m.confirmReminderSuggestion(confirmation, std::nullopt);
    m.confirmReminderSuggestion(confirmation, Date(456));
    ASSERT_EQ(services->reminders.size(), 2u);
    EXPECT_FALSE(services->reminders.at(0).first.dueDate);
    EXPECT_EQ(Date(*services->reminders.at(1).first.dueDate), Date(456));
}

} // namespace
} // namespace pinwharf::test
