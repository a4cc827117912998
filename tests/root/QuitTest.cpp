#include "app/AppModel.h"
#include "storage/NoteStore.h"
#include "storage/WebArticleImportTask.h"
#include "support/TestSupport.h"
#include "ui/RegisterPages.h"
#include "ui/root/PinwharfApplication.h"

#include <QtCore/QTimer>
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
        app.reset();
        NoteStore::setShared(nullptr);
    }

    IsolatedHome home;
    std::unique_ptr<NoteStore> store = std::make_unique<NoteStore>();
    std::unique_ptr<PinwharfApplication> app;
};

TEST_F(Quit, QuittingTheAppStopsTheArticleImports)
{
    registerAllPages();
    app = std::make_unique<PinwharfApplication>(PinwharfApplication::Options{.tray = false});
    ASSERT_TRUE(waitUntil([&] { return store->isDiskLoadCompleted(); }, 10000));
    auto imports = std::dynamic_pointer_cast<WebArticleImportTask>(store->neighbours().articleImports);
    ASSERT_TRUE(imports) << "the app's own import task";
    EXPECT_FALSE(imports->isStopRequested());

    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_TRUE(imports->isStopRequested());
}

} // namespace
} // namespace pinwharf::test
