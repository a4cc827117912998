/*
 * Exercises the AI work that derives relationships, embeddings, search answers, follow-up
 * questions and insight text from notes. The flow tests write a notes file, open a real store on
 * it and hand the flow a factory whose services send to a recording gate with scripted answers.
 * Relationship and embedding stores are replaced by recorders, so a test reads back which steps
 * ran and in what order. The remaining tests call helpers for ranking, scoring, picking and
 * signatures directly on hand-built records. The notes file has to exist before the store opens,
 * and gate answers are queued before the flow runs.
 */
#include "ai/RecordingGate.h"
#include "app/AINoteSearch.h"
#include "app/DerivedContentPass.h"
#include "app/FollowUpCandidates.h"
#include "app/HomeFollowUp.h"
#include "app/InsightInputs.h"
#include "app/RelationshipSources.h"
#include "platform/UserDefaults.h"
#include "storage/NoteStoreFixture.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace pinwharf::test {
namespace {

// The acting calls are logged as text with a count, so one list comparison checks both the steps
// and their order. Tests fill `stored` directly, and the flow reads it as its archive.
struct RecordingRelationships : NoteRelationshipStoreAccess {
    RelationshipArchiveView stored;
    qint64 revision = 0;
    QStringList calls;
    QList<NoteRelationshipInput> generatedWith;
    RelationshipArchiveView archive() const override { return stored; }
    qint64 archiveRevision() const override { return revision; }
    void setWaitingForAI() override { calls.append(u"waiting"_qs); }
    void refreshArchive(const QSet<QUuid>& live) override { calls.append(u"refresh %1"_qs.arg(live.size())); }
    QCoro::Task<void> syncRelationshipsWithNotes(QSet<QUuid> live) override
    {
        calls.append(u"sync %1"_qs.arg(live.size()));
        co_return;
    }
    QCoro::Task<void> generateRelationshipsIfNeeded(QList<NoteRelationshipInput> inputs, qsizetype count, QSet<QUuid>,
                                                    AIOperations) override
    {
        generatedWith = inputs;
        // `count` is the figure the caller passes, not the length of `inputs`; the derived pass
        // test gets 30 here with 28 inputs.
        calls.append(u"generate %1"_qs.arg(count));
        // Makes the archive look changed to a caller that compares revisions. The derived pass
        // test expects a `sync` entry to follow `generate`.
        ++revision;
        co_return;
    }
};

struct RecordingEmbeddings : NoteEmbeddingStore {
    QList<QSet<QUuid>> prunes;
    QCoro::Task<void> pruneCache(QSet<QUuid> ids) override
    {
        prunes.append(ids);
        co_return;
    }
};

/// A real note store in a private folder, a recording gate and a counting service factory.
class AIFlows : public NoteStoreFixture {
protected:
    void openWith(const QList<NoteRecord>& notes)
    {
        writeNotesFile(notes);
        open();
        advance(0.2);
    }
    static NoteRecord note(int n, const QString& title, double updatedAt)
    {
        NoteRecord record = makeNote(title, updatedAt);
        record.id = numberedID(n);
        return record;
    }
    // The count goes up when a service is built, not when it sends something, so a test can tell a
    // built but idle service from none at all. The closure keeps a plain pointer to the fixture
    // and must not outlive it.
    AIOperationsFactory factory()
    {
        return [this](bool) -> QCoro::Task<AIResult<AIOperations>> {
            ++services;
            co_return AIOperations(gate, &clock, ZonedCalendar(QByteArrayLiteral("Asia/Shanghai")));
        };
    }
    template <class T>
    T run(QCoro::Task<T> task)
    {
        auto result = runTask(std::move(task));
        EXPECT_TRUE(result.has_value());
        return std::move(*result);
    }
    // A void task has no result to hand back, so it is wrapped in one that returns 0. The flag is
    // set after the inner task has finished, which makes an unfinished task fail the expectation.
    // The inner task is a parameter rather than a capture: a coroutine keeps parameters in its own
    // frame, while captures stay in the lambda object.
    void runVoid(QCoro::Task<void> task)
    {
        bool done = false;
        auto wrapper = [](QCoro::Task<void> inner, bool& flag) -> QCoro::Task<int> {
            co_await std::move(inner);
            flag = true;
            co_return 0;
        };
        (void)runTask(wrapper(std::move(task), done));
        EXPECT_TRUE(done);
    }

    int services = 0;
    std::shared_ptr<RecordingGate> gate = std::make_shared<RecordingGate>();
    RecordingRelationships relationships;
    RecordingEmbeddings embeddings;
};

// Checks the threshold at its edge. A merged note counts as its sources and not as itself: 28
// plain notes plus one source make 29 and build no service, 28 plus two make 30 and build one.
TEST_F(AIFlows, DerivedPassBuildsServiceFromThirtyLiveNotesCountingMergedSources)
{
    struct Case {
        int mergedSources;
        int expectedServices;
    };
    for (const Case c : {Case{1, 0}, Case{2, 1}}) {
        SCOPED_TRACE(c.mergedSources);
        services = 0;
        // The recorders belong to the fixture and outlast a case, so the log is emptied here. The
        // prunes are not, which is why the check below reads the last entry.
        relationships.calls.clear();
        QList<NoteRecord> notes;
        for (int i = 0; i < 28; ++i)
            notes.append(note(i + 1, u"笔记 %1"_qs.arg(i), 700000000 + i));
        NoteRecord merged = note(100, u"合并"_qs, 700000100);
        for (int s = 0; s < c.mergedSources; ++s)
            merged.originalSources.append(NoteOriginalSource{numberedID(200 + s), u"源"_qs, Date(1), std::nullopt});
        notes.append(merged);
        // Releases the previous case's store before the notes file is replaced, so `openWith`
        // starts a new one on the new notes.
        store.reset();
        openWith(notes);

        DerivedContentPass pass{*store, embeddings, relationships, factory()};
        runVoid(pass.run(false));
        EXPECT_EQ(services, c.expectedServices);
        EXPECT_TRUE(gate->requests().isEmpty());
        EXPECT_EQ(embeddings.prunes.last().size(), 28 + c.mergedSources);
        // Below thirty the pass stops after refreshing the archive, with no `generate` and no
        // `sync`.
        if (c.expectedServices == 0) {
            EXPECT_EQ(relationships.calls, QStringList{u"refresh 29"_qs});
        } else {
            // The merged note gives no input; the changed archive is merged with its cloud copy.
            EXPECT_EQ(relationships.generatedWith.size(), 28);
            EXPECT_EQ(relationships.calls, (QStringList{u"refresh 30"_qs, u"generate 30"_qs, u"sync 30"_qs}));
        }
    }
}

// The fresh note and the archived input share id 2 and date 10, so the tie falls to the one given
// later, the archived input. The other note is dropped for its title, though its body is just "x".
// One input remains.
TEST(RelationshipInputs, DuplicateIdsKeepTheLaterOfEqualDatesAndCredentialsStayOut)
{
    NoteRecord a;
    a.id = numberedID(2);
    a.title = u"标题"_qs;
    a.syncUpdatedAt = Date(10);
    NoteRecord secret = a;
    secret.id = numberedID(1);
    secret.title = u"API Key 在这里"_qs;
    NoteRelationshipInput archived = makeNoteRelationshipInput(a, u"旧的"_qs);
    const auto inputs = buildRelationshipInputs({{a, u"新的"_qs}, {secret, u"x"_qs}}, {archived});
    ASSERT_EQ(inputs.size(), 1);
    EXPECT_EQ(inputs[0].content, u"旧的"_qs);
    // title U+001F content U+001F tags
    const QString text = u"标题"_qs + QChar(0x1F) + u"旧的"_qs + QChar(0x1F);
    // The note has no tags, so the hashed text ends with the second separator; that trailing
    // character is part of the signature.
    EXPECT_EQ(inputs[0].contentSignature,
              QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex()));
}

// The 61 plain notes go out in two requests and both answers are merged. Together they name 14
// different ids, so the list is cut to 12. Id 1 occurs in both, with 0.5 and 0.9, and must come
// first with 0.9.
TEST_F(AIFlows, AISearchSlicesSixtyAndMergesAtMostTwelve)
{
    QList<NoteRecord> notes;
    for (int i = 0; i < 61; ++i) {
        notes.append(note(i + 1, u"n"_qs, 700000000));
        relationships.stored.profiles.append({numberedID(i + 1), u"sig"_qs, u"读书 计划"_qs, {u"阅读"_qs}, Date(i)});
    }
    NoteRecord merged = note(99, u"m"_qs, 1);
    merged.originalSources.append(NoteOriginalSource{numberedID(98), QString(), Date(1), std::nullopt});
    notes.append(merged);
    // This profile matches the query and is newer than the others (999 against at most 60), so its
    // absence from the requests comes from the note being merged.
    relationships.stored.profiles.append({numberedID(99), u"sig"_qs, u"读书"_qs, {}, Date(999)});

    auto resultFor = [](int n, double score) {
        return u"{\"noteID\":\"%1\",\"score\":%2,\"reason\":\"r\"}"_qs.arg(uuidString(numberedID(n))).arg(score);
    };
    QStringList first;
    for (int n = 1; n <= 14; ++n)
        first.append(resultFor(n, 0.5));
    gate->reply(u"{\"results\":[%1]}"_qs.arg(first.join(u',')));
    gate->reply(u"{\"results\":[%1]}"_qs.arg(resultFor(1, 0.9)));

    auto results = run(ai_note_search::searchNotesWithAI(u" 读书 "_qs, notes, {embeddings, relationships, factory()}));
    ASSERT_TRUE(results.has_value());
    ASSERT_EQ(gate->requests().size(), 2);
    // Slices of 60 and 1; the merged note is not searchable.
    for (const auto& [request, expected] : {std::pair{0, 60}, std::pair{1, 1}}) {
        int sent = 0;
        // The range runs to 99 so that the merged note, or its source 98, would push a sum above
        // 60 or 1 if it were sent.
        for (int n = 1; n <= 99; ++n)
            sent += gate->requests()[request].userMessage.contains(uuidString(numberedID(n))) ? 1 : 0;
        EXPECT_EQ(sent, expected) << request;
    }
    ASSERT_EQ(results->size(), 12);
    EXPECT_EQ((*results)[0].noteID, numberedID(1));
    EXPECT_EQ((*results)[0].score, 0.9);

    // A query of blanks yields an empty list, not an error, and the request count stays at 2.
    auto blank = run(ai_note_search::searchNotesWithAI(u" \n"_qs, notes, {embeddings, relationships, factory()}));
    EXPECT_TRUE(blank.has_value() && blank->isEmpty());
    EXPECT_EQ(gate->requests().size(), 2);
}

// Id 3 matches both tokens, id 1 one and id 2 none. Their dates, 1, 5 and 9, run the other way, so
// sorting by date first would reverse the expected order. A profile without hits is kept, at the
// end.
TEST(AISearchRanking, KeywordRankingPrefersHitsThenNewer)
{
    const auto tokens = ai_note_search::queryTokens(u"Rust, a 编程!"_qs);
    // The query is lowercased and split at punctuation and blanks. The single letter "a" is
    // dropped, while the two Chinese characters make a token.
    EXPECT_EQ(tokens, (QSet<QString>{u"rust"_qs, u"编程"_qs}));
    QList<NoteRelationshipProfile> profiles{{numberedID(1), {}, u"rust"_qs, {}, Date(5)},
                                            {numberedID(2), {}, u"none"_qs, {}, Date(9)},
                                            {numberedID(3), {}, u"Rust"_qs, {u"编程"_qs}, Date(1)}};
    const auto ranked = ai_note_search::rankProfilesByKeywords(profiles, tokens);
    ASSERT_EQ(ranked.size(), 3);
    EXPECT_EQ(ranked[0].noteID, numberedID(3));
    EXPECT_EQ(ranked[1].noteID, numberedID(1));
    EXPECT_EQ(ranked[2].noteID, numberedID(2));
}

// The pick has three parts: the 12 best scores (ids 1 to 12), then the 4 newest (ids 30 down to
// 27), then 4 by utility (ids 13 to 16), 20 in total.
TEST(FollowUpPick, WithoutEmbeddingsThirtyCandidatesGiveTwelveFourFour)
{
    QList<HomeFollowUpRankedCandidate> ordered;
    for (int i = 0; i < 30; ++i) {
        HomeFollowUpRankedCandidate c;
        c.candidate.noteID = numberedID(i + 1);
        c.candidate.topics = {u"topic %1"_qs.arg(i)};
        c.candidate.summary = u"s%1"_qs.arg(i);
        // Score order is id order; the last ones in score order are the newest.
        c.candidate.updatedAt = Date(1000 + i);
        c.contentSignature = u"sig%1"_qs.arg(i);
        c.score = 100 - i;
        ordered.append(c);
    }
    const auto picked = pickFollowUpCandidates(ordered, {});
    ASSERT_EQ(picked.size(), 20);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(picked[i].noteID, numberedID(i + 1));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(picked[12 + i].noteID, numberedID(30 - i));
    // Utility ties go to the better score.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(picked[16 + i].noteID, numberedID(13 + i));

    // Equal content signatures count as the same content: of these two candidates one is left,
    // although their ids differ.
    ordered[1].contentSignature = ordered[0].contentSignature;
    EXPECT_EQ(pickFollowUpCandidates(ordered.mid(0, 2), {}).size(), 1);
}

TEST(InsightDigest, NoNotesAndNumberForms)
{
    const QString empty = QStringLiteral("memory-digest") + QChar(0x1F);
    // An empty note list still has a signature, the hash of the prefix and one separator.
    EXPECT_EQ(insight_inputs::memoryDigestSignature({}),
              QString::fromLatin1(QCryptographicHash::hash(empty.toUtf8(), QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(insight_inputs::insightNotesText({}, [](const NoteRecord&) { return QString(); }), QString());
    // Whole numbers keep a ".0", large ones get no exponent, and 0.1 is not padded with further
    // digits.
    const std::pair<double, const char*> forms[] = {{762832800.0, "762832800.0"}, {0.5, "0.5"}, {-1.0, "-1.0"},
                                                    {0.1, "0.1"}, {762832800.25, "762832800.25"}};
    for (const auto& [value, text] : forms)
        EXPECT_EQ(insight_inputs::shortestDoubleText(value), QString::fromLatin1(text));
}


TEST(FollowUpScore, TermsOfTheScore)
{
    // Differences against a base candidate isolate one term each.
    HomeFollowUpRankedCandidate base;
    base.candidate.title = u"随手记"_qs;
    base.candidate.content = u"abcdefghij"_qs;
    base.candidate.updatedAt = Date(0);
    base.createdAt = Date(0);
    const Date now(14 * 86400.0);
    const double reference = scoreHomeFollowUpCandidate(base, {}, now);
    struct Case {
        const char* name;
        std::function<void(HomeFollowUpRankedCandidate&)> change;
        double delta;
    };
    // Nine relationships reach the cap of 10 points. In the last row title and content both hold a
    // noise word, yet 8 points are taken once: the rest of the change adds 2.5, which gives -5.5,
    // where two deductions would give -13.5.
    const Case cases[] = {
        {"summary", [](auto& c) { c.candidate.summary = u"s"_qs; }, 3.5},
        {"relationships capped", [](auto& c) { c.candidate.relationshipCount = 9; }, 10.0},
        {"noise once", [](auto& c) { c.candidate.title = u"快递"_qs; c.candidate.content = u"订单bcdefghij"_qs; }, 2.5 - 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HomeFollowUpRankedCandidate changed = base;
        c.change(changed);
        EXPECT_NEAR(scoreHomeFollowUpCandidate(changed, {}, now) - reference, c.delta, 1e-9);
    }
    // "?" and "？" are two markers, "??" one; a date after now counts as now.
    auto withContent = [&](const QString& content) {
        HomeFollowUpRankedCandidate c = base;
        c.candidate.content = content;
        return scoreHomeFollowUpCandidate(c, {}, now);
    };
    // The compared texts are both 11 characters long, so length cancels out and the markers
    // remain, at 2.5 each.
    EXPECT_NEAR(withContent(u"abcdefghi?？"_qs) - withContent(u"abcdefghijk"_qs), 5.0, 1e-9);
    EXPECT_NEAR(withContent(u"abcdefghi??"_qs) - withContent(u"abcdefghijk"_qs), 2.5, 1e-9);
    // Same length, but only a link: too short.
    EXPECT_NEAR(withContent(u"https://example.test/abcdefghij"_qs) - withContent(u"abcdefghijabcdefghijabcdefghija"_qs),
                -24.0, 1e-9);
    HomeFollowUpRankedCandidate future = base;
    future.candidate.updatedAt = Date(20 * 86400.0);
    future.createdAt = future.candidate.updatedAt;
    // Day 20 lies six days past `now`. Treated as age zero, it gains 30 points over the 14-day-old
    // base.
    EXPECT_NEAR(scoreHomeFollowUpCandidate(future, {}, now) - reference, 30.0, 1e-9);
}

TEST(InsightEntry, MergeSourcesAreCutAtTwelveAndUntitledSourcesNamed)
{
    NoteRecord note;
    note.id = numberedID(7);
    note.title = u"周记"_qs;
    note.tags = {u"工作"_qs, u"学习"_qs};
    for (int i = 0; i < 15; ++i)
        note.originalSources.append(NoteOriginalSource{numberedID(100 + i), QString(), Date(0), std::nullopt});
    const auto entry = insight_inputs::insightNoteEntry(note, [](const NoteRecord&) { return u" 正文 "_qs; });
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry->startsWith(u"笔记ID：00000007-0000-4000-8000-000000000000\n记录时间："_qs));
    EXPECT_TRUE(entry->contains(u"\n标题：周记\n标签：工作、学习\n合并来源：\n- 原始来源ID："_qs));
    // The note's own title follows a line break, not "；", so this counts source lines alone: 12 of
    // the 15.
    EXPECT_EQ(entry->count(u"；标题：随手记"_qs), 12);
    EXPECT_TRUE(entry->endsWith(u"随手记\n内容：正文"_qs));
    // A body of blanks gives no entry at all, even though the note has a title, tags and sources.
    EXPECT_FALSE(insight_inputs::insightNoteEntry(note, [](const NoteRecord&) { return u" \n"_qs; }).has_value());
}

class HomeFollowUpTest : public AIFlows {
protected:
    void SetUp() override
    {
        // `advance` takes a distance, so subtracting the present time lands the clock on the
        // target wherever it started.
        clock.advance(762832800.0 - clock.now().referenceSeconds()); // 2025-03-05 10:00 in Shanghai
        QList<NoteRecord> notes;
        for (int i = 0; i < 3; ++i)
            notes.append(note(i + 1, u"这件事情我还没有想清楚到底应该怎么办才好 %1"_qs.arg(i), 762832800.0 - 3600 * i));
        writeNotesFile(notes);
        // The review texts come from the bodies; titles alone are long enough to qualify.
        open();
        advance(0.2);
    }
    HomeFollowUpFlow makeFlow()
    {
        return HomeFollowUpFlow({*store, UserDefaults::standard(), clock, embeddings, relationships, factory(),
                                 [] { return u"https://example.test|m|true"_qs; }, [] { return true; },
                                 [this](const std::optional<HomeFollowUpSuggestion>& s) { shown = s; },
                                 [](bool) {}});
    }
    QString askAbout(int n)
    {
        return u"{\"shouldAsk\":true,\"sourceNoteID\":\"%1\",\"question\":\"后来怎么样了？\",\"reason\":\"未完\"}"_qs.arg(
            uuidString(numberedID(n)));
    }
    std::optional<HomeFollowUpSuggestion> shown;
};

// A second evaluation 30 seconds after the first must send nothing. The rest checks the stored
// JSON itself, by key names and value forms, before reading it back through the flow.
TEST_F(HomeFollowUpTest, OneRequestThenRepeatGuardAndStoredKeys)
{
    HomeFollowUpFlow flow = makeFlow();
    gate->reply(askAbout(1));
    runVoid(flow.evaluate(false));
    ASSERT_EQ(gate->requests().size(), 1);
    ASSERT_TRUE(shown.has_value());
    clock.advance(30);
    runVoid(flow.evaluate(false));
    EXPECT_EQ(gate->requests().size(), 1);

    const auto data = UserDefaults::standard().dataValue(QString::fromLatin1(HomeFollowUpFlow::cacheKey));
    ASSERT_TRUE(data.has_value());
    const QJsonObject object = QJsonDocument::fromJson(*data).object();
    const QStringList keys = object.keys();
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()),
              (QSet<QString>{u"day"_qs, u"evaluationCount"_qs, u"lastEvaluatedAt"_qs, u"lastInputSignature"_qs,
                             u"suggestion"_qs, u"isHidden"_qs, u"history"_qs}));
    const auto keysOf = [](const QJsonObject& o) {
        const QStringList k = o.keys();
        return QSet<QString>(k.begin(), k.end());
    };
    EXPECT_EQ(keysOf(object.value(u"suggestion").toObject()),
              (QSet<QString>{u"sourceNoteID"_qs, u"sourceTitle"_qs, u"question"_qs, u"reason"_qs}));
    ASSERT_EQ(object.value(u"history").toArray().size(), 1);
    const QJsonObject item = object.value(u"history").toArray().at(0).toObject();
    EXPECT_EQ(keysOf(item), (QSet<QString>{u"sourceNoteID"_qs, u"question"_qs, u"shownAt"_qs}));
    EXPECT_EQ(item.value(u"sourceNoteID").toString(), uuidString(numberedID(1)).toUpper());
    // The question was shown before the clock moved on, hence the 30 seconds taken off.
    EXPECT_EQ(item.value(u"shownAt").toDouble(), clock.now().referenceSeconds() - 30);
    EXPECT_TRUE(object.value(u"day").isDouble());
    // The default is true, so a missing or non-boolean `isHidden` fails here instead of passing as
    // false.
    EXPECT_FALSE(object.value(u"isHidden").toBool(true));
    const auto cache = flow.readStoredCache();
    ASSERT_TRUE(cache.has_value());
    EXPECT_EQ(cache->evaluationCount, 1);
    EXPECT_EQ(cache->history.size(), 1);
}

// The request goes out and fails, and nothing is stored for it, not even an evaluation count.
TEST_F(HomeFollowUpTest, AnErrorLeavesTheCacheUnsaved)
{
    HomeFollowUpFlow flow = makeFlow();
    gate->fail(AIError(AIServiceError::emptyResponse));
    runVoid(flow.evaluate(false));
    EXPECT_EQ(gate->requests().size(), 1);
    EXPECT_FALSE(flow.readStoredCache().has_value());
}

// Two flows share one set of defaults: `racing` evaluates while `flow` stores a dismissal. The
// saved cache has to combine both, with the hidden mark from the dismissal and the evaluation
// count of 1 from the run, but no suggestion or history entry. Saving a copy read before the
// dismissal would lose the hidden mark.
TEST_F(HomeFollowUpTest, DismissalWhileTheRequestRunsSurvives)
{
    HomeFollowUpFlow flow = makeFlow();
    // The factory dismisses while the evaluation is under way, before the answer is saved.
    HomeFollowUpFlow* target = &flow;
    auto inner = factory();
    HomeFollowUpFlow racing({*store, UserDefaults::standard(), clock, embeddings, relationships,
                             [&](bool overnight) -> QCoro::Task<AIResult<AIOperations>> {
                                 // Runs before the service exists, so the request still goes out
                                 // after the dismissal and its answer is not shown. `target` and
                                 // `inner` are held by reference and must live until `evaluate`
                                 // has finished.
                                 target->dismiss();
                                 auto service = co_await inner(overnight);
                                 co_return service;
                             },
                             [] { return u"k"_qs; }, [] { return true; },
                             [this](const std::optional<HomeFollowUpSuggestion>& s) { shown = s; }, [](bool) {}});
    gate->reply(askAbout(1));
    runVoid(racing.evaluate(true));
    EXPECT_EQ(gate->requests().size(), 1);
    EXPECT_FALSE(shown.has_value());
    const auto cache = racing.readStoredCache();
    ASSERT_TRUE(cache.has_value());
    EXPECT_TRUE(cache->isHidden);
    EXPECT_FALSE(cache->suggestion.has_value());
    EXPECT_TRUE(cache->history.isEmpty());
    EXPECT_EQ(cache->evaluationCount, 1);
}

} // namespace
} // namespace pinwharf::test
