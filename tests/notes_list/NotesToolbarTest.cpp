// The notes page's window toolbar items: enabled states, titles, help texts and what each click sets.
#include "NotesListFixture.h"
#include "support/MotionProbe.h"

#include "app/StatusToastCenter.h"
#include "ui/design/DesignSystem.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/list/NotesToolbarItems.h"

#include <QtWidgets/QToolButton>

namespace pinwharf {
namespace {

using test::NotesListFixture;

// Checks how the toolbar derives its state from the current note, the number of notes that count
// towards the merge game and whether the inspector is open, and then checks the real buttons. The
// first tests call NotesToolbarState::make directly and need no store. The widget tests open a
// store, build a view model and the items on top of it, and compare buttons, page and store after
// clicks and selection changes. Background work runs inline and the animation follows the
// fixture's clock, which lets the expectations stand directly after each step.
const QString kMergeReady = QStringLiteral("合成大便签：把零散的随手记合成一张");
// Takes the number still lacking, not the number present: with 8 notes the text is missing(1),
// with none it is missing(9).
QString missing(int n)
{
    return QStringLiteral("合成大便签：攒满 9 条随手记就能开一桌（还差 %1 条）").arg(n);
}

TEST(NotesToolbarState, EmptyStore)
{
    // The arguments are the current note, the number of notes that count and whether the inspector
    // is shown. Without a note, everything that acts on one is off.
    const NotesToolbarState hidden = NotesToolbarState::make(std::nullopt, 0, false);
    EXPECT_FALSE(hidden.mergeGameEnabled);
    EXPECT_EQ(hidden.mergeGameToolTip, missing(9));
    EXPECT_FALSE(hidden.editTagsEnabled);
    EXPECT_FALSE(hidden.pinEnabled);
    EXPECT_EQ(hidden.pinTitle, QStringLiteral("置顶"));
    EXPECT_EQ(hidden.pinSymbol, QStringLiteral("pin"));
    EXPECT_FALSE(hidden.deleteEnabled);
    EXPECT_FALSE(hidden.reviewNoteID);
    // The inspector switch is off only while there is nothing to show and nothing to close.
    EXPECT_FALSE(hidden.inspectorEnabled);
    EXPECT_EQ(hidden.inspectorTitle, QStringLiteral("显示随手记详情"));
    // Only the last argument differs from the call above, so the change in the inspector's state
    // comes from the open inspector alone.
    const NotesToolbarState shown = NotesToolbarState::make(std::nullopt, 0, true);
    EXPECT_TRUE(shown.inspectorEnabled);
    EXPECT_TRUE(shown.inspectorActive);
    EXPECT_EQ(shown.inspectorTitle, QStringLiteral("隐藏随手记详情"));
}

TEST(NotesToolbarState, MergeGameCountsDownToNine)
{
    struct Case {
        qsizetype notes;
        bool enabled;
        QString tip;
    };
    // The cases lie on both sides of the limit: 8 notes still lack one, 9 are enough, and 120 show
    // that there is no upper bound near it.
    for (const Case& c : {Case{0, false, missing(9)}, Case{1, false, missing(8)}, Case{8, false, missing(1)},
                          Case{9, true, kMergeReady}, Case{120, true, kMergeReady}}) {
        const NotesToolbarState s = NotesToolbarState::make(test::sampleNote(QStringLiteral("x")), c.notes, false);
        EXPECT_EQ(s.mergeGameEnabled, c.enabled) << c.notes;
        EXPECT_EQ(s.mergeGameToolTip, c.tip) << c.notes;
    }
}

TEST(NotesToolbarState, PinAndReviewFollowTheNote)
{
    NoteRecord n = test::sampleNote(QStringLiteral("x"));
    n.isPinned = true;
    // Three notes are too few for the merge game, yet the items that act on a note are all on:
    // they depend on the note and not on the count.
    NotesToolbarState s = NotesToolbarState::make(n, 3, false);
    EXPECT_TRUE(s.pinEnabled && s.editTagsEnabled && s.deleteEnabled && s.inspectorEnabled);
    EXPECT_EQ(s.pinTitle, QStringLiteral("取消置顶"));
    EXPECT_EQ(s.pinSymbol, QStringLiteral("pin.fill"));

    struct Case {
        MemoryAnalysisState state;
        int steps;
        bool shown;
    };
    // A review is offered only when the state is review and there is at least one step. Review
    // with 0 steps fails on the second condition, complete and processing with 2 steps fail on the
    // first.
    for (const Case c : {Case{MemoryAnalysisState::review, 0, false}, Case{MemoryAnalysisState::review, 1, true},
                         Case{MemoryAnalysisState::complete, 2, false}, Case{MemoryAnalysisState::processing, 2, false}}) {
        // Starts each case from a new analysis, so nothing from the case before carries over.
        n.analysis = MemoryAnalysis{};
        n.analysis->state = c.state;
        // Parentheses make a list of that many default steps; only their number matters here.
        n.analysis->steps = QList<ReminderStep>(c.steps);
        EXPECT_EQ(NotesToolbarState::make(n, 3, false).reviewNoteID.has_value(), c.shown);
    }
    // A note that was never analysed takes a different path from one whose analysis is in another
    // state, so it is checked separately.
    n.analysis.reset();
    EXPECT_FALSE(NotesToolbarState::make(n, 3, false).reviewNoteID);
}

// Puts a view model and the toolbar items on top of the store that the base fixture opens. The
// members are declared in the order they depend on each other, so the items go first at the end,
// then the page, then the toasts it points to.
class NotesToolbarWidget : public NotesListFixture {
protected:
    // Call it after openWith(), since it hands the store's pointer to the page. The fixture keeps
    // ownership of the items; the returned reference is valid as long as they are.
    NotesToolbarItems& make(NotesToolbarItems::ReviewButtonFactory review = {})
    {
        NotesViewModel::Environment env;
        env.store = store.get();
        env.clock = &clock;
        env.toasts = &toasts;
        // Runs the work on the spot, so its result is there when the call returns and no test has
        // to wait for a thread.
        env.runInBackground = [](std::function<void()> work) { work(); };
        page = std::make_unique<NotesViewModel>(std::move(env));
        items = std::make_unique<NotesToolbarItems>(*page, std::move(review));
        items->show();
        return *items;
    }
    // The dates rise by one second per note and are therefore distinct. Tests that need the list's
    // order read it back from the store.
    static QList<NoteRecord> userNotes(int count)
    {
        QList<NoteRecord> notes;
        for (int i = 0; i < count; ++i)
            notes.append(note(QStringLiteral("我的 %1").arg(i), 700000000 + i));
        return notes;
    }
    // One note for each reason not to count: the tutorial flag, a last edit by AI, the agent flag,
    // and a last edit through MCP.
    static QList<NoteRecord> notesThatDoNotCount()
    {
        NoteRecord tutorial = note(QStringLiteral("教程"));
        tutorial.isTutorialDemo = true;
        NoteRecord aiEdited = note(QStringLiteral("AI 改过"));
        aiEdited.lastContentEditor.kind = NoteContentEditorKind::ai;
        NoteRecord agent = note(QStringLiteral("Agent 写的"));
        agent.wasCreatedByAgent = true;
        NoteRecord mcp = note(QStringLiteral("MCP"));
        // Clears the agent flag, so that this note can be left out only because of its last
        // editor.
        mcp.wasCreatedByAgent.reset();
        mcp.lastContentEditor.kind = NoteContentEditorKind::mcp;
        return {tutorial, aiEdited, agent, mcp};
    }

    StatusToastCenter toasts{clock};
    std::unique_ptr<NotesViewModel> page;
    std::unique_ptr<NotesToolbarItems> items;
};

TEST_F(NotesToolbarWidget, EightUserNotesAreNotEnoughWhateverElseIsThere)
{
    // Twelve notes in all, which would pass the limit of nine if each one counted; the expected
    // text still asks for one more.
    openWith(userNotes(8) + notesThatDoNotCount());
    NotesToolbarItems& t = make();
    EXPECT_FALSE(t.mergeGameButton()->isEnabled());
    // The button's help text goes through plainTextToolTip(), so the expected text has to as well.
    EXPECT_EQ(t.mergeGameButton()->toolTip(), plainTextToolTip(missing(1)));

    ASSERT_TRUE(store->createNote(QStringLiteral("第九条"), QStringLiteral("正文")));
    // The new note has to reach the store's snapshot before the button is checked again.
    settleSnapshot();
    EXPECT_TRUE(t.mergeGameButton()->isEnabled());
    EXPECT_EQ(t.mergeGameButton()->toolTip(), plainTextToolTip(kMergeReady));
    t.mergeGameButton()->click();
    EXPECT_TRUE(page->isShowingMergeGame());
}

TEST_F(NotesToolbarWidget, EmptyStore)
{
    openWith({});
    // Whatever the opened store contains is put in the trash, and the test makes sure that nothing
    // is left. The ids are collected first, so the list is not walked while it changes.
    QSet<QUuid> all;
    for (const NoteRecord& n : store->notes())
        all.insert(n.id);
    store->trashNotes(all);
    settleSnapshot();
    ASSERT_TRUE(store->notes().isEmpty());
    NotesToolbarItems& t = make();
    // The gallery and adding an image need no existing note, so they stay on in an empty store.
    EXPECT_TRUE(t.galleryButton()->isEnabled());
    EXPECT_TRUE(t.addImageButton()->isEnabled());
    EXPECT_FALSE(t.editTagsButton()->isEnabled());
    EXPECT_FALSE(t.pinButton()->isEnabled());
    EXPECT_FALSE(t.deleteButton()->isEnabled());
    EXPECT_FALSE(t.mergeGameButton()->isEnabled());
    EXPECT_EQ(t.mergeGameButton()->toolTip(), plainTextToolTip(missing(9)));
    EXPECT_FALSE(t.inspectorButton()->isEnabled());
    EXPECT_EQ(t.reviewButton(), nullptr);

    // An open inspector can still be closed.
    page->setShowsNoteInspector(true);
    EXPECT_TRUE(t.inspectorButton()->isEnabled());
    EXPECT_EQ(t.inspectorButton()->toolTip(), plainTextToolTip(QStringLiteral("隐藏随手记详情")));
    t.inspectorButton()->click();
    EXPECT_FALSE(page->showsNoteInspector());
    // Once closed, there is again nothing to show and nothing to close, so the button switches
    // itself off.
    EXPECT_FALSE(t.inspectorButton()->isEnabled());

    t.galleryButton()->click();
    EXPECT_TRUE(page->isShowingDesktopGallery());
    t.addImageButton()->click();
    EXPECT_TRUE(page->isImportingImage());
}

TEST_F(NotesToolbarWidget, ItemsActOnTheSelectedOrFirstNote)
{
    QList<NoteRecord> notes = userNotes(3);
    openWith(notes);
    // With no selection the items fall back to the first note, which is what the first half of
    // this test checks.
    store->setSelectedNoteID(std::nullopt);
    NotesToolbarItems& t = make();
    // A copy from before the pin click. It serves for its id; the pinned flag is read afresh from
    // the store below.
    const NoteRecord first = store->notes().first();

    EXPECT_EQ(t.pinButton()->toolTip(), plainTextToolTip(QStringLiteral("置顶")));
    t.pinButton()->click();
    EXPECT_TRUE(store->noteByID(first.id)->isPinned);
    EXPECT_EQ(t.pinButton()->text(), QStringLiteral("取消置顶"));
    EXPECT_EQ(t.pinButton()->toolTip(), plainTextToolTip(QStringLiteral("取消置顶")));

    t.editTagsButton()->click();
    EXPECT_TRUE(page->isTagEditorPresented());

    t.deleteButton()->click();
    // The click only records which note is waiting to be deleted.
    ASSERT_TRUE(page->notePendingDeletion());
    EXPECT_EQ(page->notePendingDeletion()->id, first.id);

    // Selecting another note moves the items to it.
    const NoteRecord other = store->notes().last();
    store->setSelectedNoteID(other.id);
    EXPECT_EQ(t.pinButton()->text(), QStringLiteral("置顶"));
    t.deleteButton()->click();
    // The second click replaces the waiting note instead of keeping the first one.
    EXPECT_EQ(page->notePendingDeletion()->id, other.id);

    EXPECT_EQ(t.inspectorButton()->text(), QStringLiteral("显示随手记详情"));
    t.inspectorButton()->click();
    EXPECT_TRUE(page->showsNoteInspector());
    EXPECT_TRUE(t.inspectorButton()->isChecked());
    EXPECT_EQ(t.inspectorButton()->accessibleName(), QStringLiteral("隐藏随手记详情"));
}

TEST_F(NotesToolbarWidget, ThePinSymbolIsReplacedWithTheStandardMotion)
{
    openWith(userNotes(2));
    NotesToolbarItems& t = make();
    // The value is the progress of the symbol change: 1 means at rest, and values between 0 and 1
    // mean that the change is under way.
    EXPECT_EQ(t.pinSymbolSwap(), 1) << "the first symbol stands";
    for (const test::MotionProbe& m : test::kStandardMotion) {
        SCOPED_TRACE(m.reduceMotion ? "reduce motion" : "spring");
        // Set before the click, so that the motion started by the click runs under this setting.
        DesignEnvironment::setReduceMotion(m.reduceMotion);
        t.pinButton()->click();
        clock.advance(m.mid);
        EXPECT_TRUE(test::strictlyBetween(t.pinSymbolSwap(), 0, 1)) << t.pinSymbolSwap();
        // The clock has already moved by mid, so only the rest is added and the total comes to
        // end.
        clock.advance(m.end - m.mid);
        EXPECT_EQ(t.pinSymbolSwap(), 1);
    }
    // The setting is static and would otherwise reach into tests that run later in the same
    // process.
    DesignEnvironment::setReduceMotion(false);
}

TEST_F(NotesToolbarWidget, ReviewButtonIsFreshForEachNote)
{
    QList<NoteRecord> notes = userNotes(3);
    for (NoteRecord& n : notes) {
        n.analysis = MemoryAnalysis{};
        n.analysis->state = MemoryAnalysisState::review;
        n.analysis->steps = QList<ReminderStep>(1);
    }
    // This note keeps the review state but has no steps, so only the missing steps can hide its
    // button.
    notes[2].analysis->steps.clear();
    openWith(notes);
    // Records each call of the factory, and with it which note each button was made for.
    QList<QUuid> made;
    NotesToolbarItems& t = make([&](const QUuid& id, QWidget* parent) {
        made.append(id);
        return new QToolButton(parent);
    });
    store->setSelectedNoteID(notes[0].id);
    store->setSelectedNoteID(notes[1].id);
    ASSERT_NE(t.reviewButton(), nullptr);
    store->setSelectedNoteID(notes[2].id); // no steps: no button
    EXPECT_EQ(t.reviewButton(), nullptr);
    // Only the last two calls are compared, because a button may already have been made for the
    // note selected at the start. The last entry is notes[1], which also shows that the factory
    // was not called for the note without steps.
    EXPECT_EQ(made.mid(made.size() - 2), (QList<QUuid>{notes[0].id, notes[1].id}));
}

} // namespace
} // namespace pinwharf
