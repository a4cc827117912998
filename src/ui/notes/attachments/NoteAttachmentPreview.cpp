/*
 * Builds a fixed-size tile for one attachment out of three self-painted buttons and an elided file
 * name, each optional button made only when its action is given. The constructor does all the
 * layout, then either settles the preview area at once, for a file that is no image, or starts a
 * coroutine that waits for a thumbnail and settles the area with it. The area's loading, picture
 * or paper clip state is what the tile's query methods read. Destroying the tile cancels the wait.
 */
#include "ui/notes/attachments/NoteAttachmentPreview.h"

#include "platform/AppLanguage.h"
#include "platform/Timing.h"
#include "ui/design/DesignSystem.h"
#include "ui/images/NoteThumbnailProvider.h"
#include "ui/notes/editor/EditorSymbols.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace pinwharf {
namespace {

QPainterPath attachmentTileShape(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

/// The preview area: the faint fill, then the picture fitted in it or the paper clip.
class AttachmentTileArea : public QAbstractButton {
public:
    // Starts at loading, where only the faint fill is painted; settle() moves it to one of the
    // other two.
    enum class Shows { loading, picture, paperClip };

    AttachmentTileArea(QSize size, QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(size);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(plainTextToolTip(L(QStringLiteral("全屏预览"))));
        setAccessibleName(L(QStringLiteral("全屏预览")));
    }
    // A null pixmap selects the paper clip, so the same call serves a file that is no image and a
    // thumbnail that could not be made.
    void settle(const QPixmap& picture)
    {
        m_picture = picture;
        m_shows = picture.isNull() ? Shows::paperClip : Shows::picture;
        update();
    }
    [[nodiscard]] Shows shows() const { return m_shows; }
    [[nodiscard]] const QPixmap& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPainterPath shape = attachmentTileShape(QRectF(rect()), 6);
        // Without the clip a picture that fills the area would paint over the rounded corners.
        p.setClipPath(shape);
        p.fillPath(shape, withOpacity(schemeColors(this).primary, 0.06));
        if (m_shows == Shows::picture) {
            // The size in points, fitted with its proportions kept and then centred. A 400 × 400
            // pixel picture at ratio 2 is 200 × 200 points; in a 160 × 104 area it becomes 104 ×
            // 104, placed at x = 28, y = 0.
            const QSizeF logical = QSizeF(m_picture.size()) / m_picture.devicePixelRatio();
            const QSizeF fitted = logical.scaled(QSizeF(size()), Qt::KeepAspectRatio);
            const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
            // The source rectangle is in the pixmap's own pixels, not in points, so it takes
            // rect() without dividing by the ratio.
            p.drawPixmap(target, m_picture, QRectF(m_picture.rect()));
        } else if (m_shows == Shows::paperClip) {
            paintEditorSymbol(p, QStringLiteral("paperclip"), QRectF(rect()), AppColor::appSecondaryText(colorSchemeOf(this)),
                              designFont(TextStyle::title2).pixelSize() * 1.4);
        }
        if (isDown())
            p.fillPath(shape, QColor(0, 0, 0, 30));
    }

private:
    QPixmap m_picture;
    Shows m_shows = Shows::loading;
};

class AttachmentTileDeleteButton : public QAbstractButton {
public:
    explicit AttachmentTileDeleteButton(QWidget* parent) : QAbstractButton(parent)
    {
        // An 18 point disc with 6 points of clickable margin on each side, 30 × 30 in all.
        // paintEvent takes the same 6 points off again, so the two numbers have to change
        // together.
        setFixedSize(18 + 12, 18 + 12);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(plainTextToolTip(L(QStringLiteral("删除图片"))));
        setAccessibleName(L(QStringLiteral("删除图片")));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // "xmark.circle.fill" in palette colours: a white cross on black at 65 %, 6 points in from the corner.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc = QRectF(rect()).adjusted(6, 6, -6, -6);
        p.setPen(Qt::NoPen);
        // Alpha out of 255: 166 is the resting 65 %, 200 is about 78 % while pressed.
        p.setBrush(QColor(0, 0, 0, isDown() ? 200 : 166));
        p.drawEllipse(disc);
        paintEditorSymbol(p, QStringLiteral("xmark"), disc, Qt::white, disc.height() * 0.5);
    }
};

class AttachmentTileRecognizeButton : public QAbstractButton {
public:
    explicit AttachmentTileRecognizeButton(QWidget* parent) : QAbstractButton(parent)
    {
        const int side = int(std::lround(scaledMetric(18)));
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        setToolTip(plainTextToolTip(L(QStringLiteral("识别文字并追加到正文"))));
        setAccessibleName(L(QStringLiteral("OCR 识别")));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor color = AppColor::appAccent();
        // Disabled is tested first, so a button disabled while held down shows the dim colour and
        // not the pressed one.
        if (!isEnabled())
            color = schemeColors(this).tertiary;
        else if (isDown())
            color = color.darker(120);
        paintEditorSymbol(p, QStringLiteral("text.viewfinder"), QRectF(rect()), color, height() * 0.85);
    }
};

// The cast is unchecked. It holds because the constructor sets m_preview to an AttachmentTileArea
// and nothing else assigns it; a different button there would make each use of this undefined
// behaviour.
AttachmentTileArea* attachmentTileAreaOf(QAbstractButton* button) { return static_cast<AttachmentTileArea*>(button); }

} // namespace

bool NoteAttachmentPreview::isImage(const NoteAttachment& attachment)
{
    // Only the prefix counts, so the bare "image" that SelectedNoteImageImport::chosenFileType
    // falls back to passes as well.
    return attachment.contentType.startsWith(QLatin1String("image"), Qt::CaseSensitive);
}

NoteAttachmentPreview::NoteAttachmentPreview(const NoteAttachment& attachment, AttachmentTileActions actions,
                                             QWidget* parent, NoteThumbnailProvider* thumbnails)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("attachmentTile"));
    const QSize previewSize(int(std::lround(scaledMetric(160))), int(std::lround(scaledMetric(104))));
    const bool image = isImage(attachment);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* area = new AttachmentTileArea(previewSize, this);
    area->setObjectName(QStringLiteral("attachmentPreview"));
    // A disabled button emits no clicked(), so the connection below stays silent for a file that
    // is no image.
    area->setEnabled(bool(actions.onPreview) && image);
    if (actions.onPreview)
        connect(area, &QAbstractButton::clicked, this, actions.onPreview);
    m_preview = area;
    layout->addWidget(area);
    if (actions.onDelete) {
        // Over the preview area but not inside it: a disabled area (a file that is no image) would disable it.
        auto* remove = new AttachmentTileDeleteButton(this);
        remove->setObjectName(QStringLiteral("attachmentDelete"));
        // The button is in no layout, so it is placed by hand, and mirrored by hand for
        // right-to-left. The position needs no update later because the tile's width is fixed.
        remove->move(isRightToLeft() ? 0 : previewSize.width() - remove->width(), 0);
        remove->raise();
        connect(remove, &QAbstractButton::clicked, this, actions.onDelete);
        m_delete = remove;
    }

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("attachmentName"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(designFont(TextStyle::caption));
    m_name->setForegroundRole(QPalette::PlaceholderText);
    m_name->setToolTip(plainTextToolTip(attachment.filename));
    row->addWidget(m_name, 1);
    // The name gets what the recognize button leaves: with a 160 point tile and an 18 point
    // button, 160 - (18 + 6) = 136.
    int nameWidth = previewSize.width();
    if (image && actions.onRecognizeText) {
        auto* recognize = new AttachmentTileRecognizeButton(this);
        recognize->setObjectName(QStringLiteral("attachmentRecognize"));
        connect(recognize, &QAbstractButton::clicked, this, actions.onRecognizeText);
        row->addWidget(recognize, 0, Qt::AlignVCenter);
        m_recognize = recognize;
        nameWidth -= recognize->width() + row->spacing();
    }
    m_name->setFixedWidth(nameWidth);
    // Cut once, for the fixed width set above; the tooltip keeps the whole name.
    m_name->setText(QFontMetrics(m_name->font()).elidedText(attachment.filename, Qt::ElideRight, nameWidth));
    layout->addLayout(row);
    setFixedWidth(previewSize.width());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    if (!image) {
        area->settle({});
        return;
    }
    // Drawn from the thumbnail cache at the tile's pixel size, off the GUI thread: a large photo never
    // stalls typing. The faint fill shows until it arrives.
    NoteThumbnailProvider& provider = thumbnails ? *thumbnails : NoteThumbnailProvider::shared();
    const double ratio = qApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The longer side in device pixels, rounded up so that the thumbnail is not requested too
    // small: 160 × 104 at ratio 1.5 asks for 240.
    const int pixels = int(std::ceil(std::max(previewSize.width(), previewSize.height()) * ratio));
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's frame and live across the co_await, while captures would die with the
    // temporary lambda object.
    detach([](QPointer<NoteAttachmentPreview> tile, NoteThumbnailProvider* source, NoteAttachment shown, int size,
              double scale, CancellationToken token) -> QCoro::Task<void> {
        QCoro::Task<QPixmap> loading = source->thumbnail(std::move(shown), size, token);
        QPixmap picture = co_await std::move(loading);
        // The tile may have been destroyed during the wait. The QPointer is then null, and nothing
        // below may touch the tile.
        if (!tile || token.isCancelled())
            co_return;
        // Set before settle(), because the area divides by this ratio when it paints. A null
        // picture stays null and ends as the paper clip.
        picture.setDevicePixelRatio(scale);
        attachmentTileAreaOf(tile->m_preview)->settle(picture);
    }(QPointer<NoteAttachmentPreview>(this), &provider, attachment, pixels, ratio, m_loading));
}

// The coroutine holds its own copy of this token and tests it once the thumbnail arrives.
NoteAttachmentPreview::~NoteAttachmentPreview() { m_loading.cancel(); }

QPixmap NoteAttachmentPreview::picture() const { return attachmentTileAreaOf(m_preview)->picture(); }

bool NoteAttachmentPreview::showsPaperClip() const
{
    return attachmentTileAreaOf(m_preview)->shows() == AttachmentTileArea::Shows::paperClip;
}

bool NoteAttachmentPreview::isSettled() const
{
    return attachmentTileAreaOf(m_preview)->shows() != AttachmentTileArea::Shows::loading;
}

QWidget* makeNoteAttachmentPreview(const NoteAttachment& attachment, AttachmentTileActions actions, QWidget* parent)
{
    return new NoteAttachmentPreview(attachment, std::move(actions), parent);
}

} // namespace pinwharf
