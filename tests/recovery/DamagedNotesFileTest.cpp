#include "app/AppModel.h"
#include "app/StatusToastCenter.h"
#include "memory/PersonalMemoryStore.h"
#include "model/NoteRecord.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "storage/DataDirectory.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteStore.h"
#include "support/TestSupport.h"
#include "ui/RegisterPages.h"
#include "ui/design/StatusToastOverlay.h"
#include "ui/notes/NoteListColumn.h"
#include "ui/root/MainWindow.h"
#include "ui/root/PinwharfApplication.h"
#include "ui/today/composer/TodayComposer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

namespace pinwharf::test {
namespace {

/// Three notes, 1–3, as a previous run saved them.
QByteArray goodNotesFile()
{
    QList<NoteRecord> notes;
    for (int n = 1; n <= 3; ++n) {
        NoteRecord note;
        note.id = numberedID(n);
        note.title = QStringLiteral("笔记 %1").arg(n);
        note.richTextData = notebody::richTextData(AttributedText(QStringLiteral("第 %1 条的正文").arg(n)));
        note.createdAt = Date(720000000 + n);
        note.syncUpdatedAt = Date(720000000 + n);
        notes.append(note);
    }
    return encodeJson(notes);
}

/// Profiles of notes 1–3, related 1–2 and 2–3: what merges and AI calls built.
NoteRelationshipArchive relationshipArchive()
{
    NoteRelationshipArchive archive;
    for (int n = 1; n <= 3; ++n) {
        NoteRelationshipProfile profile;
        profile.noteID = numberedID(n);
        profile.contentSignature = QStringLiteral("sig%1").arg(n);
        profile.summary = QStringLiteral("summary %1").arg(n);
        profile.topics = {QStringLiteral("Work")};
        profile.generatedAt = Date(100);
        archive.profiles.append(profile);
    }
    for (const auto& [a, b, strength] : {std::tuple{1, 2, 0.8}, std::tuple{2, 3, 0.6}}) {
        NoteRelationship r;
        r.firstNoteID = numberedID(a);
        r.secondNoteID = numberedID(b);
        r.id = NoteRelationship::makeID(r.firstNoteID, r.secondNoteID);
        r.topic = QStringLiteral("Work");
        r.strength = strength;
        r.judgment = QStringLiteral("same project");
        r.updatedAt = Date(200);
        archive.relationships.append(r);
    }
    archive.processedMilestone = 30;
    archive.updatedAt = Date(300);
    return archive;
}

QString inData(const QString& name)
{
    // The embedding cache lives with the older application data.
    const bool legacy = name == u"note-embeddings.json";
    return QDir(legacy ? legacyDataDirectoryURL() : appDataDirectoryURL()).filePath(name);
}

/// The files derived from the notes or kept per note id, as a previous run left them.
const QStringList& derivedFiles()
{
    static const QStringList files{u"note-relationships.json"_qs, u"note-embeddings.json"_qs,
                                   u"context-export.v1.json"_qs, u"agent-memory-candidate-inbox.json"_qs};
    return files;
}

/// The three ways "notes.json" was found damaged.
const QList<std::pair<const char*, QByteArray>>& damages()
{
    static const QList<std::pair<const char*, QByteArray>> cases{
        {"truncated", goodNotesFile().first(goodNotesFile().size() / 2)},
        {"not JSON", QByteArrayLiteral("this is not json")},
        {"wrong top-level type", QByteArrayLiteral("{\"notes\":[]}")},
    };
    return cases;
}

/// The app model as the app builds it, on a manual clock, over a data folder whose notes file is damaged.
class DamagedNotesFile : public ::testing::Test {
protected:
    DamagedNotesFile()
    {
        // Before anything shared is made: every store and timer of the app reads this clock.
        Clock::setShared(&clock);
        QObject::connect(&StatusToastCenter::shared(), &StatusToastCenter::toastChanged, &context, [this] {
            if (const auto message = StatusToastCenter::shared().currentMessage())
                toasts.append(*message);
        });
    }

    /// The folder as a previous run left it, before any store exists, with the first damage.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(makePrivateDirectories(appDataDirectoryURL()));
        ASSERT_TRUE(makePrivateDirectories(legacyDataDirectoryURL()));
        writeFile(inData(u"notes.json"_qs), damages().first().second);
        writeFile(inData(u"note-relationships.json"_qs), relationshipArchive().toDocument());
        QByteArray embeddings = "{";
        for (int n = 1; n <= 3; ++n)
            embeddings += (n > 1 ? "," : "") + ("\"" + uuidString(numberedID(n)).toUtf8() + "#sig" + QByteArray::number(n)
                                                + "#v2\":{\"vector\":[0.5,0.25]}");
        writeFile(inData(u"note-embeddings.json"_qs), embeddings + "}");
        writeFile(inData(u"context-export.v1.json"_qs), QByteArrayLiteral("{\"the\":\"export of the last run\"}"));
        // An agent's memory candidate whose evidence is notes 1 and 2.
        const QJsonObject request{{u"requestID"_qs, uuidString(numberedID(901))},
                                  {u"statement"_qs, u"喜欢清晨跑步"_qs},
                                  {u"evidenceNoteIDs"_qs, QJsonArray{uuidString(numberedID(1)), uuidString(numberedID(2))}},
                                  {u"agentName"_qs, u"tool"_qs},
                                  {u"confidence"_qs, 0.9},
                                  {u"createdAt"_qs, 720000100.0}};
        writeFile(inData(u"agent-memory-candidate-inbox.json"_qs),
                  QJsonDocument(QJsonArray{request}).toJson(QJsonDocument::Compact));
    }

    static QHash<QString, QByteArray> derivedBytes()
    {
        QHash<QString, QByteArray> bytes;
        for (const QString& name : derivedFiles())
            bytes.insert(name, readFile(inData(name)));
        return bytes;
    }

    [[nodiscard]] static NoteStore& store() { return NoteStore::shared(); }

    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            store().localPersistenceQueue().sync([] {});
            QCoreApplication::processEvents();
        }
    }

    /// A minute of the app's life: every debounce, export delay and save delay comes due.
    void runAMinute()
    {
        for (int i = 0; i < 120; ++i) {
            clock.advance(0.5);
            settle();
        }
    }

    /// Runs the model's task to its end (started inside the waiting coroutine, as the app does).
    void run(std::function<QCoro::Task<void>(AppModel&)> step)
    {
        const auto finished = std::make_shared<bool>(false);
        detach([](AppModel& m, std::function<QCoro::Task<void>(AppModel&)> s,
                  std::shared_ptr<bool> done) -> QCoro::Task<void> {
            QCoro::Task<void> running = s(m);
            co_await std::move(running);
            *done = true;
        }(*model, std::move(step), finished));
        // The start-up's own delays run on the manual clock: time goes on while it is awaited.
        ASSERT_TRUE(waitUntil([&] {
            if (*finished)
                return true;
            clock.advance(0.05);
            settle();
            return *finished;
        }, 120000));
    }

    inline static ManualClock& clock = *new ManualClock(Date::fromUnixSeconds(1704088800));
    QObject context;
    std::unique_ptr<AppModel> model;
    QStringList toasts;
};

// Runs first: the shared store's first load is the one that finds the file damaged.
TEST_F(DamagedNotesFile, TheUserIsToldWhenTheWindowShowsAndWhenAChangeIsRefused)
{
    registerAllPages();
    auto app = std::make_unique<PinwharfApplication>(PinwharfApplication::Options{.tray = false});
    ASSERT_TRUE(waitUntil([&] { return store().isDiskLoadCompleted(); }, 10000));
    ASSERT_EQ(store().dataHealthState(), DataHealthState::archiveCorrupted);
    // The load's own toast came and went before there was a window to show it in.
    clock.advance(StatusToastCenter::kDuration + 1);
    settle();
    ASSERT_FALSE(StatusToastCenter::shared().currentMessage());

    const auto shownInWindow = [&]() -> QString {
        const StatusToastLabel* label = app->mainWindow()->toastOverlay()->currentLabel();
        return label ? label->toast().message : QString();
    };
    const QString told = store().localPersistenceError().value_or(QString());
    ASSERT_TRUE(told.startsWith(u"本地随手记文件读取失败，原文件已保留："_qs)) << qPrintable(told);
    MainWindow* window = app->mainWindow();
    window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app->showMainWindow();
    settle();
    EXPECT_EQ(shownInWindow().toStdString(), told.toStdString());

    // Each refused change says why, not nothing and not "try again later".
    const auto newNoteOnTheNotesPage = [&] {
        window->rootView()->setSelection(u"notes"_qs);
        settle();
        NotesToolbarIconButton* newNote = nullptr;
        for (auto* button : window->findChildren<NotesToolbarIconButton*>())
            if (button->accessibleName() == u"新建随手记"_qs && button->isVisible())
                newNote = button;
        ASSERT_TRUE(newNote);
        newNote->click();
    };
    const auto noteFromTheTodayComposer = [&] {
        window->rootView()->setSelection(u"today"_qs);
        settle();
        auto* composer = window->findChild<TodayComposer*>();
        ASSERT_TRUE(composer);
        composer->setText(u"明天交报告"_qs);
        composer->submit();
        EXPECT_EQ(composer->text(), u"明天交报告"_qs) << "the refused draft stays";
    };
    for (const auto& [action, act] : {std::pair<const char*, std::function<void()>>{"new note", newNoteOnTheNotesPage},
                                      {"today composer", noteFromTheTodayComposer}}) {
        SCOPED_TRACE(action);
        StatusToastCenter::shared().show(std::nullopt);
        act();
        settle();
        EXPECT_TRUE(store().notes().isEmpty());
        EXPECT_EQ(shownInWindow().toStdString(), told.toStdString());
    }

    app.reset();
    settle();
}

TEST_F(DamagedNotesFile, LeavesEveryDerivedFileAsItWasUntilTheGoodFileIsBack)
{
    const QHash<QString, QByteArray> before = derivedBytes();
    model = std::make_unique<AppModel>();
    run([](AppModel& m) { return m.bootstrapOnce(); });

    for (const auto& [damage, bytes] : damages()) {
        SCOPED_TRACE(damage);
        if (bytes != damages().first().second) {
            // The user damages the file again and brings the app to the front.
            writeFile(inData(u"notes.json"_qs), bytes);
            run([](AppModel& m) { return m.refreshOnActivation(); });
        }
        runAMinute();
        ASSERT_EQ(store().dataHealthState(), DataHealthState::archiveCorrupted);
        EXPECT_TRUE(store().notes().isEmpty());
        EXPECT_EQ(readFile(inData(u"notes.json"_qs)), bytes);
        for (const QString& name : derivedFiles())
            EXPECT_EQ(readFile(inData(name)), before.value(name)) << qPrintable(name);
        EXPECT_EQ(NoteRelationshipStore::shared().archive().relationships.size(), 2);
    }
    // The user is told, and the sidebar says why nothing syncs.
    ASSERT_FALSE(toasts.isEmpty());
    EXPECT_TRUE(toasts.first().startsWith(u"本地随手记文件读取失败，原文件已保留："_qs)) << qPrintable(toasts.join(u'\n'));
    EXPECT_EQ(store().cloudStatus(), u"本地数据需要先恢复"_qs);

    // The good file is put back: the notes return with their relationships, and the export catches up.
    writeFile(inData(u"notes.json"_qs), goodNotesFile());
    run([](AppModel& m) { return m.refreshOnActivation(); });
    runAMinute();
    ASSERT_EQ(store().dataHealthState(), DataHealthState::healthy);
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(store().noteByID(numberedID(n)).has_value()) << n;
    const auto relationships = NoteRelationshipArchive::fromDocument(readFile(inData(u"note-relationships.json"_qs)));
    ASSERT_TRUE(relationships.has_value());
    EXPECT_EQ(relationships->relationships, relationshipArchive().relationships);
    EXPECT_EQ(relationships->profiles.size(), 3);
    EXPECT_EQ(readFile(inData(u"note-embeddings.json"_qs)), before.value(u"note-embeddings.json"_qs));
    const auto memory = std::ranges::find(PersonalMemoryStore::shared().profile().memoryItems, u"喜欢清晨跑步"_qs,
                                          &PersonalMemoryItem::statement);
    ASSERT_NE(memory, PersonalMemoryStore::shared().profile().memoryItems.end()) << "the agent's request, imported now";
    EXPECT_EQ(memory->sourceNoteIDs, (QList<QUuid>{numberedID(1), numberedID(2)}));
    // The export is built on a worker: a loaded machine may take a while of real time to write it.
    QByteArray exported;
    EXPECT_TRUE(waitUntil([&] {
        clock.advance(0.5);
        exported = readFile(inData(u"context-export.v1.json"_qs));
        return exported.contains(uuidString(numberedID(1)).toUtf8());
    }, 20000)) << exported.left(200).constData();
    model.reset();
    settle();
}

} // namespace
} // namespace pinwharf::test
