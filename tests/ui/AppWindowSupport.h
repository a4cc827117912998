#pragma once

#include "app/AppModel.h"
#include "storage/NoteStore.h"
#include "support/TestSupport.h"
#include "ui/root/MainWindow.h"
#include "ui/root/PinwharfApplication.h"

namespace pinwharf::test {

/// The app's main window shown off screen at 1180 × 760 with the notes loaded; null when they never load.
inline MainWindow* openAppWindow(PinwharfApplication& app)
{
    MainWindow* window = app.mainWindow();
    window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.showMainWindow();
    window->resize(1180, 760);
    if (!waitUntil([&] { return app.appModel().noteStore().isDiskLoadCompleted(); }, 10000))
        return nullptr;
    settleWindows();
    return window;
}

} // namespace pinwharf::test
