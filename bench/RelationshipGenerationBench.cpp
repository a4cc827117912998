// Relationship generation for a heavy user: 10,000 profiles. Candidate selection for one chunk of 12 new notes
// (the worker's part: texts, words and scores; the vectors are cache hits), the AI search's ranking of 10,000
// cached 512-dimension vectors, and the embedding cache's load and save.
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "relationships/store/CachedNoteEmbeddingStore.h"
#include "relationships/store/RelationshipCandidates.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>

using namespace pinwharf;

namespace {

constexpr int kGenerationBenchProfiles = 10000;
constexpr int kGenerationBenchDimension = 512;

// Also used with indices from 10,000 upwards for notes that have no profile. IDs stay distinct as
// long as the index fits in the 16 bits of the second field.
QUuid generationBenchID(int i)
{
    return QUuid(uint(0x30000000 + i * 7919), ushort(i), 0x4000, 0x80, 0, 0, 0, 0, 0, 0, uchar(i % 251));
}

// Draws normally distributed components and divides them by the vector's length, which gives a
// random direction of length 1: (3, 4) would become (0.6, 0.8). The squares are summed in double
// to limit the rounding error over 512 terms.
EmbeddingVector generationBenchVector(std::mt19937& random)
{
    std::normal_distribution<float> normal;
    EmbeddingVector vector(kGenerationBenchDimension);
    double squares = 0;
    for (float& v : vector) {
        v = normal(random);
        squares += double(v) * v;
    }
    const float norm = float(std::sqrt(squares));
    for (float& v : vector)
        v /= norm;
    return vector;
}

// Built on the first call and shared afterwards. The fixed seed repeats the same vectors, and
// entry i is the vector of profile i, an order the callers rely on.
const QList<EmbeddingVector>& generationBenchVectors()
{
    static const QList<EmbeddingVector> vectors = [] {
        std::mt19937 random(7);
        QList<EmbeddingVector> list;
        for (int i = 0; i < kGenerationBenchProfiles; ++i)
            list.append(generationBenchVector(random));
        return list;
    }();
    return vectors;
}

// The signature is a distinct hexadecimal number padded to 64 characters; profile 1 gets 31,
// written as 1f after 62 zeros.
QList<NoteRelationshipProfile> generationBenchProfiles()
{
    QList<NoteRelationshipProfile> profiles;
    for (int i = 0; i < kGenerationBenchProfiles; ++i)
        profiles.append({generationBenchID(i), QString::number(i * 31, 16).rightJustified(64, u'0'),
                         QStringLiteral("第 %1 条笔记：会议纪要 reading notes project %2 garden").arg(i).arg(i % 97),
                         {QStringLiteral("主题 %1").arg(i % 300), QStringLiteral("Topic %1").arg((i + 7) % 300)},
                         Date(800'000'000.0 + i)});
    return profiles;
}

// A chain from each note to the next, 9,999 links in all. It does not close, so the first and last
// notes have one link and the others two.
QList<NoteRelationship> generationBenchRelationships()
{
    QList<NoteRelationship> relationships;
    for (int i = 0; i + 1 < kGenerationBenchProfiles; ++i) {
        NoteRelationship r;
        r.firstNoteID = generationBenchID(i);
        r.secondNoteID = generationBenchID(i + 1);
        r.id = NoteRelationship::makeID(r.firstNoteID, r.secondNoteID);
        r.strength = 0.7;
        relationships.append(r);
    }
    return relationships;
}

// Selects candidates for 12 new notes, with or without vectors. The profiles, links, inputs and
// vectors are prepared outside the timing; the pool and the queries are made inside it.
void selectForChunk(benchmark::State& state, bool withVectors)
{
    const QList<NoteRelationshipProfile> profiles = generationBenchProfiles();
    const QList<NoteRelationship> relationships = generationBenchRelationships();
    QList<NoteRelationshipInput> chunk;
    for (int i = 0; i < 12; ++i) {
        NoteRelationshipInput input;
        // Indices 10,000 to 10,011 lie past the last profile, so the inputs are notes that the
        // pool does not know yet.
        input.id = generationBenchID(kGenerationBenchProfiles + i);
        // The numbers run from 0 to 143 in steps of 13, within the 300 topic labels of the
        // profiles, so the titles share words with some of them.
        input.title = QStringLiteral("Topic %1 周会").arg(i * 13);
        input.content = QStringLiteral("project %1 garden reading notes 会议纪要 and some more words").arg(i);
        chunk.append(input);
    }
    // Stays empty for the lexical run. Otherwise it follows the order of the profiles, so that
    // position i means the same note in both lists.
    QList<std::optional<EmbeddingVector>> candidateVectors;
    if (withVectors)
        for (const EmbeddingVector& vector : generationBenchVectors())
            candidateVectors.append(vector);
    for (auto _ : state) {
        // One pool serves all 12 queries, so its cost is counted once per chunk.
        const CandidatePool pool = makeCandidatePool(profiles, {}, relationships);
        QSet<QUuid> chosen;
        for (qsizetype i = 0; i < chunk.size(); ++i) {
            // Input i borrows the vector of profile i, so each query has one candidate with an
            // identical vector.
            const std::optional<EmbeddingVector> query =
                withVectors ? std::optional(generationBenchVectors()[i]) : std::nullopt;
            for (const auto& profile :
                 selectCandidateProfiles(makeCandidateQuery(chunk[i], relationships), pool, query, candidateVectors, 30))
                chosen.insert(profile.noteID);
        }
        benchmark::DoNotOptimize(chosen);
    }
}

void BM_GenerationCandidateSelectionLexical(benchmark::State& state)
{
    selectForChunk(state, false);
}
BENCHMARK(BM_GenerationCandidateSelectionLexical)->Unit(benchmark::kMillisecond);

void BM_GenerationCandidateSelectionWithVectors(benchmark::State& state)
{
    selectForChunk(state, true);
}
BENCHMARK(BM_GenerationCandidateSelectionWithVectors)->Unit(benchmark::kMillisecond);

// The query comes from another seed than the stored vectors, so it is not a copy of one of them.
void BM_EmbeddingSearchTop120(benchmark::State& state)
{
    const QList<EmbeddingVector>& vectors = generationBenchVectors();
    std::mt19937 random(11);
    const EmbeddingVector query = generationBenchVector(random);
    // Allocated once and overwritten in full by each iteration, so the order left by the previous
    // sort does not matter.
    std::vector<std::pair<double, int>> scored(vectors.size());
    for (auto _ : state) {
        for (qsizetype i = 0; i < vectors.size(); ++i)
            scored[size_t(i)] = {embeddingSimilarity(query, vectors[i]), int(i)};
        // Pairs compare by score first and then by index, so at equal scores the higher index
        // comes first. Only the first 120 places are put in order, which is cheaper than sorting
        // all 10,000.
        std::partial_sort(scored.begin(), scored.begin() + 120, scored.end(), std::greater<>());
        benchmark::DoNotOptimize(scored.front());
    }
}
BENCHMARK(BM_EmbeddingSearchTop120)->Unit(benchmark::kMillisecond);

// Builds the cache's JSON by hand: one object whose keys join the note ID, fixed text and the
// index, each holding a vector array. The commas go before all entries but the first, so none
// trails at the end.
QByteArray generationBenchCacheFile()
{
    QByteArray out = "{";
    char number[32];
    for (int i = 0; i < kGenerationBenchProfiles; ++i) {
        if (i)
            out.append(',');
        out.append('"' + uuidString(generationBenchID(i)).toUtf8() + "#sig#v2-contextual#" + QByteArray::number(i) + "\":{\"vector\":[");
        const EmbeddingVector& vector = generationBenchVectors()[i];
        for (int j = 0; j < vector.size(); ++j) {
            if (j)
                out.append(',');
            // to_chars writes the shortest text that reads back as the same float. It adds no
            // terminator, so the length has to come from the returned end pointer.
            out.append(number, std::to_chars(number, number + sizeof number, vector[j]).ptr - number);
        }
        out.append("]}");
    }
    return out + '}';
}

/// One store over a file of 10,000 × 512 vectors: the load (read and parse on a worker) with a prune of one
/// entry, then the save of the rest (encode and write on its queue), each timed to its end on its own.
void runEmbeddingCacheLoadAndSave(benchmark::State& state, bool timesSave)
{
    QTemporaryDir dir;
    const QByteArray file = generationBenchCacheFile();
    QSet<QUuid> allButOne;
    // Starting at 1 leaves out note 0, so the prune drops that entry and keeps 9,999.
    for (int i = 1; i < kGenerationBenchProfiles; ++i)
        allButOne.insert(generationBenchID(i));
    // The full file is written again in each round, before the timer starts, because the previous
    // round's store saved its pruned entries to this folder.
    for (auto _ : state) {
        (void)writeFileAtomically(dir.filePath(QStringLiteral("note-embeddings.json")), file);
        ManualClock clock(Date(800'000'000));
        // Held by pointer so that the store can be destroyed at a chosen point inside the timed
        // part, while the clock it points to is still alive.
        auto store = std::make_unique<CachedNoteEmbeddingStore>(
            CachedNoteEmbeddingStore::Environment{&clock, dir.path(), QStringList{}, {}});
        QElapsedTimer timer;
        timer.start();
        bool done = false;
        // The lambda captures nothing and takes arguments instead. Arguments are kept in the
        // coroutine's frame, while captures would live in the temporary lambda, which is gone by
        // the time the coroutine resumes.
        [](CachedNoteEmbeddingStore* s, QSet<QUuid> ids, bool* flag) -> QCoro::Task<> {
            co_await s->pruneCache(std::move(ids));
            *flag = true;
        }(store.get(), allButOne, &done);
        // The flag is a local that the coroutine writes through a pointer, so the function must
        // not leave this scope before it is set. Turning the event loop lets the coroutine resume.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        const qint64 loaded = timer.nsecsElapsed();
        timer.restart();
        clock.advance(1);
        store.reset(); // waits for the queued write
        const qint64 saved = timer.nsecsElapsed();
        // Both phases run in every round, but only the chosen one is reported. The library expects
        // seconds: 250,000,000 ns becomes 0.25.
        state.SetIterationTime(double(timesSave ? saved : loaded) / 1e9);
    }
}

void BM_EmbeddingCacheLoad(benchmark::State& state)
{
    runEmbeddingCacheLoadAndSave(state, false);
}
// UseManualTime makes the library count only what SetIterationTime reports. The fixed count bounds
// the run, as each round also does work that is not counted.
BENCHMARK(BM_EmbeddingCacheLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_EmbeddingCacheSave(benchmark::State& state)
{
    runEmbeddingCacheLoadAndSave(state, true);
}
BENCHMARK(BM_EmbeddingCacheSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
