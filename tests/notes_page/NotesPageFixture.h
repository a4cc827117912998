#pragma once

#include "app/StatusToastCenter.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "storage/DataDirectory.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteStore.h"
#include "support/TestSupport.h"
#include "ui/notes/NotesDraftKeeper.h"
#include "ui/notes/NotesPageServices.h"
#include "ui/notes/NotesViewModel.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <deque>
#include <mutex>

namespace pinwharf::test {

/// Records what the page asks of the app model and the clipboard.
struct RecordingNotesServices : NotesPageServices {
    struct Tagging {
        QUuid noteID;
        QString title;
        QString text;
    };
    std::vector<Tagging> taggings;
    std::vector<std::pair<NoteReminderSuggestion, QUuid>> reminders;
    QStringList pasteboard;
    bool pasteboardFails = false;

    void scheduleAutomaticTagging(const QUuid& id, const QString& title, const QString& text) override
    {
        taggings.push_back({id, title, text});
    }
    void addSuggestedReminder(const NoteReminderSuggestion& s, const QUuid& id, const QString&) override
    {
        reminders.emplace_back(s, id);
    }
    bool writePasteboardText(const QString& text) override
    {
        if (pasteboardFails)
            return false;
        pasteboard.append(text);
        return true;
    }
};

/// Background work held until the test lets it run (on the test's thread).
class HeldExecutor {
public:
    std::function<void(std::function<void()>)> executor()
    {
        return [this](std::function<void()> job) {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        };
    }
    [[nodiscard]] size_t pending() const
    {
        std::lock_guard lock(m_mutex);
        return m_jobs.size();
    }
    /// Runs every held job, then lets their results arrive.
    void runAll()
    {
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard lock(m_mutex);
            jobs.swap(m_jobs);
        }
        for (auto& job : jobs)
            job();
        QCoreApplication::processEvents();
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
};

/// The notes page controller over a real store in a private data folder, on a manual clock.
class NotesPageFixture : public ::testing::Test {
protected:
    NotesPageFixture() { Clock::setShared(&clock); }
    ~NotesPageFixture() override
    {
        model.reset();
        keeper.reset();
        store.reset();
        Clock::setShared(nullptr);
    }

    QString dataFolder() const { return appDataDirectoryURL(); }
    QString notesPath() const { return dataFolder() + QStringLiteral("/notes.json"); }

public:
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
    /// "First" (newer) and "Second", each with a body.
    static QList<NoteRecord> twoNotes()
    {
        return {note(QStringLiteral("First"), QStringLiteral("first body"), 2000),
                note(QStringLiteral("Second"), QStringLiteral("second body"), 1000)};
    }

protected:
    void writeNotesFile(const QList<NoteRecord>& notes) { writeNotesBytes(encodeJson(notes)); }
    void writeNotesBytes(const QByteArray& bytes)
    {
        ASSERT_TRUE(makePrivateDirectories(dataFolder()));
        ASSERT_TRUE(writeFileAtomically(notesPath(), bytes));
    }

    /// Opens the store over `notes` (written first) and waits for its load.
    NoteStore& openStore(const QList<NoteRecord>& notes)
    {
        writeNotesFile(notes);
        return openWrittenStore();
    }

    /// Opens the store over the notes file as it is and waits for its load.
    NoteStore& openWrittenStore(NoteStoreNeighbours neighbours = {})
    {
        NoteStore::Environment env;
        env.clock = &clock;
        env.dataFolder = dataFolder();
        env.neighbours = std::move(neighbours);
        store = std::make_unique<NoteStore>(std::move(env));
        EXPECT_TRUE(waitUntil([&] { return store->isDiskLoadCompleted() && !store->isDiskLoadRunning(); }));
        settle();
        return *store;
    }

    /// What a page controller over the open store gets (the keeper beside the store made on first use).
    NotesViewModel::Environment pageEnvironment(bool heldSearch = false)
    {
        if (!keeper)
            keeper = std::make_unique<NotesDraftKeeper>(*store, toasts, services);
        NotesViewModel::Environment env;
        env.store = store.get();
        env.clock = &clock;
        env.toasts = &toasts;
        env.services = services;
        env.draftKeeper = keeper.get();
        if (heldSearch)
            env.runInBackground = held.executor();
        else
            env.runInBackground = [](std::function<void()> job) { job(); };
        return env;
    }

    /// A page controller for the open store.
    NotesViewModel& makeModel(bool heldSearch = false)
    {
        model = std::make_unique<NotesViewModel>(pageEnvironment(heldSearch));
        return *model;
    }

    /// Opens the store and shows the page.
    NotesViewModel& openPage(const QList<NoteRecord>& notes, bool heldSearch = false)
    {
        openStore(notes);
        NotesViewModel& m = makeModel(heldSearch);
        m.pageAppeared();
        settle();
        return m;
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            if (store)
                store->localPersistenceQueue().sync([] {});
            QCoreApplication::processEvents();
        }
    }

    void advance(double seconds, double step = 0.01)
    {
        for (double done = 0; done < seconds - 1e-9; done += step) {
            clock.advance(std::min(step, seconds - done));
            settle();
        }
    }

    /// Types `text` as the editor's whole new content.
    void type(const QString& text, bool composing = false)
    {
        model->textEdited(DraftTextStorage::snapshot(AttributedText(text)), composing);
    }

    /// Lets the review snapshot catch up with the notes.
    void rebuildSnapshot()
    {
        advance(0.1);
        EXPECT_TRUE(waitUntil([&] {
            settle();
            return !store->isReviewRebuildPending();
        }, 10000));
    }

    [[nodiscard]] QString bodyOf(const QUuid& id) { return store->plainText(store->noteByID(id)); }
    [[nodiscard]] QString titleOf(const QUuid& id) { return store->noteByID(id) ? store->noteByID(id)->title : QString(); }
    [[nodiscard]] QStringList titles(const QList<NoteRecord>& notes) const
    {
        QStringList out;
        for (const NoteRecord& n : notes)
            out << n.title;
        return out;
    }

    /// Corrupts "notes.json" and reloads: the store keeps its notes in memory and refuses every change.
    void enterRecoveryMode()
    {
        settle();
        ASSERT_TRUE(writeFileAtomically(notesPath(), QByteArray("{ not json")));
        store->reloadIfNotesFileChanged(true);
        ASSERT_TRUE(waitUntil([&] { return !store->isDiskLoadRunning(); }));
        settle();
        ASSERT_EQ(store->dataHealthState(), DataHealthState::archiveCorrupted);
    }

    /// Writes a readable file again and reloads: the store takes changes once more.
    void leaveRecoveryMode()
    {
        ASSERT_TRUE(writeFileAtomically(notesPath(), encodeJson(store->notes())));
        store->reloadIfNotesFileChanged();
        ASSERT_TRUE(waitUntil([&] { return !store->isDiskLoadRunning(); }));
        settle();
        ASSERT_NE(store->dataHealthState(), DataHealthState::archiveCorrupted);
    }

    IsolatedHome home;
    ManualClock clock{Date(700000000)};
    StatusToastCenter toasts{clock};
    std::shared_ptr<RecordingNotesServices> services = std::make_shared<RecordingNotesServices>();
    HeldExecutor held;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<NotesDraftKeeper> keeper;
    std::unique_ptr<NotesViewModel> model;
};

} // namespace pinwharf::test
