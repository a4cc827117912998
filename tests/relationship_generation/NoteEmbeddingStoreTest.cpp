/*
 * Tests the embedding cache against a local server that plays the embeddings service. A test opens
 * a store on a temporary folder, usually prepares it, which sends a probe text, then embeds texts
 * and checks the vectors, the request count, the cache size and the cache file. The request count
 * is the main witness: it shows what was cached, batched, held back or retried. Opening again on
 * the same folder acts as a new process, since the file carries over while the memory does not.
 * The last tests cover the similarity measure and the service address without a store.
 */
#include "GenerationFixture.h"

#include "ai/AITestSupport.h"
#include "relationships/store/CachedNoteEmbeddingStore.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <cmath>

namespace pinwharf::test {
namespace {

/// An "/embeddings" route with deterministic vectors per text, counting requests; statuses switchable.
class EmbeddingStoreTest : public ::testing::Test {
protected:
    EmbeddingStoreTest()
    {
        TestTls::shared();
        server.route(QStringLiteral("/v1/embeddings"));
        server.setHandler([this](const RecordedRequest& request) {
            // Counted before the status is looked at, so refused and failed requests show up too.
            ++requests;
            const QJsonArray input = request.json().value(QStringLiteral("input")).toArray();
            textsSent += input.size();
            if (status != 200)
                return LoopbackServer::raw(status, "{}");
            QJsonArray data;
            for (qsizetype i = 0; i < input.size(); ++i) {
                const QString text = input[i].toString();
                // One such text fails the whole request, as a service rejects a batch, so the
                // store has to find out which text was at fault.
                if (text.contains(QStringLiteral("refuse")))
                    return LoopbackServer::raw(400, "{}");
                // The components come from shifted hash bits and run from 1 to 13, so no vector
                // has length zero. A hash of 0x2F with four dimensions gives 9, 3, 1, 1: 47 % 13 +
                // 1, then 2 + 1, then 0 + 1 twice.
                QJsonArray vector;
                for (int j = 0; j < dimension; ++j)
                    vector.append(double((qHash(text) >> (j * 4)) % 13 + 1));
                // Answered out of order: the index decides.
                data.prepend(QJsonObject{{QStringLiteral("index"), i}, {QStringLiteral("embedding"), vector}});
            }
            return LoopbackServer::raw(200, QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson());
        });
    }

    CachedNoteEmbeddingStore& open(QStringList arguments = {QStringLiteral("pinwharf")})
    {
        store.reset();
        CachedNoteEmbeddingStore::Environment environment;
        environment.clock = &clock;
        environment.folder = folder();
        environment.launchArguments = std::move(arguments);
        // Reads model when it is called, not when the store is opened, so a test switches models
        // by changing the field.
        environment.service = [this]() -> QCoro::Task<std::optional<EmbeddingService>> {
            co_return EmbeddingService{server.url(QStringLiteral("/v1/embeddings")), QStringLiteral("secret"), model};
        };
        store = std::make_unique<CachedNoteEmbeddingStore>(std::move(environment));
        return *store;
    }

    QString folder() const { return dir.filePath(QStringLiteral("legacy")); }
    QString cachePath() const { return folder() + QStringLiteral("/note-embeddings.json"); }

    void prepare() { ASSERT_TRUE(finishTask(store->prepare())); }
    // An outer level without a value is a timeout and fails the test; an inner one without a value
    // means that the store gave no vector. Texts embedded without an explicit identifier share the
    // same one.
    std::optional<EmbeddingVector> embed(const QString& text, std::optional<QString> id = QStringLiteral("ID#sig"))
    {
        auto result = finishTask(store->embedText(text, std::move(id)));
        EXPECT_TRUE(result.has_value());
        return result ? *result : std::nullopt;
    }
    /// Gives a save that should not happen the time to show up.
    void flushWrites()
    {
        // Events already queued are delivered first. The condition below stays false, so the wait
        // then uses its full 50 ms.
        QCoreApplication::processEvents();
        waitUntil([] { return false; }, 50);
    }

    QTemporaryDir dir;
    ManualClock clock{Date(700'000'000)};
    LoopbackServer server;
    int requests = 0;
    qsizetype textsSent = 0;
    int status = 200;
    int dimension = 4;
    QString model = QStringLiteral("embed-small");
    // Declared last, so it is destroyed before the clock and the server that it uses.
    std::unique_ptr<CachedNoteEmbeddingStore> store;
};

TEST_F(EmbeddingStoreTest, CachesNormalisedVectorsAndSendsNoBlankOrCredentialText)
{
    open();
    prepare();
    EXPECT_TRUE(store->hasContextualModel());
    EXPECT_EQ(requests, 1); // the probe
    EXPECT_EQ(server.requests().last().header("Authorization"), QByteArray("Bearer secret"));
    EXPECT_EQ(server.requests().last().json().value(QStringLiteral("input")).toArray(), QJsonArray{QStringLiteral("probe")});

    EXPECT_FALSE(embed(QStringLiteral(" \n\t")));
    // Neither the blank text nor this one, which speaks of an API key, reaches the server: the
    // count stays at the one probe and nothing is cached.
    EXPECT_FALSE(embed(QStringLiteral("API Key 在这里 sk-live")));
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(store->cacheSize(), 0);

    const auto first = embed(QStringLiteral("  garden plan "));
    ASSERT_TRUE(first);
    double norm = 0;
    // The server's components are at least 1, so a sum of squares of 1 shows that the store scaled
    // the vector.
    for (float v : *first)
        norm += double(v) * v;
    EXPECT_NEAR(norm, 1.0, 1e-6);
    EXPECT_NEAR(embeddingSimilarity(*first, *first), 1.0, 1e-6);
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(embed(QStringLiteral("garden plan")), first); // trimmed text, cached
    EXPECT_EQ(requests, 2);
    // The identifier is the same but the text differs. This takes a request and a second entry, so
    // the identifier alone does not decide a hit.
    EXPECT_TRUE(embed(QStringLiteral("garden plans")));
    EXPECT_EQ(requests, 3);
    EXPECT_EQ(store->cacheSize(), 2);
    // No identifier: computed, never cached.
    EXPECT_TRUE(embed(QStringLiteral("a query"), std::nullopt));
    EXPECT_EQ(store->cacheSize(), 2);
}

TEST_F(EmbeddingStoreTest, TheDisableArgumentKeepsTheModelUnloaded)
{
    open({QStringLiteral("pinwharf"), QStringLiteral("--disable-note-embeddings")});
    prepare();
    EXPECT_FALSE(store->hasContextualModel());
    EXPECT_FALSE(embed(QStringLiteral("garden")));
    // Not even the probe is sent.
    EXPECT_EQ(requests, 0);
}

TEST_F(EmbeddingStoreTest, RefusalsWaitForASettingsChangeAndOutagesForFiveMinutes)
{
    struct Case {
        int status;
        double retryAfter; // seconds until a new probe; 0: only after a settings change
    };
    // The server is healthy again before the clock moves, so it is the store's own wait that holds
    // requests back. For 500 and 429 the count is 1 at 299 seconds and 2 at 300; for 404 and 401
    // it is still 1 there, and serviceChanged is what opens the way.
    for (const Case c : {Case{404, 0}, Case{401, 0}, Case{500, 300}, Case{429, 300}}) {
        SCOPED_TRACE(c.status);
        requests = 0;
        status = c.status;
        open();
        prepare();
        EXPECT_FALSE(embed(QStringLiteral("garden")));
        prepare();
        EXPECT_EQ(requests, 1);
        status = 200;
        clock.advance(299);
        prepare();
        EXPECT_EQ(requests, 1);
        clock.advance(1);
        prepare();
        EXPECT_EQ(requests, c.retryAfter > 0 ? 2 : 1);
        store->serviceChanged();
        prepare();
        EXPECT_TRUE(store->hasContextualModel());
    }
}

TEST_F(EmbeddingStoreTest, BatchesMissesAndEmbedsAroundARefusedText)
{
    open();
    prepare();
    QList<EmbeddingRequest> many;
    for (int i = 0; i < 40; ++i)
        many.append({QStringLiteral("note %1").arg(i), QStringLiteral("N%1#s").arg(i)});
    many.append({QStringLiteral("note 0"), QStringLiteral("N0#s")});
    // The repeated note 0 is not cached yet when the call begins, so it travels twice: 41 texts,
    // split after 32.
    auto vectors = finishTask(store->embedTexts(many));
    ASSERT_TRUE(vectors);
    EXPECT_EQ(requests, 1 + 2); // 32 + 9 texts
    EXPECT_EQ(vectors->size(), 41);
    EXPECT_TRUE(std::all_of(vectors->cbegin(), vectors->cend(), [](const auto& v) { return v.has_value(); }));
    EXPECT_EQ(vectors->first(), vectors->last());

    requests = 0;
    auto mixed = finishTask(store->embedTexts({{QStringLiteral("alpha"), QStringLiteral("A#s")},
                                               {QStringLiteral("please refuse"), QStringLiteral("R#s")},
                                               {QStringLiteral("beta"), QStringLiteral("B#s")}}));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(requests, 1 + 3); // the batch, then one text at a time
    EXPECT_TRUE((*mixed)[0] && !(*mixed)[1] && (*mixed)[2]);
    // A 400 for a single text costs that text its vector but leaves the model in use, unlike a
    // refused probe.
    EXPECT_TRUE(store->hasContextualModel());
}

TEST_F(EmbeddingStoreTest, AVectorOfAnotherLengthGivesNoneAndAsksForANewProbe)
{
    open();
    prepare();
    // The probe fixed the length at four. An answer of five numbers cannot be compared with
    // vectors of the old length, so it must not be cached.
    dimension = 5;
    EXPECT_FALSE(embed(QStringLiteral("garden")));
    EXPECT_FALSE(store->hasContextualModel());
    EXPECT_EQ(store->cacheSize(), 0);
    EXPECT_TRUE(embed(QStringLiteral("garden"))); // new probe fixes the new length
    // The four are the first probe, the mismatched answer, the new probe and the repeated text.
    // embed starts the new probe by itself, without a call to prepare.
    EXPECT_EQ(requests, 4);
}

TEST_F(EmbeddingStoreTest, LoadsOnlyCurrentKeysEmptiesForAnotherModelAndSavesOnceASecondAfterTheLast)
{
    ASSERT_TRUE(makePrivateDirectories(folder()));
    // The second key names a note that is not in the living set below, and the third has an older
    // marker than v2-contextual, so one of the three entries survives.
    const QString kept = uuidString(numberedID(1)) + QStringLiteral("#sig#v2-contextual#00");
    const QString gone = uuidString(numberedID(2)) + QStringLiteral("#sig#v2-contextual#00");
    const QString old = uuidString(numberedID(1)) + QStringLiteral("#sig#contextual#00");
    writeFile(cachePath(), QStringLiteral(R"({"%1":{"vector":[0.6,0.8]},"%2":{"vector":[1]},"%3":{"vector":[1]}})")
                               .arg(kept, gone, old).toUtf8());
    open();
    // prepare has not run yet: the prune loads the file by itself.
    ASSERT_TRUE(finishTask(store->pruneCache({numberedID(1)})));
    EXPECT_EQ(store->cacheSize(), 1);
    // The save waits one second on the manual clock, so the file changes after this step.
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !readFile(cachePath()).contains(gone.toUtf8()); }));
    const QByteArray pruned = readFile(cachePath());
    EXPECT_TRUE(pruned.contains(kept.toUtf8()) && !pruned.contains(gone.toUtf8()) && !pruned.contains(old.toUtf8()));
    EXPECT_TRUE(pruned.contains("[0.6,0.8]")); // shortest float text

    // No identity on file yet: the first probe's service empties the cache and records itself.
    prepare();
    EXPECT_EQ(store->cacheSize(), 0);
    // Each text restarts the one-second delay. The last is added at 0.49 s and the clock moves on
    // by 0.01, so the 0.98 below makes 0.99 s since the last change and the old file still stands;
    // 0.03 more makes 1.02 and the save is due. Counted from the first text, it would have come
    // within the 0.98 step.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(embed(QStringLiteral("text %1").arg(i), QStringLiteral("%1#s").arg(uuidString(numberedID(i)))));
        clock.advance(0.01);
    }
    clock.advance(0.98);
    flushWrites();
    EXPECT_EQ(readFile(cachePath()), pruned);
    clock.advance(0.03);
    // Exactly fifty keys: the vectors added since the probe, with nothing left of the earlier
    // entry.
    EXPECT_TRUE(waitUntil([&] { return QJsonDocument::fromJson(readFile(cachePath())).object().size() == 50; }));
    EXPECT_EQ(QFile::permissions(cachePath()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // The same model in a new process keeps them; another model name starts afresh.
    open();
    prepare();
    EXPECT_EQ(store->cacheSize(), 50);
    // The vector length stays at four, so the name alone has to empty the cache: vectors of
    // different models cannot be compared.
    model = QStringLiteral("embed-large");
    open();
    prepare();
    EXPECT_EQ(store->cacheSize(), 0);
}

TEST_F(EmbeddingStoreTest, OneUnreadableEntryEmptiesTheCacheWhileOtherKeysAreSkippedWhole)
{
    ASSERT_TRUE(makePrivateDirectories(folder()));
    const QString good = uuidString(numberedID(1)) + QStringLiteral("#sig#v2-contextual#00");
    const QString other = uuidString(numberedID(2)) + QStringLiteral("#sig#v2-contextual#00");
    struct Case {
        const char* name;
        QString text;
        qsizetype size;
    };
    // A good entry is lost together with a broken one under a current key, while a key without the
    // current marker is skipped with all its nested values. In the second case the later vector
    // replaces the unusable string before it.
    const Case cases[] = {
        {"older keys may hold anything", QStringLiteral(R"( {"x#v1":{"a":[{"b":null}],"c":"\u00e9"},"%1":{"n":true,"vector":[1e-3,-2,3.5E2]}} )").arg(good), 1},
        {"the last vector counts", QStringLiteral(R"({"%1":{"vector":"no","vector":[1]}})").arg(good), 1},
        {"a string among the numbers", QStringLiteral(R"({"%1":{"vector":[1]},"%2":{"vector":[1,"2"]}})").arg(good, other), 0},
        {"no vector", QStringLiteral(R"({"%1":{"vector":[1]},"%2":{}})").arg(good, other), 0},
        {"not an object", QStringLiteral(R"({"%1":[1]})").arg(good), 0},
        {"text after the end", QStringLiteral(R"({"%1":{"vector":[1]}} x)").arg(good), 0},
        {"cut short", QStringLiteral(R"({"%1":{"vector":[1,)").arg(good), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(cachePath(), c.text.toUtf8());
        open();
        // Both notes count as living, so the prune removes neither of them and the size shows what
        // the load accepted.
        ASSERT_TRUE(finishTask(store->pruneCache({numberedID(1), numberedID(2)})));
        EXPECT_EQ(store->cacheSize(), c.size);
    }
}

TEST_F(EmbeddingStoreTest, PruningToSignaturesKeepsOnlyCurrentVectorsOfLivingNotes)
{
    open();
    prepare();
    const QString id1 = uuidString(numberedID(1));
    // Three signatures of note 1 and one of note 2 make four entries. The map below accepts two of
    // note 1 and does not name note 2, so two remain; note 2 goes although its signature equals an
    // accepted one.
    for (const QString& signature : {QStringLiteral("old"), QStringLiteral("input"), QStringLiteral("profile")})
        ASSERT_TRUE(embed(QStringLiteral("text ") + signature, id1 + u'#' + signature));
    ASSERT_TRUE(embed(QStringLiteral("other"), uuidString(numberedID(2)) + QStringLiteral("#input")));
    ASSERT_TRUE(finishTask(store->pruneCacheToSignatures({{numberedID(1), {QStringLiteral("input"), QStringLiteral("profile")}}})));
    EXPECT_EQ(store->cacheSize(), 2);
}

TEST(EmbeddingSimilarity, IsMinusOneForEmptyOrUnequalVectors)
{
    // -1 is the lowest value a cosine can take, so a pair that cannot be compared passes no
    // threshold above it.
    EXPECT_EQ(embeddingSimilarity({}, {}), -1.0);
    EXPECT_EQ(embeddingSimilarity({}, {1.0f}), -1.0);
    EXPECT_EQ(embeddingSimilarity({1.0f, 0.0f}, {1.0f}), -1.0);
    // Both products are the same number, so the expected value is exactly 0: the vectors stand at
    // a right angle.
    EXPECT_DOUBLE_EQ(embeddingSimilarity({0.6f, 0.8f}, {0.8f, -0.6f}), double(0.6f) * 0.8f - double(0.8f) * 0.6f);
}

TEST(EmbeddingServiceAddress, FollowsTheChatEndpointOnlyForACustomServiceWithAModel)
{
    OpenAICompatibleAIService chat;
    chat.endpoint = QUrl(QStringLiteral("https://api.example.com/v1/chat/completions"));
    chat.apiKey = QStringLiteral("k");
    // The chat/completions ending of the path becomes embeddings. The model name is trimmed first,
    // so a name of blanks counts as none.
    const auto service = EmbeddingService::fromChatService(chat, QStringLiteral(" m "));
    ASSERT_TRUE(service);
    EXPECT_EQ(service->endpoint, QUrl(QStringLiteral("https://api.example.com/v1/embeddings")));
    EXPECT_EQ(service->model, QStringLiteral("m"));
    EXPECT_FALSE(EmbeddingService::fromChatService(chat, QStringLiteral("  ")));
    // The flag alone turns the answer to none, with the endpoint and key unchanged and a model
    // given.
    chat.isPenrillOfficial = true;
    EXPECT_FALSE(EmbeddingService::fromChatService(chat, QStringLiteral("m")));
}

} // namespace
} // namespace pinwharf::test
