// One pass of the agent note-write inbox over a store of 10,000 notes: 200 requests, half new notes and half
// text appended to existing ones, a few of them refused. It runs on the GUI thread, so it should stay within
// 50 ms.
#include "BenchNoteStore.h"
#include "agent/AgentNoteInboxProcessor.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteStore.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>

using namespace pinwharf;

namespace {

// Also fixes the spread of the append targets, which are picked modulo the length of the store's
// note list.
constexpr int kInboxNotes = 10000;
// With 200 requests the split per round is 20 refused (i ends in 9), 100 creates (even i) and 80
// appends (the remaining odd i).
constexpr int kInboxRequests = 200;
// Reported as a counter beside the measured time. Nothing here compares the two, so a slow run
// still passes.
constexpr double kInboxTargetMilliseconds = 50;

// Gives request, operation and note ids one common text form: upper case, without braces.
QString inboxRequestIDText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Dates fall by one second per index, so note 0 is the newest and the list is already in
// newest-first order.
QList<NoteRecord> inboxBenchNotes()
{
    QList<NoteRecord> notes;
    notes.reserve(kInboxNotes);
    for (int i = 0; i < kInboxNotes; ++i) {
        NoteRecord note;
        note.title = QStringLiteral("随手记 %1").arg(i);
        // The number is filled in before the text is repeated, so all four copies of the sentence
        // carry the same index.
        note.richTextData = notebody::richTextData(
            AttributedText(QStringLiteral("今天和团队讨论了第%1个方案，记下要点，下周再跟进。").arg(i).repeated(4)));
        note.syncUpdatedAt = Date(700000000 - i);
        note.createdAt = note.syncUpdatedAt;
        notes.push_back(std::move(note));
    }
    return notes;
}

// Builds the fields that creates and updates share. Title and text start out empty, and the caller
// overwrites or adds what its operation needs, since inserting an existing key into a QJsonObject
// replaces its value.
QJsonObject inboxRequest(const QUuid& requestID, const char* operation)
{
    // One text serves as both the request's id and the authorization's operationID, so the two
    // agree. The session id "s1" is likewise repeated in both places; change them together.
    const QString operationID = inboxRequestIDText(requestID);
    return QJsonObject{{QStringLiteral("requestID"), operationID},
                       {QStringLiteral("operation"), QLatin1String(operation)},
                       {QStringLiteral("title"), QString()},
                       {QStringLiteral("plainText"), QString()},
                       {QStringLiteral("agentName"), QStringLiteral("Claude")},
                       {QStringLiteral("sessionID"), QStringLiteral("s1")},
                       {QStringLiteral("createdAt"), 700000000.0},
                       {QStringLiteral("authorization"),
                        QJsonObject{{QStringLiteral("authorizationSource"), QStringLiteral("local_mcp_user_instruction")},
                                    {QStringLiteral("actor"), QStringLiteral("user")},
                                    {QStringLiteral("agent"), QStringLiteral("tool")},
                                    {QStringLiteral("sessionID"), QStringLiteral("s1")},
                                    {QStringLiteral("project"), QStringLiteral("p")},
                                    {QStringLiteral("scope"), QStringLiteral("project:p")},
                                    {QStringLiteral("operationID"), operationID},
                                    {QStringLiteral("explicitUserInstruction"), true},
                                    {QStringLiteral("userInstruction"), QStringLiteral("do it")}}}};
}

/// 200 requests: creates, appends to notes spread over the list, and every tenth one refused (a missing note).
QJsonArray inboxRequests(const QList<NoteRecord>& notes, int round)
{
    QJsonArray requests;
    for (int i = 0; i < kInboxRequests; ++i) {
        const QUuid requestID = QUuid::createUuid();
        // Must be tested before the parity check: an index such as 9 or 19 is odd and would
        // otherwise become an append.
        if (i % 10 == 9) {
            QJsonObject r = inboxRequest(requestID, "update");
            // A freshly made random id belongs to no note in the list, which is what makes this
            // update refer to a missing note.
            r.insert(QStringLiteral("noteID"), inboxRequestIDText(QUuid::createUuid()));
            r.insert(QStringLiteral("contentPatch"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("metadataOnly")}});
            requests.push_back(r);
        } else if (i % 2 == 0) {
            QJsonObject r = inboxRequest(requestID, "create");
            r.insert(QStringLiteral("title"), QStringLiteral("Agent 记录 %1-%2").arg(round).arg(i));
            r.insert(QStringLiteral("plainText"), QStringLiteral("会议结论：第 %1 项按计划推进。#工作").arg(i));
            requests.push_back(r);
        } else {
            QJsonObject r = inboxRequest(requestID, "update");
            // Within a round the targets lie 98 places apart or more, and each round shifts them
            // by 7. Round 0 takes 49 for i = 1 and 147 for i = 3; round 4 ends at 197 * 49 + 28 =
            // 9681, still below 10,000, so nothing wraps and no index repeats in the five rounds.
            r.insert(QStringLiteral("noteID"), inboxRequestIDText(notes.at((i * 49 + round * 7) % notes.size()).id));
            r.insert(QStringLiteral("contentPatch"),
                     QJsonObject{{QStringLiteral("kind"), QStringLiteral("appendPlainText")},
                                 {QStringLiteral("text"), QStringLiteral("补充：已和对方确认 %1。").arg(round)}});
            requests.push_back(r);
        }
    }
    return requests;
}

// Sets up one store and one processor for all rounds, then times just the inbox pass. Writing the
// requests and letting the store settle happen while the timer is paused.
void BM_AgentNoteInbox200Requests(benchmark::State& state)
{
    QTemporaryDir dir;
    // Time moves just where the loop advances it. The start lies after the notes' own dates of
    // about 700000000.
    ManualClock clock(Date(800000000.0));
    // The file has to exist before the store is constructed below, because the store loads its
    // notes from this folder.
    if (!writeFileAtomically(dir.filePath(QStringLiteral("notes.json")), encodeJson(inboxBenchNotes()))) {
        state.SkipWithError("cannot write notes.json");
        return;
    }
    // The processor's callback returns a reference to this archive, so the archive is declared
    // first and outlives the processor.
    const NoteRelationshipArchive archive;
    AgentNoteInboxProcessor processor([&archive]() -> const NoteRelationshipArchive& { return archive; });
    NoteStore::Environment env;
    env.clock = &clock;
    env.dataFolder = dir.path();
    env.prepareDataDirectory = [] {};
    NoteStore store(std::move(env));
    bench::waitForDiskLoad(store);
    const QString inboxPath = dir.filePath(QStringLiteral("agent-note-write-inbox.json"));
    int round = 0;
    qsizetype pending = 0;
    for (auto _ : state) {
        // The requests are built from the store's current list, so later rounds can also append to
        // notes that earlier rounds created.
        state.PauseTiming();
        (void)writeFileAtomically(inboxPath, toCompactJson(inboxRequests(store.notes(), round++)));
        state.ResumeTiming();
        processor.processAgentWriteInbox(store);
        state.PauseTiming();
        // Read right after the pass, before the save below is given a chance to run. It is
        // overwritten each round, so the counter shows the last round's value.
        pending = store.pendingAgentWriteTargets().size();
        // The pass's save and its confirmation, so that the next round starts from a settled store.
        clock.advance(1);
        store.localPersistenceQueue().sync([] {});
        QCoreApplication::processEvents();
        clock.advance(1);
        // The review snapshot built after the change holds a share of the notes while it runs; a pass started
        // meanwhile would copy every note to change them.
        QElapsedTimer waited;
        waited.start();
        // The limit of 30 seconds keeps a rebuild that never finishes from hanging the bench; the
        // round then goes on anyway.
        while (store.isReviewRebuildPending() && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The next round begins with a pause, and the library expects a running timer at that
        // point.
        state.ResumeTiming();
    }
    state.counters["applied"] = double(pending);
    state.counters["notes"] = double(store.notes().size());
    state.counters["target_ms"] = kInboxTargetMilliseconds;
}
// Wall time also counts waiting on the disk, which CPU time would leave out. The iteration count
// is fixed because each round has a long untimed part and adds notes to the same store.
BENCHMARK(BM_AgentNoteInbox200Requests)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
