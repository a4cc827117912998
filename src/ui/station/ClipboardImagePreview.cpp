/*
 * Shows one image item in a window-modal dialog: a title row, a divider and an area that paints
 * the picture. Showing the dialog while its state is still loading starts a keyed task that runs
 * the loader on the global thread pool; its result sets the state and goes to the area, which
 * repaints. Hiding cancels the task, so a dialog hidden too early starts afresh at the next show,
 * while a finished one keeps its result.
 */
#include "ui/station/ClipboardImagePreview.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QThreadPool>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <qcorofuture.h>

namespace pinwharf {

/// The area under the header: window background while loading, the picture fitted with 16 points of margin,
/// or the unavailable placeholder.
class ClipboardImagePreview::ImageArea : public QWidget {
public:
    explicit ImageArea(QWidget* parent) : QWidget(parent) {}

    void setImage(QImage image, bool failed)
    {
        // The picture arrives as a QImage because QPixmap belongs to the GUI thread. A null image
        // gives a null pixmap, which sends paintEvent on to the m_failed test.
        m_picture = QPixmap::fromImage(std::move(image));
        m_failed = failed;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const SchemeColors& colors = schemeColors(this);
        p.fillRect(rect(), colors.windowBackground);
        if (!m_picture.isNull()) {
            const QRectF frame = QRectF(rect()).adjusted(16, 16, -16, -16);
            // Fits either way, so small pictures are enlarged. In a 560 by 360 area the frame is
            // 528 by 328; a 1000 by 500 picture becomes 528 by 264, with 32 points left above and
            // below it in the frame.
            const QSizeF size = m_picture.deviceIndependentSize().scaled(frame.size(), Qt::KeepAspectRatio);
            const QRectF target(frame.center() - QPointF(size.width() / 2, size.height() / 2), size);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // The target is in widget points, but the source rectangle counts the pixmap's own
            // pixels, hence size() here and not the device-independent size.
            p.drawPixmap(target, m_picture, QRectF(QPointF(0, 0), m_picture.size()));
            return;
        }
        // No picture and no failure means the load is still running, so the background stays bare.
        if (!m_failed)
            return;
        const QPixmap symbol = symbolPixmap(QStringLiteral("photo.badge.exclamationmark"), 40, colors.secondary,
                                            devicePixelRatioF());
        const QPointF centre = QRectF(rect()).center();
        p.drawPixmap(QPointF(centre.x() - 20, centre.y() - 44), symbol);
        p.setPen(colors.primary);
        p.setFont(designFont(TextStyle::title3, QFont::DemiBold));
        p.drawText(QRectF(0, centre.y() + 4, width(), 30), Qt::AlignHCenter | Qt::AlignTop,
                   AppLanguage::localizedString(QStringLiteral("无法预览图片")));
    }

private:
    QPixmap m_picture;
    bool m_failed = false;
};

ClipboardImagePreview::ClipboardImagePreview(ClipboardHistoryItem item, QWidget* parent, Loader loader)
    : QDialog(parent), m_item(std::move(item)), m_loader(std::move(loader))
{
    setWindowModality(Qt::WindowModal);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setWindowTitle(titleText());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    auto* title = new QLabel(titleText(), this);
    title->setObjectName(QStringLiteral("previewTitle"));
    // A file name containing markup must appear literally, not as rich text.
    title->setTextFormat(Qt::PlainText);
    title->setFont(designFont(TextStyle::headline, QFont::DemiBold));
    // Ignoring the label's size hint keeps a long file name from widening the dialog.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(title, 1);
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setIcon(symbolIcon(QStringLiteral("xmark"), schemeColors(this).secondary));
    m_close->setToolTip(plainTextToolTip(AppLanguage::localizedString(QStringLiteral("关闭"))));
    m_close->setAccessibleName(AppLanguage::localizedString(QStringLiteral("关闭预览")));
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(m_close);
    column->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    m_area = new ImageArea(this);
    column->addWidget(m_area, 1);
}

QString ClipboardImagePreview::titleText() const
{
    return m_item.fileName ? *m_item.fileName : AppLanguage::localizedString(QStringLiteral("图片预览"));
}

void ClipboardImagePreview::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_state != State::loading)
        return;
    // The worker gets copies of these values and never touches the dialog, which may be gone
    // before the decode ends.
    const Loader loader = m_loader;
    const std::optional<QByteArray> data = m_item.imageData;
    const std::optional<QString> path = m_item.filePath;
    m_load.run<QImage>(
        m_item.id.toString(),
        [loader, data, path](CancellationToken) -> QCoro::Task<QImage> {
            QFuture<QImage> loading =
                QtConcurrent::run(QThreadPool::globalInstance(), [loader, data, path] { return loader(data, path); });
            QImage image = co_await loading;
            co_return image;
        },
        [this](QImage image) {
            // The null test has to come before the move on the next line, which empties the image.
            m_state = image.isNull() ? State::failed : State::shown;
            m_area->setImage(std::move(image), m_state == State::failed);
        });
}

void ClipboardImagePreview::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    m_load.cancel();
}

static QImage readPreviewImage(QImageReader& reader)
{
    // Applies the orientation stored in the picture's metadata, which QImageReader otherwise
    // ignores.
    reader.setAutoTransform(true);
    return reader.read();
}

// Inline bytes that are empty or cannot be decoded fall through to the file. The result is null
// when there is no path or the file cannot be read, and the dialog takes that as failure.
QImage ClipboardImagePreview::loadImage(std::optional<QByteArray> imageData, std::optional<QString> filePath)
{
    if (imageData && !imageData->isEmpty()) {
        QBuffer buffer(&*imageData);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        QImage image = readPreviewImage(reader);
        if (!image.isNull())
            return image;
    }
    if (!filePath)
        return {};
    QImageReader reader(*filePath);
    return readPreviewImage(reader);
}

} // namespace pinwharf
