/*
 * Renders filled editor panes into PNG files in the folder that screenshotDir picks. Each test
 * builds a note with generated pictures, opens it, waits until its rows, previews or overlay have
 * reached the wanted state, and then grabs the widget. The pictures are not compared with a
 * reference; the assertions cover the parts on show, the played time and the writing of the files.
 */
#include "EditorPaneFixture.h"

#include "ui/design/DesignSystem.h"
#include "ui/notes/attachments/NoteAttachmentPreview.h"
#include "ui/notes/attachments/VoiceNotePlayback.h"
#include "ui/notes/editor/AIInkRevealOverlay.h"
#include "ui/notes/editor/AIInkRevealView.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

namespace pinwharf::test {
namespace {

QByteArray pngOf(QSize size, QColor from, QColor to, const QString& caption)
{
    // An image of this kind starts with undefined pixels, so the gradient has to cover the whole
    // rectangle. The caption's size is a sixth of the height, 66 pixels for 400; a height under 6
    // would give 0, which QFont does not accept.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    p.fillRect(image.rect(), gradient);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(size.height() / 6);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, caption);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString screenshotDir()
{
    // The variable read at run time wins over the folder compiled in through the macro of the same
    // name. mkpath also creates missing parents and accepts a folder that already exists.
    const QString dir = qEnvironmentVariableIsSet("PINWHARF_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("PINWHARF_SCREENSHOT_DIR")
                            : QStringLiteral(PINWHARF_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return dir;
}

class PaneScreenshot : public EditorPaneFixture {};

TEST_F(PaneScreenshot, PaneWithAVoiceRowAndAnAttachmentStrip)
{
    AttributedText body(QStringLiteral("周末采购清单\n"));
    TextAttributes strong;
    strong.bold = true;
    body.append(QStringLiteral("记得带购物袋"), strong);
    body.append(QStringLiteral("，超市 10 点开门。\n\n牛奶、鸡蛋、面包\n水果：苹果和香蕉\n\n语音里提到的菜谱见下面的截图。"), {});
    NoteRecord n = note(QStringLiteral("周末采购清单"), body);
    // The audio entry becomes the voice row and the other three become the tiles counted below.
    // One picture is wide and one tall, and the PDF has a long name.
    n.attachments = {
        NoteAttachment{QUuid::createUuid(), QStringLiteral("语音随手记.m4a"), QStringLiteral("audio/mp4"),
                       QByteArray("voice"), std::nullopt},
        NoteAttachment{QUuid::createUuid(), QStringLiteral("菜谱截图.png"), QStringLiteral("image/png"),
                       pngOf({640, 400}, QColor(0x2f, 0x80, 0x8a), QColor(0x9b, 0xd1, 0xc4), QStringLiteral("菜谱")),
                       std::nullopt},
        NoteAttachment{QUuid::createUuid(), QStringLiteral("超市地图.png"), QStringLiteral("image/png"),
                       pngOf({300, 500}, QColor(0xe0, 0x8e, 0x45), QColor(0xf3, 0xd2, 0x8a), QStringLiteral("地图")),
                       std::nullopt},
        NoteAttachment{QUuid::createUuid(), QStringLiteral("优惠券说明-2024 年秋季会员日.pdf"),
                       QStringLiteral("application/pdf"), QByteArray("%PDF-1.4"), std::nullopt},
    };
    n.audioDuration = 47.0;
    openPage({n});
    model->setReturnOrigin(NoteOpenOrigin::today);
    openPane(noteEditorPaneComponents(), {860, 640});

    ASSERT_EQ(pane->voiceRows().size(), 1);
    ASSERT_EQ(pane->attachmentTiles().size(), 3);
    const QImage plain = pane->grab().toImage();
    ASSERT_FALSE(plain.isNull());
    EXPECT_TRUE(plain.save(screenshotDir() + QStringLiteral("/editor-pane.png")));

    // The same pane while an AI reveal is half-way.
    model->setAIInkReveal(AIInkReveal{QUuid::createUuid(),
                                      QStringLiteral("AI 补充\n按清单顺序走：先去乳制品区拿牛奶和鸡蛋，再去烘焙区。")});
    // Stops part of the way through the reveal. The check for the card keeps a picture without the
    // effect from passing as this one.
    advance(1.1);
    ASSERT_TRUE(pane->inkOverlay()->card());
    const QImage revealing = pane->grab().toImage();
    EXPECT_TRUE(revealing.save(screenshotDir() + QStringLiteral("/editor-pane-reveal.png")));
}

/// A player that stays at 19 s of a 47-s recording.
class HalfwayAudioPlayer : public AudioPlayer {
public:
    void play(const QByteArray&, const QString&) override
    {
        // Queued, so the signal arrives after play() has returned to its caller. With this as the
        // context object, the call is dropped if the player is destroyed first.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT durationChanged(47.0); }, Qt::QueuedConnection);
    }
    void stop() override {}
    // A fixed position makes the picture repeatable; the row shows whole seconds, so 19.4 reads
    // 00:19.
    double position() const override { return 19.4; }
    double duration() const override { return 47.0; }
};

TEST_F(PaneScreenshot, AttachmentsOfTheSelectedNoteLightAndDark)
{
    NoteRecord n = note(QStringLiteral("周末采购清单"), AttributedText(QStringLiteral("牛奶、鸡蛋、面包\n水果：苹果和香蕉")));
    n.attachments = {
        NoteAttachment{QUuid::createUuid(), QStringLiteral("语音随手记.m4a"), QStringLiteral("audio/mp4"),
                       QByteArray("voice"), std::nullopt},
        NoteAttachment{QUuid::createUuid(), QStringLiteral("菜谱截图.png"), QStringLiteral("image/png"),
                       pngOf({640, 400}, QColor(0x2f, 0x80, 0x8a), QColor(0x9b, 0xd1, 0xc4), QStringLiteral("菜谱")),
                       std::nullopt},
        NoteAttachment{QUuid::createUuid(), QStringLiteral("优惠券说明-2024 年秋季会员日.pdf"),
                       QStringLiteral("application/pdf"), QByteArray("%PDF-1.4"), std::nullopt},
    };
    n.audioDuration = 47.0;
    openPage({n});
    NoteEditorPaneComponents components = noteEditorPaneComponents();
    // Has to be set before openPane, which takes the components. The lambda uses the fixture's
    // clock, and each call of the inner factory makes a new player.
    components.voicePlayback = [this](const NoteAttachment& a, Date at, std::optional<double> duration, QWidget* parent) {
        return new VoiceNotePlayback(a, at, duration, [] { return std::make_unique<HalfwayAudioPlayer>(); }, clock,
                                     parent);
    };
    openPane(components, {860, 560});
    // The store moves inline bytes to files after the load, which rebuilds the rows once.
    advance(1.5);
    ASSERT_EQ(pane->voiceRows().size(), 1);
    ASSERT_EQ(pane->attachmentTiles().size(), 2);
    // Taken after the rebuild, since an earlier row would be gone by now. QPointer turns null if
    // the row is deleted after all, and the checks on it then end the test before it is used.
    QPointer<VoiceNotePlayback> row = qobject_cast<VoiceNotePlayback*>(pane->voiceRows().at(0));
    ASSERT_TRUE(row);
    row->togglePlayback();
    advance(0.2);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->elapsedText(), QStringLiteral("00:19"));
    // Waits for the previews so that both pictures show the same finished content.
    for (QWidget* tile : pane->attachmentTiles())
        ASSERT_TRUE(waitUntil([&] { return static_cast<NoteAttachmentPreview*>(tile)->isSettled(); }));
    settle();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // The same pane is used for both schemes, and settle lets the palette change get through
        // before the grab.
        pane->setPalette(designPalette(scheme));
        settle();
        const QImage picture = pane->grab().toImage();
        const QString name = scheme == ColorScheme::light ? QStringLiteral("/pane-attachments-light.png")
                                                          : QStringLiteral("/pane-attachments-dark.png");
        EXPECT_TRUE(picture.save(screenshotDir() + name));
    }
    ASSERT_TRUE(row);
    row->togglePlayback();
}

} // namespace
} // namespace pinwharf::test
