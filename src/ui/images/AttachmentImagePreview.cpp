/*
 * Shows one image attachment at a time in a dialog, with paging, a busy sign, a failure notice and
 * a copy command. The constructor and turnPage() settle the index, then call refresh() and
 * startDecode(). The decode runs on a worker and leaves its result in m_decoded together with the
 * attachment id; refresh() derives the visible state from that pair, so a result for another page
 * is not shown. Both refresh() and a resize end in placeOverlays(), which lays the controls over
 * the canvas.
 */
#include "ui/images/AttachmentImagePreview.h"

#include "capture/Pasteboard.h"
#include "platform/AppLanguage.h"
#include "storage/DataDirectory.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/images/ImagePreviewCanvas.h"
#include "ui/images/NoteThumbnailProvider.h"
#include "ui/notes/NoteListColumn.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <qcorofuture.h>

namespace pinwharf {

namespace {

// Lower-cased first, so "IMAGE/PNG" counts as an image as well.
bool isImageAttachment(const NoteAttachment& attachment)
{
    return attachment.contentType.toLower().startsWith(QStringLiteral("image/"));
}

QToolButton* makePreviewSymbolButton(const QString& symbol, int side, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(symbolIcon(symbol, schemeColors(parent).primary));
    button->setIconSize(QSize(side, side));
    button->setFixedSize(30, 30);
    // Keeps a click or the Tab key from moving keyboard focus onto the button.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

/// The close symbol in its palette form: a white cross over black at 0.6, the same in both schemes.
QIcon previewCloseIcon(int side)
{
    QIcon icon;
    // One pixmap for each scale: side 22 gives 22 px and 44 px, with the cross running from 7.48
    // to 14.52 and from 14.96 to 29.04.
    for (qreal dpr : {1.0, 2.0}) {
        const int px = qRound(side * dpr);
        QPixmap pixmap(px, px);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 153));
        // The half-pixel inset leaves room for the smoothed edge inside the pixmap.
        p.drawEllipse(QRectF(0, 0, px, px).adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(QPen(Qt::white, 1.8 * dpr, Qt::SolidLine, Qt::RoundCap));
        const qreal a = px * 0.34;
        const qreal b = px * 0.66;
        p.drawLine(QPointF(a, a), QPointF(b, b));
        p.drawLine(QPointF(b, a), QPointF(a, b));
        p.end();
        // Set after painting, because the coordinates above are already in device pixels and a
        // ratio set earlier would scale them again. It must precede addPixmap(), so the icon takes
        // the 44 px form as 22 units at double density.
        pixmap.setDevicePixelRatio(dpr);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

// Pages through the images among the attachments, starting at the given one: for a PDF, A and B
// with B chosen, the list becomes A, B and the index 1. If the given attachment isn't among those
// images, it is shown alone, without a pager.
AttachmentImagePreview::AttachmentImagePreview(const NoteAttachment& attachment,
                                               const QList<NoteAttachment>& attachments, QWidget* parent,
                                               Loader loader)
    : QDialog(parent), m_loader(std::move(loader))
{
    QList<NoteAttachment> images;
    for (const NoteAttachment& candidate : attachments) {
        if (isImageAttachment(candidate))
            images.append(candidate);
    }
    const auto chosen = std::find_if(images.cbegin(), images.cend(),
                                     [&](const NoteAttachment& a) { return a.id == attachment.id; });
    if (chosen != images.cend()) {
        // Copied, not moved, since the next line still measures the iterator against images.
        m_attachments = images;
        m_index = int(chosen - images.cbegin());
    } else {
        m_attachments = {attachment};
    }

    setWindowModality(Qt::WindowModal);
    setMinimumSize(600, 420);
    // Qt holds back the resize event of a hidden dialog until it is shown, by which time the
    // widgets that placeOverlays() needs exist.
    resize(720, 520);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, schemeColors(this).windowBackground);
    setPalette(background);

    m_canvas = new ImagePreviewCanvas(this);
    // The canvas may ask for a page even when there is a single image; turnPage() ignores steps
    // out of range.
    m_canvas->onPage = [this](int delta) { turnPage(delta); };

    m_busy = new SmallProgressIndicator(this);
    // Lets the mouse reach the canvas beneath, as does the same setting on the failure notice.
    m_busy->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_failure = new QWidget(this);
    m_failure->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* failureLayout = new QVBoxLayout(m_failure);
    failureLayout->setSpacing(8);
    auto* failureSymbol = new QLabel(m_failure);
    failureSymbol->setPixmap(symbolPixmap(QStringLiteral("photo"), 40, schemeColors(this).secondary,
                                          devicePixelRatioF()));
    failureSymbol->setAlignment(Qt::AlignCenter);
    auto* failureTitle = new QLabel(L(QStringLiteral("无法打开图片")), m_failure);
    failureTitle->setTextFormat(Qt::PlainText);
    failureTitle->setAlignment(Qt::AlignCenter);
    QFont titleFont = failureTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    failureTitle->setFont(titleFont);
    failureLayout->addWidget(failureSymbol);
    failureLayout->addWidget(failureTitle);

    m_close = makePreviewSymbolButton(QStringLiteral("xmark.circle.fill"), 22, this);
    m_close->setIcon(previewCloseIcon(22));
    m_close->setAccessibleName(L(QStringLiteral("关闭图片预览")));
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject); // Escape rejects as well

    // With one image there is no pager and no arrow shortcut, so later code must test m_pager
    // before it uses the buttons or the counter.
    if (m_attachments.size() >= 2) {
        m_pager = new QWidget(this);
        m_pager->setObjectName(QStringLiteral("imagePreviewPager"));
        m_pager->setAttribute(Qt::WA_StyledBackground);
        // The id selector keeps this style off the child widgets. Buttons of 30 plus margins of 4
        // above and below make 38, so a radius of 19 rounds the ends fully.
        m_pager->setStyleSheet(QStringLiteral("#imagePreviewPager { background: %1; border-radius: 19px; }")
                                   .arg(schemeColors(this).regularMaterial.name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(m_pager);
        row->setContentsMargins(4, 4, 4, 4);
        row->setSpacing(10);
        m_previous = makePreviewSymbolButton(QStringLiteral("chevron.left"), 14, m_pager);
        m_previous->setToolTip(L(QStringLiteral("上一张")));
        m_previous->setAccessibleName(L(QStringLiteral("上一张")));
        m_next = makePreviewSymbolButton(QStringLiteral("chevron.right"), 14, m_pager);
        m_next->setToolTip(L(QStringLiteral("下一张")));
        m_next->setAccessibleName(L(QStringLiteral("下一张")));
        m_counter = new QLabel(m_pager);
        m_counter->setTextFormat(Qt::PlainText);
        QPalette counterPalette = m_counter->palette();
        counterPalette.setColor(QPalette::WindowText, schemeColors(this).secondary);
        m_counter->setPalette(counterPalette);
        // Monospaced digits keep the counter from shifting while paging.
        QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        digits.setPointSizeF(m_counter->font().pointSizeF());
        m_counter->setFont(digits);
        row->addWidget(m_previous);
        row->addWidget(m_counter);
        row->addWidget(m_next);
        connect(m_previous, &QToolButton::clicked, this, [this] { turnPage(-1); });
        connect(m_next, &QToolButton::clicked, this, [this] { turnPage(1); });
        auto* left = new QShortcut(QKeySequence(Qt::Key_Left), this);
        auto* right = new QShortcut(QKeySequence(Qt::Key_Right), this);
        connect(left, &QShortcut::activated, this, [this] { turnPage(-1); });
        connect(right, &QShortcut::activated, this, [this] { turnPage(1); });
    }

    m_copyAction = new QAction(symbolIcon(QStringLiteral("doc.on.doc"), schemeColors(this).primary),
                               L(QStringLiteral("复制图片")), this);
    connect(m_copyAction, &QAction::triggered, this, &AttachmentImagePreview::copyImage);

    // Comes after the widgets are built, since refresh() touches them; it shows the busy sign
    // before a decode has delivered anything.
    refresh();
    startDecode();
}

// Checks the token around the read so that a cancelled page costs no decode. A null image can mean
// cancelled as well as unreadable, so a cancelled result must be dropped before null is taken for
// a failure.
QImage AttachmentImagePreview::loadPreviewImage(const NoteAttachment& attachment, const CancellationToken& token)
{
    if (token.isCancelled())
        return {};
    const QByteArray bytes = readAttachmentBytes(attachment.data, attachment.storagePath);
    if (token.isCancelled())
        return {};
    return NoteImageDecoding::makeThumbnail(bytes, kMaxPixelSize);
}

QImage AttachmentImagePreview::shownImage() const
{
    if (m_decoded && m_decoded->first == shown().id)
        return m_decoded->second;
    return {};
}

// A null image under the shown id means the decode ended without a picture; no result, or one
// under another id, means it is still awaited.
bool AttachmentImagePreview::hasFailed() const
{
    return m_decoded && m_decoded->first == shown().id && m_decoded->second.isNull();
}

void AttachmentImagePreview::turnPage(int delta)
{
    const int next = m_index + delta;
    // Paging stops at both ends instead of wrapping: from index 0, a delta of -1 is ignored.
    if (next < 0 || next >= m_attachments.size())
        return;
    m_index = next;
    refresh();
    startDecode();
}

void AttachmentImagePreview::startDecode()
{
    // A copy, because the user may turn the page while the worker still uses it.
    const NoteAttachment attachment = shown();
    // A new shown id cancels the running decode; its result is dropped.
    m_decodeTask.run<QImage>(
        attachment.id.toString(QUuid::WithoutBraces).toUpper(),
        [this, attachment](CancellationToken token) -> QCoro::Task<QImage> {
            // Frees the former picture before the next is decoded, so one decoded image is held at
            // a time and going back to a page decodes it again.
            m_decoded.reset();
            refresh();
            // The loader is copied along with its arguments, so the worker touches no member of
            // the dialog.
            QFuture<QImage> decoding =
                QtConcurrent::run([loader = m_loader, attachment, token] { return loader(attachment, token); });
            QImage image = co_await decoding;
            co_return image;
        },
        [this, id = attachment.id](QImage image) {
            // Null results are stored too, since hasFailed() relies on them. The id is the one
            // captured at the start, not the one shown now.
            m_decoded = std::make_pair(id, std::move(image));
            refresh();
        });
}

void AttachmentImagePreview::refresh()
{
    const NoteAttachment& attachment = shown();
    const QImage image = shownImage();
    m_canvas->setImage(image, attachment.id);
    m_canvas->setAccessibleName(attachment.filename);
    const bool failed = hasFailed();
    // Busy, failed and loaded exclude one another: a null image shows either the busy sign or the
    // notice, never both.
    m_busy->setVisible(image.isNull() && !failed);
    m_failure->setVisible(failed);
    m_copyAction->setEnabled(!image.isNull());
    if (m_pager) {
        const int count = int(m_attachments.size());
        m_previous->setEnabled(m_index > 0);
        m_next->setEnabled(m_index + 1 < count);
        QString counter = L(QStringLiteral("%lld / %lld"));
        // Each replace fills the first placeholder left, 4 characters long: index 2 of 5 goes from
        // "%lld / %lld" to "3 / %lld" to "3 / 5". A translation must therefore keep both
        // placeholders, position first.
        counter.replace(counter.indexOf(QStringLiteral("%lld")), 4, QString::number(m_index + 1));
        counter.replace(counter.indexOf(QStringLiteral("%lld")), 4, QString::number(count));
        m_counter->setText(counter);
        QString spoken = L(QStringLiteral("第 %lld 张，共 %lld 张"));
        spoken.replace(spoken.indexOf(QStringLiteral("%lld")), 4, QString::number(m_index + 1));
        spoken.replace(spoken.indexOf(QStringLiteral("%lld")), 4, QString::number(count));
        m_counter->setAccessibleName(spoken);
    }
    // The counter's text may have changed the pager's width, so it has to be centred anew.
    placeOverlays();
}

// Decodes the stored bytes again rather than copying the shown image, which was made with the
// kMaxPixelSize limit. This runs on the calling thread.
void AttachmentImagePreview::copyImage()
{
    const NoteAttachment& attachment = shown();
    QBuffer buffer;
    // Must come before open(), as QBuffer ignores setData() while open.
    buffer.setData(readAttachmentBytes(attachment.data, attachment.storagePath));
    if (!buffer.open(QIODevice::ReadOnly))
        return;
    QImageReader reader(&buffer);
    // An image that needs more memory than this makes read() return null, and nothing is copied.
    reader.setAllocationLimit(NoteImageDecoding::kAllocationLimitMiB);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    // Tested before clearContents(), so a failed decode leaves the pasteboard as it was.
    if (image.isNull())
        return;
    Pasteboard& board = Pasteboard::general();
    board.clearContents();
    board.writeImage(image);
}

void AttachmentImagePreview::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeOverlays();
}

void AttachmentImagePreview::placeOverlays()
{
    const QRect area = rect();
    m_canvas->setGeometry(area);
    const QSize busySize = m_busy->sizeHint();
    m_busy->setGeometry(QRect(area.center() - QPoint(busySize.width() / 2, busySize.height() / 2), busySize));
    const QSize failureSize = m_failure->sizeHint();
    m_failure->setGeometry(
        QRect(area.center() - QPoint(failureSize.width() / 2, failureSize.height() / 2), failureSize));
    // In a 720 by 520 area right() is 719, so the 30 wide button lands at x = 673, y = 16.
    m_close->move(area.right() - 16 - m_close->width(), area.top() + 16);
    if (m_pager) {
        // Fits the pager to its current text first, because the next line depends on its width and
        // height.
        m_pager->adjustSize();
        m_pager->move(area.center().x() - m_pager->width() / 2, area.bottom() - 14 - m_pager->height());
        m_pager->raise();
    }
    m_close->raise();
}

// The action belongs to the dialog, so it outlives this menu; refresh() keeps it disabled while no
// image is shown.
void AttachmentImagePreview::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(m_copyAction);
    menu.exec(event->globalPos());
}

} // namespace pinwharf
