/*
 * Drives the collection detail page as a user would, on real stores in a test folder: clicks, keys
 * and accessibility actions go in, and the tests read back the widgets, the stores and the toasts.
 * openPage() writes the data, opens the stores and shows the page; after each action
 * settleEvents() lets the page catch up before anything is checked. Time moves only when a test
 * advances the fixture clock, so dates and delays are exact. The app language is pinned to
 * Chinese, since many checks compare visible texts.
 */
#include "CollectionDetailSupport.h"
#include "CollectionPagesFixture.h"

#include "app/AppModel.h"
#include "memory/PersonalMemoryStore.h"
#include "platform/Json.h"
#include "platform/richtext/AttributedText.h"
#include "ui/collections/detail/CollectionHeaderCard.h"
#include "ui/collections/detail/CollectionMemoriesCard.h"
#include "ui/collections/detail/CollectionNotesCard.h"
#include "ui/collections/detail/DailyTopicAgentPromptView.h"
#include "ui/collections/detail/DailyTopicCollectionView.h"
#include "ui/collections/detail/DailyTopicNoteComposer.h"

#include <QtCore/QDir>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include "capture/Pasteboard.h"
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// Stored in the notes as their membership key and given to the page as the collection id; the two
// must match for a note to appear.
const QString kTrip = QStringLiteral("manual-collection:TRIP");
/// Shortly before the fixture clock's start.
constexpr double kBase = 700000000 - 1000;
const QString kTripTitle = QStringLiteral("京都旅行");

/// Counts the tagging passes that reach the AI (answered "not configured").
struct CountingAISettings : AppAISettings {
    int passes = 0;
    QCoro::Task<AIResult<AIOperations>> makeOperations(bool) override
    {
        // Counted before the refusal, so a pass shows up in the tests although no AI is set up.
        ++passes;
        co_return std::unexpected(AIError(AIServiceError::notConfigured));
    }
};

// Ends each refresh at once, so no background work of the app model changes notes or adds AI
// passes during a test.
struct QuietWorkflows : AIWorkflows {
    QCoro::Task<void> refreshDerivedContent(AppModel&, bool) override { co_return; }
};

class CollectionDetailPageTest : public CollectionStoresFixture {
protected:
    /// Opens the stores over `notes` and `memories`, the app model, and a page on the trip collection.
    void openPage(const QList<NoteRecord>& notes, const QList<PersonalMemoryItem>& memories = {})
    {
        // The memories have to be on disk before the memory store is made further down, because
        // they reach it only through this file.
        PersonalMemoryProfile profile;
        profile.memoryItems = memories;
        QDir().mkpath(memoryFolder());
        writeFile(memoryFolder() + QStringLiteral("/personal-memory.json"), toCompactJson(profile.toJson()));
        // Creates the note store, whose pointer both environments below take, so it has to come
        // before them.
        openStores(notes, {});
        PersonalMemoryStore::Environment memoryEnv;
        memoryEnv.clock = &clock;
        memoryEnv.noteStore = store.get();
        memoryEnv.memoryFolder = memoryFolder();
        memoryEnv.dataFolder = dataFolder();
        memory = std::make_unique<PersonalMemoryStore>(std::move(memoryEnv));

        AppModel::Environment modelEnv;
        modelEnv.clock = &clock;
        modelEnv.noteStore = store.get();
        modelEnv.defaults = &defaults;
        modelEnv.groupDefaults = [] { return nullptr; };
        modelEnv.toasts = &toasts;
        // The pointer is shared with the fixture, which can go on reading the number of passes
        // while the app model uses the object.
        modelEnv.services.aiSettings = ai;
        modelEnv.services.workflows = std::make_shared<QuietWorkflows>();
        appModel = std::make_unique<AppModel>(std::move(modelEnv));
        makePage();
    }

    // Can be called again over the stores already open, which gives a second page on the same
    // data.
    void makePage()
    {
        DailyTopicCollection trip;
        trip.id = kTrip;
        trip.title = kTripTitle;
        // Takes the collection as currently listed, with its members; if it is not listed, the
        // bare id and title above still give a page.
        for (const DailyTopicCollection& c : source->currentCollections())
            if (c.id == kTrip)
                trip = c;
        DailyTopicCollectionView::Environment env;
        env.model.noteStore = store.get();
        env.model.memoryStore = memory.get();
        env.model.appModel = appModel.get();
        env.model.collections = source;
        env.model.handoffs = &handoffs;
        env.model.clock = &clock;
        // Copied at this moment, so a test that wants another encoder has to set it before opening
        // the page.
        env.model.encodeRichText = encoder;
        env.onOpenNote = [this](const QUuid& id) { opened.append(id); };
        page = std::make_unique<DailyTopicCollectionView>(trip, std::move(env));
        page->resize(900, 900);
        page->show();
        settleEvents();
    }

    // The page holds plain pointers to the app model and the stores, so it is destroyed first, and
    // the base fixture is torn down last.
    void TearDown() override
    {
        page.reset();
        appModel.reset();
        memory.reset();
        CollectionStoresFixture::TearDown();
    }

    static void settleEvents()
    {
        // Handling one event can post others, such as a store change that rebuilds a card, so a
        // single round would not be enough.
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            // Outside an event loop deferred deletions would wait for ever.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    [[nodiscard]] QString memoryFolder() const { return home.root() + QStringLiteral("/support/Pinwharf"); }

    static NoteRecord tripNote(int n, double updated, const QString& title = {})
    {
        NoteRecord note = collectionNote(n, updated, {{kTrip, kTripTitle}});
        if (!title.isEmpty())
            note.title = title;
        return note;
    }

    // The rows in the order seen on screen: findChildren() follows the object tree, so they are
    // sorted by their vertical position.
    QList<QWidget*> memoryRows() const
    {
        QList<QWidget*> rows;
        for (QWidget* w : page->memoriesCard()->findChildren<QWidget*>(QStringLiteral("collectionMemoryRow")))
            rows.append(w);
        std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return rows;
    }

    // Opens the composer through the notes card's add button; the result is null if no composer
    // appeared.
    DailyTopicNoteComposer* openComposer()
    {
        page->notesCard()->addButton()->click();
        settleEvents();
        return page->noteComposer();
    }

    PinnedAppLanguage language{QStringLiteral("zh-Hans")};
    CollectionHandoffStore handoffs;
    StatusToastCenter toasts{clock};
    std::shared_ptr<CountingAISettings> ai = std::make_shared<CountingAISettings>();
    std::unique_ptr<PersonalMemoryStore> memory;
    std::unique_ptr<AppModel> appModel;
    std::unique_ptr<DailyTopicCollectionView> page;
    QList<QUuid> opened;
    // Empty unless a test sets it, which it does to make the conversion to rich text fail.
    std::function<QByteArray(const AttributedText&)> encoder;
};

} // namespace

// What a row offers depends on two things, whether the memory is pending and whether it has a
// detail text. Either one gives it a disclosure; only a pending one gets review buttons.
TEST_F(CollectionDetailPageTest, MemoryRowVariants)
{
    PersonalMemoryItem plain = detailMemory(20, kBase + 10, false, {numberedID(1), numberedID(80), numberedID(81)});
    PersonalMemoryItem pendingBare = agentMemory(21, kBase + 9, kTrip, true);
    PersonalMemoryItem confirmedBare = agentMemory(22, kBase + 8, kTrip);
    PersonalMemoryItem confirmedDetail = agentMemory(23, kBase + 7, kTrip);
    confirmedDetail.detail = QStringLiteral("订了两晚");
    openPage({tripNote(1, kBase)}, {plain, pendingBare, confirmedBare, confirmedDetail});

    CollectionMemoriesCard* card = page->memoriesCard();
    // The helpers look the row up by memory id on every call instead of keeping widgets, so they
    // also work after the card has rebuilt its rows.
    auto disclosure = [&](int n) { return card->rowFor(numberedID(n))->findChild<QToolButton*>(u"memoryDisclosure"_qs); };
    auto buttons = [&](int n) { return card->rowFor(numberedID(n))->findChild<CollectionReviewButtons*>(); };
    auto detail = [&](int n) { return card->rowFor(numberedID(n))->findChild<QLabel*>(u"memoryDetail"_qs); };
    ASSERT_TRUE(card->rowFor(numberedID(20)));
    // Every cited note counts, not only this collection's.
    EXPECT_EQ(card->rowFor(numberedID(20))->findChild<QLabel*>(u"memorySources"_qs)->text(), u"来自 3 条随手记"_qs);
    EXPECT_FALSE(disclosure(20));
    // Pending without detail: a disclosure holding only the two buttons.
    ASSERT_TRUE(disclosure(21));
    EXPECT_TRUE(buttons(21));
    EXPECT_FALSE(detail(21));
    EXPECT_TRUE(card->rowFor(numberedID(21))->findChild<QLabel*>(u"memoryPending"_qs));
    // Confirmed without detail: the label alone.
    EXPECT_FALSE(disclosure(22));
    EXPECT_FALSE(buttons(22));
    // Confirmed with detail: the disclosure and the selectable detail, no buttons; folded at first.
    ASSERT_TRUE(disclosure(23));
    EXPECT_FALSE(buttons(23));
    ASSERT_TRUE(detail(23));
    EXPECT_TRUE(detail(23)->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The label exists while the row is folded, so visibility is what changes with the click, not
    // its presence.
    EXPECT_FALSE(detail(23)->isVisible());
    disclosure(23)->click();
    EXPECT_TRUE(detail(23)->isVisible());
}

// The review buttons change the memory store, and the list then redraws from it: a confirmed
// memory moves to the top, a dismissed one leaves the page.
TEST_F(CollectionDetailPageTest, ReviewGoesToTheStoreAndTheListFollows)
{
    // Dated 50 against 10 and 5 for the others, so it leads until the confirmation.
    PersonalMemoryItem newer = agentMemory(30, kBase + 50, kTrip);
    PersonalMemoryItem toConfirm = agentMemory(31, kBase + 10, kTrip, true);
    PersonalMemoryItem toDeny = agentMemory(32, kBase + 5, kTrip, true);
    openPage({tripNote(1, kBase)}, {newer, toConfirm, toDeny});
    ASSERT_EQ(memoryRows().size(), 3);
    EXPECT_EQ(memoryRows().first()->property("memoryID").toUuid(), numberedID(30));

    page->memoriesCard()->setExpanded(numberedID(31), true);
    // Confirming gives the memory a new date; with the clock moved on, that date is later than the
    // first row's.
    clock.advance(60);
    page->memoriesCard()->rowFor(numberedID(31))->findChild<CollectionReviewButtons*>()->confirmButton()->click();
    settleEvents();
    QWidget* confirmed = memoryRows().first();
    EXPECT_EQ(confirmed->property("memoryID").toUuid(), numberedID(31));
    EXPECT_FALSE(confirmed->findChild<QLabel*>(u"memoryPending"_qs));
    EXPECT_FALSE(confirmed->findChild<CollectionReviewButtons*>());

    page->memoriesCard()->setExpanded(numberedID(32), true);
    page->memoriesCard()->rowFor(numberedID(32))->findChild<CollectionReviewButtons*>()->dismissButton()->click();
    settleEvents();
    EXPECT_FALSE(page->memoriesCard()->rowFor(numberedID(32)));
    EXPECT_EQ(memoryRows().size(), 2);
    // Dismissing hides the memory from the page but does not erase it: the profile still holds all
    // three.
    EXPECT_EQ(memory->profile().memoryItems.size(), 3);
}

// Only a membership stored in the note can be removed by hand. A note the collection has inferred
// would come straight back, so its row offers no removal even if it has a membership as well.
TEST_F(CollectionDetailPageTest, OnlyHandMadeMembersCanBeTakenOut)
{
    NoteRecord both = tripNote(1, kBase + 20);
    NoteRecord onlyHere = tripNote(2, kBase + 10);
    NoteRecord twoCollections = collectionNote(3, kBase + 5, {{kTrip, kTripTitle}, {u"manual-collection:X"_qs, u"别的"_qs}});
    openPage({both, onlyHere, twoCollections});
    // The star map also placed note 1.
    page.reset();
    DailyTopicCollection trip;
    trip.id = kTrip;
    trip.title = kTripTitle;
    trip.inferredNoteIDs = {numberedID(1)};
    // Without a collection source the page has nothing to look the trip up in, so the inferred id
    // set by hand above stays in force.
    DailyTopicCollectionView::Environment env;
    env.model.noteStore = store.get();
    env.model.memoryStore = memory.get();
    env.model.handoffs = &handoffs;
    env.model.clock = &clock;
    page = std::make_unique<DailyTopicCollectionView>(trip, std::move(env));
    page->show();
    settleEvents();

    // Newest first: row 0 is the inferred note 1, row 1 is note 2, and row 2 is note 3 with its
    // two collections.
    auto rows = page->notesCard()->rowButtons();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(rows[0]->openContextMenu(QPoint()));
    // Gives null if the row has no accessible interface, so callers check the result before using
    // it.
    const auto actionsOf = [](QWidget* row) {
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(row);
        return access ? access->actionInterface() : nullptr;
    };
    ASSERT_TRUE(actionsOf(rows[0]));
    EXPECT_FALSE(actionsOf(rows[0])->actionNames().contains(u"移出合集"_qs));
    // Losing the removal action must not cost the row its press action, which opens the note.
    EXPECT_TRUE(actionsOf(rows[0])->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // From the keyboard: Shift+F10 on the focused row.
    rows[1]->setFocus();
    QTest::keyClick(rows[1], Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = rows[1]->contextMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), u"移出合集"_qs);
    menu->actions().first()->trigger();
    settleEvents();
    ASSERT_TRUE(store->noteByID(numberedID(2)));
    // The only membership gone: no map at all.
    EXPECT_FALSE(store->noteByID(numberedID(2))->collectionMemberships.has_value());
    ASSERT_EQ(page->notesCard()->rowButtons().size(), 2);

    // The rows are fetched again because the list has changed: with note 2 gone, index 1 is now
    // note 3.
    QTest::keyClick(page->notesCard()->rowButtons()[1], Qt::Key_Menu);
    ASSERT_TRUE(page->notesCard()->rowButtons()[1]->contextMenu());
    page->notesCard()->rowButtons()[1]->contextMenu()->close();
    // Assistive technology removes it without the menu, by an action read out in the app's language.
    QAccessibleActionInterface* remove = actionsOf(page->notesCard()->rowButtons()[1]);
    ASSERT_TRUE(remove);
    ASSERT_TRUE(remove->actionNames().contains(u"移出合集"_qs));
    {
        // Pinned for this block only. The action keeps its Chinese name as the key it is called
        // by, and only the localized name follows the app language.
        PinnedAppLanguage english(QStringLiteral("en"));
        EXPECT_EQ(remove->localizedActionName(u"移出合集"_qs), u"Remove from Collection"_qs);
    }
    remove->doAction(u"移出合集"_qs);
    settleEvents();
    // Removal takes out this collection's entry alone; the other membership has to survive.
    EXPECT_EQ(store->noteByID(numberedID(3))->collectionMemberships,
              (QMap<QString, QString>{{u"manual-collection:X"_qs, u"别的"_qs}}));
    EXPECT_EQ(page->notesCard()->rowButtons().size(), 1);
}

TEST_F(CollectionDetailPageTest, RowsOpenTheirNoteAndEmptyCardsShowTheirHints)
{
    NoteRecord untitled = tripNote(1, kBase);
    // The row must show the placeholder title, and a click must still report the note by its id.
    untitled.title.clear();
    openPage({untitled});
    auto rows = page->notesCard()->rowButtons();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->row().title, u"未命名随手记"_qs);
    rows[0]->click();
    EXPECT_EQ(opened, (QList<QUuid>{numberedID(1)}));

    // Collects every label's text, because the hint is recognised by what it says and not by an
    // object name.
    const QStringList memoriesTexts = [&] {
        QStringList texts;
        for (QLabel* label : page->memoriesCard()->findChildren<QLabel*>())
            texts.append(label->text());
        return texts;
    }();
    EXPECT_TRUE(memoriesTexts.contains(u"还没有找到带来源的记忆"_qs));

    // Taking the last note out leaves the hint, and the add button stays.
    store->setCollectionMembership(false, kTrip, kTripTitle, numberedID(1));
    settleEvents();
    EXPECT_TRUE(page->notesCard()->rowButtons().isEmpty());
    bool hint = false;
    for (QLabel* label : page->notesCard()->findChildren<QLabel*>())
        hint = hint || label->text() == u"合集暂无可用笔记"_qs;
    EXPECT_TRUE(hint);
    CollectionAddButton* add = page->notesCard()->addButton();
    ASSERT_TRUE(add);
    // The add button keeps a target of at least 44 by 44 pixels, even on an empty card.
    EXPECT_GE(add->width(), 44);
    EXPECT_GE(add->height(), 44);
    EXPECT_EQ(add->accessibleName(), u"新建随手记"_qs);
}

TEST_F(CollectionDetailPageTest, TheComposerWritesIntoTheCollection)
{
    openPage({tripNote(1, kBase)});
    DailyTopicNoteComposer* composer = openComposer();
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->width(), DailyTopicNoteComposer::kWidth);
    // Spaces and line breaks alone do not count as text, so saving stays disabled.
    composer->editor()->setPlainText(u" \n  "_qs);
    EXPECT_FALSE(composer->saveButton()->isEnabled());
    // The outer spaces must be gone from the saved title and text, while the inner line break
    // stays.
    composer->editor()->setPlainText(u"  订酒店\n比较三家  "_qs);
    ASSERT_TRUE(composer->saveButton()->isEnabled());
    // Return is a line break in the editor; Ctrl+Return saves.
    composer->editor()->setFocus();
    composer->editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(composer->editor(), Qt::Key_Return, Qt::ControlModifier);
    settleEvents();
    // The composer closes only after a successful save, so its absence is the first sign that the
    // note was written.
    EXPECT_FALSE(page->noteComposer());

    // A new note goes to the front of the store's list.
    const NoteRecord saved = store->notes().first();
    EXPECT_EQ(saved.title, u"订酒店"_qs);
    EXPECT_EQ(store->plainText(saved), u"订酒店\n比较三家"_qs);
    EXPECT_EQ(saved.collectionMemberships, (QMap<QString, QString>{{kTrip, kTripTitle}}));
    // At the top of the collection at once.
    ASSERT_EQ(page->notesCard()->rowButtons().size(), 2);
    EXPECT_EQ(page->notesCard()->rowButtons().first()->row().id, saved.id);
}

// While the notes file cannot be read, the store refuses changes. The composer must then stay open
// with its text, and the same sheet must be able to save once the file is good again.
TEST_F(CollectionDetailPageTest, RecoveryModeKeepsTheSheetAndTheText)
{
    openPage({tripNote(1, kBase)});
    ASSERT_TRUE(writeFileAtomically(notesPath(), QByteArray("{ not json")));
    store->reloadIfNotesFileChanged(true);
    // The file is loaded in the background, so the refusal can be checked only after the load has
    // ended.
    ASSERT_TRUE(waitUntil([&] { return !store->isDiskLoadRunning(); }));
    settleEvents();
    ASSERT_FALSE(store->canMutateNotes());

    DailyTopicNoteComposer* composer = openComposer();
    ASSERT_TRUE(composer);
    composer->editor()->setPlainText(u"写一半的想法"_qs);
    composer->saveButton()->click();
    settleEvents();
    ASSERT_TRUE(page->noteComposer());
    // Told why waiting will not help, as every refused change is, rather than "try later".
    ASSERT_TRUE(store->localPersistenceError());
    EXPECT_EQ(toasts.currentMessage(), store->localPersistenceError());
    EXPECT_FALSE(composer->statusLabel()->isVisible());
    EXPECT_EQ(composer->editor()->toPlainText(), u"写一半的想法"_qs);
    // Taking a note out of the collection is refused with the same words.
    toasts.show(std::nullopt);
    // The row is still there: the failed load did not empty the notes already on the page, and the
    // refusal comes only when the action is triggered.
    QMenu* menu = page->notesCard()->rowButtons().first()->openContextMenu(QPoint());
    ASSERT_TRUE(menu);
    menu->actions().first()->trigger();
    menu->close();
    EXPECT_EQ(toasts.currentMessage(), store->localPersistenceError());

    // A readable file ends the refusal. The second click saves the text typed before the recovery,
    // without retyping.
    writeNotesFile({tripNote(1, kBase)});
    store->reloadIfNotesFileChanged(true);
    ASSERT_TRUE(waitUntil([&] { return store->canMutateNotes(); }));
    composer->saveButton()->click();
    settleEvents();
    EXPECT_FALSE(page->noteComposer());
    EXPECT_EQ(store->notes().first().title, u"写一半的想法"_qs);
}

// Saving starts a 45-second wait before the note is tagged. Deleting the note in that time cancels
// the pass, but closing the page does not, so the wait cannot depend on the page.
TEST_F(CollectionDetailPageTest, ASavedNoteIsTagged45SecondsLaterUnlessDeleted)
{
    struct Case {
        const char* name;
        bool deleteFirst;
        bool closePage;
        int passes;
    };
    for (const Case c : {Case{"kept", false, false, 1}, Case{"deleted first", true, false, 0},
                         Case{"page closed", false, true, 1}}) {
        // The cases share one set of stores and one clock: the first pass opens them, and later
        // passes only make a new page.
        if (!store)
            openPage({tripNote(1, kBase)});
        else
            makePage();
        // Passes add up over the cases, so each case is judged by the increase from here.
        const int before = ai->passes;
        DailyTopicNoteComposer* composer = openComposer();
        ASSERT_TRUE(composer) << c.name;
        composer->editor()->setPlainText(u"下周去京都看红叶"_qs);
        composer->saveButton()->click();
        settleEvents();
        const QUuid saved = store->notes().first().id;
        ASSERT_EQ(store->notes().first().title, u"下周去京都看红叶"_qs) << c.name;
        if (c.deleteFirst)
            store->trashNotes({saved});
        if (c.closePage)
            page.reset();
        // 44.9 seconds is just short of the delay and must start nothing; the further 0.1 reaches
        // 45.
        clock.advance(44.9);
        settleEvents();
        EXPECT_EQ(ai->passes, before) << c.name;
        clock.advance(0.1);
        settleEvents();
        EXPECT_EQ(ai->passes - before, c.passes) << c.name;
    }
}

// The visible number is grouped as 1,234, while the accessible name is the text it was given,
// unchanged. With no child widgets, a screen reader meets one element instead of a separate number
// and caption.
TEST_F(CollectionDetailPageTest, MetricsAreGroupedAndReadAsOneElement)
{
    PinnedAppLanguage english(QStringLiteral("en"));
    CollectionMetricView metric({1234, u"随手记"_qs, CollectionMetricTint::teal, u"1234 notes"_qs});
    EXPECT_EQ(metric.valueText(), u"1,234"_qs);
    EXPECT_EQ(metric.accessibleName(), u"1234 notes"_qs);
    EXPECT_TRUE(metric.findChildren<QWidget*>().isEmpty());
}

// Besides saving pictures, it checks that the open prompt pane follows changes in the notes and
// that the composer can be opened once the pane is closed.
TEST_F(CollectionDetailPageTest, PicturesWithThePromptAndTheComposer)
{
    NoteRecord first = tripNote(1, kBase + 30, u"京都行程草稿"_qs);
    ProjectHandoff progress;
    progress.completed = u"订好了机票"_qs;
    progress.blocker = u"酒店还没定"_qs;
    progress.nextStep = u"比较三家民宿"_qs;
    // This handoff travels inside a note, while the fixture's handoff store stays empty, so the
    // prompt's content comes from the note.
    progress.updatedAt = Date(kBase + 40);
    first.projectHandoff = progress;
    NoteRecord second = tripNote(2, kBase + 20, u"红叶季的人流"_qs);
    second.pendingReminderSuggestion = NoteReminderSuggestion{u""_qs, u"订岚山的小火车"_qs, std::nullopt, u""_qs};
    PersonalMemoryItem agent = agentMemory(40, kBase + 30, kTrip, true);
    agent.statement = u"用户偏好住在町屋民宿"_qs;
    agent.detail = u"来自行程讨论"_qs;
    openPage({first, second}, {agent, detailMemory(41, kBase + 20, false, {numberedID(1)})});
    page->resize(1100, 820);
    page->showAgentPrompt();
    settleEvents();
    ASSERT_TRUE(page->agentPrompt());
    // The page is 1100 wide here, and the pane's share of it has to stay within its two limits.
    EXPECT_GE(page->agentPrompt()->width(), DailyTopicAgentPromptView::kMinimumWidth);
    EXPECT_LE(page->agentPrompt()->width(), DailyTopicAgentPromptView::kMaximumWidth);
    saveCollectionPicture(*page, u"collection-detail-prompt"_qs);

    // The prompt follows the notes while the pane is open: a new handoff turns "已复制" back to "复制".
    page->agentPrompt()->copyPrompt();
    EXPECT_EQ(page->agentPrompt()->copyButton()->text(), u"已复制"_qs);
    // Edits a copy and gives it back to the store. Note 1 is the newest and so sits at index 0;
    // the handoff's date goes from 40 to 50 to mark it as the later one.
    QList<NoteRecord> notes = store->notes();
    progress.nextStep = u"订町屋"_qs;
    progress.updatedAt = Date(kBase + 50);
    notes[0].projectHandoff = progress;
    store->setNotes(notes);
    store->reindexNotes();
    settleEvents();
    EXPECT_TRUE(page->agentPrompt()->prompt().contains(u"订町屋"_qs));
    // The clipboard still holds the old prompt, so the button must no longer claim that the
    // current one is copied.
    EXPECT_EQ(page->agentPrompt()->copyButton()->text(), u"复制"_qs);

    // Escape closes the pane.
    QTest::keyClick(page->agentPrompt(), Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(page->agentPrompt());

    DailyTopicNoteComposer* composer = openComposer();
    ASSERT_TRUE(composer);
    composer->editor()->setPlainText(u"岚山竹林早上人少\n#出行"_qs);
    settleEvents();
    saveCollectionPicture(*composer, u"collection-detail-composer"_qs);
}

// The page looks its collection up again by id after each change of the list. If the lookup finds
// nothing, it keeps the last known collection, so the title stays while the notes go.
TEST_F(CollectionDetailPageTest, TheCollectionIsLookedUpAgainAndKeptWhenItHasGone)
{
    openPage({tripNote(1, kBase + 10, u"第一条"_qs), tripNote(2, kBase, u"第二条"_qs)});
    ASSERT_EQ(page->model().collection().noteIDs.size(), 2);
    // Taking a member out rebuilds the collection list: the page follows it.
    store->setCollectionMembership(false, kTrip, kTripTitle, numberedID(2));
    settleEvents();
    EXPECT_EQ(page->model().collection().noteIDs, (QSet<QUuid>{numberedID(1)}));
    // The last member gone, the collection is no longer listed: the page keeps what it had.
    store->setCollectionMembership(false, kTrip, kTripTitle, numberedID(1));
    settleEvents();
    EXPECT_EQ(page->model().collection().title, kTripTitle);
    EXPECT_TRUE(page->model().content().notes.isEmpty());
    // No notes and no handoff are left, so the header falls back to its neutral title.
    EXPECT_EQ(page->model().content().header.title, u"最近更新"_qs);
}

// The store is writable here and only the conversion fails, so the message appears in the composer
// itself and not as the store's error in a toast.
TEST_F(CollectionDetailPageTest, AFailedConversionWritesNothingAndKeepsTheText)
{
    // Set before openPage(), which copies the encoder into the page's environment. The empty
    // result is what signals the failure.
    encoder = [](const AttributedText&) { return QByteArray(); };
    openPage({tripNote(1, kBase)});
    DailyTopicNoteComposer* composer = openComposer();
    ASSERT_TRUE(composer);
    composer->editor()->setPlainText(u"不能丢的字"_qs);
    composer->saveButton()->click();
    settleEvents();
    ASSERT_TRUE(page->noteComposer());
    EXPECT_EQ(composer->statusLabel()->text(), u"暂时无法保存随手记，请稍后重试。"_qs);
    EXPECT_EQ(composer->editor()->toPlainText(), u"不能丢的字"_qs);
    // Only the note the test began with: no half-made note without its text was added.
    EXPECT_EQ(store->notes().size(), 1);
}
