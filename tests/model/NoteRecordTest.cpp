/*
 * Exercises a note record from construction through JSON and back: its defaults, its two-date
 * update rules, the tolerance of its decoder, and how records compare, hash and sort. Tests start
 * from a default-constructed record or from a small JSON object, change a few fields or keys, then
 * check what follows from the change. The fixture's clock stands behind the dates that fall back
 * to the current time, so those are compared exactly with clock.now(). Decoding yields a result
 * that is tested for success before the record or its error path is read.
 */
#include "ModelTestSupport.h"

#include "model/NoteRecord.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

class NoteRecordTest : public SharedClockTest {};

// The two keys given here are enough for a note to decode. Tests insert further keys into the
// returned object, so whatever differs from the plain result comes from the inserted key.
QJsonObject minimalNote()
{
    return QJsonObject{{QStringLiteral("title"), QStringLiteral("t")}, {QStringLiteral("richTextData"), QString()}};
}

// Decodes as a document root: the empty path means an error path would begin at the key itself.
// EnumerationTolerance calls fromJson directly because it needs a non-empty starting path.
Decoded<NoteRecord> decodeObject(const QJsonObject& o) { return NoteRecord::fromJson(o, QString()); }

// The payload is the same for every attachment, which leaves the file name and the content type as
// the two inputs that can sway a derived default.
QJsonObject attachmentJson(const QString& filename, const QString& contentType)
{
    return QJsonObject{{QStringLiteral("filename"), filename}, {QStringLiteral("contentType"), contentType},
                       {QStringLiteral("data"), QStringLiteral("AQI=")}};
}

} // namespace

TEST_F(NoteRecordTest, NewNoteDefaults)
{
    const NoteRecord n;
    EXPECT_FALSE(n.id.isNull());
    EXPECT_EQ(n.title, QStringLiteral("新随手记"));
    EXPECT_EQ(Date(n.createdAt), clock.now());
    EXPECT_EQ(Date(n.syncUpdatedAt), clock.now());
    EXPECT_EQ(n.creationSource, NoteCreationSource::mac);
    // A new note holds an explicit false here. That differs from a decoded note without the key,
    // whose optional stays empty, and the eligibility rules treat the two states differently.
    EXPECT_EQ(n.wasCreatedByAgent, std::optional<bool>(false));
    EXPECT_EQ(n.lastContentEditor.kind, NoteContentEditorKind::user);
    EXPECT_EQ(n.lastContentEditor.displayName, QStringLiteral("User"));
    EXPECT_FALSE(n.lastContentEditor.identifier);
    EXPECT_EQ(Date(n.lastContentEditor.editedAt), clock.now());
    EXPECT_TRUE(n.isPersonalInferenceEligible());
    // The id is generated per construction, so two default records are unequal. Tests that need
    // equal records therefore copy one instead of building a second.
    EXPECT_NE(NoteRecord().id, n.id);
}

// Without a preserved date the sync stamp simply becomes the edit date, even if that moves it back
// from 200 to 150. With a preserved date the stamp has to rise: an edit at 150 against a stamp of
// 200 gives 200.001 and keeps 150 as the preserved date. An edit at 250 is already later than the
// stamp, so it becomes the stamp and the preserved date is cleared.
TEST_F(NoteRecordTest, MarkUpdated)
{
    struct Case {
        std::optional<double> preserved;
        double sync;
        double edit;
        double expectedSync;
        std::optional<double> expectedPreserved;
    };
    const Case cases[] = {
        {std::nullopt, 200, 150, 150, std::nullopt},
        {std::nullopt, 200, 250, 250, std::nullopt},
        {100, 200, 150, 200.001, 150},
        {100, 200, 200, 200.001, 200},
        {100, 200, 250, 250, std::nullopt},
    };
    for (const Case& c : cases) {
        NoteRecord n;
        n.syncUpdatedAt = Date(c.sync);
        if (c.preserved)
            n.preservedUpdatedAt = Date(*c.preserved);
        // Taken after the case's dates are set, so the final comparison covers the effect of
        // markUpdated alone.
        const NoteRecord before = n;
        n.markUpdated(Date(c.edit));
        SCOPED_TRACE(c.edit);
        EXPECT_EQ(n.syncUpdatedAt->referenceSeconds(), c.expectedSync);
        // An assertion rather than an expectation, because the next step dereferences the record's
        // optional and must not be reached when it is empty.
        ASSERT_EQ(n.preservedUpdatedAt.has_value(), c.expectedPreserved.has_value());
        if (c.expectedPreserved) {
            EXPECT_EQ((*n.preservedUpdatedAt)->referenceSeconds(), *c.expectedPreserved);
        }
        // Nothing else moves.
        n.syncUpdatedAt = before.syncUpdatedAt;
        // Putting both dates back lets whole-record equality reveal a change to some other
        // compared field.
        n.preservedUpdatedAt = before.preservedUpdatedAt;
        EXPECT_EQ(n, before);
    }
}

// The new stamp is the later of now and a step of 0.001 past the larger of the old stamp and the
// "after" date. With stamp 200, now 250 and after 400 that is 400.001; with now 300 and after 200
// it is 300. The shown date stays at the preserved date, or at the old stamp when there was none,
// so the old stamp must be saved before it is overwritten.
TEST_F(NoteRecordTest, AChangeKeepingTheShownDateStillMovesTheSyncStamp)
{
    struct Case {
        std::optional<double> preserved;
        double sync;
        double now;
        double after;
        double expectedSync;
        double expectedShown;
    };
    const Case cases[] = {
        {std::nullopt, 200, 300, 200, 300, 200},
        {std::nullopt, 200, 200, 200, 200.001, 200},
        {100, 200, 150, 200, 200.001, 100},
        {std::nullopt, 200, 250, 400, 400.001, 200},
    };
    for (const Case& c : cases) {
        NoteRecord n;
        n.syncUpdatedAt = Date(c.sync);
        if (c.preserved)
            n.preservedUpdatedAt = Date(*c.preserved);
        n.markChangedKeepingDisplayDate(Date(c.now), Date(c.after));
        SCOPED_TRACE(c.now);
        EXPECT_EQ(n.syncUpdatedAt->referenceSeconds(), c.expectedSync);
        EXPECT_EQ(n.displayDate(), Date(c.expectedShown));
    }

    // Only the tagging schedule is this computer's own.
    NoteRecord note;
    // Copied rather than constructed, since a second new record would differ in its id and hide
    // what the two scheduling fields do.
    NoteRecord scheduled = note;
    scheduled.automaticTagDueDate = Date(5);
    scheduled.automaticTagContentSignature = QStringLiteral("s");
    EXPECT_FALSE(scheduled.differsInSharedFields(note));
    // The signature of the last completed tagging counts as shared, unlike the pending signature
    // set above.
    scheduled.lastAutomaticallyTaggedContentSignature = QStringLiteral("s");
    EXPECT_TRUE(scheduled.differsInSharedFields(note));
}

TEST_F(NoteRecordTest, DecodesTitleAndBodyOnly)
{
    auto n = decodeObject(minimalNote());
    ASSERT_TRUE(n) << describe(n);
    EXPECT_FALSE(n->id.isNull());
    EXPECT_EQ(Date(n->syncUpdatedAt), clock.now());
    EXPECT_EQ(Date(n->createdAt), clock.now());
    EXPECT_FALSE(n->preservedUpdatedAt);
    EXPECT_TRUE(n->attachments.isEmpty());
    EXPECT_TRUE(n->tags.isEmpty());
    EXPECT_TRUE(n->automaticallyGeneratedTags.isEmpty());
    EXPECT_TRUE(n->originalSources.isEmpty());
    EXPECT_FALSE(n->isPinned);
    EXPECT_EQ(n->sourceKind, MemorySourceKind::text);
    EXPECT_EQ(n->personalInferenceScope, NotePersonalInferenceScope::userAuthored);
    // The fallback editor is the user, dated by the clock because this object carries no date of
    // its own.
    EXPECT_EQ(n->lastContentEditor, NoteContentEditor::makeUserEditor(clock.now()));
    // Absent keys stay absent for these two optionals. The values a new note would have are not
    // filled in, so a reader can still tell "not recorded" from "no".
    EXPECT_FALSE(n->wasCreatedByAgent);
    EXPECT_FALSE(n->creationSource);
    EXPECT_FALSE(n->hasConsumedAIActionSuggestion);
    EXPECT_EQ(n->automaticTagGenerationCount, 0);

    // A missing id is fresh on every read.
    EXPECT_NE(decodeObject(minimalNote())->id, n->id);
}

// A missing creation date falls back to preservedUpdatedAt, then to updatedAt, and with neither to
// the clock. With 100 and 200 present the result is 100; once the preserved date is removed it is
// 200. The editor's date also takes the 100. The JSON key updatedAt is the one that fills
// syncUpdatedAt.
TEST_F(NoteRecordTest, DerivedDefaultsFollowTheKeysTheyDependOn)
{
    QJsonObject o = minimalNote();
    o.insert(QStringLiteral("preservedUpdatedAt"), 100);
    o.insert(QStringLiteral("updatedAt"), 200);
    auto n = decodeObject(o);
    ASSERT_TRUE(n) << describe(n);
    EXPECT_EQ(n->createdAt->referenceSeconds(), 100);
    EXPECT_EQ(n->lastContentEditor.editedAt->referenceSeconds(), 100);
    EXPECT_EQ(n->syncUpdatedAt->referenceSeconds(), 200);

    o.remove(QStringLiteral("preservedUpdatedAt"));
    EXPECT_EQ(decodeObject(o)->createdAt->referenceSeconds(), 200);

    // A stored dismissal signature implies that the suggestion was consumed, but an explicit value
    // for the flag overrides that inference.
    QJsonObject dismissed = minimalNote();
    dismissed.insert(QStringLiteral("dismissedAIActionSignature"), QStringLiteral("abc"));
    EXPECT_TRUE(decodeObject(dismissed)->hasConsumedAIActionSuggestion);
    dismissed.insert(QStringLiteral("hasConsumedAIActionSuggestion"), false);
    EXPECT_FALSE(decodeObject(dismissed)->hasConsumedAIActionSuggestion);
}

// Any attachment in the table, even a PDF, makes the default kind screenshot. The scope turns to
// reference material when one attachment has both an image type and a recognised name prefix. The
// type is matched without regard to case, as IMAGE/PNG shows, while the prefix is case-sensitive:
// "Brisknib-2.jpg" matches and "brisknib-1.png" does not. The match may sit behind an unrelated
// attachment, as in the last case.
TEST_F(NoteRecordTest, SourceKindAndScopeDefaultsFromAttachments)
{
    struct Case {
        QList<QJsonObject> attachments;
        MemorySourceKind kind;
        NotePersonalInferenceScope scope;
    };
    const Case cases[] = {
        {{}, MemorySourceKind::text, NotePersonalInferenceScope::userAuthored},
        {{attachmentJson(QStringLiteral("a.pdf"), QStringLiteral("application/pdf"))}, MemorySourceKind::screenshot,
         NotePersonalInferenceScope::userAuthored},
        {{attachmentJson(QStringLiteral("速珞笺-1.png"), QStringLiteral("IMAGE/PNG"))}, MemorySourceKind::screenshot,
         NotePersonalInferenceScope::referenceMaterial},
        {{attachmentJson(QStringLiteral("brisknib-1.png"), QStringLiteral("image/png"))}, MemorySourceKind::screenshot,
         NotePersonalInferenceScope::userAuthored},
        {{attachmentJson(QStringLiteral("x.txt"), QStringLiteral("text/plain")),
          attachmentJson(QStringLiteral("Brisknib-2.jpg"), QStringLiteral("image/jpeg"))},
         MemorySourceKind::screenshot, NotePersonalInferenceScope::referenceMaterial},
    };
    for (const Case& c : cases) {
        QJsonObject o = minimalNote();
        QJsonArray list;
        for (const QJsonObject& a : c.attachments)
            list.append(a);
        // Inserted even when the list is empty, so the first case covers an empty array; a missing
        // key is covered by the test for title and body only.
        o.insert(QStringLiteral("attachments"), list);
        auto n = decodeObject(o);
        ASSERT_TRUE(n) << describe(n);
        EXPECT_EQ(n->sourceKind, c.kind) << c.attachments.size();
        EXPECT_EQ(n->personalInferenceScope, c.scope) << c.attachments.size();
    }
}

// An unknown string for creationSource decodes to an empty optional, whereas a value that is not a
// string fails. The source kind and inference scope have no such leniency: an unknown string there
// rejects the whole note.
TEST_F(NoteRecordTest, EnumerationTolerance)
{
    QJsonObject o = minimalNote();
    o.insert(QStringLiteral("creationSource"), QStringLiteral("android"));
    auto lenient = decodeObject(o);
    ASSERT_TRUE(lenient) << describe(lenient);
    EXPECT_FALSE(lenient->creationSource);
    o.insert(QStringLiteral("creationSource"), QStringLiteral("iPhone"));
    EXPECT_EQ(decodeObject(o)->creationSource, NoteCreationSource::iPhone);

    struct Failure {
        QString key;
        QJsonValue value;
        QString path;
    };
    // The path names the innermost offending key, using brackets for array positions and dots for
    // object or map keys. An attachment lacking its type gives attachments[0].contentType, and a
    // handoff with just "completed" stops at the missing blocker.
    const Failure failures[] = {
        {QStringLiteral("creationSource"), 3, QStringLiteral("creationSource")},
        {QStringLiteral("sourceKind"), QStringLiteral("video"), QStringLiteral("sourceKind")},
        {QStringLiteral("personalInferenceScope"), QStringLiteral("public"), QStringLiteral("personalInferenceScope")},
        {QStringLiteral("isPinned"), QStringLiteral("true"), QStringLiteral("isPinned")},
        {QStringLiteral("automaticTagGenerationCount"), 1.5, QStringLiteral("automaticTagGenerationCount")},
        {QStringLiteral("richTextData"), QStringLiteral("not base64!"), QStringLiteral("richTextData")},
        {QStringLiteral("title"), QJsonValue::Null, QStringLiteral("title")},
        {QStringLiteral("attachments"), QJsonArray{QJsonObject{{QStringLiteral("filename"), QStringLiteral("f")}}},
         QStringLiteral("attachments[0].contentType")},
        {QStringLiteral("lastContentEditor"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("bot")}},
         QStringLiteral("lastContentEditor.kind")},
        {QStringLiteral("collectionMemberships"), QJsonObject{{QStringLiteral("k"), 1}},
         QStringLiteral("collectionMemberships.k")},
        {QStringLiteral("projectHandoff"), QJsonObject{{QStringLiteral("completed"), QStringLiteral("x")}},
         QStringLiteral("projectHandoff.blocker")},
    };
    for (const Failure& f : failures) {
        QJsonObject bad = minimalNote();
        bad.insert(f.key, f.value);
        // Starting from "[4]" imitates a note inside an array and checks that the caller's
        // position is put in front of the local path.
        auto n = NoteRecord::fromJson(bad, QStringLiteral("[4]"));
        ASSERT_FALSE(n) << f.key.toStdString();
        EXPECT_EQ(n.error().path, QStringLiteral("[4].") + f.path);
    }
}

// The flag has three states, and a round trip must keep them apart: false is written as false,
// while an empty optional leaves the key out and reads back empty.
TEST_F(NoteRecordTest, WasCreatedByAgentIsWrittenOnlyWhenPresent)
{
    NoteRecord n;
    n.wasCreatedByAgent = false;
    QJsonObject written = n.toJson().toObject();
    EXPECT_EQ(written.value(QStringLiteral("wasCreatedByAgent")), QJsonValue(false));
    EXPECT_EQ(NoteRecord::fromJson(written, QString())->wasCreatedByAgent, std::optional<bool>(false));

    n.wasCreatedByAgent.reset();
    written = n.toJson().toObject();
    EXPECT_FALSE(written.contains(QStringLiteral("wasCreatedByAgent")));
    EXPECT_FALSE(NoteRecord::fromJson(written, QString())->wasCreatedByAgent);

    // An engaged but empty map is likewise distinct from no map, so it is written as an empty
    // object.
    n.collectionMemberships = QMap<QString, QString>();
    EXPECT_EQ(n.toJson().toObject().value(QStringLiteral("collectionMemberships")), QJsonValue(QJsonObject()));
}

// Optionals without a value are omitted instead of being written as null. The sync stamp goes out
// under updatedAt, and syncUpdatedAt must not appear as a key.
TEST_F(NoteRecordTest, AlwaysWrittenKeysAndSyncStampKey)
{
    const QJsonObject o = NoteRecord().toJson().toObject();
    for (const char* key : {"id", "title", "richTextData", "attachments", "createdAt", "tags", "isPinned", "updatedAt",
                            "sourceKind", "automaticallyGeneratedTags", "automaticTagGenerationCount",
                            "hasConsumedAIActionSuggestion", "originalSources", "personalInferenceScope",
                            "isTutorialDemo", "lastContentEditor"})
        EXPECT_TRUE(o.contains(QLatin1String(key))) << key;
    for (const char* key : {"syncUpdatedAt", "preservedUpdatedAt", "audioDuration", "analysis", "articleImport",
                            "projectHandoff", "lastAgentOperationID", "collectionMemberships"})
        EXPECT_FALSE(o.contains(QLatin1String(key))) << key;
    // Comparing the id with its own upper-cased form pins the letter case of the written text
    // without knowing the random id.
    EXPECT_EQ(o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("id")).toString().toUpper());
}

// Merging is refused for tutorial notes, agent-created notes and notes last edited by ai. An mcp
// editor blocks it just when the agent flag is absent; an explicit false outranks the editor.
// Inference is stricter: an mcp editor disqualifies the note either way, and so does the
// reference-material scope.
TEST_F(NoteRecordTest, Eligibility)
{
    struct Case {
        const char* name;
        std::function<void(NoteRecord&)> change;
        bool mergeable;
        bool inferenceEligible;
    };
    const Case cases[] = {
        {"fresh", [](NoteRecord&) {}, true, true},
        {"agent false, editor mcp",
         [](NoteRecord& n) {
             n.wasCreatedByAgent = false;
             n.lastContentEditor.kind = NoteContentEditorKind::mcp;
         },
         true, false},
        {"agent absent, editor mcp",
         [](NoteRecord& n) {
             n.wasCreatedByAgent.reset();
             n.lastContentEditor.kind = NoteContentEditorKind::mcp;
         },
         false, false},
        {"agent absent, editor user", [](NoteRecord& n) { n.wasCreatedByAgent.reset(); }, true, true},
        {"editor ai", [](NoteRecord& n) { n.lastContentEditor.kind = NoteContentEditorKind::ai; }, false, false},
        {"agent true", [](NoteRecord& n) { n.wasCreatedByAgent = true; }, false, false},
        {"tutorial", [](NoteRecord& n) { n.isTutorialDemo = true; }, false, false},
        {"reference material",
         [](NoteRecord& n) { n.personalInferenceScope = NotePersonalInferenceScope::referenceMaterial; }, true, false},
    };
    for (const Case& c : cases) {
        NoteRecord n;
        c.change(n);
        EXPECT_EQ(n.isMergeable(), c.mergeable) << c.name;
        EXPECT_EQ(n.isPersonalInferenceEligible(), c.inferenceEligible) << c.name;
    }
}

TEST_F(NoteRecordTest, EqualityHashAndDisplayOrder)
{
    NoteRecord a;
    NoteRecord b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));

    // Equality includes this field although differsInSharedFields ignores it, so the two
    // comparisons are not interchangeable.
    b.automaticTagDueDate = Date(5);
    EXPECT_NE(a, b);

    // Numeric equality of doubles, and a hash that agrees with it.
    a.audioDuration = 0.0;
    b = a;
    // Negative zero equals zero but has different bits. A hash over the raw bits would give equal
    // records different hashes and break lookups in hashed containers.
    b.audioDuration = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));

    // Map membership compares as a map.
    a.collectionMemberships = QMap<QString, QString>{{QStringLiteral("k1"), QStringLiteral("A")}, {QStringLiteral("k2"), QStringLiteral("B")}};
    b = a;
    EXPECT_EQ(qHash(a), qHash(b));
    (*b.collectionMemberships)[QStringLiteral("k2")] = QStringLiteral("C");
    EXPECT_NE(a, b);

    // Recency follows the shown date, not the sync stamp: the first note was stamped at 300 but
    // shows 100, so the one showing 200 ranks ahead.
    NoteRecord older;
    older.syncUpdatedAt = Date(300);
    older.preservedUpdatedAt = Date(100);
    NoteRecord newer;
    newer.syncUpdatedAt = Date(200);
    EXPECT_TRUE(NoteRecord::isMoreRecentlyUpdated(newer, older));
    EXPECT_FALSE(NoteRecord::isMoreRecentlyUpdated(older, newer));
    // With both showing 100 neither precedes the other, which a sort comparator needs for
    // equivalent elements.
    newer.syncUpdatedAt = Date(100);
    EXPECT_FALSE(NoteRecord::isMoreRecentlyUpdated(newer, older));
}

TEST_F(NoteRecordTest, SeldomSetFieldsAreCopiedWhenChangedAndHashAsOptionals)
{
    NoteRecord a;
    a.projectHandoff = ProjectHandoff{QStringLiteral("x"), {}, {}, Date(10), std::nullopt};
    NoteRecord b = a;
    EXPECT_EQ(a, b);
    // Writing through one copy must detach it from the other; if they went on sharing the value,
    // editing one note would silently change its copies.
    b.projectHandoff->completed = QStringLiteral("y");
    EXPECT_EQ(a.projectHandoff->completed, QStringLiteral("x")) << "a change of one copy leaves the other";
    EXPECT_NE(a, b);
    NoteRecord c = b;
    // Clearing is checked apart from editing: dropping the value in one copy must leave the
    // other's in place.
    c.projectHandoff = std::nullopt;
    EXPECT_TRUE(b.projectHandoff.has_value());
    EXPECT_EQ(c.projectHandoff, std::nullopt);

    // The record's hash (and the export digest made of it) is the one the plain optionals gave.
    const std::optional<ProjectHandoff> plain = *b.projectHandoff;
    EXPECT_EQ(recordHash(b.projectHandoff), recordHash(plain));
    EXPECT_EQ(recordHash(c.projectHandoff), recordHash(std::optional<ProjectHandoff>()));
    const std::optional<ProjectHandoff> converted = b.projectHandoff;
    EXPECT_EQ(converted, plain);
}

// Compared with a plain optional, either way round, a shared one answers as that optional would.
TEST_F(NoteRecordTest, SeldomSetFieldsCompareWithPlainOptionalsAsOptionalsDo)
{
    const ProjectHandoff x{QStringLiteral("x"), {}, {}, Date(10), std::nullopt};
    const ProjectHandoff y{QStringLiteral("y"), {}, {}, Date(10), std::nullopt};
    using Plain = std::optional<ProjectHandoff>;
    // Covers both sides empty, one side empty in either position, equal values and different
    // values.
    const std::pair<Plain, Plain> cases[] = {{std::nullopt, std::nullopt}, {x, std::nullopt}, {std::nullopt, x}, {x, x}, {x, y}};
    for (const auto& [held, plain] : cases) {
        const SharedOptional<ProjectHandoff> shared = held;
        // The standard optional's own comparison supplies the expected answer, so no separate
        // table of results has to be kept.
        const bool equal = held == plain;
        EXPECT_EQ(shared == plain, equal) << held.has_value() << plain.has_value();
        EXPECT_EQ(plain == shared, equal) << held.has_value() << plain.has_value();
        EXPECT_EQ(shared != plain, !equal) << held.has_value() << plain.has_value();
    }
}

// NaN turns into 0 and infinite dates into very large finite ones that keep their sign and so
// their order. JSON has no notation for non-finite numbers, and NaN is unequal to itself, so
// letting either in would defeat the round-trip comparison at the end.
TEST_F(NoteRecordTest, NonFiniteNumbersNeverEnterARecord)
{
    NoteRecord n;
    n.audioDuration = std::nan("");
    n.syncUpdatedAt = Date(INFINITY);
    n.createdAt = Date(-INFINITY);
    EXPECT_EQ(n.audioDuration->value(), 0.0);
    EXPECT_TRUE(n.syncUpdatedAt->isFinite());
    EXPECT_GT(Date(n.syncUpdatedAt), Date(1e300));
    EXPECT_LT(Date(n.createdAt), Date(-1e300));

    auto back = decodeJson<NoteRecord>(encodeJson(n));
    ASSERT_TRUE(back) << describe(back);
    EXPECT_EQ(*back, n);
}
