#pragma once

#include "app/StatusToastCenter.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "platform/Timing.h"
#include "storage/DataDirectory.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteStore.h"
#include "support/TestSupport.h"
#include "ui/design/DesignSystem.h"
#include "ui/notes/NotesDraftKeeper.h"
#include "ui/notes/NotesPageServices.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/ai/AIActionFlow.h"
#include "ui/notes/ai/AISearchFlow.h"
#include "ui/notes/ai/NotesAICards.h"
#include "ui/notes/ai/NotesAICardsHost.h"
#include "ui/notes/ai/ReminderSuggestionFlow.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <memory>
#include <vector>

namespace pinwharf::test {

/// The app model as the cards see it. Every request waits until the test answers it.
struct FakeAICardsHost : NotesAICardsHost {
    struct Search {
        QString query;
        SearchResult result = QList<QUuid>();
        std::shared_ptr<AsyncEvent> answered = std::make_shared<AsyncEvent>();
    };
    struct Action {
        QString title;
        QString signature;
        QUuid noteID;
        /// The note's body in the store when the request was made.
        QString storedBody;
        /// Appended to the note when answered; none appends nothing.
        std::optional<QString> result;
        std::shared_ptr<AsyncEvent> answered = std::make_shared<AsyncEvent>();
    };
    NoteStore* store = nullptr;
    bool profiles = true;
    std::vector<std::shared_ptr<Search>> searches;
    std::vector<std::shared_ptr<Action>> actions;

    QCoro::Task<SearchResult> searchNotesWithAI(QString query) override
    {
        auto search = std::make_shared<Search>();
        search->query = query;
        searches.push_back(search);
        co_await *search->answered;
        co_return search->result;
    }
    QCoro::Task<std::optional<QString>> performNoteAIAction(QString title, QString signature, QUuid noteID) override
    {
        auto action = std::make_shared<Action>();
        action->title = title;
        action->signature = signature;
        action->noteID = noteID;
        action->storedBody = store->plainText(store->noteByID(noteID));
        actions.push_back(action);
        co_await *action->answered;
        if (!action->result || !store->applyAIActionResult(*action->result, noteID, QStringLiteral("test-model")))
            co_return std::nullopt;
        co_return action->result->trimmed();
    }
    bool hasRelationshipProfiles() const override { return profiles; }

    void answerSearch(size_t index, SearchResult result)
    {
        searches.at(index)->result = std::move(result);
        searches.at(index)->answered->set();
        QCoreApplication::processEvents();
    }
    void answerAction(size_t index, std::optional<QString> result)
    {
        actions.at(index)->result = std::move(result);
        actions.at(index)->answered->set();
        QCoreApplication::processEvents();
    }    /// Answers what the test left waiting with nothing: a coroutine never resumed keeps its frame, and the
    /// frame keeps the request, for ever.
    void answerWaitingRequests()
    {
        for (const auto& search : searches)
            if (!search->answered->isSet())
                search->answered->set();
        for (const auto& action : actions)
            if (!action->answered->isSet())
                action->answered->set();
        QCoreApplication::processEvents();
    }
};

/// The page's services as far as the cards use them: the reminder written from a confirmed suggestion.
struct RecordingNotesServices : NotesPageServices {
    struct Reminder {
        NoteReminderSuggestion suggestion;
        QUuid noteID;
        QString parentTitle;
    };
    NoteStore* store = nullptr;
    /// Whether a write succeeds (it is then recorded on the note, as the app model does).
    bool reminderWriteSucceeds = true;
    /// When set, reminders go there instead.
    std::shared_ptr<NotesPageServices> forwardTo;
    std::vector<Reminder> reminders;

    void addSuggestedReminder(const NoteReminderSuggestion& suggestion, const QUuid& noteID,
                              const QString& parentTitle) override
    {
        if (forwardTo) {
            forwardTo->addSuggestedReminder(suggestion, noteID, parentTitle);
            return;
        }
        reminders.push_back({suggestion, noteID, parentTitle});
        if (reminderWriteSucceeds)
            store->recordLocallyCreatedReminder(QStringLiteral("reminder-1"), noteID,
                                                QStringLiteral("manual-time-suggestion"));
    }
};

/// Sets reduce motion for one test.
struct ReduceMotion {
    explicit ReduceMotion(bool on) { DesignEnvironment::setReduceMotion(on); }
    ~ReduceMotion() { DesignEnvironment::setReduceMotion(false); }
};

/// A notes page controller over a real store in a private data folder, on a manual clock, with the AI
/// cards over a fake app model.
class NotesAIFixture : public ::testing::Test {
protected:
    NotesAIFixture() { Clock::setShared(&clock); }
    ~NotesAIFixture() override
    {
        host->answerWaitingRequests();
        model.reset();
        keeper.reset();
        store.reset();
        Clock::setShared(nullptr);
    }

    static NoteRecord note(const QString& title, const QString& body = {}, double updatedAt = 1000,
                           QStringList tags = {})
    {
        NoteRecord n;
        n.title = title;
        n.richTextData = body.isEmpty() ? QByteArray() : notebody::richTextData(AttributedText(body));
        n.syncUpdatedAt = Date(updatedAt);
        n.createdAt = Date(updatedAt);
        n.tags = std::move(tags);
        return n;
    }

    /// Opens the store over `notes`, shows the page and makes its AI cards.
    NotesViewModel& openPage(const QList<NoteRecord>& notes)
    {
        const QString folder = appDataDirectoryURL();
        EXPECT_TRUE(makePrivateDirectories(folder));
        EXPECT_TRUE(writeFileAtomically(folder + QStringLiteral("/notes.json"), encodeJson(notes)));
        NoteStore::Environment storeEnv;
        storeEnv.clock = &clock;
        storeEnv.dataFolder = folder;
        store = std::make_unique<NoteStore>(std::move(storeEnv));
        EXPECT_TRUE(waitUntil([&] { return store->isDiskLoadCompleted() && !store->isDiskLoadRunning(); }));
        settle();
        host->store = store.get();
        services->store = store.get();

        keeper = std::make_unique<NotesDraftKeeper>(*store, toasts, services);
        NotesViewModel::Environment env;
        env.store = store.get();
        env.clock = &clock;
        env.toasts = &toasts;
        env.services = services;
        env.draftKeeper = keeper.get();
        env.runInBackground = [](std::function<void()> job) { job(); };
        model = std::make_unique<NotesViewModel>(std::move(env));
        model->pageAppeared();
        settle();
        cards = new NotesAICards(*model, {host, [] { return ZonedCalendar("Asia/Shanghai"); }});
        return *model;
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            if (store)
                store->localPersistenceQueue().sync([] {});
            QCoreApplication::processEvents();
        }
    }

    void advance(double seconds, double step = 0.05)
    {
        for (double done = 0; done < seconds - 1e-9; done += step) {
            clock.advance(std::min(step, seconds - done));
            settle();
        }
    }

    /// Types `text` as the editor's whole new content.
    void type(const QString& text)
    {
        model->textEdited(DraftTextStorage::snapshot(AttributedText(text)), false);
    }

    /// Lets the keyword search for the current text finish.
    void finishKeywordSearch() { advance(0.2); }

    [[nodiscard]] QString bodyOf(const QUuid& id) { return store->plainText(store->noteByID(id)); }
    [[nodiscard]] QStringList titles(const QList<NoteRecord>& notes) const
    {
        QStringList out;
        for (const NoteRecord& n : notes)
            out << n.title;
        return out;
    }

    IsolatedHome home;
    // 2023-03-07 09:00 in Shanghai, a Tuesday.
    ManualClock clock{Date::fromUnixSeconds(1678150800)};
    StatusToastCenter toasts{clock};
    std::shared_ptr<FakeAICardsHost> host = std::make_shared<FakeAICardsHost>();
    std::shared_ptr<RecordingNotesServices> services = std::make_shared<RecordingNotesServices>();
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<NotesDraftKeeper> keeper;
    std::unique_ptr<NotesViewModel> model;
    NotesAICards* cards = nullptr;
};

} // namespace pinwharf::test
