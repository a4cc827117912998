// The merge table: one paint frame at 1060×740 with nine cards mid-deal, each with text and a thumbnail
// (target ≤ 8 ms), one mid-reveal with the burst, the sweep, a lifted card and the trash bar (target ≤ 8 ms),
// and the deal order of 10,000 user notes around a shared tag (target ≤ 20 ms).
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "storage/DataDirectory.h"
#include "BenchNoteStore.h"
#include "storage/NoteStore.h"
#include "storage/RichTextSupport.h"
#include "ui/images/NoteThumbnailProvider.h"
#include "ui/mergegame/MergeBoardCanvas.h"
#include "ui/mergegame/MergeGameView.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <benchmark/benchmark.h>

#include <memory>

using namespace pinwharf;

namespace {

// Encodes a plain 1600×1200 JPEG in memory. The hue moves 40 degrees per index, so indices 0 to 8
// give nine different colours, 0 to 320, and index 9 would be back at 0.
QByteArray mergeBenchPicture(int i)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 40) % 360, 120, 220));
    QByteArray bytes;
    // The buffer writes straight into the byte array, so the array has to be declared first and
    // outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

NoteRecord mergeBenchNote(int i, bool picture)
{
    NoteRecord note;
    note.id = QUuid(uint(0x30000000 + i), ushort(i), 0x4000, 0x80, 0, 0, 0, 0, 0, 0, uchar(i % 251));
    note.title = QStringLiteral("第 %1 条随手记").arg(i);
    note.richTextData = richTextData(AttributedText(QStringLiteral("今天讨论了第 %1 个项目的排期、风险和下一步，记下来慢慢整理。").arg(i)));
    // Higher indices are older by ten minutes each: note 3 is 1,800 seconds older than note 0.
    note.createdAt = Date(800'000'000.0 - i * 600);
    note.syncUpdatedAt = note.createdAt;
    // The first tag repeats every 37 notes and the second is on every note, so any two notes have
    // at least one tag in common.
    note.tags = {QStringLiteral("话题 %1").arg(i % 37), QStringLiteral("项目")};
    if (picture) {
        NoteAttachment a;
        a.filename = QStringLiteral("p%1.jpg").arg(i);
        a.contentType = QStringLiteral("image/jpeg");
        a.data = mergeBenchPicture(i);
        note.attachments = {a};
    }
    return note;
}

/// Nine picture notes in a private data folder, dealt on a table at 1060×740 with every thumbnail decoded.
struct MergeBenchTable {
    // Declared first and so destroyed last: the folder must still exist while the store and the
    // view are taken down.
    QTemporaryDir folder;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<MergeGameView> view;

    MergeBenchTable()
    {
        QList<NoteRecord> notes;
        for (int i = 0; i < 9; ++i)
            notes.append(mergeBenchNote(i, true));
        // Attachment files resolve inside the data folder: keep it private to the run.
        qputenv("XDG_DATA_HOME", folder.path().toUtf8());
        // Both variables have to be set before the data folder is looked up and the store is made,
        // or the notes would be written to and read from another place. They stay set for the rest
        // of the process.
        qputenv("XDG_CONFIG_HOME", (folder.path() + QStringLiteral("/config")).toUtf8());
        (void)makePrivateDirectories(appDataDirectoryURL());
        (void)writeFileAtomically(appDataDirectoryURL() + QStringLiteral("/notes.json"), encodeJson(notes));
        store = std::make_unique<NoteStore>();
        // The store fills from disk in the background, and the table and the loop below need its
        // notes.
        bench::waitForDiskLoad(*store, 10000);

        MergeGameModel::Environment tableEnv;
        tableEnv.store = store.get();
        tableEnv.reduceMotion = false;
        view = std::make_unique<MergeGameView>(std::move(tableEnv), std::nullopt);
        // Lets show() run the usual layout and show handling without a window appearing on the
        // screen.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(1060, 740);
        view->show();
        // Asks for the picture of each note that lies on the board. Decoding is started and
        // awaited here so that it does not fall into the measured frames.
        for (const NoteRecord& note : store->notes())
            for (int slot = 0; slot < 9; ++slot)
                if (view->model().boardIDs[size_t(slot)] == note.id)
                    NoteThumbnailProvider::shared().request(note.attachments.first(), 720);
        QElapsedTimer waited;
        waited.start();
        // Events must be processed while waiting so that finished pictures can be delivered. The
        // wait ends after 20 seconds even if the provider is still busy.
        while (!NoteThumbnailProvider::shared().isIdle() && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The view's model holds a plain pointer to the store, so the view has to go first.
    ~MergeBenchTable()
    {
        view.reset();
        store.reset();
    }

    // Paints the whole view into one reused image. The painter lives for a single round, since an
    // image takes only one active painter at a time, and its set-up is part of the measured time.
    void renderFrames(benchmark::State& state)
    {
        QImage frame(1060, 740, QImage::Format_ARGB32_Premultiplied);
        for (auto _ : state) {
            QPainter painter(&frame);
            view->render(&painter);
            benchmark::DoNotOptimize(frame.bits());
        }
    }
};

void BM_MergeTableFrameMidDeal(benchmark::State& state)
{
    MergeBenchTable table;
    MergeDrawnValues drawn;
    // Gives each slot its own stage of the deal, from 0 for slot 0 to 0.8 for slot 8, so one frame
    // holds cards at nine different stages.
    for (int slot = 0; slot < 9; ++slot)
        drawn.dealProgress[size_t(slot)] = 0.1 * slot;
    table.view->canvas()->setDrawn(drawn);
    table.renderFrames(state);
}
BENCHMARK(BM_MergeTableFrameMidDeal)->Unit(benchmark::kMillisecond);

void BM_MergeTableFrameMidReveal(benchmark::State& state)
{
    MergeBenchTable table;
    MergeGameModel& model = table.view->model();
    const MergeBoardGeometry board = table.view->canvas()->boardGeometry();
    // A card lifted towards the trash bar while the merged card on slot 0 pops with its burst and sweep.
    const QPointF from = board.slotRect(8).center();
    const QPointF to = board.slotRect(5).center() + QPointF(30, -20);
    // The drag is given as an end point and the distance from the card's own slot, so both must
    // come from the same geometry. Slot 8 must hold a card, as its id is dereferenced; the nine
    // dealt notes see to that.
    model.handleDragChange(to, QSizeF(to.x() - from.x(), to.y() - from.y()), *model.boardIDs[8], 8, board);
    model.revealSlot = 0;
    model.revealStart = QSizeF(56, 0);
    MergeDrawnValues drawn;
    // Fixed values hold the reveal at one moment, 0.6 of the pop and 0.5 of the sweep, instead of
    // letting it play.
    drawn.revealPop = 0.6;
    drawn.revealShine = 0.5;
    table.view->canvas()->setDrawn(drawn);
    table.renderFrames(state);
}
BENCHMARK(BM_MergeTableFrameMidReveal)->Unit(benchmark::kMillisecond);

void BM_MergeOrderUserCandidates(benchmark::State& state)
{
    QList<NoteRecord> notes;
    for (int i = 0; i < 10'000; ++i) {
        NoteRecord note;
        note.id = QUuid(uint(0x40000000 + i), ushort(i), 0x4000, 0x80, 0, 0, 0, 0, 0, 0, uchar(i % 251));
        // 37 and 101 have no common factor, so a pair of tags comes back only after 3,737 notes:
        // notes 0, 3737 and 7474 carry the same two.
        note.tags = {QStringLiteral("话题 %1").arg(i % 37), QStringLiteral("标签 %1").arg(i % 101)};
        // Every seventh note, 1,429 in all, has an image attachment. It gets a content type but no
        // picture bytes, which keeps the set-up light.
        if (i % 7 == 0) {
            NoteAttachment a;
            a.contentType = QStringLiteral("image/png");
            note.attachments = {a};
        }
        notes.append(note);
    }
    // The fixed seed makes the random sequence the same from one run to the next.
    QRandomGenerator random(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(MergeGameModel::orderUserCandidates(notes, random));
}
BENCHMARK(BM_MergeOrderUserCandidates)->Unit(benchmark::kMillisecond);

} // namespace
