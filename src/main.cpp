#include "app/AppModel.h"
#include "platform/Date.h"
#include "platform/LibraryWarmUp.h"
#include "platform/SingleInstance.h"
#include "platform/StartupTiming.h"
#include "platform/UserDefaults.h"
#include "platform/ZonedCalendar.h"
#include "reminders/TimeReminderSuggestion.h"
#include "storage/NoteStore.h"
#include "ui/RegisterPages.h"
#include "ui/design/DesignFonts.h"
#include "ui/Screenshot.h"
#include "ui/images/AttachmentImagePreview.h"
#include "ui/images/NoteThumbnailProvider.h"
#include "ui/notes/NotesPage.h"
#include "ui/editor/StationPasteboardImages.h"
#include "ui/memory/review/MemoryReviewSheet.h"
#include "ui/mergegame/MergeGameView.h"
#include "ui/motion/MotionActivity.h"
#include "ui/root/AppTab.h"
#include "ui/root/MainWindow.h"
#include "ui/root/PinwharfApplication.h"
#include "ui/root/RootNavigation.h"
#include "ui/root/SettingsWindow.h"
#include "ui/schedule/ScheduleView.h"
#include "ui/settings/AgentAccessPreview.h"
#include "ui/settings/SettingsDetailSheet.h"
#include "ui/settings/SettingsView.h"
#include "ui/today/TodayContentLoader.h"
#include "ui/today/TodayThumbnail.h"
#include "ui/today/TodayView.h"
#include "ui/today/composer/TodayComposer.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThreadPool>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace pinwharf;

namespace {

void settle(QApplication& app)
{
    for (int i = 0; i < 5; ++i) {
        app.processEvents(QEventLoop::AllEvents, 50);
        // Outside exec() deferred deletions wait for a loop that never starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

/// Runs the loop until the motion the last changes set off has played (bounded: a turning busy indicator never
/// ends), so a picture shows the page as it settles.
void settleMotion(QApplication& app, QWidget* target)
{
    const auto playing = [target] {
        if (MotionActivity::runningCount() > 0)
            return true;
        for (const QAbstractAnimation* animation : target->findChildren<QAbstractAnimation*>())
            if (animation->state() == QAbstractAnimation::Running && animation->loopCount() > 0)
                return true;
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    while (playing() && waited.elapsed() < 2000)
        app.processEvents(QEventLoop::AllEvents, 20);
    settle(app);
}

/// A sheet is a window of its own: draw it where it hangs, at the top centre of `target`, over a dimmed picture.
QPixmap pictureWithSheet(QWidget* target, QWidget* sheet)
{
    QPixmap pixmap = target->grab();
    const QPixmap sheetPixmap = sheet->grab();
    QPainter painter(&pixmap);
    painter.fillRect(pixmap.rect(), QColor(0, 0, 0, 40));
    const QPoint at((target->width() - sheet->width()) / 2, 0);
    for (int spread = 8; spread > 0; --spread)
        painter.fillRect(QRect(at, sheet->size()).adjusted(-spread, 0, spread, spread), QColor(0, 0, 0, 6));
    painter.drawPixmap(at, sheetPixmap);
    return pixmap;
}

/// The notes page with one of its sheets open, for the selected note when it has an image, else the newest
/// note that has one; the picture of the image preview waits for its decode.
std::optional<QPixmap> notesSheetPicture(QApplication& app, QWidget* target, RootView* root, const QString& page)
{
    auto* notes = qobject_cast<NotesPage*>(root->currentPage());
    if (!notes)
        return std::nullopt;
    NotesViewModel& model = notes->model();
    NoteStore& store = model.store();
    auto firstImage = [](const NoteRecord& note) -> std::optional<NoteAttachment> {
        for (const NoteAttachment& attachment : note.attachments)
            if (attachment.contentType.toLower().startsWith(QStringLiteral("image/")))
                return attachment;
        return std::nullopt;
    };
    std::optional<NoteAttachment> image;
    if (const std::optional<NoteRecord> selected = model.selectedNote())
        image = firstImage(*selected);
    if (!image) {
        std::optional<NoteRecord> newest;
        for (const NoteRecord& note : store.notes())
            if (firstImage(note) && (!newest || note.createdAt > newest->createdAt))
                newest = note;
        if (newest) {
            store.setSelectedNoteID(newest->id);
            settle(app);
            image = firstImage(*newest);
        }
    }
    if (page == QLatin1String("gallery")) {
        model.setShowingDesktopGallery(true);
    } else if (page == QLatin1String("merge-game")) {
        model.setShowingMergeGame(true);
    } else {
        if (!image)
            return std::nullopt;
        model.setPreviewedAttachment(*image);
    }
    settle(app);
    QDialog* sheet = nullptr;
    for (QDialog* dialog : notes->findChildren<QDialog*>())
        if (dialog->isVisible())
            sheet = dialog;
    if (!sheet)
        return std::nullopt;
    // The thumbnails the sheet asked for belong in the picture (bounded).
    QElapsedTimer thumbnails;
    thumbnails.start();
    while (!NoteThumbnailProvider::shared().isIdle() && thumbnails.elapsed() < 5000)
        app.processEvents(QEventLoop::AllEvents, 50);
    settle(app);
    if (auto* preview = qobject_cast<AttachmentImagePreview*>(sheet)) {
        QElapsedTimer decoding;
        decoding.start();
        while (preview->shownImage().isNull() && !preview->hasFailed() && decoding.elapsed() < 5000)
            app.processEvents(QEventLoop::AllEvents, 50);
    }
    if (auto* table = sheet->findChild<MergeGameView*>()) {
        // The opening deal belongs in the picture at rest.
        QElapsedTimer dealing;
        dealing.start();
        while (table->isAnimating() && dealing.elapsed() < 5000)
            app.processEvents(QEventLoop::AllEvents, 20);
    }
    settle(app);
    return pictureWithSheet(target, sheet);
}

/// A draft in the today composer: a line of text and the pictures of the newest note that has some.
void fillScreenshotDraft(TodayComposer& composer, const NoteStore& store)
{
    composer.setText(QStringLiteral("周末的照片，挑几张发给家人 #生活"));
    for (const NoteRecord& note : store.notes()) {
        QList<NoteAttachment> images;
        for (const NoteAttachment& attachment : note.attachments)
            if (attachment.contentType.startsWith(QStringLiteral("image/")))
                images.push_back(attachment);
        if (!images.isEmpty()) {
            composer.appendImages(images);
            break;
        }
    }
}

/// A practice table on its own, its cards at rest.
QPixmap mergePracticePicture(QApplication& app, QSize size)
{
    MergeGameView table({}, 0);
    table.setAttribute(Qt::WA_DontShowOnScreen, true);
    table.resize(size);
    table.show();
    QElapsedTimer dealing;
    dealing.start();
    while (table.isAnimating() && dealing.elapsed() < 5000)
        app.processEvents(QEventLoop::AllEvents, 20);
    settle(app);
    return table.grab();
}

int renderScreenshot(QApplication& app, const ScreenshotRequest& request)
{
    PinwharfApplication pinwharf({.tray = false});
    MainWindow* window = pinwharf.mainWindow();
    RootView* root = window->rootView();
    UserDefaults& defaults = UserDefaults::standard();
    const QString selectionKey = QString::fromLatin1(kSelectedTabKey);
    const auto storedSelection = defaults.stringValue(selectionKey);

    QWidget* target = window;
    const QString settingsPrefix = QStringLiteral("settings-window:");
    std::optional<SettingsDetail> detail;
    if (request.page.startsWith(settingsPrefix))
        detail = settingsDetailFromIdentifier(QStringView(request.page).mid(settingsPrefix.size()));
    // The agent-access page is drawn over a stand-in of the service with two connections.
    if (detail == SettingsDetail::agentAccess)
        AgentAccessService::installShared(makeAgentAccessPreview(Clock::shared()));
    if (request.page == QLatin1String("settings-window") || detail) {
        target = pinwharf.settingsWindow();
    } else if (isNotesSheetScreenshot(request.page)) {
        root->setSelection(rawValue(AppTab::notes));
    } else if (request.page == QLatin1String("today-review") || request.page == QLatin1String("today-draft")) {
        root->setSelection(rawValue(AppTab::today));
    } else if (request.page != QLatin1String("root") && request.page != QLatin1String("memory-review")
               && request.page != QLatin1String("merge-game-practice")) {
        root->setSelection(request.page);
    }
    target->resize(request.size);
    window->setAttribute(Qt::WA_DontShowOnScreen, true);
    target->setAttribute(Qt::WA_DontShowOnScreen, true);
    pinwharf.showMainWindow();
    target->show();

    // The normal start-up runs; wait for the notes to be applied (bounded, a broken data folder still
    // gives a picture).
    NoteStore& store = pinwharf.appModel().noteStore();
    QElapsedTimer waited;
    waited.start();
    while (!store.isDiskLoadCompleted() && waited.elapsed() < 10000)
        app.processEvents(QEventLoop::AllEvents, 50);
    settle(app);
    // A page that fetches reminders when shown (the reminders page) belongs in the picture with its lists.
    QElapsedTimer fetching;
    fetching.start();
    while (pinwharf.appModel().isRefreshingReminders() && fetching.elapsed() < 10000)
        app.processEvents(QEventLoop::AllEvents, 50);
    settle(app);
    target->resize(request.size);
    settle(app);
    // The schedule page loads its calendars and events after it is shown: wait for them (bounded).
    if (auto* schedule = window->findChild<ScheduleView*>()) {
        waited.restart();
        while (schedule->state().isLoading() && waited.elapsed() < 5000)
            app.processEvents(QEventLoop::AllEvents, 50);
        settle(app);
    }

    // The today page computes its day content and decodes its pictures after it is shown (bounded).
    if (auto* today = window->findChild<TodayView*>()) {
        // The day's follow-up question is evaluated once the start-up has run to its end.
        AppModel& model = pinwharf.appModel();
        waited.restart();
        while ((!model.didBootstrap() || model.isBootstrapRunning()) && waited.elapsed() < 10000)
            app.processEvents(QEventLoop::AllEvents, 50);
        waited.restart();
        while (model.isPreparingHomeFollowUp() && waited.elapsed() < 5000)
            app.processEvents(QEventLoop::AllEvents, 50);
        waited.restart();
        while ((store.isReviewRebuildPending() || !today->loader().isCurrent()) && waited.elapsed() < 5000)
            app.processEvents(QEventLoop::AllEvents, 50);
        settle(app);
        const auto decoding = [today] {
            for (TodayThumbnail* thumbnail : today->findChildren<TodayThumbnail*>())
                if (thumbnail->image().isNull() && thumbnail->isLoading())
                    return true;
            return false;
        };
        if (request.page == QLatin1String("today-draft"))
            if (auto* composer = today->findChild<TodayComposer*>())
                fillScreenshotDraft(*composer, store);
        waited.restart();
        while (decoding() && waited.elapsed() < 5000)
            app.processEvents(QEventLoop::AllEvents, 50);
        settle(app);
    }

    if (request.page == QLatin1String("today-review")) {
        if (auto* today = window->findChild<TodayView*>())
            if (auto* scroll = today->findChild<QScrollArea*>()) {
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                settle(app);
            }
    }
    settleMotion(app, target);
    QPixmap pixmap = target->grab();
    if (detail) {
        // The sheet is a window of its own: draw it where it hangs, at the top centre of the window.
        auto* view = qobject_cast<SettingsView*>(pinwharf.settingsWindow()->content());
        if (view) {
            view->setPresentedDetail(*detail);
            settle(app);
            if (SettingsDetailSheet* sheet = view->sheet())
                settleMotion(app, sheet);
            if (SettingsDetailSheet* sheet = view->sheet())
                pixmap = pictureWithSheet(target, sheet);
        }
    }
    if (request.page == QLatin1String("memory-review")) {
        // The sheet hangs over the window like the settings sheets; it is drawn once its entries are in.
        MemoryReviewSheet* review = MemoryReviewSheet::makeForApp(pinwharf.appModel(), window);
        review->setAttribute(Qt::WA_DontShowOnScreen, true);
        review->resize(std::min(860, request.size.width()), std::min(680, request.size.height()));
        review->show();
        waited.restart();
        while (review->view()->model().allEntries().isEmpty() && !store.notes().isEmpty() && waited.elapsed() < 5000)
            app.processEvents(QEventLoop::AllEvents, 50);
        settle(app);
        pixmap = pictureWithSheet(target, review);
        review->deleteLater();
    }
    if (request.page == QLatin1String("merge-game-practice"))
        pixmap = mergePracticePicture(app, request.size);
    if (isNotesSheetScreenshot(request.page)) {
        if (std::optional<QPixmap> withSheet = notesSheetPicture(app, target, root, request.page))
            pixmap = *withSheet;
    }
    // A picture should not move the user's last page.
    if (storedSelection)
        defaults.setValue(selectionKey, *storedSelection);
    else
        defaults.removeValue(selectionKey);
    if (!pixmap.save(request.outPath, "PNG")) {
        std::fprintf(stderr, "pinwharf: cannot write %s\n", qPrintable(request.outPath));
        return 1;
    }
    // Let pending saves reach the disk before leaving: past the save's coalescing delay, then until the
    // persistence queue has written what it was given (start-up may have seeded notes).
    QElapsedTimer saving;
    saving.start();
    while (saving.elapsed() < 400)
        app.processEvents(QEventLoop::AllEvents, 50);
    store.localPersistenceQueue().sync([] {});
    settle(app);
    return 0;
}

/// For the start-up timing log: the first paint of the main window and the first one of the notes list
/// with rows in it.
class StartupPaintWatcher : public QObject {
public:
    explicit StartupPaintWatcher(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        if (!m_windowPainted && object->isWidgetType() && static_cast<QWidget*>(object)->window() == m_window) {
            m_windowPainted = true;
            logStartupEvent("window_first_paint");
        }
        auto* list = object->parent() ? qobject_cast<QAbstractItemView*>(object->parent()) : nullptr;
        if (list && list->objectName() == QLatin1String("noteList") && list->viewport() == object && list->model()
            && list->model()->rowCount() > 0) {
            logStartupEvent("notes_rows_painted");
            qApp->removeEventFilter(this);
        }
        return false;
    }

private:
    QWidget* m_window;
    bool m_windowPainted = false;
};

} // namespace

int main(int argc, char** argv)
{
    logStartupEvent("main");
    QStringList rawArgs;
    for (int i = 0; i < argc; ++i)
        rawArgs << QString::fromLocal8Bit(argv[i]);
    QString error;
    const auto screenshot = parseScreenshotArguments(rawArgs, &error);
    if (screenshot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // No Qt::AA_ShareOpenGLContexts: with it QApplication creates a GL context (Mesa, LLVM) at once. Qt
    // WebEngine, loaded with the first article import, creates its share context then (makeModuleWebPageLoader).
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pinwharf"));
    QApplication::setApplicationDisplayName(QStringLiteral("文珞"));
    QApplication::setDesktopFileName(QStringLiteral("pinwharf"));
    // Before any window is built, for the app and the screenshot path alike.
    setPasteboardImageSource(std::make_shared<StationPasteboardImages>());
    registerAllPages();

    if (screenshot) {
        if (!error.isEmpty()) {
            std::fprintf(stderr, "pinwharf: %s\n", qPrintable(error));
            return 2;
        }
        return renderScreenshot(app, *screenshot);
    }

    const QStringList arguments = rawArgs.mid(1);
    if (SingleInstance::sendToRunningInstance(arguments))
        return 0;
    SingleInstance instance;
    instance.listen();
    // While the app model and the window shell are made: the window's first icons need these.
    warmUpLibrariesInBackground();
    // The notes page looks for a reminder in the open note when it first shows: its patterns compile here.
    QThreadPool::globalInstance()->start([] {
        (void)detectTimeReminderSuggestion(QStringLiteral("记得明天下午3点开会"),
                                           Date::fromDateTime(QDateTime::currentDateTime()), ZonedCalendar::current());
    });

    watchGuiThreadStalls(15);
    std::optional<StartupPaintWatcher> paints;
    std::optional<PinwharfApplication> application;
    {
        const StartupPhase building("build_application");
        application.emplace(PinwharfApplication::Options{.firstPageOnNextTurn = true});
    }
    PinwharfApplication& pinwharf = *application;
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &pinwharf,
                     [&pinwharf](const QStringList& later) { pinwharf.handleArguments(later, true); });
    // The interface's font faces are opened on the loop's first turn, the window is built on the second, its page
    // on the third, it is readied on the fourth and shown on the fifth, so that no turn runs long and the
    // display's events are handled in between (the notes load meanwhile). What a turn posts runs on the next one.
    const std::vector<std::function<void()>> steps{
        [] {
            const StartupPhase loading("preload_fonts");
            preloadDesignFonts();
        },
        [&pinwharf, &paints] {
            MainWindow* window = pinwharf.mainWindow();
            if (lcStartupTiming().isDebugEnabled())
                paints.emplace(window);
        },
        [] {}, // the page, which the window posted
        [&pinwharf] {
            // The window's first paint comes in the turn that shows it: polish and native window before.
            const StartupPhase preparing("prepare_main_window");
            pinwharf.prepareMainWindow();
        },
        [&pinwharf, &arguments] {
            {
                const StartupPhase showing("show_main_window");
                pinwharf.showMainWindow();
            }
            pinwharf.handleArguments(arguments, false);
        },
    };
    std::function<void(std::size_t)> runStep = [&pinwharf, &steps, &runStep](std::size_t i) {
        steps[i]();
        if (i + 1 < steps.size())
            QMetaObject::invokeMethod(&pinwharf, [&runStep, i] { runStep(i + 1); }, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&pinwharf, [&runStep] { runStep(0); }, Qt::QueuedConnection);
    return app.exec();
}
