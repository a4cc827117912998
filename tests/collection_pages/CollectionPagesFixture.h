/*
 * Gives the collection page tests a picture saver and a fixture with both stores running. A test
 * calls openStores() with its notes and relationship archive; these go to disk first, so the
 * stores load them as they would real files. The collection source is then built over the two
 * loaded stores, and tests hand it to the widget they check.
 */
#pragma once

#include "relationships/TopicCollectionFixtures.h"
#include "platform/UserDefaults.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "storage/NoteStoreFixture.h"
#include "ui/collections/StoreTopicCollectionSource.h"
#include "ui/design/DesignSystem.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <memory>

namespace pinwharf::test {

inline QString collectionPicturesDir()
{
    // The environment variable wins over the compiled-in macro of the same name, so pictures can
    // be sent elsewhere without a rebuild.
    const QString dir = qEnvironmentVariableIsSet("PINWHARF_COLLECTION_PICTURES")
                            ? qEnvironmentVariable("PINWHARF_COLLECTION_PICTURES")
                            : QStringLiteral(PINWHARF_COLLECTION_PICTURES);
    QDir().mkpath(dir);
    return dir;
}

inline void saveCollectionPicture(QWidget& widget, const QString& name)
{
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(collectionPicturesDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

/// A loaded note store and relationship store over one private data folder, with the collection source
/// over both.
class CollectionStoresFixture : public NoteStoreFixture {
protected:
    /// Writes the files, then opens both stores and waits for their loads.
    void openStores(const QList<NoteRecord>& notes, const NoteRelationshipArchive& archive)
    {
        writeNotesFile(notes);
        ASSERT_TRUE(writeFileAtomically(dataFolder() + QStringLiteral("/note-relationships.json"), archive.toDocument()));
        open();
        NoteRelationshipStore::Environment env;
        env.clock = &clock;
        env.dataFolder = dataFolder();
        env.defaults = &defaults;
        relationships = std::make_unique<NoteRelationshipStore>(std::move(env));
        // The source is built only once loading has finished, so its first list already reflects
        // the archive.
        ASSERT_TRUE(waitUntil([&] { return relationships->isLoaded(); }));
        source = std::make_shared<StoreTopicCollectionSource>(*store, *relationships);
    }

    void TearDown() override
    {
        // The source refers to the relationship store, so it must go first.
        source.reset();
        relationships.reset();
    }

    UserDefaults defaults{home.configHome() + QStringLiteral("/relationship-defaults.json")};
    std::unique_ptr<NoteRelationshipStore> relationships;
    std::shared_ptr<StoreTopicCollectionSource> source;
};

} // namespace pinwharf::test
