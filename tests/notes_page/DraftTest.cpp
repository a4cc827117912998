/*
 * Follows the text in the notes page's editor from the keystroke to the store. Typing marks the
 * draft as needing a save, and it is written 1.2 seconds after the last edit, or earlier when the
 * user switches notes or leaves the page. The tests type through the view model, move the time
 * with advance() and read the result from the store, using its revision to count writes. The
 * remaining tests cover the rule for saved titles, the Markdown preview, requests to open a note
 * and the focus request of a new note.
 */
#include "NotesPageFixture.h"

#include "model/NoteAnalysis.h"

namespace pinwharf::test {
namespace {

using DraftTest = NotesPageFixture;

TEST_F(DraftTest, ABurstOfTypingIsSavedOnce1Point2SecondsAfterTheLastEdit)
{
    NotesViewModel& m = openPage(twoNotes());
    const QUuid first = store->notes().first().id;
    ASSERT_EQ(m.loadedDesktopNoteID(), first);
    // The starting point for counting writes; one save raises the revision by one.
    const qint64 before = store->localRevision();

    // Five seconds of typing, a keystroke every 0.5 s: nothing is saved while it lasts.
    for (int i = 1; i <= 10; ++i) {
        // Each call passes the whole text and not just the new character, so after ten rounds the
        // body ends in ten x.
        type(QStringLiteral("Draft line\n") + QString(i, u'x'));
        advance(0.5);
    }
    EXPECT_EQ(store->localRevision(), before);
    EXPECT_TRUE(m.desktopDraft().needsSave);

    // The loop already let 0.5 s pass after the last keystroke. This makes 1.19 s, just short of
    // the 1.2 s delay, and the next step makes 1.21 s.
    advance(0.69);
    EXPECT_EQ(store->localRevision(), before);
    advance(0.02);
    EXPECT_EQ(store->localRevision(), before + 1) << "exactly one save";
    EXPECT_FALSE(m.desktopDraft().needsSave);
    EXPECT_EQ(bodyOf(first), QStringLiteral("Draft line\nxxxxxxxxxx"));
    EXPECT_EQ(titleOf(first), QStringLiteral("Draft line"));
    const NoteRecord saved = *store->noteByID(first);
    EXPECT_EQ(saved.lastContentEditor.kind, NoteContentEditorKind::user);
    EXPECT_EQ(saved.lastContentEditor.displayName, QStringLiteral("User"));
    EXPECT_FALSE(saved.lastContentEditor.identifier);
    // The save also asks for tags, once, with the title and text that were just stored.
    ASSERT_EQ(services->taggings.size(), 1u);
    EXPECT_EQ(services->taggings.front().title, QStringLiteral("Draft line"));
    EXPECT_EQ(services->taggings.front().text, QStringLiteral("Draft line\nxxxxxxxxxx"));

    // Long enough for another delay to run out, which shows that no second save was left waiting.
    advance(3);
    EXPECT_EQ(store->localRevision(), before + 1);
}

TEST_F(DraftTest, AnInputMethodCompositionHoldsTheSaveBack)
{
    NotesViewModel& m = openPage(twoNotes());
    const QUuid first = store->notes().first().id;
    type(QStringLiteral("ni"));
    // Leaves 0.2 s of the first delay, so without the cancellation the unfinished text would be
    // saved during the wait below.
    advance(1.0);
    type(QStringLiteral("ni h"), true); // composing: the pending save is cancelled, none started
    advance(5);
    EXPECT_TRUE(m.desktopDraft().needsSave);
    EXPECT_EQ(bodyOf(first), QStringLiteral("first body"));

    // The commit starts a full new delay: nothing is written after 1.19 s, and the text is there
    // after 1.21 s.
    type(QStringLiteral("你好")); // committed
    advance(1.19);
    EXPECT_EQ(bodyOf(first), QStringLiteral("first body"));
    advance(0.02);
    EXPECT_EQ(bodyOf(first), QStringLiteral("你好"));
}

TEST_F(DraftTest, SwitchingNotesSavesThePreviousNoteFirst)
{
    NotesViewModel& m = openPage(twoNotes());
    const QUuid first = store->notes().at(0).id;
    const QUuid second = store->notes().at(1).id;
    type(QStringLiteral("edited first"));
    // No time is advanced before this, so the save comes from the switch and not from the delay.
    store->setSelectedNoteID(second);
    settle();

    EXPECT_EQ(bodyOf(first), QStringLiteral("edited first"));
    EXPECT_EQ(store->noteByID(first)->lastContentEditor.kind, NoteContentEditorKind::user);
    ASSERT_EQ(services->taggings.size(), 1u);
    // The tags are asked for on behalf of the note that was left, although another one is selected
    // by now.
    EXPECT_EQ(services->taggings.front().noteID, first);
    EXPECT_EQ(m.loadedDesktopNoteID(), second);
    EXPECT_EQ(m.draftText().string(), QStringLiteral("second body"));
    // The newly loaded text counts as unedited; otherwise the page would write the second note
    // back without any change by the user.
    EXPECT_FALSE(m.desktopDraft().needsSave);
    EXPECT_FALSE(m.desktopDraft().editedStorage);
    // The pending autosave of the first note went with the switch.
    const qint64 revision = store->localRevision();
    advance(2);
    EXPECT_EQ(store->localRevision(), revision);
}

TEST_F(DraftTest, AReloadOfTheSameDirtyNoteLeavesTheEditorAlone)
{
    NotesViewModel& m = openPage(twoNotes());
    type(QStringLiteral("unsaved"));
    const quint64 revision = m.draftTextRevision();
    // The store still has the old body, so loading it into the editor would lose what was typed.
    // The unchanged text revision shows that the editor's content was not replaced.
    m.loadSelectedDesktopNote();
    EXPECT_EQ(m.draftTextRevision(), revision);
    EXPECT_TRUE(m.desktopDraft().needsSave);
    EXPECT_EQ(m.liveDraftString(), QStringLiteral("unsaved"));
}

TEST_F(DraftTest, LeavingThePageSavesItsEdits)
{
    NotesViewModel& m = openPage(twoNotes());
    const QUuid first = store->notes().first().id;
    type(QStringLiteral("typed just before leaving"));
    // Called with no time advanced: leaving the page writes the draft itself and does not wait for
    // the delay.
    m.pageDisappeared();
    EXPECT_EQ(bodyOf(first), QStringLiteral("typed just before leaving"));
}

TEST_F(DraftTest, SavedTitleRule)
{
    const QString fifty = QString(50, u'长');
    struct Case {
        const char* name;
        QString body;
        QString expected;
    };
    // Titles are cut to 40 characters as the user sees them. In the combining accent case, 39
    // letters plus an e with a separate accent make 40 characters but 41 UTF-16 units; a cut at 40
    // units would lose the accent. A body with nothing but white space gets the fixed title for
    // blank notes.
    const Case cases[] = {
        {"first non-blank line, trimmed", QStringLiteral("\n \n  Plan for Monday  \nrest"), QStringLiteral("Plan for Monday")},
        {"two blank lines then a long line", QStringLiteral("\n\n") + fifty, QString(40, u'长')},
        {"all blank", QStringLiteral(" \n\t\n"), QStringLiteral("空白随手记")},
        {"empty", QString(), QStringLiteral("空白随手记")},
        {"cut counts user-perceived characters",
         QString(39, u'a') + QStringLiteral("e\u0301") + QStringLiteral("zzz"), QString(39, u'a') + QStringLiteral("e\u0301")},
        {"carriage returns", QStringLiteral("\r\n\r\nline\r\nnext"), QStringLiteral("line")},
    };
    // For a plain text note the title comes from the body, and the draft title passed in is
    // ignored.
    NoteRecord text = note(QStringLiteral("old"));
    for (const Case& c : cases)
        EXPECT_EQ(desktopSavedTitle(text, c.body, QStringLiteral("draft title")), c.expected) << c.name;

    // A voice note, a note with an analysis (even an empty one) and a missing note all take the
    // draft title instead, whatever the body says.
    NoteRecord voice = note(QStringLiteral("voice"));
    voice.sourceKind = MemorySourceKind::voice;
    EXPECT_EQ(desktopSavedTitle(voice, QStringLiteral("words"), QStringLiteral("draft title")), QStringLiteral("draft title"));
    NoteRecord analysed = note(QStringLiteral("analysed"));
    analysed.analysis = MemoryAnalysis();
    EXPECT_EQ(desktopSavedTitle(analysed, QStringLiteral("words"), QStringLiteral("draft title")),
              QStringLiteral("draft title"));
    EXPECT_EQ(desktopSavedTitle(std::nullopt, QStringLiteral("words"), QStringLiteral("draft title")),
              QStringLiteral("draft title"));
}

TEST_F(DraftTest, TheTitleOfAVoiceNoteIsTheTitleField)
{
    NoteRecord voice = note(QStringLiteral("Recording"), QStringLiteral("transcript"));
    voice.sourceKind = MemorySourceKind::voice;
    NotesViewModel& m = openPage({voice});
    // The title alone does not cause a save; the body typed next does, and the title is written
    // along with it.
    m.setDraftTitle(QStringLiteral("Renamed recording"));
    type(QStringLiteral("new transcript"));
    advance(1.3);
    EXPECT_EQ(titleOf(voice.id), QStringLiteral("Renamed recording"));
    EXPECT_EQ(bodyOf(voice.id), QStringLiteral("new transcript"));
}

TEST_F(DraftTest, MarkdownPreviewFollowsANewlyLoadedNoteOnly)
{
    // The dates put the Markdown note first, so it is the one the page opens with.
    NotesViewModel& m = openPage({note(QStringLiteral("md"), QStringLiteral("# Heading\n\n- item"), 2000),
                                  note(QStringLiteral("plain"), QStringLiteral("just words"), 1000)});
    EXPECT_TRUE(m.desktopShowsMarkdownPreview());
    m.setDesktopShowsMarkdownPreview(false);
    m.loadSelectedDesktopNote(); // the same note again keeps the user's choice
    EXPECT_FALSE(m.desktopShowsMarkdownPreview());
    store->setSelectedNoteID(store->notes().at(1).id);
    EXPECT_FALSE(m.desktopShowsMarkdownPreview());
    // Coming back counts as a new load: the preview is on again although the user had switched it
    // off for this note.
    store->setSelectedNoteID(store->notes().at(0).id);
    EXPECT_TRUE(m.desktopShowsMarkdownPreview());
}

TEST_F(DraftTest, OpenRequestsSetTheReturnOriginAndWaitForTheirNote)
{
    NotesViewModel& m = openPage(twoNotes());
    const QUuid second = store->notes().at(1).id;
    // The store already holds this note, so the request is carried out at once and nothing is left
    // pending.
    store->requestOpenNote(second, NoteOpenOrigin::today);
    EXPECT_EQ(store->selectedNoteID(), second);
    EXPECT_EQ(m.loadedDesktopNoteID(), second);
    EXPECT_EQ(m.returnOrigin(), NoteOpenOrigin::today);
    EXPECT_FALSE(store->pendingOpenNoteID());

    // A request from the notes page itself leaves no origin to return to, and it also clears the
    // one set above.
    store->requestOpenNote(store->notes().at(0).id, NoteOpenOrigin::notes);
    EXPECT_FALSE(m.returnOrigin());

    // A note the store does not hold yet: the request waits and is applied when the note arrives.
    NoteRecord later = note(QStringLiteral("Arrives later"), QStringLiteral("later body"), 3000);
    store->requestOpenNote(later.id, NoteOpenOrigin::memoryReview);
    EXPECT_EQ(store->pendingOpenNoteID(), later.id);
    // Another note arriving must not use up the request; only the id it names does.
    store->insertNote(note(QStringLiteral("unrelated")));
    settle();
    EXPECT_EQ(store->pendingOpenNoteID(), later.id);
    store->insertNote(later);
    settle();
    EXPECT_FALSE(store->pendingOpenNoteID());
    EXPECT_EQ(store->selectedNoteID(), later.id);
    EXPECT_EQ(m.loadedDesktopNoteID(), later.id);
    EXPECT_EQ(m.returnOrigin(), NoteOpenOrigin::memoryReview);
}

TEST_F(DraftTest, AFocusRequestSurvivesOnlyForItsNote)
{
    NotesViewModel& m = openPage(twoNotes());
    // Creating a note selects it and leaves a focus request that carries its id.
    m.createDesktopNote();
    ASSERT_TRUE(m.desktopNewNoteFocus());
    EXPECT_EQ(m.desktopNewNoteFocus()->noteID, store->selectedNoteID());
    // Moving to another note drops the request, so the focus cannot land in an editor showing a
    // different note.
    store->setSelectedNoteID(store->notes().last().id);
    EXPECT_FALSE(m.desktopNewNoteFocus());
}

TEST_F(DraftTest, TheTitleFieldRestartsTheAutosave)
{
    NotesViewModel& m = openPage(twoNotes());
    const qint64 before = store->localRevision();
    m.setDraftTitle(QStringLiteral("only the title"));
    advance(2);
    // A changed title does not mark the draft as needing a save, so the delay runs out without a
    // write.
    EXPECT_EQ(store->localRevision(), before) << "a clean draft is not written";
    type(QStringLiteral("body"));
    advance(1.0);
    m.setDraftTitle(QStringLiteral("again"));
    // Two seconds have passed since the body was typed, more than the delay, but only one since
    // the title changed.
    advance(1.0);
    EXPECT_TRUE(m.desktopDraft().needsSave) << "the title edit postponed the save";
    // Now 1.3 s after the title edit, which is past the restarted delay.
    advance(0.3);
    EXPECT_FALSE(m.desktopDraft().needsSave);
}

} // namespace
} // namespace pinwharf::test
