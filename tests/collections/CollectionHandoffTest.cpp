/*
 * Checks which project handoff stands for a collection when notes and a stored table both offer
 * one. A note first decides whether its handoff applies to the collection at all; the store then
 * compares the dates of the applicable ones with its own entry. The remaining tests cover how that
 * table is decoded from JSON and read from the user defaults, where bad data must give an empty
 * table so that the notes still decide.
 */
#include "collections/CollectionHandoffStore.h"

#include "platform/UserDefaults.h"
#include "relationships/TopicCollectionFixtures.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <functional>

namespace pinwharf::test {
namespace {

// Fills in the next step alone, which serves as the label by which the tables below tell handoffs
// apart.
ProjectHandoff handoff(const QString& next, double updatedAt, std::optional<QString> projectID = std::nullopt)
{
    return ProjectHandoff{QString(), QString(), next, Date(updatedAt), std::move(projectID)};
}

// The note's own date is 10 in every case, so the order between handoffs has to come from their
// updatedAt values.
NoteRecord carrying(int n, std::initializer_list<std::pair<QString, QString>> memberships, ProjectHandoff h)
{
    NoteRecord note = collectionNote(n, 10, memberships);
    note.projectHandoff = std::move(h);
    return note;
}

TEST(ProjectHandoffRules, ContentAndResolutionPerNote)
{
    EXPECT_FALSE(handoff(QString(), 1).hasContent());
    // A single space counts as content: the texts are not trimmed before the check.
    EXPECT_TRUE(handoff(QStringLiteral(" "), 1).hasContent());
    EXPECT_TRUE((ProjectHandoff{QStringLiteral("x"), QString(), QString(), Date(1), std::nullopt}).hasContent());

    struct Case {
        const char* name;
        NoteRecord note;
        QString collection;
        bool yields;
    };
    // Membership comes first: a projectID naming "a" does not help a note outside "a". A note in
    // one collection needs no projectID, while a note in two yields its handoff just for the
    // collection its projectID names. A handoff without content yields nothing even for the sole
    // collection.
    const Case cases[] = {
        {"sole collection", carrying(1, {{"a", "A"}}, handoff("n", 1)), "a", true},
        {"not a member", carrying(1, {{"b", "B"}}, handoff("n", 1, "a")), "a", false},
        {"no memberships", carrying(1, {}, handoff("n", 1, "a")), "a", false},
        {"empty handoff", carrying(1, {{"a", "A"}}, handoff(QString(), 1)), "a", false},
        {"two collections, no project", carrying(1, {{"a", "A"}, {"b", "B"}}, handoff("n", 1)), "a", false},
        {"project names this one", carrying(1, {{"a", "A"}, {"b", "B"}}, handoff("n", 1, "a")), "a", true},
        {"project names the other", carrying(1, {{"a", "A"}, {"b", "B"}}, handoff("n", 1, "a")), "b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.note.resolveProjectHandoff(c.collection).has_value(), c.yields);
    }
}

TEST(CollectionHandoffStore, PicksTheLatestHandoff)
{
    struct Case {
        const char* name;
        QHash<QString, ProjectHandoff> stored;
        QList<NoteRecord> notes;
        std::optional<QString> expectedNextStep;
    };
    // The later date wins, and ties have fixed winners. Between two notes dated 5 the first in the
    // list is taken; between a note and a stored entry both dated 5 the note is taken, so the
    // stored one must be strictly newer, as with 6 against 5. An empty stored entry is skipped
    // before dates are compared, which is why one dated 50 does not hide a note dated 5.
    const Case cases[] = {
        {"neither", {}, {collectionNote(1, 10, {{"a", "A"}})}, std::nullopt},
        {"latest note handoff", {}, {carrying(1, {{"a", "A"}}, handoff("old", 5)), carrying(2, {{"a", "A"}}, handoff("new", 9))}, "new"},
        {"equal note dates: the first", {}, {carrying(1, {{"a", "A"}}, handoff("first", 5)), carrying(2, {{"a", "A"}}, handoff("second", 5))}, "first"},
        {"stored only", {{"a", handoff("stored", 5)}}, {}, "stored"},
        {"empty stored entry ignored", {{"a", handoff(QString(), 50)}}, {carrying(1, {{"a", "A"}}, handoff("note", 5))}, "note"},
        {"empty stored entry, no note", {{"a", handoff(QString(), 50)}}, {}, std::nullopt},
        {"equal dates: the note", {{"a", handoff("stored", 5)}}, {carrying(1, {{"a", "A"}}, handoff("note", 5))}, "note"},
        {"newer stored entry", {{"a", handoff("stored", 6)}}, {carrying(1, {{"a", "A"}}, handoff("note", 5))}, "stored"},
        {"another collection's entry", {{"b", handoff("stored", 6)}}, {}, std::nullopt},
        {"note in two collections without project", {}, {carrying(1, {{"a", "A"}, {"b", "B"}}, handoff("note", 5))}, std::nullopt},
        {"note's project names it", {}, {carrying(1, {{"a", "A"}, {"b", "B"}}, handoff("note", 5, "a"))}, "note"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Always asks for "a", so an entry stored under "b" must not be found.
        const std::optional<ProjectHandoff> picked = CollectionHandoffStore(c.stored).resolveLatestHandoff("a", c.notes);
        EXPECT_EQ(picked ? std::optional(picked->nextStep) : std::nullopt, c.expectedNextStep);
    }
}

TEST(CollectionHandoffStore, StoredFormDecodesWholeOrNotAtAll)
{
    const QByteArray good = R"({"a":{"completed":"c","blocker":"","nextStep":"n","updatedAt":10},
                               "manual-collection:X":{"completed":"","blocker":"b","nextStep":"","updatedAt":2,"projectID":"p"}})";
    const QHash<QString, ProjectHandoff> decoded = decodeStoredHandoffs(good);
    ASSERT_EQ(decoded.size(), 2);
    // A missing projectID is allowed and decodes to no value, unlike the other fields, whose
    // absence spoils the data.
    EXPECT_EQ(decoded["a"], (ProjectHandoff{"c", "", "n", Date(10), std::nullopt}));
    EXPECT_EQ(decoded["manual-collection:X"].projectID, QStringLiteral("p"));

    // One bad entry discards the whole table. In the third sample "a" is valid, but "b" lacks
    // fields, so "a" is lost too. A number where a text belongs, or an array at the top level, has
    // the same effect.
    for (const QByteArray& bad : {QByteArray("not json"), QByteArray("[]"),
                                 QByteArray(R"({"a":{"completed":"c","blocker":"","nextStep":"n","updatedAt":10},"b":{"completed":"c"}})"),
                                 QByteArray(R"({"a":{"completed":1,"blocker":"","nextStep":"n","updatedAt":10}})")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_TRUE(decodeStoredHandoffs(bad).isEmpty());
    }

    // Bad stored data leaves the notes' handoffs in charge.
    const CollectionHandoffStore store(decodeStoredHandoffs("{"));
    EXPECT_EQ(store.resolveLatestHandoff("a", {carrying(1, {{"a", "A"}}, handoff("note", 1))})->nextStep, "note");
}

TEST(CollectionHandoffStore, ReadsOnlyABytesValueUnderItsKey)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.json"));
    // Nothing has been stored under the key yet, and that reads as an empty table.
    EXPECT_TRUE(loadStoredHandoffs(defaults).isEmpty());
    // The same JSON stored as a string is ignored; the type of the value decides, not its content.
    // Code that writes this key must therefore store bytes.
    defaults.setValue(kCollectionHandoffsKey, QStringLiteral(R"({"a":{"completed":"c","blocker":"","nextStep":"","updatedAt":1}})"));
    EXPECT_TRUE(loadStoredHandoffs(defaults).isEmpty());
    defaults.setValue(kCollectionHandoffsKey, QByteArray(R"({"a":{"completed":"c","blocker":"","nextStep":"","updatedAt":1}})"));
    EXPECT_EQ(loadStoredHandoffs(defaults).value("a").completed, "c");
}

} // namespace
} // namespace pinwharf::test
