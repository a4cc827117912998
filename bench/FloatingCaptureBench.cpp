#include "capture/FloatingCaptureStore.h"
#include "platform/Clock.h"
#include "storage/NoteStore.h"
#include "ui/capture/FloatingMemoTextView.h"
#include "ui/capture/UnifiedCaptureView.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>

using namespace pinwharf;

namespace {

// One keystroke in the floating memo editor on a 200,000-character draft, on the GUI thread: the key event
// with its edit and layout, the deferred write's restart and the capture view's refresh that follows.
void BM_FloatingMemoKeystrokeLongDraft(benchmark::State& state)
{
    QTemporaryDir folder;
    ManualClock clock;
    NoteStore::Environment storeEnv;
    storeEnv.clock = &clock;
    storeEnv.dataFolder = folder.path();
    storeEnv.startLoad = false;
    storeEnv.prepareDataDirectory = [] {};
    NoteStore store(std::move(storeEnv));
    FloatingCaptureStore capture;
    QString draft;
    for (int i = 0; draft.size() < state.range(0); ++i)
        draft += QStringLiteral("第%1行：随手记下的想法，some words too.\n").arg(i);
    draft.truncate(state.range(0));
    capture.setText(draft);

    UnifiedCaptureView::Environment env;
    env.capture = &capture;
    env.noteStore = &store;
    env.clock = &clock;
    UnifiedCaptureView view(std::move(env));
    view.resize(344, 192);
    view.show();
    QCoreApplication::processEvents();
    FloatingMemoTextView* editor = view.memoTextView();
    editor->moveCursor(QTextCursor::End);

    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("字"));
        QCoreApplication::sendEvent(editor, &press);
        QCoreApplication::processEvents();
    }
    clock.advance(1);
    QCoreApplication::processEvents();
    state.counters["draft_units"] = double(capture.text().size());
}
BENCHMARK(BM_FloatingMemoKeystrokeLongDraft)->Arg(200'000)->Arg(3'000)->Unit(benchmark::kMicrosecond);

} // namespace
