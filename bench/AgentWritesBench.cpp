// One import of 200 agent memory candidates; it runs on the GUI thread, so it should stay within 50 ms.
#include "memory/PersonalMemoryStore.h"
#include "platform/FileSystem.h"
#include "storage/NoteStore.h"

#include <benchmark/benchmark.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>

using namespace pinwharf;

namespace {

// The text form used for request ids: upper case, without braces.
QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Each round writes a new inbox file with the timer paused and then times its import. The same
// memory store serves all five rounds, so whatever earlier imports left in it is still there.
void BM_AgentMemoryImport200Candidates(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    (void)makePrivateDirectories(folder);
    NoteStore::Environment notesEnv;
    notesEnv.dataFolder = folder;
    // The note store stays empty: nothing is loaded, and the candidates name no evidence notes.
    notesEnv.startLoad = false;
    notesEnv.prepareDataDirectory = [] {};
    NoteStore notes(std::move(notesEnv));
    PersonalMemoryStore::Environment env;
    // The memory store keeps a pointer to the note store. Declaring the note store first means it
    // is destroyed last.
    env.noteStore = &notes;
    env.memoryFolder = dir.filePath(QStringLiteral("memory"));
    // The import call takes no path, so the inbox file must be written to this same folder under
    // its fixed name.
    env.dataFolder = folder;
    PersonalMemoryStore store(std::move(env));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QJsonArray requests;
        for (int i = 0; i < 200; ++i)
            requests.push_back(QJsonObject{{QStringLiteral("requestID"), uuidText(QUuid::createUuid())},
                                           {QStringLiteral("statement"), QStringLiteral("记忆 %1-%2").arg(round).arg(i)},
                                           {QStringLiteral("evidenceNoteIDs"), QJsonArray{}},
                                           {QStringLiteral("agentName"), QStringLiteral("tool")},
                                           {QStringLiteral("createdAt"), 700000000.0}});
        (void)writeFileAtomically(folder + QStringLiteral("/agent-memory-candidate-inbox.json"), toCompactJson(requests));
        // The round is part of each statement, "记忆 3-17" for example, so together with the fresh
        // request ids no candidate repeats one from an earlier round.
        ++round;
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.importAgentMemory());
    }
}
BENCHMARK(BM_AgentMemoryImport200Candidates)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
