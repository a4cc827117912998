// The vault snapshot of 10,000 notes. Targets: the build on its worker thread (collections, texts, two
// encodings, the digest) within 1 s; the part on the GUI thread (taking the inputs and the next revision)
// within 5 ms.
#include "agent/AgentSnapshotBuilder.h"
#include "platform/UserDefaults.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteStore.h"
#include "storage/RichTextSupport.h"

#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>

using namespace pinwharf;

namespace {

constexpr int kNotes = 10000;

// Ids are assigned here because the archive and the text cache built later are keyed by them. The
// index drives everything else, so apart from the ids two runs get the same notes.
QList<NoteRecord> snapshotBenchNotes()
{
    QList<NoteRecord> notes;
    notes.reserve(kNotes);
    for (int n = 0; n < kNotes; ++n) {
        NoteRecord note;
        note.id = QUuid::createUuid();
        note.title = QStringLiteral("周会记录 %1").arg(n);
        // Both %1 markers in the text take the same number, since one arg call replaces every
        // occurrence of the lowest marker.
        note.richTextData = notebody::richTextData(AttributedText(
            QStringLiteral("第 %1 条：和团队对齐了下周的发布计划，记得给设计同学发反馈。Follow up with the vendor "
                           "about invoice #%1 before Friday; 预算需要再确认一次。")
                .arg(n)));
        // Two tags are common to all notes, and the third cycles through 40 values, t0 to t39.
        note.tags = {QStringLiteral("工作"), QStringLiteral("会议"), QStringLiteral("t%1").arg(n % 40)};
        note.syncUpdatedAt = Date(700000000 + n);
        note.createdAt = Date(700000000 + n);
        // Selects 200 notes. Dividing by 500 puts ten in a row into the same collection: 0, 50 and
        // so on to 450 go to collection 0, and the last ten to collection 19.
        if (n % 50 == 0) {
            const QString key = QStringLiteral("manual-collection:%1").arg(n / 500);
            note.collectionMemberships = QMap<QString, QString>{{key, QStringLiteral("项目 %1").arg(n / 500)}};
            note.projectHandoff = ProjectHandoff{QStringLiteral("done"), QString(), QStringLiteral("next"),
                                                 Date(700000000), std::nullopt};
        }
        notes.append(note);
    }
    return notes;
}

// Profiles every third note, 3,334 in all for 10,000 notes. The ids are copied from the list
// passed in, so it must be the same list that goes into the snapshot.
NoteRelationshipArchive snapshotBenchArchive(const QList<NoteRecord>& notes)
{
    NoteRelationshipArchive archive;
    for (int n = 0; n < notes.size(); n += 3) {
        NoteRelationshipProfile profile;
        profile.noteID = notes[n].id;
        // A filler of 64 characters, not computed from the note's content.
        profile.contentSignature = QString(64, u'a');
        profile.summary = QStringLiteral("summary");
        // Steps of 3 taken modulo 100 reach all 100 topics, so each topic is shared by 33 or 34
        // profiles.
        profile.topics = {QStringLiteral("topic %1").arg(n % 100)};
        profile.generatedAt = Date(700000000);
        archive.profiles.append(profile);
    }
    archive.updatedAt = Date(700000500);
    return archive;
}

// Notes are made first, then the archive from those same notes, because a second call to the note
// builder would give different random ids.
AgentSnapshotInputs snapshotBenchInputs(bool warmCache)
{
    AgentSnapshotInputs inputs;
    inputs.notes = snapshotBenchNotes();
    inputs.archive = snapshotBenchArchive(inputs.notes);
    if (warmCache)
        for (const NoteRecord& note : inputs.notes) {
            // Plain text and the rich text it came from are stored as a pair under the note's id.
            // Storing the note's own rich text is what makes the cached entry match the note.
            inputs.plainTextByNoteID.insert(note.id, extractPlainText(note.richTextData));
            inputs.richTextDataByNoteID.insert(note.id, note.richTextData);
        }
    return inputs;
}

/// Arg 1: the review cache matches every note (the usual case); 0: every text is decoded from RTF.
void BM_AgentSnapshotBuild10000Notes(benchmark::State& state)
{
    // Inputs are prepared once, outside the timed loop, so decoding done to warm the cache is not
    // measured.
    const AgentSnapshotInputs inputs = snapshotBenchInputs(state.range(0) == 1);
    qint64 bytes = 0;
    for (auto _ : state) {
        const auto payload = buildAgentSnapshotPayload(inputs, 1678307200000, std::nullopt, std::nullopt, std::nullopt);
        // A build that yields no payload shows up as a slightly negative bodyMiB counter rather
        // than as an error.
        bytes = payload ? payload->body.size() : -1;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bodyMiB"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_AgentSnapshotBuild10000Notes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

// Measures the two GUI-thread steps together, as one figure per iteration: copying the inputs out
// of a filled store and advancing the revision.
void BM_AgentSnapshotGatherOnGuiThread10000Notes(benchmark::State& state)
{
    QTemporaryDir dir;
    NoteStore::Environment env;
    env.dataFolder = dir.filePath(QStringLiteral("data"));
    // The notes are handed over in memory below, so no load from disk may start and compete with
    // them.
    env.startLoad = false;
    env.prepareDataDirectory = [] {};
    NoteStore store(std::move(env));
    store.setNotes(snapshotBenchNotes());
    store.reindexNotes();
    // Built from the store's own list, so the profile ids match the notes being gathered.
    const NoteRelationshipArchive archive = snapshotBenchArchive(store.notes());
    // The revision is kept in a defaults file inside the temporary folder, apart from the user's
    // settings, and carries on from one iteration to the next.
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    for (auto _ : state) {
        AgentSnapshotInputs inputs = NoteStoreSnapshotSource::gatherInputs(store, archive);
        benchmark::DoNotOptimize(inputs);
        benchmark::DoNotOptimize(AgentSnapshotSource::advanceRevision(defaults, Clock::shared()));
    }
}
BENCHMARK(BM_AgentSnapshotGatherOnGuiThread10000Notes)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
