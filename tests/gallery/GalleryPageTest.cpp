/*
 * Drives the whole desktop gallery page against a real note store: keys, preview, delete and undo,
 * the undo bar's motion, the empty states, and screenshots in both colour schemes. A test writes
 * its notes file, calls open(), and only then builds the page with makeView(), which hands the
 * page pointers to the fixture's store, clock, toasts and thumbnail provider. Page time is a
 * manual clock, so motions and the search delay move only when galleryAdvance() is called, while
 * thumbnail decoding runs in real time and is waited for.
 */
#include "storage/NoteStoreFixture.h"

#include "app/StatusToastCenter.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "storage/RichTextSupport.h"
#include "support/PictureProbe.h"
#include "ui/design/DesignSystem.h"
#include "ui/gallery/DesktopGalleryGrid.h"
#include "ui/gallery/DesktopImageGalleryView.h"
#include "ui/gallery/GalleryDetailPane.h"
#include "ui/images/NoteThumbnailProvider.h"
#include "ui/notes/NoteListColumn.h"
#include "ui/root/SidebarSearchField.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace pinwharf::test {
namespace {

// The page's "now" in seconds. The manual clock starts here and note dates count back from it, so
// how old a note looks never depends on the day the test runs.
constexpr double kPageNow = 700000000;

// Paints a flat sky, a green strip over the bottom third and a yellow disc, then returns it as PNG
// bytes. At 900 by 600 the strip starts at y 400 and the disc sits at (675, 150) with radius 75.
// Most of the picture keeps the exact sky colour, which is what the pixel count in the Pictures
// test relies on.
QByteArray pagePhoto(QColor sky, QSize size = {900, 600})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(sky);
    QPainter painter(&image);
    painter.fillRect(QRect(0, size.height() * 2 / 3, size.width(), size.height() / 3), QColor(70, 120, 70));
    painter.setBrush(QColor(245, 215, 90));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(size.width() * 3 / 4, size.height() / 4), size.height() / 8, size.height() / 8);
    // The painter has to let go of the image before it is encoded, or drawing could still be
    // pending.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Picture n gets ID 100 + n, which keeps attachment IDs apart from the note IDs 1 to 5.
NoteAttachment pagePicture(int n, QColor sky, QSize size = {900, 600})
{
    NoteAttachment attachment;
    attachment.id = numberedID(100 + n);
    attachment.filename = QStringLiteral("照片 %1.png").arg(n);
    attachment.contentType = QStringLiteral("image/png");
    attachment.data = pagePhoto(sky, size);
    return attachment;
}

// Owns everything the page points to, plus the page itself as a raw pointer, so each test can
// replace the page while store, clock and thumbnails carry on.
class GalleryPageTest : public NoteStoreFixture {
protected:
    GalleryPageTest()
    {
        // Tests find buttons and compare titles by their Chinese text, so the language is fixed
        // before a page is built.
        UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("zh-Hans"));
    }
    ~GalleryPageTest() override
    {
        // The page goes first because it uses the members below; members are destroyed only after
        // this body has finished.
        delete view;
        // Decodes still running would come back to a provider that is gone.
        EXPECT_TRUE(waitUntil([&] { return thumbnails.isIdle(); }, 5000));
    }

    // The age is in seconds before kPageNow: 600 is ten minutes ago, 86400 + 100 just over a day.
    // A larger age therefore means an older note.
    NoteRecord pageNote(int n, const QString& title, const QString& body, double age, QList<NoteAttachment> files = {},
                        QStringList tags = {})
    {
        NoteRecord record = makeNote(title, kPageNow - age);
        record.id = numberedID(n);
        record.richTextData = richTextData(AttributedText(body));
        record.attachments = std::move(files);
        record.tags = std::move(tags);
        return record;
    }

    /// A few days of mixed notes: photos, a note with a PDF, plain text notes.
    QList<NoteRecord> mixedNotes()
    {
        // ID 150 lies outside the pictures' 101 to 105. The data is a bare header, enough for an
        // attachment that is listed by name and never drawn as a picture.
        NoteAttachment pdf;
        pdf.id = numberedID(150);
        pdf.filename = QStringLiteral("行程单.pdf");
        pdf.contentType = QStringLiteral("application/pdf");
        pdf.data = QByteArray("%PDF-1.4");
        return {
            pageNote(1, QStringLiteral("周末爬山"), QStringLiteral("周末爬山\n山顶的风很大，拍了几张云海。"), 600,
                     {pagePicture(1, QColor(120, 170, 230)), pagePicture(2, QColor(230, 160, 120), {600, 900}),
                      pagePicture(3, QColor(150, 200, 160))},
                     {QStringLiteral("旅行")}),
            pageNote(2, QStringLiteral("周一例会要点"), QStringLiteral("周一例会要点\n1. 确认季度目标\n2. 整理客户反馈\n3. 下周三前交付原型"),
                     3600),
            pageNote(3, QStringLiteral("京都行程"), QStringLiteral("京都行程\n四月初赏樱，提前订好岚山附近的旅馆。"),
                     86400 + 100, {pdf, pagePicture(4, QColor(200, 140, 190))}),
            pageNote(4, QStringLiteral("读书笔记"), QStringLiteral("读书笔记\n好的设计让人一眼看懂怎么用。"), 86400 + 5000),
            pageNote(5, QStringLiteral("灵感"), QStringLiteral("灵感"), 5 * 86400,
                     {pagePicture(5, QColor(90, 110, 200), {800, 800})}),
        };
    }

    // Replaces the current page, so a reference from an earlier call dangles afterwards. Call it
    // after open(), since it takes the store's raw pointer at that moment.
    DesktopImageGalleryView& makeView(QSize size = {980, 700})
    {
        delete view;
        DesktopImageGalleryView::Environment env;
        env.model.store = store.get();
        env.model.clock = &galleryClock;
        env.model.toasts = &toasts;
        env.model.calendar = ZonedCalendar("Asia/Shanghai");
        env.thumbnails = &thumbnails;
        view = new DesktopImageGalleryView(std::move(env));
        view->onOpenNote = [this](const QUuid& id) { opened.append(id); };
        // Lets the page be shown, laid out and report itself visible without a window appearing on
        // the screen.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(size);
        view->show();
        // Runs the events queued by showing, so callers get a page whose layout and focus are in
        // place.
        QCoreApplication::processEvents();
        return *view;
    }

    // Delivers a key press straight to the page, whatever has the focus, and returns whether the
    // page accepted it. False means the page left the key for someone else.
    bool sendKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(view, &press);
        return press.isAccepted();
    }

    // Moves page time, then runs queued events so that work triggered by the new time has taken
    // effect when this returns.
    void galleryAdvance(double seconds)
    {
        galleryClock.advance(seconds);
        QCoreApplication::processEvents();
    }

    // Must stay above the toasts, which are constructed with a reference to this clock.
    ManualClock galleryClock{Date(kPageNow)};
    StatusToastCenter toasts{galleryClock};
    NoteThumbnailProvider thumbnails;
    DesktopImageGalleryView* view = nullptr;
    QList<QUuid> opened;
};

TEST_F(GalleryPageTest, OpensOnTheSelectedNoteAndTheKeysMovePreviewDeleteAndUndo)
{
    writeNotesFile(mixedNotes());
    open();
    store->setSelectedNoteID(numberedID(3));
    DesktopImageGalleryView& v = makeView();
    EXPECT_EQ(v.minimumSize(), QSize(760, 540));
    EXPECT_EQ(v.model().resolvedEntry()->note().id, numberedID(3));
    EXPECT_EQ(v.focusWidget(), &v);
    ASSERT_TRUE(v.detailPane());
    EXPECT_EQ(v.detailPane()->item().note().id, numberedID(3));
    EXPECT_FALSE(v.searchField()->shortcutHint()->isVisible());

    // Down on the last entry wraps to the first.
    EXPECT_TRUE(sendKey(Qt::Key_Right));
    // Starting at note 3, Right and Down together end on note 5, the oldest at five days. One more
    // Right goes round to note 1, and Left crosses the same edge back.
    EXPECT_TRUE(sendKey(Qt::Key_Down));
    EXPECT_EQ(v.model().resolvedEntry()->note().id, numberedID(5));
    EXPECT_TRUE(sendKey(Qt::Key_Right));
    EXPECT_EQ(v.model().resolvedEntry()->note().id, numberedID(1));
    EXPECT_TRUE(sendKey(Qt::Key_Left));
    EXPECT_EQ(v.model().resolvedEntry()->note().id, numberedID(5));

    // Space passes on a note without images, and previews an image otherwise.
    v.model().select(DesktopGalleryItemID{numberedID(2), std::nullopt});
    EXPECT_FALSE(sendKey(Qt::Key_Space));
    EXPECT_EQ(v.preview(), nullptr);
    v.model().select(DesktopGalleryItemID{numberedID(1), std::nullopt});
    EXPECT_TRUE(sendKey(Qt::Key_Space));
    ASSERT_TRUE(v.preview());
    v.preview()->close();
    // Deferred deletes normally wait for the event loop, to which a test body does not return.
    // This runs those queued by closing the preview now, before the next key.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Delete moves the resolved entry's note away and shows the bar; "撤销" brings it back.
    EXPECT_TRUE(sendKey(Qt::Key_Backspace));
    EXPECT_FALSE(store->noteByID(numberedID(1)).has_value());
    EXPECT_TRUE(v.undoBar()->isVisible());
    v.undoButton()->click();
    EXPECT_TRUE(store->noteByID(numberedID(1)).has_value());
    galleryAdvance(1); // the bar leaves
    EXPECT_FALSE(v.undoBar()->isVisible());

    // Escape closes, also while the bar shows; the note stays deleted.
    EXPECT_TRUE(sendKey(Qt::Key_Delete));
    EXPECT_TRUE(v.undoBar()->isVisible());
    // Unlike sendKey(), this sends press and release and offers the key as a shortcut first, so
    // Escape is tested the way a user's key arrives.
    QTest::keyClick(&v, Qt::Key_Escape);
    EXPECT_FALSE(v.isVisible());
    galleryAdvance(6);
    // Four of the five notes remain: closing the page does not bring the deleted one back, even
    // six seconds of page time later.
    EXPECT_EQ(store->notes().size(), 4);

    // "打开随手记" hands the note to the notes page.
    DesktopImageGalleryView& again = makeView();
    // The button is found by its label. If none matched, or clicking reported the note twice, the
    // count of opened notes below would not be one.
    for (QPushButton* button : again.detailPane()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("打开随手记"))
            button->click();
    EXPECT_EQ(opened.size(), 1);
}

// Follows the bar's presence from 0 to 1 and back for both motion settings, and checks that its
// position agrees with the presence.
TEST_F(GalleryPageTest, TheUndoBarComesUpFromTheBottomEdgeAndGoesTheSameWay)
{
    writeNotesFile(mixedNotes());
    open();
    DesktopImageGalleryView& v = makeView();
    // The gallery motion: a spring of 0.28 s, or an ease-out of 0.12 s; a probe inside it and one after.
    struct Timing {
        bool reduceMotion;
        double mid;
        double end;
    };
    // The probe at 0.06 s falls inside both motions. The spring gets until 1.5 s to settle, while
    // the 0.12 s ease-out must already be done at 0.13 s.
    for (const Timing t : {Timing{false, 0.06, 1.5}, Timing{true, 0.06, 0.13}}) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        // Set before the delete, so that the motion the delete starts already runs under this
        // setting.
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        v.model().moveToRecentlyDeleted(numberedID(t.reduceMotion ? 2 : 1));
        ASSERT_TRUE(v.undoBar()->isVisible());
        // At rest the bar's bottom edge meets the page's bottom edge. A larger y means part of the
        // bar is still below the page.
        const int restingTop = v.height() - v.undoBar()->height();
        galleryAdvance(t.mid);
        EXPECT_GT(v.undoBarPresence(), 0);
        EXPECT_LT(v.undoBarPresence(), 1);
        EXPECT_GT(v.undoBar()->y(), restingTop);
        // The clock moves by steps, so only the remainder is added: with reduced motion, 0.06 +
        // 0.07 gives 0.13 s.
        galleryAdvance(t.end - t.mid);
        // Compared exactly: the motion has to land on its target, not just come close to it.
        EXPECT_EQ(v.undoBarPresence(), 1);
        EXPECT_EQ(v.undoBar()->y(), restingTop);

        v.undoButton()->click();
        galleryAdvance(t.mid);
        EXPECT_GT(v.undoBarPresence(), 0);
        EXPECT_LT(v.undoBarPresence(), 1);
        // The bar stays visible while it leaves and is hidden only once its presence has reached
        // 0.
        EXPECT_TRUE(v.undoBar()->isVisible());
        galleryAdvance(t.end - t.mid);
        EXPECT_EQ(v.undoBarPresence(), 0);
        EXPECT_FALSE(v.undoBar()->isVisible());
    }
    // The setting is shared by the whole process, so it is put back for the tests that follow.
    DesignEnvironment::setReduceMotion(false);
}

TEST_F(GalleryPageTest, EmptyStatesAndTheDetailImageHeight)
{
    EXPECT_EQ(DesktopImageGalleryView::detailImageHeight(500), 382);
    EXPECT_EQ(DesktopImageGalleryView::detailImageHeight(250), 180);

    writeNotesFile({});
    open();
    DesktopImageGalleryView& v = makeView();
    EXPECT_EQ(v.detailPane(), nullptr);
    EXPECT_TRUE(v.emptyState()->isVisible());
    EXPECT_EQ(v.emptyTitle()->text(), QStringLiteral("还没有随手记"));
    v.model().setMode(GalleryMode::images);
    EXPECT_EQ(v.emptyTitle()->text(), QStringLiteral("还没有图片"));

    ASSERT_TRUE(store->createNote(QStringLiteral("一条"), QStringLiteral("正文")));
    settle();
    // The new note has no picture, so images mode would still be empty; the detail pane needs the
    // mode that lists all notes.
    v.model().setMode(GalleryMode::all);
    ASSERT_TRUE(v.detailPane());
    // A query with markup in it, to prove that the title shows what was typed letter for letter
    // instead of rendering it bold.
    v.searchField()->lineEdit()->setText(QStringLiteral("<b>zzz</b>"));
    EXPECT_TRUE(v.busyIndicator()->isVisible());
    EXPECT_FALSE(v.emptyTitle()->isVisible());
    // The search starts only after a pause in page time, and its result arrives later still, hence
    // the clock step followed by a real wait. Until then the busy indicator stands in for the
    // empty title.
    galleryAdvance(0.15);
    ASSERT_TRUE(waitUntil([&] { return v.emptyTitle()->isVisible(); }));
    EXPECT_FALSE(v.busyIndicator()->isVisible());
    EXPECT_EQ(v.emptyTitle()->text(), QStringLiteral("没有“<b>zzz</b>”的结果"));
    EXPECT_EQ(v.emptyTitle()->textFormat(), Qt::PlainText);
}

// The environment variable overrides the folder compiled in under the same name. The folder is
// created if needed, and calling this again is harmless.
QString galleryPicturesDir()
{
    const QString dir = qEnvironmentVariable("PINWHARF_GALLERY_PICTURES", QStringLiteral(PINWHARF_GALLERY_PICTURES));
    QDir().mkpath(dir);
    return dir;
}

// Switches the application palette for one scope. The old palette is saved before the body sets
// the new one, and comes back even when a failed ASSERT leaves the test early.
struct GallerySchemeScope {
    explicit GallerySchemeScope(ColorScheme scheme) : saved(QApplication::palette())
    {
        QApplication::setPalette(designPalette(scheme));
    }
    ~GallerySchemeScope() { QApplication::setPalette(saved); }
    QPalette saved;
};

TEST_F(GalleryPageTest, Pictures)
{
    const QList<NoteRecord> notes = mixedNotes();
    writeNotesFile(notes);
    // The same notes as a data folder for `pinwharf --screenshot gallery` (XDG_DATA_HOME=<dir>/gallery-home/data).
    const QString relative = QDir(home.dataHome()).relativeFilePath(dataFolder());
    const QString fixture = galleryPicturesDir() + QStringLiteral("/gallery-home/data/") + relative;
    ASSERT_TRUE(QDir().mkpath(fixture));
    ASSERT_TRUE(writeFileAtomically(fixture + QStringLiteral("/notes.json"), encodeJson(notes)));
    open();
    store->setSelectedNoteID(numberedID(1));

    // Saves the widget as a PNG and returns the same image for pixel checks, converted to one
    // fixed opaque format.
    auto save = [](QWidget& widget, const QString& name) {
        const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(image.save(galleryPicturesDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
        return image;
    };
    for (const auto& [name, scheme] : {std::pair{"light", ColorScheme::light}, std::pair{"dark", ColorScheme::dark}}) {
        SCOPED_TRACE(name);
        const QString suffix = QLatin1Char('-') + QLatin1String(name);
        GallerySchemeScope scope(scheme);
        DesktopImageGalleryView& v = makeView();
        ASSERT_TRUE(waitUntil([&] { return thumbnails.cachedCount() >= 4; }, 5000));
        // Gives the event loop a moment to hand the finished thumbnails to the page and repaint it
        // before the grab.
        QTest::qWait(50);
        const QImage all = save(v, QStringLiteral("gallery-all") + suffix);
        const QColor background = schemeColors(scheme).textBackground;
        // Near the bottom left corner, inside the margin beside the cards, where plain background
        // is expected.
        EXPECT_TRUE(colorNear(all.pixelColor(4, all.height() - 4), background, 3));
        // The first card shows the first photo's sky.
        const QRect firstCard = v.grid()->cardRect(DesktopGalleryItemID{numberedID(1), std::nullopt})
                                    .translated(v.grid()->viewport()->mapTo(&v, QPoint(0, 0)));
        EXPECT_GT(countNear(all, firstCard, QColor(120, 170, 230), 10), 100);

        v.model().setMode(GalleryMode::images);
        QTest::qWait(50);
        ASSERT_TRUE(waitUntil([&] { return thumbnails.cachedCount() >= 6; }, 5000));
        QTest::qWait(50);
        save(v, QStringLiteral("gallery-images") + suffix);

        // A card dragged over the trash zone.
        QWidget* viewport = v.grid()->viewport();
        const QPoint from = v.grid()->cardRect(v.model().resolvedEntry()->id).center();
        const QPoint zone = DesktopGalleryGrid::trashZone(QSizeF(viewport->size())).center().toPoint();
        // The viewport receives the mouse events of a scroll area, so they are sent there in its
        // coordinates. A move names no button of its own; the held one is passed in the set of
        // pressed buttons.
        auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(at), viewport->mapToGlobal(QPointF(at)),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        };
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        // The first move only has to exceed the click tolerance and start the drag; the second
        // carries the card to the zone.
        mouse(QEvent::MouseMove, from + QPoint(0, 12), Qt::LeftButton);
        mouse(QEvent::MouseMove, zone, Qt::LeftButton);
        const QImage dragging = save(v, QStringLiteral("gallery-drag") + suffix);
        const QRect zoneOnPage = DesktopGalleryGrid::trashZone(QSizeF(viewport->size()))
                                     .toAlignedRect()
                                     .translated(viewport->mapTo(&v, QPoint(0, 0)));
        EXPECT_GT(countNear(dragging, zoneOnPage, schemeColors(scheme).red, 40), 50);
        // Back out of the zone before letting go, so the drop deletes nothing and the later
        // pictures still have all notes.
        mouse(QEvent::MouseMove, from, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, from, Qt::NoButton);

        v.model().moveToRecentlyDeleted(numberedID(4));
        QCoreApplication::processEvents();
        galleryAdvance(1); // the bar comes in
        save(v, QStringLiteral("gallery-undo") + suffix);
        // Restores note 4, so the dark pass starts from the same notes as the light one.
        v.undoButton()->click();

        v.searchField()->lineEdit()->setText(QStringLiteral("不存在的词"));
        galleryAdvance(0.15);
        ASSERT_TRUE(waitUntil([&] { return v.emptyTitle()->isVisible(); }));
        save(v, QStringLiteral("gallery-no-results") + suffix);
        v.searchField()->lineEdit()->clear();
    }
    // Trashes the notes through the store, so the pages built below open with nothing to show.
    store->trashNotes({numberedID(1), numberedID(2), numberedID(3), numberedID(4), numberedID(5)});
    settle();
    for (const auto& [name, scheme] : {std::pair{"light", ColorScheme::light}, std::pair{"dark", ColorScheme::dark}}) {
        GallerySchemeScope scope(scheme);
        DesktopImageGalleryView& v = makeView();
        save(v, QStringLiteral("gallery-empty-") + QLatin1String(name));
    }
}

} // namespace
} // namespace pinwharf::test
