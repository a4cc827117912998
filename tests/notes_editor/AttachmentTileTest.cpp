/*
 * Builds attachment tiles without a note page and checks what each one draws and which of its
 * buttons exist or work. Each test puts together an attachment record, with its bytes inside or
 * with a path into the attachments folder, and passes it with a set of action callbacks to the
 * fixture's tile(). That waits until the tile has settled, so the checks see its final state.
 * Clicks are counted through pointers given to allActions(). The home folder and the thumbnail
 * provider are new for each test.
 */
#include "platform/FileSystem.h"
#include "storage/DataDirectory.h"
#include "support/TestSupport.h"
#include "ui/design/DesignSystem.h"
#include "ui/images/NoteThumbnailProvider.h"
#include "ui/notes/attachments/NoteAttachmentPreview.h"

#include <QtCore/QBuffer>
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

// Encodes a one-colour PNG in memory. The aspect ratio survives scaling, which lets a test
// recognise the picture after it has been made smaller.
QByteArray pngOfSize(int width, int height, QColor color = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Each call makes a new id, so two attachments with the same name and type still count as
// different. Callers give either the bytes or a stored path.
NoteAttachment attachmentOf(QString name, QString type, QByteArray data = {}, std::optional<QString> path = {})
{
    return NoteAttachment{QUuid::createUuid(), std::move(name), std::move(type), std::move(data), std::move(path)};
}

class AttachmentTile : public ::testing::Test {
protected:
    std::unique_ptr<NoteAttachmentPreview> tile(const NoteAttachment& attachment, AttachmentTileActions actions)
    {
        auto made = std::make_unique<NoteAttachmentPreview>(attachment, std::move(actions), nullptr, &provider);
        // The event loop has to turn until the tile reports itself settled; checks made earlier
        // could see a tile that has not yet chosen between picture and paper clip.
        EXPECT_TRUE(waitUntil([&] { return made->isSettled(); }));
        return made;
    }
    // Fills all three callbacks. A null counter is allowed and makes that callback do nothing, so
    // a test counts just the clicks it cares about.
    static AttachmentTileActions allActions(int* previews = nullptr, int* deletes = nullptr)
    {
        return {[previews] { if (previews) ++*previews; }, [] {}, [deletes] { if (deletes) ++*deletes; }};
    }

    IsolatedHome home;
    // Declared after home, so it is destroyed before the folder it may read from. Tiles are locals
    // of the test bodies and go before both.
    NoteThumbnailProvider provider;
};

TEST_F(AttachmentTile, APdfOffersOnlyDeleteAndShowsThePaperClip)
{
    int previews = 0, deletes = 0;
    const auto pdf = tile(attachmentOf(u"报告.pdf"_qs, u"application/pdf"_qs, "%PDF-1.4"), allActions(&previews, &deletes));
    EXPECT_TRUE(pdf->showsPaperClip());
    // The preview button of a PDF stays in place, with its tooltip, but is disabled; the recognise
    // button is not created at all, hence the null check below.
    EXPECT_FALSE(pdf->previewButton()->isEnabled());
    EXPECT_EQ(pdf->previewButton()->toolTip(), plainTextToolTip(u"全屏预览"_qs));
    EXPECT_EQ(pdf->recognizeButton(), nullptr);
    ASSERT_TRUE(pdf->deleteButton());
    EXPECT_EQ(pdf->deleteButton()->toolTip(), plainTextToolTip(u"删除图片"_qs));
    pdf->deleteButton()->click();
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(previews, 0);
}

TEST_F(AttachmentTile, AnImageIsDrawnFromItsStoredFileAtTheTilesPixelSize)
{
    ASSERT_TRUE(makePrivateDirectories(attachmentsDirectoryURL()));
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".png"_qs;
    // The record carries no bytes, so the picture can come from this file alone. The folder must
    // exist before the write.
    writeFile(attachmentsDirectoryURL() + u'/' + name, pngOfSize(1600, 800));
    int previews = 0;
    const auto shown = tile(attachmentOf(u"photo.png"_qs, u"image/png"_qs, {}, u"attachments/"_qs + name),
                            allActions(&previews));
    ASSERT_FALSE(shown->showsPaperClip());
    // Decoded no larger than the tile needs, not at full size.
    const QSize pixels = shown->picture().size();
    // The limit is two pixels per unit of button width, plus one for rounding: a button 100 wide
    // would allow 201 pixels, far below the 1600 of the source.
    EXPECT_LE(std::max(pixels.width(), pixels.height()), 2 * shown->previewButton()->width() + 1);
    // 1600 by 800 is two to one, and the smaller picture must keep that ratio exactly.
    EXPECT_EQ(pixels.width(), 2 * pixels.height());
    EXPECT_TRUE(shown->previewButton()->isEnabled());
    shown->previewButton()->click();
    EXPECT_EQ(previews, 1);
    ASSERT_TRUE(shown->recognizeButton());
    EXPECT_EQ(shown->recognizeButton()->accessibleName(), u"OCR 识别"_qs);
    EXPECT_EQ(shown->recognizeButton()->toolTip(), plainTextToolTip(u"识别文字并追加到正文"_qs));
}

TEST_F(AttachmentTile, ImageRulesAndFallbacks)
{
    struct Case {
        const char* name;
        NoteAttachment attachment;
        AttachmentTileActions actions;
        bool paperClip, previewEnabled, recognize;
    };
    // The declared type decides about the buttons, the decoding about the paper clip. A missing or
    // broken image therefore shows the clip but keeps preview and recognition, while good PNG
    // bytes under an upper-case type get neither. The last two rows leave out one callback each,
    // to show that it affects its own button and not the picture.
    const Case cases[] = {
        {"missing stored file", attachmentOf(u"gone.png"_qs, u"image/png"_qs, {}, u"attachments/GONE.png"_qs),
         allActions(), true, true, true},
        {"undecodable bytes", attachmentOf(u"bad.jpg"_qs, u"image/jpeg"_qs, "not a jpeg"), allActions(), true, true,
         true},
        {"upper-case type is no image", attachmentOf(u"X.PNG"_qs, u"IMAGE/PNG"_qs, pngOfSize(20, 20)), allActions(),
         true, false, false},
        {"no preview action", attachmentOf(u"a.png"_qs, u"image/png"_qs, pngOfSize(20, 20)), {{}, [] {}, {}}, false,
         false, true},
        {"no recognise action", attachmentOf(u"a.png"_qs, u"image/png"_qs, pngOfSize(20, 20)), {[] {}, {}, {}}, false,
         true, false},
    };
    for (const Case& c : cases) {
        const auto made = tile(c.attachment, c.actions);
        EXPECT_EQ(made->showsPaperClip(), c.paperClip) << c.name;
        EXPECT_EQ(made->previewButton()->isEnabled(), c.previewEnabled) << c.name;
        EXPECT_EQ(made->recognizeButton() != nullptr, c.recognize) << c.name;
        // The expected value comes from the row itself: the last two rows pass an empty delete
        // callback and must have no delete button.
        EXPECT_EQ(made->deleteButton() != nullptr, bool(c.actions.onDelete)) << c.name;
    }
}

TEST_F(AttachmentTile, ALongNameIsElidedOnOneLineWithinTheTile)
{
    const QString name = QString(u"很长的文件名"_qs).repeated(12) + u".png"_qs;
    const auto made = tile(attachmentOf(name, u"image/png"_qs, pngOfSize(10, 10)), allActions());
    // The tile is not shown here, so its layout has to be forced before positions and widths can
    // be read.
    made->resize(made->sizeHint());
    made->layout()->activate();
    QLabel* label = made->nameLabel();
    EXPECT_NE(label->text(), name);
    // The name is 6 characters repeated 12 times plus ".png", 76 in all, and must end in the
    // single ellipsis character U+2026. The full name stays available in the tooltip.
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    EXPECT_FALSE(label->wordWrap());
    EXPECT_LE(label->x() + label->width(), made->previewButton()->width());
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width());
    EXPECT_EQ(label->toolTip(), plainTextToolTip(name));
}

} // namespace
} // namespace pinwharf::test
