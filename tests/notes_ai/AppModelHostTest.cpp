// The cards over the app itself, with the services it has today: no relationship profiles, no AI configured,
// and a reminder writer that cannot write yet (reached through the page's own services).
#include "NotesAIFixture.h"

#include "app/AppModel.h"
#include "app/services/RelationshipEngineStoreAccess.h"
#include "platform/UserDefaults.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "ui/notes/AppModelNotesPageServices.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

namespace pinwharf::test {
namespace {

// Tests call openPage() before useAppModel(), which needs the page's model and the open store. The
// fixture's clock and toasts go on serving both the page and the real app model, so messages from
// either land in the same place.
class AppModelHost : public NotesAIFixture {
protected:
    /// Replaces the page's AI cards by cards over a real app model of the open store.
    void useAppModel(std::shared_ptr<RelationshipEngineAccess> relationships = nullptr)
    {
        AppModel::Environment env;
        env.clock = &clock;
        env.noteStore = store.get();
        env.toasts = &toasts;
        // Without an argument the service keeps its default, which is the case of having no
        // relationship profiles.
        if (relationships)
            env.services.relationships = std::move(relationships);
        app = std::make_unique<AppModel>(std::move(env));
        // The page model has held `services` since openPage(), so the real services are put behind
        // that object instead of replacing it.
        services->forwardTo = std::make_shared<AppModelNotesPageServices>(*app);
        // The old cards go first, so the model does not carry two sets at once.
        delete cards;
        cards = new NotesAICards(*model, {makeAppModelAICardsHost(*app), [] { return ZonedCalendar("Asia/Shanghai"); }});
    }

    ~AppModelHost() override
    {
        // This body runs before the base destructor. Without it `app` would be destroyed as a
        // member while the model, and the cards using the app, still existed. The store that the
        // app points to is closed later, by the base.
        model.reset();
        app.reset();
    }

    std::unique_ptr<AppModel> app;
};

TEST_F(AppModelHost, TheSearchStaysDisabledWithoutProfiledNotes)
{
    openPage({note(QStringLiteral("周报"))});
    useAppModel();
    model->setSearchText(QStringLiteral("旅行"));
    // The only note is titled 周报, so the keyword 旅行 finds nothing and the panel's button state is
    // what counts.
    finishKeywordSearch();
    EXPECT_FALSE(cards->host().hasRelationshipProfiles());
    EXPECT_FALSE(cards->search().panelState().buttonEnabled);
}

TEST_F(AppModelHost, TheSearchFollowsTheProfilesOfTheRelationshipArchive)
{
    openPage({note(QStringLiteral("周报"))});
    QTemporaryDir folder;
    NoteRelationshipArchive archive;
    NoteRelationshipProfile profile;
    // The profile belongs to no note in the store: one profile in the archive is enough to enable
    // the search.
    profile.noteID = QUuid::createUuid();
    profile.topics = {QStringLiteral("旅行")};
    archive.profiles = {profile};
    // The archive is on disk before the store below is made, so its load finds the profile.
    writeFile(folder.filePath(NoteRelationshipStore::fileName), archive.toDocument());
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    NoteRelationshipStore::Environment env;
    env.clock = &clock;
    env.dataFolder = folder.path();
    env.defaults = &defaults;
    NoteRelationshipStore relationships(std::move(env));

    useAppModel(makeRelationshipEngineAccess(relationships));
    // The spy is attached before the wait, so the change announced by the load is counted as the
    // first.
    QSignalSpy followed(&cards->host(), &NotesAICardsHost::relationshipProfilesChanged);
    ASSERT_TRUE(waitUntil([&] { return relationships.isLoaded(); }));
    EXPECT_EQ(followed.count(), 1);
    EXPECT_TRUE(cards->host().hasRelationshipProfiles());
    model->setSearchText(QStringLiteral("旅行"));
    finishKeywordSearch();
    EXPECT_TRUE(cards->search().panelState().buttonEnabled);

    // Emptying the archive has to reach the open panel by the signal alone: no new search is
    // started before the button is checked.
    relationships.setArchive(NoteRelationshipArchive::empty());
    EXPECT_EQ(followed.count(), 2);
    EXPECT_FALSE(cards->search().panelState().buttonEnabled);
}

TEST_F(AppModelHost, AFailingActionIsToldAndTheCardStays)
{
    NoteRecord n = note(QStringLiteral("购物"), QStringLiteral("买牛奶"));
    n.pendingAIActionSuggestion = NoteAIActionSuggestion{QStringLiteral("整理成清单"), QStringLiteral("sig-1")};
    openPage({n});
    useAppModel();
    // Title and signature match the suggestion on the note, so the failure comes from running the
    // action and not from a mismatch.
    cards->action().performAIActionSuggestion(QStringLiteral("整理成清单"), QStringLiteral("sig-1"));
    ASSERT_TRUE(waitUntil([&] { return !model->isExecutingAIAction(); }));
    ASSERT_TRUE(toasts.currentMessage());
    // Only the beginning is compared, since the rest is the reason of the failure.
    EXPECT_TRUE(toasts.currentMessage()->startsWith(QStringLiteral("AI 执行失败："))) << toasts.currentMessage()->toStdString();
    EXPECT_TRUE(cards->action().suggestion());
    EXPECT_FALSE(model->aiInkReveal());
}

TEST_F(AppModelHost, AReminderThatCannotBeWrittenIsToldAndTheCardStays)
{
    openPage({note(QStringLiteral("周会"), QStringLiteral("明天下午3点开会"))});
    useAppModel();
    ReminderSuggestionFlow& flow = cards->reminder();
    ASSERT_TRUE(flow.suggestion());
    // Presenting sets the confirmation on the model, which the next line reads; confirming first
    // would find none.
    flow.presentReminderConfirmation(*flow.suggestion());
    flow.confirmReminder(*model->reminderConfirmation(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return toasts.currentMessage().has_value(); }));
    EXPECT_EQ(*toasts.currentMessage(), QStringLiteral("添加提醒失败：暂时还不能写入提醒事项。"));
    // Lets pending store work finish, so that a reminder recorded late would still be noticed.
    settle();
    EXPECT_FALSE(store->hasLocallyCreatedReminder(store->notes().first().id));
    EXPECT_TRUE(flow.suggestion());
}

} // namespace
} // namespace pinwharf::test
