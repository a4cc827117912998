// An archive as a heavy user's would grow: 10,000 profiled notes with three topics each from a few hundred
// labels (spelt in two ways), 25,000 relationships, at most five per note, a few merged copies and previews.
#include "relationships/NoteRelationshipArchive.h"
#include "relationships/RelationshipOrderings.h"
#include "relationships/RelationshipSignatures.h"

#include <benchmark/benchmark.h>

using namespace pinwharf;

namespace {

constexpr int kProfiles = 10000;
constexpr int kTopicLabels = 300;

// IDs are computed from the index, so any function can name note i without a lookup. The second
// field alone keeps them distinct, as 10,000 indices fit in 16 bits.
QUuid relationshipBenchNoteID(int i)
{
    return QUuid(uint(0x10000000 + i * 7919), ushort(i), 0x4000, 0x80, 0, 0, 0, 0, 0, 0, uchar(i % 251));
}

QString benchTopicLabel(int i)
{
    const int topic = i % kTopicLabels;
    // Every other note writes the label in capitals: canonicalisation folds them to one spelling.
    return i % 2 == 0 ? QStringLiteral("主题 Topic %1").arg(topic) : QStringLiteral("主题 TOPIC %1").arg(topic);
}

// Fills profiles, relationships and archived sources by index, then canonicalises the topics and
// sorts the relationships by ID. No random numbers are used, so each call builds the same archive.
NoteRelationshipArchive benchArchive()
{
    NoteRelationshipArchive archive;
    archive.profiles.reserve(kProfiles);
    for (int i = 0; i < kProfiles; ++i) {
        NoteRelationshipProfile p;
        p.noteID = relationshipBenchNoteID(i);
        p.contentSignature = makeContentSignature(QString::number(i), QString(), {});
        p.summary = QStringLiteral("第 %1 条笔记的摘要：会议纪要、读书笔记和一些待办 https://example.com/%1").arg(i);
        // The offsets 0, 7 and 31 give a note three different topics. Numbers wrap at 300: note
        // 295 gets topics 295, 2 and 26.
        p.topics = {benchTopicLabel(i), benchTopicLabel(i + 7), benchTopicLabel(i + 31)};
        p.generatedAt = Date(800'000'000.0 + i);
        archive.profiles.append(p);
    }
    // Links to the next two notes for every note and to the third for every other: 25,000, at most 5 each.
    for (int i = 0; i < kProfiles; ++i) {
        // Even notes start three links and receive two, odd notes start two and receive three, so
        // each note ends up with exactly five. The modulo below closes the ring: note 9999 links
        // to notes 0 and 1.
        for (int step = 1; step <= 3; ++step) {
            if (step == 3 && i % 2 == 1)
                continue;
            NoteRelationship r;
            r.firstNoteID = relationshipBenchNoteID(i);
            r.secondNoteID = relationshipBenchNoteID((i + step) % kProfiles);
            r.id = NoteRelationship::makeID(r.firstNoteID, r.secondNoteID);
            r.topic = benchTopicLabel(i);
            // Strengths lie between 0.55 and 0.946. For i = 1 and step = 2 the remainder is 15,
            // which gives 0.55 + 0.06 = 0.61.
            r.strength = 0.55 + 0.4 * double((i * 13 + step) % 100) / 100.0;
            r.judgment = QStringLiteral("同一个项目的不同阶段");
            r.explanation = QStringLiteral("两条笔记都在讨论第 %1 个项目的进度与风险。").arg(i % 97);
            r.reason = QStringLiteral("都提到了排期");
            r.updatedAt = Date(900'000'000.0 + i);
            archive.relationships.append(r);
        }
    }
    // The 200 entries are 50 notes apart, so the IDs all belong to profiled notes: the last entry
    // archives note 9950 into note 9951. The deletion dates name other notes, such as 9975, so no
    // ID is both archived and deleted.
    for (int i = 0; i < 200; ++i) {
        NoteRelationshipArchivedSource s;
        s.noteID = relationshipBenchNoteID(i * 50);
        s.title = QStringLiteral("合并前的笔记 %1").arg(i);
        s.content = QString(300, u'文');
        s.tags = {QStringLiteral("工作")};
        s.containerNoteID = relationshipBenchNoteID(i * 50 + 1);
        s.archivedAt = Date(850'000'000.0 + i);
        archive.archivedSources.append(s);
        archive.archivedSourceDeletionDates.insert(relationshipBenchNoteID(i * 50 + 25), Date(860'000'000.0 + i));
    }
    archive.processedMilestone = 9990;
    archive.updatedAt = Date(900'100'000.0);
    // This comes after both lists are filled, because profiles and relationships both carry
    // topics.
    archive = NoteRelationshipArchive::canonicalizeTopics({}, archive);
    sortStably(archive.relationships, relationshipIDOrder);
    return archive;
}

// Each iteration decodes the bytes again, since the canonicalising step takes the decoded archive
// by move. The document is encoded once, outside the timing.
void BM_RelationshipArchiveDecodeAndCanonicalise(benchmark::State& state)
{
    const QByteArray bytes = benchArchive().toDocument();
    for (auto _ : state) {
        auto decoded = NoteRelationshipArchive::fromDocument(bytes);
        if (!decoded) {
            state.SkipWithError("decode failed");
            return;
        }
        auto canonical = NoteRelationshipArchive::canonicalizeTopics({}, std::move(*decoded));
        benchmark::DoNotOptimize(canonical);
    }
    // Counts the size of the encoded document once per iteration, which yields a throughput for
    // decoding and canonicalising together.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_RelationshipArchiveDecodeAndCanonicalise)->Unit(benchmark::kMillisecond);

void BM_RelationshipArchiveEncode(benchmark::State& state)
{
    const NoteRelationshipArchive archive = benchArchive();
    for (auto _ : state) {
        QByteArray bytes = archive.toDocument();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_RelationshipArchiveEncode)->Unit(benchmark::kMillisecond);

// The live set holds the ID of each profiled note, so none of the profiles or links refers to a
// note outside it. The result is built from the const archive, which leaves the input the same for
// the next iteration.
void BM_RelationshipArchiveRecompute(benchmark::State& state)
{
    const NoteRelationshipArchive archive = benchArchive();
    QSet<QUuid> live;
    for (int i = 0; i < kProfiles; ++i)
        live.insert(relationshipBenchNoteID(i));
    for (auto _ : state) {
        NoteRelationshipArchive result = archive.recomputeArchive(NoteRelationshipArchive::empty(), live);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_RelationshipArchiveRecompute)->Unit(benchmark::kMillisecond);

} // namespace
