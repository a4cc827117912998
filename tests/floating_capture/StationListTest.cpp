/*
 * Checks how the clipboard station appears in the capture view: the title a row gets, and the list
 * as it goes from empty to filled. Items enter through `station`, and `settle` lets the model and
 * the view catch up before anything is checked. Mouse events sent to the list's viewport then lead
 * to an image preview that the view owns and reports. The rows are addressed by number, so the
 * order in which the items are added matters.
 */
#include "floating_capture/FloatingCaptureFixture.h"

#include "capture/ClipboardItemDrag.h"
#include "ui/capture/FloatingClipboardListView.h"
#include "ui/station/ClipboardImagePreview.h"

#include <QtCore/QMimeData>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>

#include <QCoroTask>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

class StationListTest : public FloatingCaptureFixture {
protected:
    // Sets just the three fields that the title cases vary; the others keep their defaults.
    static ClipboardHistoryItem item(ClipboardPayloadKind kind, std::optional<QString> text,
                                     std::optional<QString> fileName)
    {
        ClipboardHistoryItem i;
        i.kind = kind;
        i.text = std::move(text);
        i.fileName = std::move(fileName);
        return i;
    }
    QRect rowRect(FloatingClipboardListView& list, int row)
    {
        // The rectangle is in viewport coordinates, the same ones the mouse events in `click` use.
        return list.list()->visualRect(list.model()->index(row, 0));
    }
    /// Mouse events straight to the row, as the window delivers them: one click, or two with the double click.
    void click(FloatingClipboardListView& list, int row, bool twice)
    {
        // An item view receives its mouse input through the viewport, not through the view widget
        // itself.
        QWidget* viewport = list.list()->viewport();
        const QPointF at = rowRect(list, row).center();
        const QPointF global = viewport->mapToGlobal(at);
        const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, global, Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        if (twice) {
            // Qt delivers the second press of a double click as a double-click event in place of a
            // press, so the sequence is press, release, double click, release.
            send(QEvent::MouseButtonDblClick, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, Qt::NoButton);
        }
        settle();
    }
};

TEST_F(StationListTest, RowTitlesFollowTheItemKind)
{
    using K = ClipboardPayloadKind;
    // A file name wins over the general word for the kind, which is used when there is no name.
    const struct {
        ClipboardHistoryItem item;
        QString title;
    } cases[] = {
        {item(K::text, QStringLiteral("一段文字"), std::nullopt), QStringLiteral("一段文字")},
        {item(K::file, std::nullopt, QStringLiteral("报告.pdf")), QStringLiteral("报告.pdf")},
        {item(K::file, std::nullopt, std::nullopt), QStringLiteral("文件")},
        {item(K::image, std::nullopt, std::nullopt), QStringLiteral("图片")},
        {item(K::image, std::nullopt, QStringLiteral("截图.png")), QStringLiteral("截图.png")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatingClipboardRow::titleOf(c.item), c.title);
}

TEST_F(StationListTest, TheListShowsTheStationAndPreviewsImagesOnDoubleClick)
{
    UnifiedCaptureView& view = makeView();
    view.setMode(UnifiedCaptureView::Mode::clipboard);
    settle();
    FloatingClipboardListView& list = *view.stationList();
    EXPECT_EQ(list.height(), FloatingClipboardListView::kHeight);
    ASSERT_TRUE(list.emptyState()->isVisible());
    // The message is looked up by its text among the labels, so the layout of the empty state can
    // change freely.
    const QList<QLabel*> labels = list.emptyState()->findChildren<QLabel*>();
    EXPECT_TRUE(std::ranges::any_of(labels, [](QLabel* l) { return l->text() == QStringLiteral("中转站为空"); }));

    // Each add is waited for before the next starts, which puts the text in row 1 and the image in
    // row 0.
    ASSERT_TRUE(QCoro::waitFor(station->addText(QStringLiteral("文字项"))));
    ASSERT_TRUE(QCoro::waitFor(station->addFile(pngOfSize(8, 8), QStringLiteral("截图.png"))));
    settle();
    EXPECT_FALSE(list.emptyState()->isVisible());
    ASSERT_EQ(list.model()->rowCount(), 2);
    EXPECT_EQ(rowRect(list, 0).height(), FloatingClipboardRow::kHeight);

    // Newest first: the image, then the text.
    click(list, 0, false);
    EXPECT_FALSE(view.previewedClipboardImage().has_value()) << "a single click does nothing";
    // The preview does not exist until an image is opened, so a null pointer is the expected state
    // here.
    EXPECT_EQ(view.stationImagePreview(), nullptr);
    click(list, 1, true);
    EXPECT_FALSE(view.previewedClipboardImage().has_value()) << "text rows have no preview";
    click(list, 0, true);
    ASSERT_TRUE(view.previewedClipboardImage().has_value());
    EXPECT_EQ(view.previewedClipboardImage()->id, station->items().front().id);
    ASSERT_NE(view.stationImagePreview(), nullptr);
    EXPECT_TRUE(view.stationImagePreview()->isVisible());
    EXPECT_EQ(view.stationImagePreview()->item().id, station->items().front().id);
    view.stationImagePreview()->close();
    // The view learns of the closing through events, so they have to run before its state is
    // checked.
    settle();
    EXPECT_FALSE(view.previewedClipboardImage().has_value()) << "closing the sheet clears it";

    // A row drags out with the station marker, so dropping it back is refused.
    const std::unique_ptr<QMimeData> drag(list.model()->mimeData({list.model()->index(1, 0)}));
    // The model hands the new data object to its caller, who must delete it; the unique_ptr does
    // that.
    ASSERT_NE(drag, nullptr);
    EXPECT_TRUE(drag->hasFormat(clipboardItemType()));
    // The plain text travels beside the marker, so a target that does not know the marker can
    // still take the text.
    EXPECT_EQ(drag->text(), QStringLiteral("文字项"));
}

} // namespace
