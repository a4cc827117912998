/*
 * Supplies record builders and a fixture for tests of ContextHubModel, so a test spells out just
 * the fields it cares about. Ages are subtracted from one fixed instant, and the fixture's manual
 * clock starts at that same instant, so results do not depend on the day of the run. The fixture
 * wires a real note store, usage store, toast center and pasteboard to the model, with the fake
 * services standing in for the rest. A test fills the services, notes or usage first and then acts
 * on the model.
 */
#pragma once

#include "FakeContextHubServices.h"

#include "app/StatusToastCenter.h"
#include "capture/Pasteboard.h"
#include "platform/Clock.h"
#include "storage/NoteStore.h"
#include "support/TestSupport.h"
#include "ui/memory/hub/AgentContextUsageStore.h"
#include "ui/memory/hub/ContextHubModel.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace pinwharf::hub_test {

using test::numberedID;

// Builders that take an age subtract it from this value. note() and handoff() take absolute
// seconds on the same scale, so the default 1000 lies almost 800 million seconds before now.
inline const Date kNow(800'000'000);

inline PersonalMemoryItem memory(PersonalMemoryCategory category, const QString& statement, double observedHoursAgo = 1,
                          PersonalMemoryReviewStatus status = PersonalMemoryReviewStatus::confirmed)
{
    PersonalMemoryItem item;
    item.category = category;
    item.statement = statement;
    item.reviewStatus = status;
    item.lastObservedAt = Date(kNow.referenceSeconds() - observedHoursAgo * 3600);
    // Fixed at 30 days before kNow, so an observedHoursAgo above 720 would put the last
    // observation before the first.
    item.firstObservedAt = Date(kNow.referenceSeconds() - 30 * 86400);
    return item;
}

inline NoteRecord note(int n, const QString& title, double updated = 1000)
{
    NoteRecord record;
    record.id = numberedID(n);
    record.title = title;
    record.syncUpdatedAt = Date(updated);
    return record;
}

inline ProjectHandoff handoff(const QString& completed, const QString& blocker, const QString& next, double updated,
                       std::optional<QString> project = std::nullopt)
{
    return {completed, blocker, next, Date(updated), std::move(project)};
}

inline DailyTopicCollection collection(const QString& id, const QString& title, QSet<QUuid> inferred = {})
{
    DailyTopicCollection c;
    c.id = id;
    c.title = title;
    // Both sets get the same IDs, so no note of the collection lies outside the inferred set
    // unless a test changes noteIDs afterwards.
    c.inferredNoteIDs = inferred;
    c.noteIDs = inferred;
    return c;
}

/// A note in exactly `collectionID` carrying `h`, last edited by `editor`.
inline NoteRecord handoffNote(int n, const QString& collectionID, const ProjectHandoff& h, NoteContentEditor editor,
                       double updated)
{
    NoteRecord record = note(n, QStringLiteral("笔记 %1").arg(n), updated);
    record.collectionMemberships = QMap<QString, QString>{{collectionID, QStringLiteral("合集")}};
    record.projectHandoff = h;
    record.lastContentEditor = std::move(editor);
    return record;
}

inline NoteContentEditor agentEditor(const QString& displayName, std::optional<QString> identifier)
{
    NoteContentEditor editor;
    editor.kind = NoteContentEditorKind::mcp;
    editor.displayName = displayName;
    editor.identifier = std::move(identifier);
    return editor;
}

// An empty id is replaced by a random one, which keeps entries distinct by default. Pass an id to
// build two entries that share it.
inline AgentContextUsageEntry usage(const QString& agent, double secondsAgo, const QString& id = {})
{
    AgentContextUsageEntry e;
    e.id = id.isEmpty() ? QUuid::createUuid().toString() : id;
    e.agent = agent;
    e.tool = QStringLiteral("search_notes");
    e.kind = QStringLiteral("read");
    e.createdAt = Date(kNow.referenceSeconds() - secondsAgo);
    return e;
}

// The date is three days after kNow, and each call draws a new ID, so two grants with the same
// name still differ.
inline AgentAccessGrant grant(const QString& name, std::optional<AgentPermission> permission)
{
    return {QUuid::createUuid(), name, Date(kNow.referenceSeconds() + 86400 * 3), permission, std::nullopt};
}

/// The model over a fake of the neighbours, a note store that loads nothing, a manual clock and the offscreen
/// clipboard.
class ContextHubRig : public ::testing::Test {
protected:
    ContextHubRig()
    {
        NoteStore::Environment env;
        env.clock = &clock;
        env.dataFolder = dir.path();
        env.startLoad = false;
        // An empty callable is enough here because QTemporaryDir has already created the folder.
        env.prepareDataDirectory = [] {};
        notes = std::make_unique<NoteStore>(std::move(env));
        model = std::make_unique<ContextHubModel>(ContextHubModel::Environment{.services = services,
                                                                               .noteStore = notes.get(),
                                                                               .usageStore = &usageStore,
                                                                               .clock = &clock,
                                                                               .toasts = &toasts,
                                                                               .pasteboard = &board});
    }

    void setNotes(QList<NoteRecord> list)
    {
        // The order matters: reindexing before the swap would index the old list.
        notes->setNotes(std::move(list));
        notes->reindexNotes();
    }

    // Members are built in declaration order. usageStore reads dir, and toasts reads clock, so
    // both must stay above them.
    QTemporaryDir dir;
    ManualClock clock{kNow};
    std::unique_ptr<NoteStore> notes;
    AgentContextUsageStore usageStore{dir.path()};
    StatusToastCenter toasts{clock};
    Pasteboard board{QGuiApplication::clipboard()};
    std::shared_ptr<test::FakeContextHubServices> services = std::make_shared<test::FakeContextHubServices>();
    // Holds raw pointers to the members above, so it is declared last and thereby destroyed first.
    std::unique_ptr<ContextHubModel> model;
};

} // namespace pinwharf::hub_test
