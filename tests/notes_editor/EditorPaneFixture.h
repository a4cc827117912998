/*
 * Sets up the notes page for editor tests with time under the test's control. openPage() writes
 * the given notes to disk, lets a real store load them and builds the draft keeper and the view
 * model on top; openPane() then puts the editor pane on that model, so it must come second. Time
 * moves when a test advances the manual clock, and settle() lets queued writes and events finish.
 * The objects point at one another, so they are taken down in the reverse order of their making.
 */
#pragma once

#include "app/StatusToastCenter.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "storage/DataDirectory.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteStore.h"
#include "support/TestSupport.h"
#include "ui/design/DesignSystem.h"
#include "ui/notes/NotesDraftKeeper.h"
#include "ui/notes/NotesPageServices.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/editor/NoteEditorPane.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

namespace pinwharf::test {

/// The notes page controller over a real store in a private data folder, on a manual clock, with the
/// editor pane on it when a test asks for one.
class EditorPaneFixture : public ::testing::Test {
protected:
    // Members are built before this body runs, so the clock already exists when it becomes the
    // shared one.
    EditorPaneFixture() { Clock::setShared(&clock); }
    ~EditorPaneFixture() override
    {
        // Left to member destruction, these objects would go after the shared clock had been
        // withdrawn below. The order matters too: the pane refers to the model, the model to
        // keeper and store, the keeper to the store.
        pane.reset();
        model.reset();
        keeper.reset();
        store.reset();
        DesignEnvironment::setReduceMotion(false);
        Clock::setShared(nullptr);
    }

    static NoteRecord note(const QString& title, const AttributedText& body, double updatedAt = 1000)
    {
        NoteRecord n;
        n.title = title;
        // An empty body is stored as no data at all, not as an encoded empty text.
        n.richTextData = body.isEmpty() ? QByteArray() : notebody::richTextData(body);
        n.syncUpdatedAt = Date(updatedAt);
        n.createdAt = Date(updatedAt);
        return n;
    }
    static NoteRecord note(const QString& title, const QString& body = {}, double updatedAt = 1000)
    {
        return note(title, AttributedText(body), updatedAt);
    }

    /// Opens the store over `notes`, makes the controller and shows the page (the first note loads).
    NotesViewModel& openPage(const QList<NoteRecord>& notes)
    {
        const QString folder = appDataDirectoryURL();
        EXPECT_TRUE(makePrivateDirectories(folder));
        // The file has to be in place before the store is constructed, because the store loads its
        // notes from there.
        EXPECT_TRUE(writeFileAtomically(folder + QStringLiteral("/notes.json"), encodeJson(notes)));
        NoteStore::Environment storeEnv;
        storeEnv.clock = &clock;
        storeEnv.dataFolder = folder;
        store = std::make_unique<NoteStore>(std::move(storeEnv));
        EXPECT_TRUE(waitUntil([&] { return store->isDiskLoadCompleted() && !store->isDiskLoadRunning(); }));
        keeper = std::make_unique<NotesDraftKeeper>(*store, toasts, services);
        NotesViewModel::Environment env;
        env.store = store.get();
        env.clock = &clock;
        env.toasts = &toasts;
        env.services = services;
        env.draftKeeper = keeper.get();
        // Background jobs run at once on the calling thread, so their results are there when the
        // call returns.
        env.runInBackground = [](std::function<void()> job) { job(); };
        model = std::make_unique<NotesViewModel>(std::move(env));
        model->pageAppeared();
        settle();
        return *model;
    }

    /// The pane on the open page, shown at a desktop size.
    NoteEditorPane& openPane(NoteEditorPaneComponents components = noteEditorPaneComponents(), QSize size = {760, 620})
    {
        pane = std::make_unique<NoteEditorPane>(*model, nullptr, std::move(components));
        pane->resize(size);
        pane->show();
        settle();
        return *pane;
    }

    void settle()
    {
        // Handling events can queue new writes, and finished writes can post new events, so one
        // pass may not be enough. The store is checked because it is null until openPage() has
        // made it.
        for (int i = 0; i < 3; ++i) {
            if (store)
                store->localPersistenceQueue().sync([] {});
            QCoreApplication::processEvents();
        }
    }

    void advance(double seconds, double step = 0.05)
    {
        // The last step is cut to fit: advance(0.12) moves 0.05, 0.05 and 0.02. The small
        // tolerance stops rounding in the running sum from adding one more, almost empty step.
        for (double done = 0; done < seconds - 1e-9; done += step) {
            clock.advance(std::min(step, seconds - done));
            settle();
        }
    }

    [[nodiscard]] AttributedText storedText(const QUuid& id) { return store->attributedText(store->noteByID(id)); }
    // Needs a loaded note; the optional is read without a check.
    [[nodiscard]] QUuid loadedID() const { return *model->loadedDesktopNoteID(); }

    IsolatedHome home;
    ManualClock clock{Date(700000000)};
    StatusToastCenter toasts{clock};
    std::shared_ptr<NotesPageServices> services = std::make_shared<NotesPageServices>();
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<NotesDraftKeeper> keeper;
    std::unique_ptr<NotesViewModel> model;
    std::unique_ptr<NoteEditorPane> pane;
};

} // namespace pinwharf::test
