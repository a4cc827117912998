/*
 * Builds a relationship store on a temporary folder, waits until it has loaded, and lets a test
 * fill `scene` before start() publishes it and creates the model. Open requests and signals are
 * recorded in lists, so tests can check what happened and in which order. The store and the model
 * share one manual clock, which tests advance themselves.
 */
#pragma once

#include "StarMapFixtures.h"

#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/starmap/ConnectionsGraphModel.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <memory>

namespace pinwharf::test {

/// A relationship store over a private folder, a manual clock, and a model built over `scene`.
class GraphModelTest : public ::testing::Test {
protected:
    GraphModelTest()
    {
        EXPECT_TRUE(makePrivateDirectories(m_dir.filePath(QStringLiteral("data"))));
        NoteRelationshipStore::Environment env;
        env.clock = &clock;
        env.dataFolder = m_dir.filePath(QStringLiteral("data"));
        env.defaults = &defaults;
        store = std::make_unique<NoteRelationshipStore>(std::move(env));
        EXPECT_TRUE(waitUntil([&] { return store->isLoaded(); }));
        DesignEnvironment::setReduceMotion(false);
    }
    ~GraphModelTest() override
    {
        // The model's callbacks write to lists declared after it, which would be destroyed before
        // it; dropping the model here means the lists outlive it.
        model.reset();
        DesignEnvironment::setReduceMotion(false);
    }

    ConnectionsGraphModel& start(std::optional<QString> initialTopic = std::nullopt)
    {
        // Set before the model exists, so the first archive goes into the initial layout and is
        // not counted in layoutChanges.
        store->setArchive(scene.archive);
        model = std::make_unique<ConnectionsGraphModel>(
            scene.notes, std::nullopt, std::move(initialTopic), [this](const QUuid& id) {
                opened.append(id);
                selectionWhenOpened.append(model->state().selectedNoteID);
            },
            *store, clock, [bodies = scene.bodies](const NoteRecord& n) { return bodies.value(n.id); });
        QObject::connect(model.get(), &ConnectionsGraphModel::stateChanged,
                         [this](const Motion& m) { motions.append(m); });
        QObject::connect(model.get(), &ConnectionsGraphModel::layoutChanged, [this] { ++layoutChanges; });
        return *model;
    }

    // Needs start() to have run and a line between the two notes, since the result is dereferenced
    // unchecked.
    [[nodiscard]] const NoteEdgeSegment& segmentBetween(int a, int b) const
    {
        return *model->layout().edgeSegmentBetween(numberedID(a), numberedID(b));
    }

    // Declared first because the settings file and the data folder lie in it: it is created before
    // the members that use it and removed after them.
    QTemporaryDir m_dir;
    ManualClock clock{Date(700'000'000)};
    UserDefaults defaults{m_dir.filePath(QStringLiteral("defaults.json"))};
    std::unique_ptr<NoteRelationshipStore> store;
    StarMapScene scene;
    std::unique_ptr<ConnectionsGraphModel> model;
    QList<QUuid> opened;
    QList<std::optional<QUuid>> selectionWhenOpened;
    QList<Motion> motions;
    int layoutChanges = 0;
};

} // namespace pinwharf::test
