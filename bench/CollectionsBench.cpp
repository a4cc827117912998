// The collection list of a heavy user: 10,000 notes, all profiled with three of 300 canonical topics, 200 of
// them in manual collections, 100 merged copies and a preview per topic; rebuilt on the GUI thread after
// every note or archive change.
#include "collections/DailyTopicCollection.h"
#include "relationships/RelationshipSignatures.h"

#include <benchmark/benchmark.h>

using namespace pinwharf;

namespace {

constexpr int kCollectionBenchNotes = 10000;
constexpr int kCollectionBenchTopics = 300;

// Computes the id from the index, so other parts of the fixture can refer to a note without
// looking it up. The first field alone differs for every index: 9999 * 7919 is about 79 million,
// which added to the base still fits.
QUuid collectionBenchNoteID(int i)
{
    return QUuid(uint(0x20000000 + i * 7919), ushort(i), 0x4000, 0x80, 0, 0, 0, 0, 0, 0, uchar(i % 251));
}

struct CollectionBenchInput {
    QList<NoteRecord> notes;
    NoteRelationshipArchive archive;
};

// Everything but the ids of the archived sources follows from the index, so the collections have
// the same shape in every run.
CollectionBenchInput collectionBenchInput()
{
    CollectionBenchInput input;
    input.notes.reserve(kCollectionBenchNotes);
    for (int i = 0; i < kCollectionBenchNotes; ++i) {
        NoteRecord note;
        note.id = collectionBenchNoteID(i);
        note.title = QStringLiteral("笔记 %1").arg(i);
        note.syncUpdatedAt = Date(800'000'000.0 + i * 60);
        // Picks 200 notes. Multiples of 50 leave just 0 or 10 when divided by 20, so they form two
        // manual collections of 100 notes each.
        if (i % 50 == 0)
            note.collectionMemberships = QMap<QString, QString>{
                {QStringLiteral("manual-collection:%1").arg(i % 20), QStringLiteral("手动合集 %1").arg(i % 20)}};
        input.notes.push_back(note);

        NoteRelationshipProfile p;
        p.noteID = note.id;
        // The signature is made from the index, not from the note's title, so it is distinct per
        // profile but does not describe the note.
        p.contentSignature = makeContentSignature(QString::number(i), QString(), {});
        // The offsets 0, 7 and 31 always give three different topics. Note 295 gets 295, 2 and 26,
        // wrapping at 300. Each topic ends up with about 100 notes.
        p.topics = {QStringLiteral("主题 %1").arg(i % kCollectionBenchTopics),
                    QStringLiteral("主题 %1").arg((i + 7) % kCollectionBenchTopics),
                    QStringLiteral("主题 %1").arg((i + 31) % kCollectionBenchTopics)};
        p.generatedAt = Date(900'000'000.0 + i);
        input.archive.profiles.push_back(p);
    }
    for (int i = 0; i < 100; ++i) {
        NoteRelationshipArchivedSource s;
        s.noteID = QUuid::createUuid();
        // The container is an existing note, 0 to 297 in steps of 3, while the source id is random
        // and matches no note in the list.
        s.containerNoteID = collectionBenchNoteID(i * 3);
        input.archive.archivedSources.push_back(s);
    }
    // Keys must repeat the topic text exactly as written in the profiles above, or the previews
    // would belong to no topic.
    for (int t = 0; t < kCollectionBenchTopics; ++t)
        input.archive.topicPreviews.insert(QStringLiteral("主题 %1").arg(t),
                                           NoteTopicPreview{QStringLiteral("stale"), QStringLiteral("预览"), Date(1)});
    return input;
}

// The input is built once and stays constant, so every iteration starts from the same notes and
// archive.
void BM_MakeCollections(benchmark::State& state)
{
    const CollectionBenchInput input = collectionBenchInput();
    for (auto _ : state) {
        QList<DailyTopicCollection> collections =
            DailyTopicCollection::makeCollections(input.notes, input.archive, false, 0, true);
        benchmark::DoNotOptimize(collections);
    }
}
BENCHMARK(BM_MakeCollections)->Unit(benchmark::kMillisecond);

} // namespace
