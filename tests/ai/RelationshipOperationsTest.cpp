/*
 * Checks how notes' relationship analysis and comparison build their prompts and what they keep of
 * a model's answer. String builders assemble JSON replies, analyze() queues one on the recording
 * gate and runs the operation, and links() wraps that for notes A, B and C with complete profiles,
 * so a test varies just the relationship objects. The gate hands replies out in queue order and
 * answers emptyResponse once they run out, so a reply has to be queued before the operation that
 * consumes it. The clock stands still at kStart, which lets timestamps be compared exactly.
 */
#include "ai/RecordingGate.h"
#include "ai/operations/RelationshipOperations.h"

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// googletest builds a fresh fixture for each test, so queued replies and recorded requests do not
// carry over from one test to the next.
class RelationshipOperations : public OperationsTest {
protected:
    // ID, title and signature all derive from the letter, so a result can be traced to its note:
    // 'A' gives the title 标题A and a signature of 64 A's. Date(1) differs from kStart, so an output
    // stamped with the note's date instead of the clock's would fail the time checks.
    QList<NoteRelationshipInput> inputs(std::initializer_list<char> leads)
    {
        QList<NoteRelationshipInput> out;
        for (char lead : leads)
            out.append({uuid(lead), u"标题"_qs + QChar::fromLatin1(lead), u"内容"_qs, {u"阅读"_qs}, Date(1),
                        QString(64, QChar::fromLatin1(lead))});
        return out;
    }
    // Both values go into the JSON text unescaped. `topics` must therefore be a whole array with
    // its brackets, and `summary` must hold no bare quote or line break.
    static QString profile(char lead, const QString& summary = u"摘要"_qs, const QString& topics = u"[\"阅读\"]"_qs)
    {
        return u"{\"noteID\":\"%1\",\"summary\":\"%2\",\"topics\":%3}"_qs.arg(uuidString(uuid(lead)), summary, topics);
    }
    /// One relationship object; `extra` holds further members (judgment, explanation, reason).
    static QString link(char first, char second, double strength, const QString& extra = u",\"explanation\":\"证据\""_qs,
                        const QString& topic = u"阅读"_qs)
    {
        // `extra` follows the number directly, so it has to begin with a comma, or be empty.
        // QString::number writes up to six significant digits, so 0.5499 reaches the parser as
        // written instead of being rounded up to the threshold.
        return u"{\"firstNoteID\":\"%1\",\"secondNoteID\":\"%2\",\"topic\":\"%3\",\"strength\":%4%5}"_qs.arg(
            uuidString(uuid(first)), uuidString(uuid(second)), topic, QString::number(strength), extra);
    }
    // Empty lists join to nothing and leave `[]`, so both keys are present even when a test
    // supplies no entries.
    static QString analysis(const QStringList& profiles, const QStringList& links)
    {
        return u"{\"profiles\":[%1],\"relationships\":[%2]}"_qs.arg(profiles.join(u','), links.join(u','));
    }
    AIResult<NoteRelationshipAnalysisResult> analyze(const QList<NoteRelationshipInput>& in, const QString& reply)
    {
        // Queued before the run because the gate takes its reply at the moment the operation asks.
        gate->reply(reply);
        return run(ops.analyzeRelationships(in));
    }
    // Sends complete profiles for all three notes, since one missing profile would fail the batch
    // before the links mattered. On a failed analysis it records the failure and returns an empty
    // list, so the caller's size check fails instead of an error being dereferenced.
    QList<NoteRelationship> links(const QStringList& answerLinks)
    {
        const auto result = analyze(inputs({'A', 'B', 'C'}), analysis({profile('A'), profile('B'), profile('C')}, answerLinks));
        EXPECT_TRUE(result.has_value());
        return result ? result->relationships : QList<NoteRelationship>{};
    }
};

TEST_F(RelationshipOperations, PromptsHaveTheirFixedLengths)
{
    // Lengths count UTF-16 units. A change to a prompt's wording that alters its length has to
    // update these numbers too.
    EXPECT_EQ(relationshipAnalysisSystemPrompt().size(), 1321);
    EXPECT_EQ(relationshipComparisonSystemPrompt().size(), 742);
    EXPECT_FALSE(relationshipAnalysisSystemPrompt().endsWith(u'\n'));
}

TEST_F(RelationshipOperations, AnalysisRequestCarriesSortedCompactNoteItems)
{
    auto in = inputs({'A'});
    // The quote must arrive escaped, while the slash and the Chinese text must arrive as they are.
    in[0].content = u"a/b \"引号\""_qs;
    ASSERT_TRUE(analyze(in, analysis({profile('A')}, {})).has_value());
    ASSERT_EQ(gate->requests().size(), 1);
    const auto& sent = gate->last();
    EXPECT_EQ(sent.systemPrompt, relationshipAnalysisSystemPrompt());
    EXPECT_EQ(sent.maxTokens, 6000);
    EXPECT_TRUE(sent.jsonAnswer);
    // Keys come in alphabetical order without spaces between them, and neither the note's date nor
    // its signature is sent.
    EXPECT_EQ(sent.userMessage,
              u"<notes_json>\n[{\"content\":\"a/b \\\"引号\\\"\",\"noteID\":\"AAAAAAAA-0000-4000-8000-000000000000\","
              "\"tags\":[\"阅读\"],\"title\":\"标题A\"}]\n</notes_json>"_qs);
}

// No reply is queued here: had an operation asked the gate, it would have received emptyResponse
// and left a recorded request. An empty input is thus a success with an empty result, whichever
// side of the comparison is empty.
TEST_F(RelationshipOperations, EmptySidesSendNothing)
{
    const auto analysisResult = run(ops.analyzeRelationships({}));
    ASSERT_TRUE(analysisResult.has_value());
    EXPECT_TRUE(analysisResult->profiles.isEmpty());
    const NoteRelationshipProfile p{uuid('A'), QString(), u"s"_qs, {u"t"_qs}, Date()};
    EXPECT_EQ(run(ops.compareRelationships({}, {p})), QList<NoteRelationship>{});
    EXPECT_EQ(run(ops.compareRelationships({p}, {})), QList<NoteRelationship>{});
    EXPECT_TRUE(gate->requests().isEmpty());
}

TEST_F(RelationshipOperations, ProfilesAreCheckedAndReturnedInInputOrder)
{
    // Trimming has to come before the cut to 160. Cutting first would spend two places on the
    // leading blanks and leave 158 characters.
    const QString longSummary = u"  "_qs + QString(200, u'长') + u"  "_qs;
    // Six profiles come back for two notes. The blank A is passed over, so the long A counts, and
    // the late A does not replace it; the unreadable ID and note C, which was not asked about, are
    // dropped. B was answered first but is returned second, as in the input.
    const auto result = analyze(inputs({'A', 'B'}),
                                analysis({profile('B', u"乙"_qs), profile('A', u"   "_qs), u"{\"noteID\":\"not-a-uuid\",\"summary\":\"x\",\"topics\":[\"x\"]}"_qs,
                                          profile('C', u"外"_qs), profile('A', longSummary), profile('A', u"晚到"_qs)},
                                         {}));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->profiles.size(), 2);
    EXPECT_EQ(result->profiles[0].noteID, uuid('A'));
    EXPECT_EQ(result->profiles[0].summary, QString(160, u'长'));
    EXPECT_EQ(result->profiles[0].contentSignature, QString(64, u'A'));
    // The time is the clock's, not the Date(1) of the input note.
    EXPECT_EQ(result->profiles[0].generatedAt, Date(kStart));
    EXPECT_EQ(result->profiles[1].summary, u"乙"_qs);
}

TEST_F(RelationshipOperations, TopicsAreNormalisedDistinctAndAtMostThree)
{
    // Duplicates are found after trimming and folding case and width, and the first spelling
    // stays: "AI", "ai" and full-width "ＡＩ" give one "AI". Inner runs of blanks shrink to one, so
    // "a  b" becomes "a b".
    const struct {
        const char* name;
        QStringList topics;
        QStringList expected;
    } cases[] = {
        {"case and width duplicates", {u"AI"_qs, u"ai"_qs, u"  ＡＩ  "_qs, u"Notes"_qs}, {u"AI"_qs, u"Notes"_qs}},
        {"first three", {u"一"_qs, u"二"_qs, u"三"_qs, u"四"_qs, u"五"_qs}, {u"一"_qs, u"二"_qs, u"三"_qs}},
        {"cut to 40", {QString(50, u'题')}, {QString(40, u'题')}},
        {"blank dropped", {u" \n"_qs, u"a  b"_qs}, {u"a b"_qs}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeProfileTopics(c.topics), c.expected) << c.name;
}

TEST_F(RelationshipOperations, MissingProfileFailsTheWholeBatch)
{
    // C does have a profile, but its single topic is blank, so it does not count. Three are
    // expected and two received, and the valid A–B link cannot rescue the batch.
    const auto result = analyze(inputs({'A', 'B', 'C'}),
                                analysis({profile('A'), profile('B'), profile('C', u"x"_qs, u"[\" \"]"_qs)},
                                         {link('A', 'B', 0.9)}));
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(result.error().is(AIServiceError::incompleteRelationshipProfiles));
    EXPECT_EQ(result.error().serviceError()->expected(), 3);
    EXPECT_EQ(result.error().serviceError()->received(), 2);
}

TEST_F(RelationshipOperations, RelationshipAcceptanceTable)
{
    // Long enough to pass both limits: 200 characters become 160 in the explanation and 120 in the
    // reason, while the 130-character judgment is cut to 100.
    const QString evidence200 = QString(200, u'证');
    // The later members have defaults so that a dropped link needs just its name, text and false.
    // In the kept rows the expected reason repeats the explanation, cut shorter where it is long.
    // A present but blank explanation drops the link, whereas a missing or null one lets the
    // reply's reason take its place.
    const struct {
        const char* name;
        QString link;
        bool kept;
        double strength = 0;
        QString judgment = {};
        QString explanation = {};
        QString reason = {};
    } cases[] = {
        {"just below the threshold", link('A', 'B', 0.5499), false},
        {"at the threshold", link('A', 'B', 0.55), true, 0.55, u"阅读"_qs, u"证据"_qs, u"证据"_qs},
        {"strength capped", link('A', 'B', 1.7), true, 1.0, u"阅读"_qs, u"证据"_qs, u"证据"_qs},
        {"self link", link('A', 'A', 0.9), false},
        {"note outside the batch", link('A', 'D', 0.9), false},
        {"blank topic", link('A', 'B', 0.9, u",\"explanation\":\"证据\""_qs, u"  "_qs), false},
        {"blank explanation beats a reason", link('A', 'B', 0.9, u",\"explanation\":\" \",\"reason\":\"理由\""_qs), false},
        {"reason stands in for a missing explanation", link('A', 'B', 0.9, u",\"reason\":\" 理由 \""_qs), true, 0.9,
         u"阅读"_qs, u"理由"_qs, u"理由"_qs},
        {"null explanation counts as missing", link('A', 'B', 0.9, u",\"explanation\":null,\"reason\":\"理由\""_qs), true,
         0.9, u"阅读"_qs, u"理由"_qs, u"理由"_qs},
        {"blank judgment stays empty", link('A', 'B', 0.9, u",\"judgment\":\"  \",\"explanation\":\"证据\""_qs), true, 0.9,
         QString(), u"证据"_qs, u"证据"_qs},
        {"long evidence cut twice", link('A', 'B', 0.9, u",\"judgment\":\"%1\",\"explanation\":\"%2\""_qs.arg(QString(130, u'判'), evidence200)),
         true, 0.9, QString(100, u'判'), QString(160, u'证'), QString(120, u'证')},
        {"unreadable id", u"{\"firstNoteID\":\"x\",\"secondNoteID\":\"%1\",\"topic\":\"t\",\"strength\":0.9,\"explanation\":\"e\"}"_qs.arg(uuidString(uuid('B'))),
         false},
    };
    for (const auto& c : cases) {
        const auto kept = links({c.link});
        // Asserted, not merely expected, because kept[0] is read below.
        ASSERT_EQ(kept.size(), c.kept ? 1 : 0) << c.name;
        if (!c.kept)
            continue;
        // Exact comparison of doubles works here: 0.55 is printed as 0.55 and parses back to the
        // same double, and 1.7 is capped to exactly 1.0.
        EXPECT_EQ(kept[0].strength, c.strength) << c.name;
        EXPECT_EQ(kept[0].judgment, c.judgment) << c.name;
        EXPECT_EQ(kept[0].explanation, c.explanation) << c.name;
        EXPECT_EQ(kept[0].reason, c.reason) << c.name;
        EXPECT_EQ(kept[0].topic, u"阅读"_qs) << c.name;
        EXPECT_EQ(kept[0].updatedAt, Date(kStart)) << c.name;
    }
}

TEST_F(RelationshipOperations, PairsAreOrderedDeduplicatedAndSorted)
{
    // The reply names B first, yet the pair is stored with the smaller UUID first, so both
    // directions share one ID.
    const auto reversed = links({link('B', 'A', 0.7)});
    ASSERT_EQ(reversed.size(), 1);
    EXPECT_EQ(reversed[0].firstNoteID, uuid('A'));
    EXPECT_EQ(reversed[0].secondNoteID, uuid('B'));
    EXPECT_EQ(reversed[0].id, NoteRelationship::makeID(uuid('A'), uuid('B')));

    // Both directions are one pair. The stronger entry wins as a whole, so its explanation comes
    // along with 0.8.
    const auto stronger = links({link('A', 'B', 0.7), link('B', 'A', 0.8, u",\"explanation\":\"后者\""_qs)});
    ASSERT_EQ(stronger.size(), 1);
    EXPECT_EQ(stronger[0].strength, 0.8);
    EXPECT_EQ(stronger[0].explanation, u"后者"_qs);

    // At equal strength the entry that came first stays.
    const auto equal = links({link('A', 'B', 0.7), link('A', 'B', 0.7, u",\"explanation\":\"后者\""_qs)});
    ASSERT_EQ(equal.size(), 1);
    EXPECT_EQ(equal[0].explanation, u"证据"_qs);

    // Strongest first, then by note IDs: A–B at 0.9 leads, and the two links at 0.6 follow as A–C
    // before B–C although the reply had them the other way round.
    const auto sorted = links({link('B', 'C', 0.6), link('A', 'C', 0.6), link('A', 'B', 0.9)});
    ASSERT_EQ(sorted.size(), 3);
    EXPECT_EQ(sorted[0].id, NoteRelationship::makeID(uuid('A'), uuid('B')));
    EXPECT_EQ(sorted[1].id, NoteRelationship::makeID(uuid('A'), uuid('C')));
    EXPECT_EQ(sorted[2].id, NoteRelationship::makeID(uuid('B'), uuid('C')));
}

TEST_F(RelationshipOperations, ComparisonKeepsOnlyNewToExistingLinks)
{
    // The empty second field and the default date do not appear in the message; ID, summary and
    // topics are what is sent.
    auto p = [&](char lead) { return NoteRelationshipProfile{uuid(lead), QString(), u"摘要"_qs, {u"阅读"_qs}, Date()}; };
    // The reply is wrapped in a code fence, which must not stop it from being read. A–B joins two
    // new notes and C–D two existing ones, so both are dropped. C–A crosses the sides and is kept,
    // with its ends put in order.
    gate->reply(u"```json\n{\"relationships\":[%1,%2,%3]}\n```"_qs.arg(link('A', 'B', 0.9), link('C', 'A', 0.8),
                                                                        link('C', 'D', 0.7)));
    const auto result = run(ops.compareRelationships({p('A'), p('B')}, {p('C'), p('D')}));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 1);
    EXPECT_EQ(result->at(0).id, NoteRelationship::makeID(uuid('A'), uuid('C')));
    EXPECT_EQ(gate->last().maxTokens, 4000);
    EXPECT_EQ(gate->last().userMessage,
              u"<new_profiles>\n[{\"noteID\":\"%1\",\"summary\":\"摘要\",\"topics\":[\"阅读\"]},{\"noteID\":\"%2\",\"summary\":\"摘要\","
              "\"topics\":[\"阅读\"]}]\n</new_profiles>\n<existing_profiles>\n[{\"noteID\":\"%3\",\"summary\":\"摘要\",\"topics\":[\"阅读\"]},"
              "{\"noteID\":\"%4\",\"summary\":\"摘要\",\"topics\":[\"阅读\"]}]\n</existing_profiles>"_qs.arg(
                  uuidString(uuid('A')), uuidString(uuid('B')), uuidString(uuid('C')), uuidString(uuid('D'))));
}

TEST_F(RelationshipOperations, ReplyErrors)
{
    // The braces after the prose are not searched for; text ahead of the object makes the reply
    // invalid.
    auto prose = analyze(inputs({'A'}), u"Here is the graph: {}"_qs);
    ASSERT_FALSE(prose.has_value());
    EXPECT_TRUE(prose.error().is(AIServiceError::invalidRelationshipJSON));

    // The profile for A is missing as well, but the absent relationships key is reported first, as
    // invalid JSON and not as incomplete profiles.
    const auto noRelationshipsKey = analyze(inputs({'A'}), u"{\"profiles\":[]}"_qs);
    ASSERT_FALSE(noRelationshipsKey.has_value());
    EXPECT_TRUE(noRelationshipsKey.error().is(AIServiceError::invalidRelationshipJSON));

    // An error from the gate comes through unchanged, without being turned into a JSON error.
    gate->fail(AIServiceError::sensitiveContentBlocked);
    const auto blocked = run(ops.analyzeRelationships(inputs({'A'})));
    ASSERT_FALSE(blocked.has_value());
    EXPECT_TRUE(blocked.error().is(AIServiceError::sensitiveContentBlocked));
}

} // namespace
