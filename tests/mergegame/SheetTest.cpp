/*
 * Covers the dialog that the notes page opens for the merge table, and the pictures shown on its
 * cards. The first test clicks the toolbar button and later the table's exit button, and follows
 * the page model's flag and the dialog in between. The second feeds attachments to
 * MergeGameScreenshot and waits for the results in the shared NoteThumbnailProvider cache.
 */
#include "MergeGameFixture.h"

#include "ui/images/NoteThumbnailProvider.h"
#include "ui/mergegame/MergeGameScreenshot.h"
#include "ui/mergegame/MergeGameView.h"
#include "ui/mergegame/MergeTableHeader.h"
#include "ui/notes/NotesPage.h"
#include "ui/notes/list/NotesToolbarItems.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>
#include <QtWidgets/QToolButton>

namespace pinwharf::test {
namespace {

class MergeSheetTest : public MergeGameFixture {};

TEST_F(MergeSheetTest, TheToolbarItemOpensTheSheetAndClosingItResetsTheField)
{
    openNotes(userNotes(9));
    keeper = std::make_unique<NotesDraftKeeper>(*store, toasts, services);
    NotesViewModel::Environment env;
    env.store = store.get();
    env.clock = &clock;
    env.toasts = &toasts;
    env.services = services;
    env.draftKeeper = keeper.get();
    // Jobs run inline on the calling thread, which keeps the page's background work in step with
    // the test.
    env.runInBackground = [](std::function<void()> job) { job(); };
    auto page = std::make_unique<NotesPage>(std::move(env), nullptr);
    page->resize(1100, 800);
    page->show();
    settle();
    NotesToolbarItems items(page->model());
    ASSERT_TRUE(items.mergeGameButton()->isEnabled());
    items.mergeGameButton()->click();
    settle();
    ASSERT_TRUE(page->model().isShowingMergeGame());
    // Held weakly: closing the sheet deletes it.
    QPointer<QDialog> sheet;
    // The page may own other dialogs, so the sheet is picked by being visible and holding a
    // MergeGameView.
    for (QDialog* dialog : page->findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->findChild<MergeGameView*>())
            sheet = dialog;
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->minimumSize(), MergeGameView::kMinimumSize);
    EXPECT_EQ(sheet->size(), QSize(1060, 740));
    auto* table = sheet->findChild<MergeGameView*>();
    EXPECT_FALSE(table->model().isPractice());
    EXPECT_EQ(table->model().cardsOnTableCount(), 9);

    auto* exit = qobject_cast<QAbstractButton*>(table->header()->exitButton());
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->toolTip().contains(QStringLiteral("退出牌桌")));
    exit->click();
    settle();
    EXPECT_FALSE(page->model().isShowingMergeGame());
    // A deleted sheet leaves the QPointer null and a hidden one is not visible; either counts as
    // closed.
    EXPECT_FALSE(sheet && sheet->isVisible());
}

QByteArray mergeEncoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

NoteAttachment mergeImageAttachment(const QByteArray& data, std::optional<QString> storagePath = std::nullopt)
{
    NoteAttachment a;
    a.contentType = QStringLiteral("image/jpeg");
    a.filename = QStringLiteral("x.jpg");
    a.data = data;
    a.storagePath = std::move(storagePath);
    return a;
}

// Starts the decode through image(), then polls the cache under the same key. An idle provider
// ends the wait too, so an attachment that yields no picture returns null without using up the
// time limit.
QPixmap mergeLoaded(const NoteAttachment& attachment)
{
    QPixmap picture = MergeGameScreenshot::image(attachment);
    waitUntil([&] {
        picture = NoteThumbnailProvider::shared().cached(MergeGameScreenshot::cacheKey(attachment));
        return !picture.isNull() || NoteThumbnailProvider::shared().isIdle();
    }, 10000);
    return picture;
}

TEST_F(MergeSheetTest, CardImagesAreDecodedAsideUprightAndBounded)
{
    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(Qt::green);
    const NoteAttachment large = mergeImageAttachment(mergeEncoded(big, "JPEG"));
    // The first ask only starts the decode: it runs on a worker, not while the card paints.
    EXPECT_TRUE(MergeGameScreenshot::image(large).isNull());
    EXPECT_TRUE(NoteThumbnailProvider::shared().isDecoding(MergeGameScreenshot::cacheKey(large)));
    // 4000 by 3000 is scaled by 0.18 on both sides, so the 4:3 shape is kept.
    EXPECT_EQ(mergeLoaded(large).size(), QSize(720, 540));

    QFile fixture(fixturePath(QStringLiteral("images/orientation-6.jpg")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QImage turned = mergeLoaded(mergeImageAttachment(fixture.readAll())).toImage();
    // Checked before the pixel is read, so that (10, 5) lies inside the image. Red near the top
    // also tells the direction of the turn, which the size alone cannot.
    ASSERT_EQ(turned.size(), QSize(20, 40));
    EXPECT_GT(QColor(turned.pixel(10, 5)).red(), 200);

    // With no bytes of its own and a path that climbs out of its folder, the attachment gives no
    // picture.
    EXPECT_TRUE(mergeLoaded(mergeImageAttachment({}, QStringLiteral("../x"))).isNull());
}

} // namespace
} // namespace pinwharf::test
