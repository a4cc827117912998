/*
 * Tests the dialog that puts one note into collections or takes it out. Each click goes through
 * the picker to the note store; the source then announces the change on a later event-loop turn,
 * and the picker rebuilds its rows from it. Tests therefore run the event loop after a change and
 * look rows up again by ID. The last test checks the source's signal timing on its own.
 */
#include "collection_pages/CollectionPagesFixture.h"

#include "ui/collections/CollectionMembershipPicker.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace pinwharf::test {
namespace {

const QString kReading = QStringLiteral("manual-collection:0A000000-0000-4000-8000-000000000000");

/// Notes 1 and 2 share the topic "AI", 4 and 5 the topic "产品"; note 3 alone is in the manual "读书".
class MembershipPicker : public CollectionStoresFixture {
protected:
    void SetUp() override
    {
        NoteRelationshipArchive archive;
        archive.profiles = {topicProfile(1, {"AI"}), topicProfile(2, {"AI"}), topicProfile(4, {"产品"}),
                            topicProfile(5, {"产品"})};
        openStores({collectionNote(1, 50), collectionNote(2, 40), collectionNote(3, 30, {{kReading, "读书"}}),
                    collectionNote(4, 20), collectionNote(5, 10)},
                   archive);
    }

    // Returns null when the picker has no such row, which callers check before using it where a
    // row may have gone.
    static CollectionMembershipRow* row(const CollectionMembershipPicker& picker, const QString& id)
    {
        for (CollectionMembershipRow* r : picker.rows())
            if (r->collectionID() == id)
                return r;
        return nullptr;
    }
    static QStringList rowIDs(const CollectionMembershipPicker& picker)
    {
        QStringList out;
        for (const CollectionMembershipRow* r : picker.rows())
            out << r->collectionID();
        return out;
    }
    /// Clicks the row and waits for the picker to show the stores' new state.
    void click(CollectionMembershipPicker& picker, const QString& id)
    {
        CollectionMembershipRow* r = row(picker, id);
        ASSERT_NE(r, nullptr);
        QTest::mouseClick(r, Qt::LeftButton);
        // The source does not signal inside the click, so the event loop has to run before the
        // rows are read.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

TEST_F(MembershipPicker, InferredRowIsFixedAndOthersToggleByHand)
{
    CollectionMembershipPicker picker(*store, source, numberedID(1));
    picker.show();
    // The topic "AI" gets the lower-case ID "ai". All collections are listed, not just those
    // holding note 1.
    ASSERT_EQ(rowIDs(picker), QStringList({"ai", kReading, "产品"}));
    CollectionMembershipRow* inferred = row(picker, "ai");
    EXPECT_TRUE(inferred->isInferred());
    EXPECT_TRUE(inferred->isMember());
    EXPECT_FALSE(inferred->isEnabled());
    EXPECT_EQ(inferred->detailText(), "星图归入");
    ASSERT_NE(picker.footer(), nullptr);
    EXPECT_EQ(picker.footer()->text(), "星图归入的随手记会一直留在合集里；手动加入的可以随时移出。");
    EXPECT_EQ(picker.emptyText(), nullptr);

    // Note 1 belongs to "ai" through its topic profile, so the click must leave no manual
    // membership behind.
    click(picker, "ai");
    EXPECT_FALSE(store->noteByID(numberedID(1))->collectionMemberships.has_value());

    EXPECT_EQ(row(picker, "产品")->detailText(), "2 条随手记");
    // Adding by hand writes an ID-to-title entry on the note and raises the count from the two
    // topic members to three. The row is a member but not inferred, so it can be clicked again.
    click(picker, "产品");
    EXPECT_TRUE(store->noteByID(numberedID(1))->collectionMemberships == (QMap<QString, QString>{{"产品", "产品"}}));
    ASSERT_NE(row(picker, "产品"), nullptr);
    EXPECT_TRUE(row(picker, "产品")->isMember());
    EXPECT_FALSE(row(picker, "产品")->isInferred());
    EXPECT_EQ(row(picker, "产品")->detailText(), "3 条随手记");

    click(picker, "产品");
    // Taking out the last entry leaves the note with no membership map at all, not an empty one,
    // the same state as before the first click.
    EXPECT_FALSE(store->noteByID(numberedID(1))->collectionMemberships.has_value());
    EXPECT_FALSE(row(picker, "产品")->isMember());
    EXPECT_EQ(row(picker, "产品")->detailText(), "2 条随手记");

    // Saves one picture per colour scheme for viewing; nothing compares them with a reference.
    for (const auto& [name, scheme] : {std::pair{"light", ColorScheme::light}, std::pair{"dark", ColorScheme::dark}}) {
        picker.setPalette(designPalette(scheme));
        saveCollectionPicture(picker, QStringLiteral("membership-picker-%1").arg(QLatin1String(name)));
    }
}

TEST_F(MembershipPicker, RemovingTheLastManualMemberRemovesTheRow)
{
    CollectionMembershipPicker picker(*store, source, numberedID(3));
    ASSERT_TRUE(row(picker, kReading) && row(picker, kReading)->isMember());
    EXPECT_EQ(row(picker, kReading)->detailText(), "1 条随手记");
    // Note 3 is the only member of "读书", which exists only through that manual entry, so the
    // collection goes with it. The two topic collections stay, as their profiles are untouched.
    click(picker, kReading);
    EXPECT_EQ(rowIDs(picker), QStringList({"ai", "产品"}));
}

TEST_F(MembershipPicker, ADeletedNoteShowsOnlyTheEmptyTextAndReturnCloses)
{
    CollectionMembershipPicker picker(*store, source, numberedID(2));
    picker.show();
    ASSERT_FALSE(picker.rows().isEmpty());
    // Other collections, such as "产品" with notes 4 and 5, still exist after this. The picker
    // empties because its own note is gone, not because the list is.
    ASSERT_EQ(store->trashNotes({numberedID(2)}).size(), 1);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(picker.rows().isEmpty());
    EXPECT_EQ(picker.footer(), nullptr);
    ASSERT_NE(picker.emptyText(), nullptr);
    EXPECT_EQ(picker.emptyText()->text(), "还没有合集。随手记多起来后，星图会把相关内容整理成合集。");

    // Return must end the dialog exactly once, with the spy attached before the key press so the
    // signal is counted.
    QSignalSpy finished(&picker, &QDialog::finished);
    QTest::keyClick(&picker, Qt::Key_Return);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(picker.isVisible());
}

TEST_F(MembershipPicker, SourceRebuildsOnceAfterABurstOfChanges)
{
    QSignalSpy changed(source.get(), &TopicCollectionSource::collectionsChanged);
    // Two changes in the same turn must merge into one signal. The count is still 0 after the
    // direct read, so reading the fresh list does not fire it early, and becomes 1, not 2, once
    // events run.
    store->setCollectionMembership(true, "新合集", "新合集", numberedID(4));
    store->setCollectionMembership(true, "新合集", "新合集", numberedID(5));
    // Read at once, the list already holds the change; the signal follows once on the next turn.
    const QList<DailyTopicCollection> now = source->currentCollections();
    EXPECT_TRUE(std::any_of(now.begin(), now.end(), [](const auto& c) { return c.id == "新合集" && c.noteIDs.size() == 2; }));
    EXPECT_EQ(changed.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
} // namespace pinwharf::test
