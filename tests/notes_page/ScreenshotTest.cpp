#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "storage/DataDirectory.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteStore.h"
#include "support/TestSupport.h"
#include "ui/RegisterPages.h"
#include "app/AppModel.h"
#include "ui/notes/NoteEditorColumn.h"
#include "ui/notes/NoteListColumn.h"
#include "ui/notes/NotesPage.h"
#include "ui/notes/NotesPageLayout.h"
#include "ui/root/MainWindow.h"
#include "ui/root/PinwharfApplication.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QSplitter>

namespace pinwharf::test {
namespace {

// The notes page in the real window over a data folder of five notes, with the inspector open, drawn at
// two window widths: wide enough for the inspector to push the editor aside, and narrow enough for it to
// float over the editor. The pictures land in the build folder for people to look at.

QList<NoteRecord> fixtureNotes()
{
    struct Seed {
        const char16_t* title;
        const char16_t* body;
        QStringList tags;
        bool pinned;
    };
    const Seed seeds[] = {
        {u"周一例会要点", u"周一例会要点\n1. 确认季度目标\n2. 整理客户反馈\n3. 下周三前交付原型", {QStringLiteral("工作"), QStringLiteral("会议")}, true},
        {u"读书笔记：《设计心理学》", u"读书笔记：《设计心理学》\n好的设计让人一眼看懂怎么用。可供性、意符、反馈、映射。", {QStringLiteral("阅读")}, false},
        {u"周末采购", u"周末采购\n☐ 牛奶\n☐ 面包\n☑ 咖啡豆", {QStringLiteral("生活")}, false},
        {u"旅行计划：京都", u"旅行计划：京都\n四月初赏樱，提前订好岚山附近的旅馆。", {QStringLiteral("旅行"), QStringLiteral("计划")}, false},
        {u"灵感", u"灵感\n把每天的零散想法收在一起，周末再整理。", {}, false},
    };
    QList<NoteRecord> notes;
    double updated = 760000000;
    for (const Seed& seed : seeds) {
        NoteRecord note;
        note.title = QString::fromUtf16(seed.title);
        note.richTextData = notebody::richTextData(AttributedText(QString::fromUtf16(seed.body)));
        note.tags = seed.tags;
        note.isPinned = seed.pinned;
        note.createdAt = Date(updated);
        note.syncUpdatedAt = Date(updated);
        updated -= 86400;
        notes.append(note);
    }
    return notes;
}

void settle()
{
    for (int i = 0; i < 6; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(NotesPageScreenshot, FiveNotesWithTheInspectorAt1280And960)
{
    IsolatedHome home;
    const QList<NoteRecord> notes = fixtureNotes();
    ASSERT_TRUE(makePrivateDirectories(appDataDirectoryURL()));
    ASSERT_TRUE(writeFileAtomically(appDataDirectoryURL() + QStringLiteral("/notes.json"), encodeJson(notes)));

    registerAllPages();
    auto app = std::make_unique<PinwharfApplication>(PinwharfApplication::Options{.tray = false});
    MainWindow* window = app->mainWindow();
    window->rootView()->setSelection(QStringLiteral("notes"));
    window->setAttribute(Qt::WA_DontShowOnScreen, true);
    window->resize(1280, 800);
    app->showMainWindow();
    NoteStore& store = app->appModel().noteStore();
    ASSERT_TRUE(waitUntil([&] { return store.isDiskLoadCompleted(); }, 10000));
    settle();

    auto* page = qobject_cast<NotesPage*>(window->rootView()->currentPage());
    ASSERT_TRUE(page);
    store.setSelectedNoteID(notes.at(1).id);
    page->model().setShowsNoteInspector(true);
    // The panel is taken once it has come in.
    ASSERT_TRUE(waitUntil([&] { return page->inspectorPresence() == 1; }));
    settle();
    EXPECT_EQ(page->model().loadedDesktopNoteID(), notes.at(1).id);

    const QString dir = QStringLiteral(PINWHARF_NOTES_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));

    // Wide: the editor column gives way to the panel.
    window->resize(1280, 800);
    settle();
    NotesPageLayout wide = NotesPageLayout::compute(page->width(), page->height(), true);
    EXPECT_GT(wide.contentTrailingInset, 0) << page->width();
    EXPECT_TRUE(page->inspectorPanel()->isVisible());
    EXPECT_EQ(page->splitter()->parentWidget()->width(), page->width() - int(wide.contentTrailingInset));
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/notes-inspector-1280.png")));

    // Narrow: the panel floats over the editor.
    window->resize(960, 800);
    settle();
    NotesPageLayout narrow = NotesPageLayout::compute(page->width(), page->height(), true);
    EXPECT_EQ(narrow.contentTrailingInset, 0) << page->width();
    EXPECT_TRUE(page->inspectorPanel()->isVisible());
    EXPECT_EQ(page->splitter()->parentWidget()->width(), page->width());
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/notes-inspector-960.png")));

    app.reset();
    settle();
}

} // namespace
} // namespace pinwharf::test
