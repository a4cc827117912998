// One frame of the notes list over 10,000 notes while a pin moves its rows and the selection marks slide
// in: the frame a user sees mid-animation.
#include "BenchNoteStore.h"
#include "app/StatusToastCenter.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "platform/richtext/RtfWriter.h"
#include "storage/NoteStore.h"
#include "ui/notes/NoteListColumn.h"
#include "ui/notes/NotesDraftKeeper.h"
#include "ui/notes/NotesPage.h"
#include "ui/notes/NotesPageServices.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/list/NoteListMotion.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QListView>

using namespace pinwharf;

namespace {

// Dates fall by 60 seconds per note, so the list runs from newest to oldest: note 0 is at
// 700000000 and note 5 at 699999700.
QList<NoteRecord> listNotes()
{
    QList<NoteRecord> notes;
    for (int i = 0; i < 10000; ++i) {
        NoteRecord n;
        n.title = QStringLiteral("随手记标题 %1 今天的会议纪要").arg(i);
        // The title has already had its %1 filled in, so this arg(i) reaches only the %1 in the
        // body sentence.
        n.richTextData = writeRtf(AttributedText(n.title + QStringLiteral("\n今天和团队讨论了第%1个方案，记下要点。").arg(i)));
        n.tags = {QStringLiteral("工作"), QStringLiteral("会议")};
        n.syncUpdatedAt = Date(700000000 - i * 60.0);
        n.createdAt = n.syncUpdatedAt;
        notes.append(n);
    }
    return notes;
}

// Turns the event loop until done() holds or 30 seconds of real time have passed. It returns
// nothing on a timeout, so a caller that depends on the condition has to test it again, as the
// frame check below does.
void waitFor(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void BM_NotesListFrameMidAnimation(benchmark::State& state)
{
    QTemporaryDir dir;
    ManualClock clock;
    // The file has to exist before the store is constructed, because the store loads its notes
    // from this folder.
    if (!writeFileAtomically(dir.filePath(QStringLiteral("notes.json")), encodeJson(listNotes()))) {
        state.SkipWithError("cannot write notes.json");
        return;
    }
    NoteStore::Environment storeEnv;
    storeEnv.clock = &clock;
    storeEnv.dataFolder = dir.path();
    storeEnv.prepareDataDirectory = [] {};
    NoteStore store(std::move(storeEnv));
    bench::waitForDiskLoad(store);
    StatusToastCenter toasts(clock);
    auto services = std::make_shared<NotesPageServices>();
    NotesDraftKeeper keeper(store, toasts, services);
    NotesViewModel::Environment env;
    // The environment holds plain pointers to locals. They are declared before the page, so the
    // page is destroyed first; keep that order when adding another.
    env.store = &store;
    env.clock = &clock;
    env.toasts = &toasts;
    env.services = services;
    env.draftKeeper = &keeper;
    // Runs each job inside the call that submits it, so its work is finished when the call
    // returns.
    env.runInBackground = [](std::function<void()> job) { job(); };
    NotesPage page(std::move(env), nullptr);
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.resize(1180, 700);
    page.show();
    // The list lays its rows out in batches, one per turn of the event loop.
    QListView* list = page.listColumn()->listView();
    // A valid rectangle for the last row means that the batches have reached the end of the list.
    // The row count test keeps an empty model from counting as laid out.
    const auto laidOut = [list] {
        const int rows = list->model()->rowCount();
        return rows > 0 && list->visualRect(list->model()->index(rows - 1, 0)).isValid();
    };
    waitFor(laidOut);

    // Pin the sixth note (five rows move down, it moves up) and bring the selection marks in, then stop
    // the clock halfway.
    const QUuid sixth = page.model().filteredNoteIDs().at(5);
    page.model().togglePinned(*store.noteByID(sixth));
    page.model().toggleSelectionMode();
    NoteListMotion* motion = page.listColumn()->motion();
    waitFor([&] { return motion->rowOffset(sixth) != 0; });
    // ManualClock moves only when told to, so the animation stays at this instant and each timed
    // render paints the same frame.
    clock.advance(0.05);
    // Offset zero, or progress at 0 or 1, would mean a list at rest, and the timing would then
    // describe a different and cheaper frame.
    if (motion->rowOffset(sixth) == 0 || motion->selectionProgress() <= 0 || motion->selectionProgress() >= 1) {
        state.SkipWithError("the list is not moving");
        return;
    }
    waitFor(laidOut);
    QImage target(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // One render before the loop keeps first-paint costs out of the timed ones.
    list->viewport()->render(&target);
    for (auto _ : state) {
        list->viewport()->render(&target);
        benchmark::DoNotOptimize(target);
    }
}
BENCHMARK(BM_NotesListFrameMidAnimation)->Unit(benchmark::kMillisecond);

} // namespace
