/*
 * Builds a NotesPage widget over a real note store and checks what its columns, inspector, menus,
 * sheets and dialogs show. A test fills the store, opens the page on it, then acts through a
 * widget, the page's model or the store. Delayed work is let through with settle, advance or
 * waitUntil before the widgets, model and store are read back. Several tests replace state shared
 * by the whole process, such as the saved language, the inspector's sources or the sheet
 * factories, and set it back at their end because other tests run in the same process.
 */
#include "NotesPageFixture.h"

#include "ui/images/AttachmentImagePreview.h"
#include "ui/notes/CreateNoteCollectionSheet.h"
#include "ui/notes/attachments/SelectedNoteImageImport.h"
#include "ui/notes/NoteEditorColumn.h"
#include "ui/notes/inspector/NoteInspector.h"
#include "ui/notes/inspector/NoteInspectorSources.h"
#include "ui/notes/NoteListColumn.h"
#include "ui/notes/NoteListModel.h"
#include "ui/design/DesignSystem.h"
#include "ui/notes/NotesPage.h"
#include "ui/notes/NotesPageComponents.h"
#include "ui/root/RootServices.h"
#include "ui/root/SidebarSearchField.h"

#include "platform/AppLanguage.h"

#include <gio/gio.h>

#include <QtCore/QDir>
#include <QtGui/QScreen>
#include <QtCore/QMimeData>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtGui/QImage>

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolButton>

namespace pinwharf::test {
namespace {

// Adds the page to the shared fixture, which supplies the store, model and keeper used below. The
// page works on that store, so it has to be made after the store is open and destroyed before the
// store goes.
class PageWidgetTest : public NotesPageFixture {
protected:
    // Opens the store first because showOpenStore builds the page's environment from it. The
    // returned reference is valid until page is reset or replaced.
    NotesPage& showPage(const QList<NoteRecord>& notes, QSize size = {1000, 700})
    {
        openStore(notes);
        return showOpenStore(size);
    }

    // For tests that opened the store some other way, such as over a damaged file. The size is set
    // before show() so the first layout already has it. Calling this twice would construct the
    // second page before the first is deleted, since the assignment comes after make_unique.
    NotesPage& showOpenStore(QSize size = {1000, 700})
    {
        page = std::make_unique<NotesPage>(pageEnvironment(), nullptr);
        page->resize(size);
        page->show();
        settle();
        return *page;
    }

    // Runs before the fixture object is destroyed, so the page goes while the store it shows still
    // exists.
    void TearDown() override { page.reset(); }

    // Turns a menu into one list that can be compared whole, dividers included. The texts are raw
    // action texts, so an escaped ampersand appears doubled here.
    static QStringList actionTitles(const QMenu& menu)
    {
        QStringList out;
        for (QAction* a : menu.actions())
            out << (a->isSeparator() ? QStringLiteral("—") : a->text());
        return out;
    }

    std::unique_ptr<NotesPage> page;
};

TEST_F(PageWidgetTest, AnEmptyStoreShowsNoNotesInBothColumns)
{
    NotesPage& p = showPage({});
    // The cast gives null both when no empty state is visible and when it is of another type, such
    // as the search progress view, so the ASSERT covers both.
    auto* empty = qobject_cast<NotesUnavailableView*>(p.listColumn()->visibleEmptyState());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->title(), QStringLiteral("还没有随手记"));
    EXPECT_TRUE(p.editorColumn()->showsPlaceholder());
    EXPECT_EQ(p.editorColumn()->placeholder()->title(), QStringLiteral("还没有随手记"));
}

TEST_F(PageWidgetTest, AnUnreadableNotesFileIsToldInsteadOfNoNotesUntilAGoodFileIsBack)
{
    // Cut in half, as a crash of another tool might leave it.
    const QByteArray whole = encodeJson(twoNotes());
    // Half of the encoded bytes lack the closing end of the list, so they cannot be read as one
    // complete JSON document.
    writeNotesBytes(whole.left(whole.size() / 2));
    openWrittenStore();
    // Checked before the page exists: if the store had accepted the file, the titles below would
    // say nothing about corruption.
    ASSERT_EQ(store->dataHealthState(), DataHealthState::archiveCorrupted);
    NotesPage& p = showOpenStore();

    auto* listEmpty = qobject_cast<NotesUnavailableView*>(p.listColumn()->visibleEmptyState());
    ASSERT_TRUE(listEmpty);
    EXPECT_EQ(listEmpty->title(), QStringLiteral("无法读取随手记文件"));
    ASSERT_TRUE(p.editorColumn()->showsPlaceholder());
    const NotesUnavailableView* editorEmpty = p.editorColumn()->placeholder();
    EXPECT_EQ(editorEmpty->title(), QStringLiteral("无法读取随手记文件"));
    p.model().setShowsNoteInspector(true);
    advance(1.5);
    const auto* inspector = p.findChild<NoteInspector*>();
    ASSERT_TRUE(inspector && inspector->showsPlaceholder());
    EXPECT_EQ(inspector->placeholderTitle(), QStringLiteral("无法读取随手记文件"));
    EXPECT_TRUE(editorEmpty->detail().contains(QDir::toNativeSeparators(notesPath())));
    EXPECT_TRUE(editorEmpty->detail().contains(QDir::toNativeSeparators(dataFolder() + QStringLiteral("/Recovery"))));
    const auto* detail = editorEmpty->findChild<QLabel*>(QStringLiteral("unreadableNotesDetail"));
    ASSERT_TRUE(detail);
    // heightForWidth gives the height the wrapped text needs at the label's present width. The
    // paths make this text long, so a label laid out for fewer lines would end up lower than that.
    EXPECT_GE(detail->height(), detail->heightForWidth(detail->width())) << "the detail is cut";

    // The words follow a language switch; the paths stay.
    AppLanguage::save(QStringLiteral("en"));
    QEvent change(QEvent::LanguageChange);
    // The event goes by hand to this one view, and sendEvent delivers it before returning, so the
    // new words can be read without a settle.
    QCoreApplication::sendEvent(p.editorColumn()->placeholder(), &change);
    EXPECT_EQ(editorEmpty->title(), QStringLiteral("The notes file could not be read"));
    EXPECT_TRUE(editorEmpty->detail().startsWith(QStringLiteral("The original file ")));
    // Back to Chinese before the file is repaired, because the titles expected further down are
    // the Chinese ones.
    AppLanguage::save(QStringLiteral("zh-Hans"));

    // A good file put back is read at the next activation, and the page shows the notes.
    writeNotesFile(twoNotes());
    store->reloadIfNotesFileChanged(false);
    // The reload need not be finished when the call returns, so the state is polled; the page is
    // looked at after the store has left the corrupted state.
    ASSERT_TRUE(waitUntil([&] { return store->dataHealthState() != DataHealthState::archiveCorrupted; }));
    settle();
    // With two notes to list, the list has no empty state at all. The editor's and inspector's
    // placeholders are checked for their title, which must drop the unreadable-file words.
    EXPECT_EQ(p.listColumn()->visibleEmptyState(), nullptr);
    EXPECT_EQ(p.editorColumn()->placeholder()->title(), QStringLiteral("还没有随手记"));
    EXPECT_EQ(inspector->placeholderTitle(), QStringLiteral("还没有随手记"));
}

// GNOME's high contrast, set where the desktop keeps it (the memory backend the tests run with), reaches the
// inspector that is open: its surface turns solid at once and back again.
TEST_F(PageWidgetTest, TheOpenInspectorsSurfaceFollowsTheDesktopsHighContrast)
{
    // g_settings_new ends the process when the schema is not installed, so the test needs GNOME's
    // accessibility schema on the machine.
    GSettings* a11y = g_settings_new("org.gnome.desktop.a11y.interface");
    // The key and the desktop name are both set before following starts, so the page is first
    // drawn with high contrast off.
    g_settings_set_boolean(a11y, "high-contrast", FALSE);
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    QObject follower;
    followDesktopAccessibility(&follower);

    NotesPage& p = showPage(twoNotes());
    p.model().setShowsNoteInspector(true);
    advance(1.5); // the opening motion
    QWidget* panel = p.inspectorPanel();
    ASSERT_TRUE(panel->isVisible());
    // On screen, as the window's backing store holds it, low in the panel.
    const QPoint probe = panel->mapTo(&p, QPoint(panel->width() / 2, panel->height() - 12));
    // Pending events run first, so a repaint that is already queued reaches the window before its
    // pixel is read. The page has no parent and is itself the window, which is why the probe is in
    // page coordinates.
    const auto shown = [&] {
        QCoreApplication::processEvents();
        return p.screen()->grabWindow(p.winId()).toImage().pixelColor(probe);
    };
    const QColor glass = shown();
    const QColor solid = schemeColors(panel).textBackground;
    // The two colours must differ to begin with; if they were equal, the comparisons after each
    // switch would pass without any change of surface.
    EXPECT_NE(glass, solid);

    g_settings_set_boolean(a11y, "high-contrast", TRUE);
    // The setting reaches the design environment through a notification, so the test waits for the
    // flag to turn before it reads the pixel.
    ASSERT_TRUE(waitUntil([] { return DesignEnvironment::reduceTransparency(); }));
    EXPECT_EQ(shown(), solid);

    g_settings_set_boolean(a11y, "high-contrast", FALSE);
    ASSERT_TRUE(waitUntil([] { return !DesignEnvironment::reduceTransparency(); }));
    EXPECT_EQ(shown(), glass);
    // g_settings_new hands over a reference that the caller has to release.
    g_object_unref(a11y);
    qunsetenv("XDG_CURRENT_DESKTOP");
}

TEST_F(PageWidgetTest, APendingSearchShowsTheProgressIndicatorThenTheFallback)
{
    NotesPage& p = showPage({note(QStringLiteral("alpha"))});
    // The model takes the text at once while the filtering follows after a short delay. The
    // progress view is therefore expected before time moves, and the fallback 0.13 s later, since
    // "zzz" does not occur in "alpha".
    p.listColumn()->searchField()->setText(QStringLiteral("zzz"));
    EXPECT_EQ(p.model().searchText(), QStringLiteral("zzz"));
    ASSERT_TRUE(p.listColumn()->visibleEmptyState());
    EXPECT_EQ(p.listColumn()->visibleEmptyState()->objectName(), QStringLiteral("searchProgress"));
    EXPECT_TRUE(p.listColumn()->visibleEmptyState()->findChild<SmallProgressIndicator*>());
    advance(0.13);
    ASSERT_TRUE(p.listColumn()->visibleEmptyState());
    EXPECT_EQ(p.listColumn()->visibleEmptyState()->objectName(), QStringLiteral("searchFallback"));

    // "alp" does occur in "alpha", so after the same delay the fallback goes and the single row is
    // back.
    p.listColumn()->searchField()->setText(QStringLiteral("alp"));
    advance(0.13);
    EXPECT_FALSE(p.listColumn()->visibleEmptyState());
    EXPECT_EQ(p.listColumn()->listModel().rowCount(), 1);
}

TEST_F(PageWidgetTest, TheContextMenuListsItsItemsInOrder)
{
    QList<NoteRecord> notes = {note(QStringLiteral("One"), QStringLiteral("text"), 2), note(QStringLiteral("Blank"), {}, 1)};
    NotesPage& p = showPage(notes);
    // The caller owns the menu it gets, hence the unique_ptr; null is a valid result and is
    // expected at the end of this test.
    std::unique_ptr<QMenu> menu(p.listColumn()->buildContextMenu(notes[0].id));
    ASSERT_TRUE(menu);
    EXPECT_EQ(actionTitles(*menu), (QStringList{QStringLiteral("复制正文"), QStringLiteral("置顶"), QStringLiteral("加入合集"),
                                                QStringLiteral("选择这条随手记"), QStringLiteral("—"),
                                                QStringLiteral("删除随手记")}));
    // The first item copies the body. "One" has the body "text" and can be copied, whereas "Blank"
    // has an empty body, so its item is there but disabled.
    EXPECT_TRUE(menu->actions().first()->isEnabled());
    // "destructive" is a dynamic property; an action without it yields an invalid variant, which
    // toBool() turns into false.
    EXPECT_TRUE(menu->actions().last()->property("destructive").toBool());

    std::unique_ptr<QMenu> blank(p.listColumn()->buildContextMenu(notes[1].id));
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank->actions().first()->isEnabled());

    // A note that left the store meanwhile opens no menu.
    (void)store->trashNotes({notes[1].id});
    EXPECT_FALSE(p.listColumn()->buildContextMenu(notes[1].id));
}

TEST_F(PageWidgetTest, TheTagMenuOffersAllTagsFirstAndMarksTheChosenOne)
{
    NotesPage& p = showPage({note(QStringLiteral("plain"))});
    std::unique_ptr<QMenu> bare(p.listColumn()->buildTagMenu());
    EXPECT_EQ(actionTitles(*bare), QStringList{QStringLiteral("全部标签")}) << "no divider without tags";

    // A second store is needed, so the old objects go in order of use: the menu and page first,
    // then the model and keeper, and the store they work on last. From here p refers to a deleted
    // page, which is why the new one is called q.
    bare.reset();
    page.reset();
    model.reset();
    keeper.reset();
    store.reset();
    NotesPage& q = showPage({note(QStringLiteral("a"), {}, 2, {QStringLiteral("R&D")}), note(QStringLiteral("b"), {}, 1, {QStringLiteral("x")})});
    // Chosen before the menu is built, so the menu and the filter button are both read with "x" as
    // the current tag.
    q.model().setSelectedTag(QStringLiteral("x"));
    std::unique_ptr<QMenu> menu(q.listColumn()->buildTagMenu());
    // Qt takes a single ampersand in an action's text as the mark for a shortcut letter, so the
    // tag R&D is written R&&D in the menu. The tag itself stays unescaped, as the check after the
    // trigger shows.
    EXPECT_EQ(actionTitles(*menu), (QStringList{QStringLiteral("全部标签"), QStringLiteral("—"), QStringLiteral("R&&D"),
                                                QStringLiteral("x")}));
    EXPECT_TRUE(q.listColumn()->tagFilterButton()->isActive());
    EXPECT_EQ(q.listColumn()->tagFilterButton()->toolTip(), plainTextToolTip(QStringLiteral("当前标签：x")));
    EXPECT_EQ(q.listColumn()->tagFilterButton()->accessibleName(), QStringLiteral("当前按标签 x 筛选"));
    // Positions count the divider: 0 is the entry for all tags, 1 the divider, 2 "R&&D" and 3 "x".
    menu->actions().at(2)->trigger();
    EXPECT_EQ(q.model().selectedTag(), QStringLiteral("R&D"));
    menu->actions().at(0)->trigger();
    EXPECT_FALSE(q.model().selectedTag());
    EXPECT_FALSE(q.listColumn()->tagFilterButton()->isActive());
    EXPECT_FALSE(q.listColumn()->newNoteButton()->isActive());
}

/// One manual collection, "工作周报", holding whoever names it among its memberships.
class OneManualCollection : public TopicCollectionSource {
public:
    // Returns the same collection on each call. Its id has to equal the key in a note's
    // collectionMemberships, "manual-collection:w" in the test below, for the note to be shown
    // under it.
    QList<DailyTopicCollection> currentCollections() const override
    {
        return {DailyTopicCollection{QStringLiteral("manual-collection:w"), QStringLiteral("工作周报"), {}, {},
                                     std::nullopt, Date(0)}};
    }
};

// Ctrl+N with the inspector open: the blank note shows no tags and no collection, not those of the note before.
TEST_F(PageWidgetTest, ANewNoteInTheOpenInspectorShowsItsOwnTagsAndCollections)
{
    // These sources are shared by the process rather than owned by the page. They are set before
    // the page is built and reset at the end, so later tests do not see this collection.
    noteInspectorSources().collections = std::make_shared<OneManualCollection>();
    NoteRecord weekly = note(QStringLiteral("周报"), QStringLiteral("本周进展"), 2000, {QStringLiteral("工作"), QStringLiteral("会议")});
    weekly.collectionMemberships = QMap<QString, QString>{{QStringLiteral("manual-collection:w"), QStringLiteral("工作周报")}};
    NotesPage& p = showPage({weekly, note(QStringLiteral("Second"), QStringLiteral("second body"), 1000)});
    p.activateWindow();
    // Qt does not fire a window shortcut in a window that is inactive, so the key press below has
    // to wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    p.model().setShowsNoteInspector(true);
    advance(1.5); // the opening motion
    auto* inspector = p.findChild<NoteInspector*>();
    ASSERT_TRUE(inspector);
    const QStringList tags{QStringLiteral("工作"), QStringLiteral("会议")};
    const QStringList collections{QStringLiteral("工作周报")};

    // Each round goes from a note with tags and a collection to a blank one. Repeating it also
    // covers the way back, where the inspector must refill after having been emptied.
    for (int round = 0; round < 3; ++round) {
        store->setSelectedNoteID(weekly.id);
        settle();
        ASSERT_EQ(inspector->shownTags(), tags);
        ASSERT_EQ(inspector->collectionTitles(), collections);

        QTest::keyClick(&p, Qt::Key_N, Qt::ControlModifier);
        settle();
        const std::optional<NoteRecord> blank = store->selectedNote();
        // Guards the lines below: blank is dereferenced there, and the empty lists mean something
        // only if a different note without tags is now selected.
        ASSERT_TRUE(blank && blank->id != weekly.id && blank->tags.isEmpty()) << round;
        EXPECT_EQ(inspector->inspectedNoteID(), blank->id) << round;
        EXPECT_EQ(inspector->shownTags(), QStringList()) << round;
        EXPECT_EQ(inspector->collectionTitles(), QStringList()) << round;
    }
    noteInspectorSources().collections.reset();
}

TEST_F(PageWidgetTest, TheInspectorPushesTheEditorAsideOnlyWhenThereIsRoom)
{
    NotesPage& p = showPage({note(QStringLiteral("a"), QStringLiteral("body"))}, {1000, 552});
    EXPECT_FALSE(p.inspectorPanel()->isVisible());
    p.model().setShowsNoteInspector(true);
    advance(1.5); // the opening motion
    EXPECT_TRUE(p.inspectorPanel()->isVisible());
    EXPECT_EQ(p.inspectorPanel()->width(), 220);
    EXPECT_EQ(p.inspectorPanel()->height(), 380);
    // QRect::right() is left + width - 1, so a 10 pixel margin in a page 1000 wide gives 989. With
    // a width of 220 the panel covers 770 to 989.
    EXPECT_EQ(p.inspectorPanel()->geometry().right(), 1000 - 10 - 1);
    // The editor side gives up 240 pixels: the panel's 220, its margin of 10 and a gap of 10
    // between the two. 1000 - 240 = 760.
    EXPECT_EQ(p.splitter()->parentWidget()->width(), 760);

    // At 790 the panel narrows from 220 to 190 and takes no room from the editor side, which keeps
    // the full 790.
    p.resize(790, 552);
    settle();
    EXPECT_EQ(p.inspectorPanel()->width(), 190);
    EXPECT_EQ(p.splitter()->parentWidget()->width(), 790) << "the panel floats over the editor";
}

TEST_F(PageWidgetTest, TheBatchBarFollowsThePickedNotes)
{
    QList<NoteRecord> notes = {note(QStringLiteral("One"), {}, 2), note(QStringLiteral("Two"), {}, 1)};
    NotesPage& p = showPage(notes);
    NoteListColumn& column = *p.listColumn();
    EXPECT_FALSE(column.batchBar()->isVisible());
    // Selection mode starts with nothing picked: the bar appears with a count of 0, and both
    // actions stay disabled until a note is picked.
    column.selectionButton()->click();
    EXPECT_TRUE(p.model().isSelectingNotes());
    EXPECT_TRUE(column.batchBar()->isVisible());
    EXPECT_TRUE(column.selectionButton()->isActive());
    EXPECT_EQ(column.selectionButton()->accessibleName(), QStringLiteral("结束选择"));
    EXPECT_EQ(column.batchCountLabel()->text(), QStringLiteral("已选 0 项"));
    EXPECT_FALSE(column.createCollectionButton()->isEnabled());
    EXPECT_FALSE(column.batchDeleteButton()->isEnabled());
    EXPECT_EQ(column.selectAllButton()->text(), QStringLiteral("全选"));

    // Once both notes are picked the same button offers the opposite, so its text changes from
    // selecting to clearing.
    column.selectAllButton()->click();
    EXPECT_EQ(column.batchCountLabel()->text(), QStringLiteral("已选 2 项"));
    EXPECT_EQ(column.selectAllButton()->text(), QStringLiteral("取消全选"));
    EXPECT_TRUE(column.batchDeleteButton()->isEnabled());

    // The delete button asks first: a window-modal box with a destructive "删除".
    column.batchDeleteButton()->click();
    QMessageBox* box = p.deleteConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("删除 2 条随手记？"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("删除的随手记保留 7 天，到期后自动清理。"));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // The button is found by role because the order of buttons in a QMessageBox depends on the
    // platform's style.
    QAbstractButton* remove = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QMessageBox::DestructiveRole)
            remove = b;
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->text(), QStringLiteral("删除"));
    remove->click();
    settle();
    EXPECT_TRUE(store->notes().isEmpty());
    EXPECT_FALSE(p.model().showsBatchDeleteConfirmation());
    EXPECT_FALSE(p.model().isSelectingNotes());
}

TEST_F(PageWidgetTest, CancellingADeleteChangesNothing)
{
    QList<NoteRecord> notes = {note(QStringLiteral("One"), {}, 2)};
    NotesPage& p = showPage(notes);
    // Setting the model's field is enough to open the box, so no menu is needed. The box must
    // clear the field again when it is rejected.
    p.model().setNotePendingDeletion(*store->noteByID(notes[0].id));
    QMessageBox* box = p.deleteConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("删除随手记？"));
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QMessageBox::RejectRole)
            b->click();
    settle();
    EXPECT_EQ(store->notes().size(), 1);
    EXPECT_FALSE(p.model().notePendingDeletion());
}

TEST_F(PageWidgetTest, TheCollectionSheetCreatesFromThePickedNotes)
{
    QList<NoteRecord> notes = {note(QStringLiteral("One"), {}, 2), note(QStringLiteral("Two"), {}, 1)};
    NotesPage& p = showPage(notes);
    // Starts selection mode with this note already picked. Without a picked note the create button
    // is disabled, and click() on a disabled button does nothing.
    p.model().beginNoteSelection(notes[0].id);
    p.listColumn()->createCollectionButton()->click();
    auto* sheet = qobject_cast<CreateNoteCollectionSheet*>(p.createCollectionSheet());
    ASSERT_TRUE(sheet);
    sheet->create(); // blank name: nothing happens
    EXPECT_TRUE(p.model().isSelectingNotes());
    sheet->titleField()->setText(QStringLiteral("Reading"));
    sheet->createButton()->click();
    settle();
    EXPECT_FALSE(p.model().isSelectingNotes());
    EXPECT_FALSE(p.model().showsCreateCollection());
    EXPECT_TRUE(store->noteByID(notes[0].id)->collectionMemberships);
}

TEST_F(PageWidgetTest, ATilePreviewOpensTheImageSheetAndClosingClearsIt)
{
    NoteRecord n = note(QStringLiteral("Pictures"));
    for (int i = 1; i <= 3; ++i) {
        NoteAttachment a;
        a.id = numberedID(i);
        a.filename = QStringLiteral("p%1.png").arg(i);
        // The middle attachment is audio, so the image sheet should leave it out.
        a.contentType = i == 2 ? QStringLiteral("audio/mpeg") : QStringLiteral("image/png");
        n.attachments << a;
    }
    NotesPage& p = showPage({n});
    store->setSelectedNoteID(n.id);
    settle();
    ASSERT_TRUE(p.model().selectedNote());
    p.model().setPreviewedAttachment(n.attachments[2]);
    settle();
    auto* sheet = p.findChild<AttachmentImagePreview*>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->attachments().size(), 2);
    // Of attachments 0, 1 and 2 the sheet keeps 0 and 2. The one asked for was 2 in the note and
    // is therefore 1 in the sheet; passing on the note's own index would point past the end.
    EXPECT_EQ(sheet->index(), 1);
    sheet->reject();
    settle();
    EXPECT_FALSE(p.model().previewedAttachment());
}

TEST_F(PageWidgetTest, ClickingRowsSelectsOrPicksByMode)
{
    QList<NoteRecord> notes = {note(QStringLiteral("One"), {}, 2), note(QStringLiteral("Two"), {}, 1)};
    NotesPage& p = showPage(notes);
    QListView* list = p.listColumn()->listView();
    const QModelIndex second = list->model()->index(1, 0);
    // The signal is emitted directly, without a mouse event, so the page's handler is tested apart
    // from the view's own click handling.
    Q_EMIT list->clicked(second);
    EXPECT_EQ(store->selectedNoteID(), notes[1].id);
    EXPECT_EQ(p.model().loadedDesktopNoteID(), notes[1].id);

    p.model().beginNoteSelection();
    Q_EMIT list->clicked(list->model()->index(0, 0));
    EXPECT_TRUE(p.model().selectedNoteIDs().contains(notes[0].id));
    EXPECT_EQ(store->selectedNoteID(), notes[1].id) << "picking leaves the open note alone";
}

TEST_F(PageWidgetTest, DropsAreTakenOnlyForImagesOrFilesWithASelectedNote)
{
    QMimeData text;
    text.setText(QStringLiteral("plain"));
    QMimeData image;
    image.setImageData(QImage(4, 4, QImage::Format_ARGB32));

    NotesPage& p = showPage({note(QStringLiteral("One"))});
    SelectedNoteImageImport& import = *p.editorColumn()->imageImport();
    EXPECT_FALSE(import.acceptsDrop(ItemProvider::fromDrop(text)));
    // The spy is attached before the drop, because the import reports through this signal later
    // and handleImageDrop returning true only says that the drop was taken.
    QSignalSpy imported(&import, &SelectedNoteImageImport::dropImported);
    EXPECT_TRUE(import.handleImageDrop(ItemProvider::fromDrop(image)));
    ASSERT_TRUE(waitUntil([&] { return imported.count() == 1; }));
    settle();
    EXPECT_EQ(store->notes().first().attachments.size(), 1);

    (void)store->trashNotes({store->notes().first().id});
    settle();
    // The same image as before is refused now: with the note trashed there is nothing to attach it
    // to.
    EXPECT_FALSE(import.handleImageDrop(ItemProvider::fromDrop(image)));
}

TEST_F(PageWidgetTest, SheetsFollowTheirFieldsAndCloseWhenANoteIsOpenedFromThem)
{
    QList<NoteRecord> notes = {note(QStringLiteral("One"), {}, 2), note(QStringLiteral("Two"), {}, 1)};
    NotesPageComponents& parts = notesPageComponents();
    // A copy of the shared factories, taken before they are changed through the reference. It is
    // put back at the end, since the lambda refers to the local shown and must not be called after
    // this test.
    const NotesPageComponents saved = parts;
    // QPointer becomes null when the dialog is deleted, so the check after opening the note proves
    // that it is gone, not merely hidden.
    QPointer<QDialog> shown;
    parts.gallerySheet = [&shown](NotesViewModel&, QWidget* parent) {
        shown = new QDialog(parent);
        return shown.data();
    };
    parts.mergeGameSheet = nullptr;
    NotesPage& p = showPage(notes);

    p.model().setShowingDesktopGallery(true);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->windowModality(), Qt::WindowModal);
    p.model().openNoteFromGallery(notes[1].id);
    settle();
    EXPECT_FALSE(shown) << "closed and gone once the note is open";
    EXPECT_EQ(p.model().loadedDesktopNoteID(), notes[1].id);

    // Closing the sheet itself resets its field.
    p.model().setShowingDesktopGallery(true);
    // The pointer was null after the first sheet, so this shows that the factory was called again
    // for a new dialog.
    ASSERT_TRUE(shown);
    shown->reject();
    settle();
    EXPECT_FALSE(p.model().isShowingDesktopGallery());

    // A sheet nobody provides closes again at once.
    p.model().setShowingMergeGame(true);
    settle();
    EXPECT_FALSE(p.model().isShowingMergeGame());
    parts = saved;
}

} // namespace
} // namespace pinwharf::test
