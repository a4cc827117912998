/*
 * Runs the whole application up to a real quit and checks what the quit leaves behind: an article
 * import task that has been told to stop, and typed text that has reached the disk. Each test
 * registers the pages, builds the app over the fixture's store, posts a quit and enters the event
 * loop, which returns once that quit is handled. The store has to be installed as the shared one
 * before the app is built, and it outlives the app.
 */
#include "app/AppModel.h"
#include "storage/NoteStore.h"
#include "storage/WebArticleImportTask.h"
#include "support/TestSupport.h"
#include "ui/AppWindowSupport.h"
#include "ui/RegisterPages.h"
#include "ui/editor/InteractiveRichTextView.h"
#include "ui/root/PinwharfApplication.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

/// The app over a store of its own in a private home, as the process-wide store.
class Quit : public ::testing::Test {
protected:
    Quit() { NoteStore::setShared(store.get()); }
    ~Quit() override
    {
        // The app goes first, while the store it works on is still alive and shared. The shared
        // pointer is cleared next, because the member store is destroyed right after this body.
        app.reset();
        NoteStore::setShared(nullptr);
    }

    // Declaration order matters: the private home is in place before the store is constructed and
    // goes away after it.
    IsolatedHome home;
    std::unique_ptr<NoteStore> store = std::make_unique<NoteStore>();
    std::unique_ptr<PinwharfApplication> app;
};

TEST_F(Quit, QuittingTheAppStopsTheArticleImports)
{
    registerAllPages();
    app = std::make_unique<PinwharfApplication>(PinwharfApplication::Options{.tray = false});
    ASSERT_TRUE(waitUntil([&] { return store->isDiskLoadCompleted(); }, 10000));
    // Holding a shared pointer keeps the task alive, so it can still be asked after the quit.
    auto imports = std::dynamic_pointer_cast<WebArticleImportTask>(store->neighbours().articleImports);
    ASSERT_TRUE(imports) << "the app's own import task";
    EXPECT_FALSE(imports->isStopRequested());

    // A quit requested before exec() would have no effect, so a zero timer delivers it from inside
    // the running loop.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_TRUE(imports->isStopRequested());
}

TEST_F(Quit, TextTypedJustBeforeAQuitIsThereAtTheNextStart)
{
    registerAllPages();
    app = std::make_unique<PinwharfApplication>(PinwharfApplication::Options{.tray = false});
    MainWindow* window = openAppWindow(*app);
    ASSERT_TRUE(window);
    ASSERT_FALSE(store->notes().isEmpty()) << "the tutorial notes";
    const QUuid id = store->notes().first().id;
    store->setSelectedNoteID(id);
    window->rootView()->setSelection(QStringLiteral("notes"));
    settleWindows();
    auto* editor = window->findChild<InteractiveRichTextView*>();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitUntil([&] { return !editor->plainString().isEmpty(); }));
    editor->setFocus();
    // An empty selection at the start makes the typed text a prefix, which is what both startsWith
    // checks look for.
    editor->setSelectedRange({0, 0});
    const QString typed = QStringLiteral("Typed just before quitting ");
    QTest::keyClicks(editor, typed);
    ASSERT_TRUE(editor->plainString().startsWith(typed));

    // Well within the autosave's delay: the quit itself must write it.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();

    // The next start reads what reached the disk.
    NoteStore next;
    ASSERT_TRUE(waitUntil([&] { return next.isDiskLoadCompleted(); }, 10000));
    EXPECT_TRUE(next.plainText(next.noteByID(id)).startsWith(typed));
}

} // namespace
} // namespace pinwharf::test
