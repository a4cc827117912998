/*
 * Checks note search with prepared replies: the query and candidate profiles go into one request,
 * and the scored results that come back are filtered, clamped, reduced to one per note and sorted.
 * The helpers build both sides from single letters, so a letter used in a reply but not among the
 * candidates stands for a note that was not offered.
 */
#include "ai/RecordingGate.h"
#include "ai/operations/NoteSearchOperation.h"

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

class NoteSearch : public OperationsTest {
protected:
    QList<NoteRelationshipProfile> candidates(std::initializer_list<char> leads)
    {
        QList<NoteRelationshipProfile> out;
        for (char lead : leads)
            out.append({uuid(lead), QString(), u"摘要"_qs, {u"阅读"_qs}, Date()});
        return out;
    }
    static QString result(char lead, double score, const QString& reason = u"相关"_qs)
    {
        return u"{\"noteID\":\"%1\",\"score\":%2,\"reason\":\"%3\"}"_qs.arg(uuidString(uuid(lead)), QString::number(score), reason);
    }
    // The query is padded on purpose; the request test expects it trimmed. The reply must be set
    // before the run that consumes it.
    AIResult<QList<NoteAISearchResult>> search(const QStringList& results, std::initializer_list<char> offered = {'A', 'B', 'C'})
    {
        gate->reply(u"{\"results\":[%1]}"_qs.arg(results.join(u',')));
        return run(ops.searchNotes(u"  读书计划 \n"_qs, candidates(offered)));
    }
};

TEST_F(NoteSearch, PromptAndRequest)
{
    // The length pins the prompt text, so any edit that changes its size must update this number
    // too.
    EXPECT_EQ(noteSearchSystemPrompt().size(), 452);
    ASSERT_TRUE(search({}, {'A'}).has_value());
    const auto& sent = gate->last();
    EXPECT_EQ(sent.userMessage,
              u"<query>读书计划</query>\n<profiles_json>[{\"noteID\":\"%1\",\"summary\":\"摘要\",\"topics\":[\"阅读\"]}]</profiles_json>"_qs
                  .arg(uuidString(uuid('A'))));
    EXPECT_EQ(sent.maxTokens, 1500);
    EXPECT_TRUE(sent.jsonAnswer);
    EXPECT_EQ(sent.systemPrompt, noteSearchSystemPrompt());
}

TEST_F(NoteSearch, BlankQueryOrNoCandidatesSendNothing)
{
    // Either missing input gives an empty list as a success, without a request.
    EXPECT_EQ(run(ops.searchNotes(u" \n\t"_qs, candidates({'A'}))), QList<NoteAISearchResult>{});
    EXPECT_EQ(run(ops.searchNotes(u"读书"_qs, {})), QList<NoteAISearchResult>{});
    EXPECT_TRUE(gate->requests().isEmpty());
}

TEST_F(NoteSearch, ResultsAreCheckedClampedAndOrdered)
{
    // D was not among the candidates and zz is no UUID, so both go. The scores 1.5, 0.42 and -0.3
    // become 1, 0.42 and 0, and the order is highest first.
    const auto found = search({result('A', -0.3), result('B', 0.42, u"  理由  "_qs), result('C', 1.5), result('D', 0.9),
                               u"{\"noteID\":\"zz\",\"score\":1,\"reason\":\"\"}"_qs});
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 3);
    EXPECT_EQ(found->at(0), (NoteAISearchResult{uuid('C'), 1.0, u"相关"_qs}));
    EXPECT_EQ(found->at(1), (NoteAISearchResult{uuid('B'), 0.42, u"理由"_qs}));
    EXPECT_EQ(found->at(2), (NoteAISearchResult{uuid('A'), 0.0, u"相关"_qs}));
    // Negative zero equals 0.0, so the comparison above cannot tell them apart; the sign needs its
    // own check.
    EXPECT_FALSE(std::signbit(found->at(2).score));
}

TEST_F(NoteSearch, OneResultPerNote)
{
    // For a repeated note the higher score wins, even when it comes later. On a tie the first
    // result stays.
    const auto stronger = search({result('A', 0.6, u"先"_qs), result('A', 0.9, u"后"_qs)});
    ASSERT_EQ(stronger->size(), 1);
    EXPECT_EQ(stronger->at(0).reason, u"后"_qs);
    const auto equal = search({result('A', 0.6, u"先"_qs), result('A', 0.6, u"后"_qs)});
    ASSERT_EQ(equal->size(), 1);
    EXPECT_EQ(equal->at(0).reason, u"先"_qs);
}

TEST_F(NoteSearch, ReasonsAndCounts)
{
    // A reason of 150 characters is cut to 100, and a blank one becomes empty without costing the
    // result its place. Equal scores are expected in the order of the id text.
    const auto cut = search({result('A', 0.5, QString(150, u'长')), result('B', 0.5, u" "_qs)});
    ASSERT_EQ(cut->size(), 2);
    EXPECT_EQ(cut->at(0).reason, QString(100, u'长'));
    EXPECT_EQ(cut->at(1).reason, QString());
    EXPECT_LT(uuidString(cut->at(0).noteID), uuidString(cut->at(1).noteID));

    QStringList twelve;
    const QString leads = u"0123456789AB"_qs;
    for (QChar lead : leads)
        twelve.append(result(lead.toLatin1(), 0.5));
    gate->reply(u"{\"results\":[%1]}"_qs.arg(twelve.join(u',')));
    QList<NoteRelationshipProfile> offered;
    for (QChar lead : leads)
        offered.append({uuid(lead.toLatin1()), QString(), u"s"_qs, {}, Date()});
    EXPECT_EQ(run(ops.searchNotes(u"q"_qs, offered))->size(), 12);

    // A missing reason key fails the whole answer, unlike a blank reason or an unknown id, which
    // affects a single result.
    const auto missingReason = search({u"{\"noteID\":\"%1\",\"score\":0.5}"_qs.arg(uuidString(uuid('A')))});
    ASSERT_FALSE(missingReason.has_value());
    EXPECT_TRUE(missingReason.error().is(AIServiceError::invalidJSON));
}

} // namespace
