/*
 * Pins down the JSON form of the relationship archive: the defaults, limits and repairs applied on
 * reading, the errors for documents that are refused, the exact bytes written, and equality
 * between archives. Most reading cases are table rows whose text goes through doc() to fill in the
 * two note ids and then through read() or fromDocument(). The writing tests start from one compact
 * fixture, which is read, in one test altered, and written again, so a change to the format has to
 * be made in the reader, the writer and that fixture together.
 */
#include "relationships/NoteRelationshipArchive.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pinwharf;

namespace {

// Documents name these ids as $A and $B, which keeps the table rows short; the parsed forms below
// serve the checks.
const QString kA = u"11111111-1111-4111-8111-111111111111"_qs;
const QString kB = u"22222222-2222-4222-8222-222222222222"_qs;
const QUuid kIdA = QUuid::fromString(kA);
const QUuid kIdB = QUuid::fromString(kB);

// Takes the text by value because replace() edits it in place. Text without placeholders comes out
// unchanged, only encoded as UTF-8.
QByteArray doc(QString text)
{
    return text.replace(u"$A"_qs, kA).replace(u"$B"_qs, kB).toUtf8();
}

// For documents that must be accepted. A refusal is recorded with its description, and a default
// archive is returned so that the caller can go on; error() is asked only when there is no
// archive.
NoteRelationshipArchive read(const QByteArray& bytes)
{
    auto archive = NoteRelationshipArchive::fromDocument(bytes);
    EXPECT_TRUE(archive.has_value()) << (archive ? "" : archive.error().describe().toStdString());
    return archive ? *archive : NoteRelationshipArchive();
}

TEST(RelationshipArchiveJson, ReadsWithTheDefaultsAndLimits)
{
    // Longer than both limits, 160 and 120, and each character is one UTF-16 unit, so left(n)
    // keeps exactly n characters.
    const QString reason200 = QString(200, u'因');
    const struct {
        const char* name;
        QString json;
        std::function<void(const NoteRelationshipArchive&)> check;
    } cases[] = {
        {"empty object is the empty archive", u"{}"_qs,
         [](const auto& a) { EXPECT_EQ(a, NoteRelationshipArchive::empty()); }},
        {"null under defaulted keys reads as missing",
         uR"({"profiles":null,"relationships":null,"archivedSources":null,"archivedSourceDeletionDates":null,
              "topicPreviews":null,"processedMilestone":null,"updatedAt":null})"_qs,
         [](const auto& a) { EXPECT_EQ(a, NoteRelationshipArchive::empty()); }},
        {"relationship with only its notes",
         uR"({"relationships":[{"firstNoteID":"$B","secondNoteID":"$A","topic":null,"strength":null}]})"_qs,
         [](const auto& a) {
             // A failed assertion leaves only this lambda, so the remaining rows still run. It has
             // to come before the indexing below.
             ASSERT_EQ(a.relationships.size(), 1);
             const NoteRelationship& r = a.relationships[0];
             // The document names B first, yet the expected id is built from A and B: a derived id
             // does not depend on the order of the notes, while the note fields keep theirs.
             EXPECT_EQ(r.id, NoteRelationship::makeID(kIdA, kIdB));
             EXPECT_EQ(r.firstNoteID, kIdB) << "the pair is never reordered";
             // A null strength reads as 0 and a missing date as the distant past; neither makes
             // the document fail.
             EXPECT_EQ(r.strength, 0.0);
             EXPECT_EQ(r.updatedAt, kDistantPast);
             EXPECT_TRUE(r.topic.isEmpty() && r.judgment.isEmpty() && r.explanation.isEmpty()
                         && r.reason.isEmpty());
         }},
        {"strength below 0 and above 1 clamped",
         uR"({"relationships":[{"id":"x","firstNoteID":"$A","secondNoteID":"$B","strength":-0.5},
                               {"id":"y","firstNoteID":"$A","secondNoteID":"$B","strength":3}]})"_qs,
         [](const auto& a) {
             ASSERT_EQ(a.relationships.size(), 2);
             // Numbers out of range are pulled to the nearest bound, -0.5 to 0 and 3 to 1. A
             // strength of the wrong type is refused instead, as the failure table below shows.
             EXPECT_EQ(a.relationships[0].strength, 0.0);
             EXPECT_EQ(a.relationships[1].strength, 1.0);
         }},
        {"explicit id kept even when it does not match the notes",
         uR"({"relationships":[{"id":"自定义","firstNoteID":"$A","secondNoteID":"$B"}]})"_qs,
         [](const auto& a) { EXPECT_EQ(a.relationships.value(0).id, u"自定义"_qs); }},
        {"missing explanation from the reason, both cut",
         uR"({"relationships":[{"firstNoteID":"$A","secondNoteID":"$B","reason":"  )"_qs + reason200 + u"\n\"}]}"_qs,
         [reason200](const auto& a) {
             const NoteRelationship r = a.relationships.value(0);
             // The reason is two spaces, 200 characters and a line break. It is trimmed before it
             // is cut, and the explanation is taken from the full reason: had it come from the
             // reason already cut, it would have 120 characters and not 160.
             EXPECT_EQ(r.explanation, reason200.left(160));
             EXPECT_EQ(r.reason, reason200.left(120));
         }},
        {"missing judgment is the normalised topic",
         uR"({"relationships":[{"firstNoteID":"$A","secondNoteID":"$B","topic":"  深度   工作\t"}]})"_qs,
         [](const auto& a) {
             // Normalising trims both ends and shrinks inner runs of whitespace to one space, and
             // the judgment takes over that result, not the raw topic.
             EXPECT_EQ(a.relationships.value(0).topic, u"深度 工作"_qs);
             EXPECT_EQ(a.relationships.value(0).judgment, u"深度 工作"_qs);
         }},
        {"judgment trimmed and cut without splitting an emoji",
         uR"({"relationships":[{"firstNoteID":"$A","secondNoteID":"$B","judgment":" )"_qs + QString(99, u'x')
             + u"👍🏽tail\"}]}"_qs,
         [](const auto& a) { EXPECT_EQ(a.relationships.value(0).judgment, QString(99, u'x') + u"👍🏽"_qs); }},
        {"a broken preview empties only the previews",
         uR"({"profiles":[{"noteID":"$A","contentSignature":"s","summary":"","topics":["t"],"generatedAt":1}],
              "topicPreviews":{"t":{"sourceSignature":"s","text":"ok","generatedAt":2},"u":{"sourceSignature":"s"}}})"_qs,
         [](const auto& a) {
             // Entry "u" lacks its date, and that costs the valid entry "t" as well: previews are
             // kept or dropped as a whole, without failing the profiles next to them.
             EXPECT_TRUE(a.topicPreviews.isEmpty());
             EXPECT_EQ(a.profiles.size(), 1);
         }},
        {"previews of the wrong type are dropped", uR"({"topicPreviews":[1,2],"processedMilestone":4})"_qs,
         [](const auto& a) {
             EXPECT_TRUE(a.topicPreviews.isEmpty());
             EXPECT_EQ(a.processedMilestone, 4);
         }},
        {"preview text null is absent, empty text is present",
         uR"({"topicPreviews":{"a":{"sourceSignature":"s","text":null,"generatedAt":1},
                               "b":{"sourceSignature":"s","text":"","generatedAt":1}}})"_qs,
         [](const auto& a) {
             // Absent and empty are two different states of the text. The second check holds only
             // if the optional has a value, since an empty optional never equals a string.
             EXPECT_FALSE(a.topicPreviews.value(u"a"_qs).text.has_value());
             EXPECT_EQ(a.topicPreviews.value(u"b"_qs).text, QString());
         }},
        {"empty release dates", uR"({"archivedSourceDeletionDates":[]})"_qs,
         [](const auto& a) { EXPECT_TRUE(a.archivedSourceDeletionDates.isEmpty()); }},
        {"release dates alternate id and date", uR"({"archivedSourceDeletionDates":["$A",5.5,"$B",-1]})"_qs,
         [](const auto& a) {
             // The flat array is read in pairs, an id at each even index and its date right after
             // it. Dates may be fractional or negative.
             EXPECT_EQ(a.archivedSourceDeletionDates.value(kIdA), Date(5.5));
             EXPECT_EQ(a.archivedSourceDeletionDates.value(kIdB), Date(-1));
         }},
        {"a repeated key keeps its first entry",
         uR"({"profiles":[{"noteID":"$A","contentSignature":"1","summary":"first","topics":[],"generatedAt":1},
                          {"noteID":"$A","contentSignature":"2","summary":"second","topics":[],"generatedAt":9}],
              "relationships":[{"id":"r","firstNoteID":"$A","secondNoteID":"$B","strength":0.2},
                               {"id":"r","firstNoteID":"$A","secondNoteID":"$B","strength":0.9}]})"_qs,
         [](const auto& a) {
             // Profiles repeat by note id, relationships by their own id. Position alone decides:
             // the later date 9 and the greater strength 0.9 do not win over the first entry.
             ASSERT_EQ(a.profiles.size(), 1);
             EXPECT_EQ(a.profiles[0].summary, u"first"_qs);
             ASSERT_EQ(a.relationships.size(), 1);
             EXPECT_EQ(a.relationships[0].strength, 0.2);
         }},
    };
    for (const auto& c : cases) {
        // Puts the row's name into each failure reported by its check.
        SCOPED_TRACE(c.name);
        c.check(read(doc(c.json)));
    }
}

TEST(RelationshipArchiveJson, FailsWithTheKeyPathAndNoNoteText)
{
    const QString profile = uR"("noteID":"$A","contentSignature":"s","summary":"私密摘要","topics":[],"generatedAt":1)"_qs;
    // Paths count list entries from zero. A release date list of odd length is blamed on the key
    // as a whole, while a bad element is blamed on its own index, such as [1] for a date that is
    // text.
    const struct {
        QString json;
        QString path;
    } cases[] = {
        {uR"({"archivedSourceDeletionDates":["$A",1,"$B"]})"_qs, u"archivedSourceDeletionDates"_qs},
        {uR"({"archivedSourceDeletionDates":["$A","私密"]})"_qs, u"archivedSourceDeletionDates[1]"_qs},
        {uR"({"archivedSourceDeletionDates":["私密",1]})"_qs, u"archivedSourceDeletionDates[0]"_qs},
        {uR"({"archivedSourceDeletionDates":{}})"_qs, u"archivedSourceDeletionDates"_qs},
        {uR"({"profiles":[{"noteID":"$A","summary":"私密","topics":[],"generatedAt":1}]})"_qs,
         u"profiles[0].contentSignature"_qs},
        {u"{\"profiles\":[{" + profile + u"},{" + QString(profile).replace(u"\"topics\":[]"_qs, u"\"topics\":null"_qs) + u"}]}",
         u"profiles[1].topics"_qs},
        {uR"({"profiles":[{"noteID":"私密的笔记","contentSignature":"s","summary":"","topics":[],"generatedAt":1}]})"_qs,
         u"profiles[0].noteID"_qs},
        {uR"({"relationships":[{"firstNoteID":"$A","secondNoteID":"$B","strength":"私密"}]})"_qs,
         u"relationships[0].strength"_qs},
        {uR"({"relationships":[{"firstNoteID":"$A"}]})"_qs, u"relationships[0].secondNoteID"_qs},
        {uR"({"relationships":[{"firstNoteID":"$A","secondNoteID":"$B","reason":7}]})"_qs,
         u"relationships[0].reason"_qs},
        {uR"({"archivedSources":[{"noteID":"$A","title":"私密","content":"私密","tags":[],"createdAt":1,
              "updatedAt":1,"archivedAt":1}]})"_qs,
         u"archivedSources[0].containerNoteID"_qs},
        {uR"({"processedMilestone":1.5})"_qs, u"processedMilestone"_qs},
        {uR"({"updatedAt":"私密"})"_qs, u"updatedAt"_qs},
        {uR"({"profiles":{}})"_qs, u"profiles"_qs},
    };
    for (const auto& c : cases) {
        const auto archive = NoteRelationshipArchive::fromDocument(doc(c.json));
        // Stops the test at the first document that is wrongly accepted, because error() below
        // needs a failed result.
        ASSERT_FALSE(archive.has_value()) << c.json.toStdString();
        EXPECT_EQ(archive.error().path, c.path) << c.json.toStdString();
        // The marker word stands in the rows where note text would be. A description that quoted
        // the offending value would carry such text to wherever errors are shown.
        EXPECT_FALSE(archive.error().describe().contains(u"私密"_qs)) << archive.error().describe().toStdString();
    }
    // An array at the top level and a truncated object: both must fail, with no path demanded.
    EXPECT_FALSE(NoteRelationshipArchive::fromDocument("[]").has_value());
    EXPECT_FALSE(NoteRelationshipArchive::fromDocument("{\"profiles\":[").has_value());
}

// Compact, keys sorted, shortest numbers, "\/" inside strings, an absent preview text left out.
const char kCompactFixture[] =
    R"({"archivedSourceDeletionDates":["11111111-1111-4111-8111-111111111111",-63114076800,)"
    R"("22222222-2222-4222-8222-222222222222",812345678.25],)"
    R"("archivedSources":[{"archivedAt":812000000,"containerNoteID":"33333333-3333-4333-8333-333333333333",)"
    R"("content":"见 https:\/\/example.com\/a\/b","createdAt":800000000.5,)"
    R"("noteID":"22222222-2222-4222-8222-222222222222","tags":["工作","a\/b"],"title":"旧笔记",)"
    R"("updatedAt":810000000}],)"
    R"("processedMilestone":60,)"
    R"("profiles":[{"contentSignature":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
    R"("generatedAt":812345000,"noteID":"11111111-1111-4111-8111-111111111111",)"
    R"("summary":"读书笔记\/摘要","topics":["阅读","AI"]}],)"
    R"("relationships":[{"explanation":"都在讲阅读方法","firstNoteID":"11111111-1111-4111-8111-111111111111",)"
    R"("id":"11111111-1111-4111-8111-111111111111|22222222-2222-4222-8222-222222222222","judgment":"同一主题",)"
    R"("reason":"都提到精读","secondNoteID":"22222222-2222-4222-8222-222222222222","strength":0.75,)"
    R"("topic":"阅读","updatedAt":812345001.125}],)"
    R"("topicPreviews":{"ai":{"generatedAt":812345002,"sourceSignature":"abc"},)"
    R"("阅读":{"generatedAt":812345003,"sourceSignature":"def","text":"阅读\/写作"}},)"
    R"("updatedAt":812345004.5})";

TEST(RelationshipArchiveJson, WritesTheBytesItRead)
{
    const QByteArray fixture(kCompactFixture);
    const NoteRelationshipArchive archive = read(fixture);
    EXPECT_EQ(archive.archivedSourceDeletionDates.value(kIdA), kDistantPast);
    // The escaped slashes are decoded on reading, so the writer has to put the backslashes back to
    // reach the same bytes.
    EXPECT_EQ(archive.archivedSources.value(0).content, u"见 https://example.com/a/b"_qs);
    EXPECT_FALSE(archive.topicPreviews.value(u"ai"_qs).text.has_value());
    // Holds only if key order, number format, slash escapes and the left-out preview text all
    // match the fixture.
    EXPECT_EQ(archive.toDocument().toStdString(), fixture.toStdString());

    QByteArray plain = fixture;
    // Turns each backslash and slash pair into a bare slash. The reader accepts both forms, though
    // the writer produces only the escaped one.
    plain.replace("\\/", "/");
    EXPECT_EQ(read(plain), archive);
}

TEST(RelationshipArchiveJson, DirectTextIsWhatTheJsonTreeWouldGive)
{
    NoteRelationshipArchive archive = read(QByteArray(kCompactFixture));
    // Gathers what string escaping can get wrong: quotes, backslashes, slashes, control
    // characters, text outside ASCII, a surrogate pair, and two lone surrogates, one before "x"
    // and one at the very end.
    const QString awkward = u"\"quoted\" back\\slash a/b \u0001\u001f\b\f\n\r\t \u007f é 中文 😀 \u2028"_qs
        + QChar(0xD800) + u"x"_qs + QChar(0xDC00);
    archive.profiles[0].summary = awkward;
    // A null QString in a list; both writers have to give the same text for it.
    archive.profiles[0].topics.append(QString());
    archive.relationships[0].reason = awkward;
    archive.relationships[0].strength = 0.1;
    archive.archivedSources[0].tags.clear();
    // The awkward text serves as a key as well, so keys need the same escaping as values. The date
    // is negative zero, whose sign is easily lost.
    archive.topicPreviews.insert(awkward, NoteTopicPreview{u"s"_qs, awkward, Date(-0.0)});
    // Very large dates, where number formatting may change to an exponent. The last of the three
    // is 2^53 + 2, past the range in which a double holds every integer.
    archive.topicPreviews.insert(u"Z"_qs, NoteTopicPreview{u"s"_qs, std::nullopt, Date(1e21)});
    archive.topicPreviews.insert(u"Y"_qs, NoteTopicPreview{u"s"_qs, std::nullopt, Date(1e16)});
    archive.topicPreviews.insert(u"X"_qs, NoteTopicPreview{u"s"_qs, std::nullopt, Date(9007199254740994.0)});
    archive.archivedSourceDeletionDates.insert(QUuid::fromString(u"00000000-0000-4000-8000-00000000000a"_qs),
                                               Date(1e-7));
    // This is -(2^53 + 1), which no double can hold: passed through one, it would end in 2 and not
    // in 3.
    archive.processedMilestone = -9007199254740993LL;
    archive.updatedAt = Date(123456789012345678.0);
    EXPECT_EQ(archive.toDocument().toStdString(), toCompactJsonEscapingSlashes(archive.toJson()).toStdString());
}

TEST(RelationshipArchiveJson, WritesAllSevenKeysOfTheEmptyArchive)
{
    // Empty values are written out and not omitted. Release dates are a list even when empty,
    // previews an object, and the date is the number for the distant past.
    EXPECT_EQ(NoteRelationshipArchive::empty().toDocument(),
              QByteArray(R"({"archivedSourceDeletionDates":[],"archivedSources":[],"processedMilestone":0,)"
                         R"("profiles":[],"relationships":[],"topicPreviews":{},"updatedAt":-63114076800})"));
}

TEST(RelationshipArchiveEquality, ComparesEveryFieldAndTextsCanonically)
{
    NoteRelationshipArchive a = read(QByteArray(kCompactFixture));
    NoteRelationshipArchive b = a;
    EXPECT_EQ(a, b);

    b.profiles[0].summary = a.profiles[0].summary.normalized(QString::NormalizationForm_D);
    // An "e" followed by a combining accent here, one composed character in the other archive:
    // different code units, but canonically equivalent.
    b.profiles[0].topics[0] = u"Cafe\u0301"_qs;
    a.profiles[0].topics[0] = u"Caf\u00e9"_qs;
    EXPECT_EQ(a, b) << "canonically equivalent texts are equal";
    // Equal profiles must hash alike, so the hash may not depend on which of the two forms a text
    // uses.
    EXPECT_EQ(qHash(a.profiles[0]), qHash(b.profiles[0]));

    // One change for each of the seven top-level keys. The preview goes from absent to empty text,
    // and the last row only swaps two topics, so their order counts too.
    const std::function<void(NoteRelationshipArchive&)> changes[] = {
        [](auto& x) { x.updatedAt = x.updatedAt + 1; },
        [](auto& x) { x.processedMilestone += 1; },
        [](auto& x) { x.topicPreviews[u"ai"_qs].text = QString(); },
        [](auto& x) { x.archivedSourceDeletionDates.remove(kIdA); },
        [](auto& x) { x.relationships[0].strength = 0.5; },
        [](auto& x) { x.archivedSources[0].tags.append(u"x"_qs); },
        [](auto& x) { std::swap(x.profiles[0].topics[0], x.profiles[0].topics[1]); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // A fresh copy for each round, so that a field left out of the comparison is not hidden by
        // an earlier change.
        NoteRelationshipArchive changed = a;
        changes[i](changed);
        EXPECT_NE(changed, a) << "change " << i;
    }
}

} // namespace
