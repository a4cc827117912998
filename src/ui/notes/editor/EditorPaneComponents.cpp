#include "ui/notes/editor/EditorPaneComponents.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/notes/editor/EditorSymbols.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace pinwharf {
namespace {

// ---- Voice row ---------------------------------------------------------------------------------------

class RoundSymbolButton : public QAbstractButton {
public:
    RoundSymbolButton(QString symbol, int side, QWidget* parent) : QAbstractButton(parent), m_symbol(std::move(symbol))
    {
        setFixedSize(side, side);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = AppColor::appAccent();
        if (!isEnabled())
            fill = withOpacity(fill, 0.45);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        paintEditorSymbol(p, m_symbol, QRectF(rect()).translated(1, 0), Qt::white, width() * 0.4);
    }

private:
    QString m_symbol;
};

class VoiceRowStandIn : public QWidget {
public:
    VoiceRowStandIn(const NoteAttachment& attachment, Date recordedAt, std::optional<double> duration, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("voiceRecordingRow"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 10, 14, 10);
        layout->setSpacing(12);
        // Playback arrives with the audio player; until then the button shows what the row will do.
        auto* play = new RoundSymbolButton(QStringLiteral("play.fill"), 32, this);
        play->setEnabled(false);
        play->setToolTip(plainTextToolTip(attachment.filename));
        layout->addWidget(play);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QLabel(L(QStringLiteral("语音随手记")), this);
        title->setTextFormat(Qt::PlainText);
        title->setFont(designFont(TextStyle::subheadline, QFont::DemiBold));
        auto* date = new QLabel(formatLongDateTime(recordedAt), this);
        date->setTextFormat(Qt::PlainText);
        date->setFont(designFont(TextStyle::caption));
        date->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(title);
        texts->addWidget(date);
        layout->addLayout(texts, 1);

        auto* length = new QLabel(duration ? playbackTimeText(*duration) : QStringLiteral("--:--"), this);
        length->setObjectName(QStringLiteral("voiceDuration"));
        length->setTextFormat(Qt::PlainText);
        length->setFont(designFont(TextStyle::caption));
        length->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(length);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
        p.fillPath(shape, withOpacity(schemeColors(this).textBackground, 0.9));
        p.setPen(QPen(schemeColors(this).quaternary, 1));
        p.drawPath(shape);
    }
};

// ---- Attachment tile -----------------------------------------------------------------------------------

bool isImage(const NoteAttachment& attachment) { return attachment.contentType.startsWith(QLatin1String("image")); }

class TilePreviewArea : public QAbstractButton {
public:
    TilePreviewArea(QImage image, QSize size, QWidget* parent) : QAbstractButton(parent), m_image(std::move(image))
    {
        setFixedSize(size);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(plainTextToolTip(L(QStringLiteral("全屏预览"))));
        setAccessibleName(L(QStringLiteral("全屏预览")));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPainterPath shape = roundedRectPath(QRectF(rect()), 6);
        p.setClipPath(shape);
        p.fillPath(shape, withOpacity(schemeColors(this).primary, 0.06));
        if (!m_image.isNull()) {
            QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
            const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
            p.drawImage(target, m_image);
        } else {
            paintEditorSymbol(p, QStringLiteral("paperclip"), QRectF(rect()), schemeColors(this).secondary,
                              designFont(TextStyle::title2).pixelSize() * 1.4);
        }
        if (isDown())
            p.fillPath(shape, QColor(0, 0, 0, 30));
    }

private:
    QImage m_image;
};

class TileDeleteButton : public QAbstractButton {
public:
    explicit TileDeleteButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(18 + 12, 18 + 12);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(plainTextToolTip(L(QStringLiteral("删除图片"))));
        setAccessibleName(L(QStringLiteral("删除图片")));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // White cross on a black disc at 65 %, 6 points in from the corner.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc = QRectF(rect()).adjusted(6, 6, -6, -6);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, isDown() ? 200 : 166));
        p.drawEllipse(disc);
        paintEditorSymbol(p, QStringLiteral("xmark"), disc, Qt::white, disc.height() * 0.5);
    }
};

QImage decodeFitted(const QByteArray& bytes, QSize box)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    if (original.isValid()) {
        // Decode no larger than twice the tile: a photo of many megapixels stays cheap.
        const QSize limit = box * 2;
        if (original.width() > limit.width() || original.height() > limit.height())
            reader.setScaledSize(original.scaled(limit, Qt::KeepAspectRatio));
    }
    return reader.read();
}

class AttachmentTileStandIn : public QWidget {
public:
    AttachmentTileStandIn(const NoteAttachment& attachment, AttachmentTileActions actions, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("attachmentTile"));
        const QSize previewSize(int(std::lround(scaledMetric(160))), int(std::lround(scaledMetric(104))));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);

        const QImage image = isImage(attachment) ? decodeFitted(NoteEditorActions::attachmentBytes(attachment), previewSize)
                                                 : QImage();
        auto* preview = new TilePreviewArea(image, previewSize, this);
        preview->setObjectName(QStringLiteral("attachmentPreview"));
        preview->setEnabled(bool(actions.onPreview) && isImage(attachment));
        if (actions.onPreview)
            connect(preview, &QAbstractButton::clicked, this, actions.onPreview);
        layout->addWidget(preview);
        if (actions.onDelete) {
            auto* remove = new TileDeleteButton(preview);
            remove->setObjectName(QStringLiteral("attachmentDelete"));
            remove->move(isRightToLeft() ? 0 : previewSize.width() - remove->width(), 0);
            connect(remove, &QAbstractButton::clicked, this, actions.onDelete);
        }

        auto* name = new QLabel(this);
        name->setTextFormat(Qt::PlainText);
        name->setFont(designFont(TextStyle::caption));
        name->setForegroundRole(QPalette::PlaceholderText);
        name->setFixedWidth(previewSize.width());
        name->setText(QFontMetrics(name->font()).elidedText(attachment.filename, Qt::ElideMiddle, previewSize.width()));
        name->setToolTip(plainTextToolTip(attachment.filename));
        layout->addWidget(name);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
};

} // namespace

QString playbackTimeText(double seconds)
{
    const qint64 total = std::max<qint64>(0, std::llround(std::isfinite(seconds) ? seconds : 0));
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QWidget* makeVoiceRecordingStandIn(const NoteAttachment& attachment, Date recordedAt, std::optional<double> duration,
                                   QWidget* parent)
{
    return new VoiceRowStandIn(attachment, recordedAt, duration, parent);
}

QWidget* makeAttachmentTileStandIn(const NoteAttachment& attachment, AttachmentTileActions actions, QWidget* parent)
{
    // Text recognition arrives with the gallery; until then the tile does not offer it.
    actions.onRecognizeText = {};
    return new AttachmentTileStandIn(attachment, std::move(actions), parent);
}

NoteEditorPaneComponents& noteEditorPaneComponents()
{
    static NoteEditorPaneComponents components{
        makeVoiceRecordingStandIn,
        makeAttachmentTileStandIn,
        {},
        {},
        {},
    };
    return components;
}

} // namespace pinwharf
