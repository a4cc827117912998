/*
 * Shows one note read-only on a sheet centred over a darkened layer. showNote() throws the old
 * sheet away and builds a new one from the note record, then measures the body text and caps the
 * sheet's height. The layer paints the dimming and the sheet's shadow from the sheet's geometry,
 * so the sheet is sized and placed before the repaint is requested. Closing goes through the
 * model's closePreview(), from the close button or a left click beside the sheet; after
 * construction nothing here shows or hides the layer itself.
 */
#include "ui/mergegame/MergeNotePreview.h"

#include "app/NoteChangeRefusal.h"
#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/editor/RichTextDocument.h"
#include "ui/images/NoteThumbnailProvider.h"
#include "ui/mergegame/MergeGameModel.h"
#include "ui/mergegame/MergeGameScreenshot.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTextEdit>

#include <cmath>

namespace pinwharf {

namespace {

constexpr int kMergePreviewWidth = 520;
constexpr int kMergePreviewMaxHeight = 460;
constexpr int kMergePreviewPadding = 24;
constexpr int kMergePreviewImageHeight = 260;

/// The sheet keeps its clicks: they must not reach the dim layer behind it.
class MergePreviewSheet : public QWidget {
public:
    // Without a system background, the pixels outside the rounded corners keep what the dim layer
    // has painted.
    explicit MergePreviewSheet(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(schemeColors(this).windowBackground);
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }
    // QWidget's own handler ignores a press, and Qt then offers it to the parent; accepting it
    // ends that path.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

class MergePreviewCloseButton : public QAbstractButton {
public:
    explicit MergePreviewCloseButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(26, 26);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(L(QStringLiteral("关闭")));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const SchemeColors& colors = schemeColors(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.quaternary);
        painter.drawEllipse(QRectF(rect()));
        const int icon = 12;
        painter.drawPixmap(QPointF((width() - icon) / 2.0, (height() - icon) / 2.0),
                           symbolPixmap(QStringLiteral("xmark"), icon, colors.secondary, devicePixelRatioF()));
    }
};

} // namespace

// ---- Image ------------------------------------------------------------------------------------------------

MergePreviewImage::MergePreviewImage(const NoteAttachment& attachment, QWidget* parent)
    : QWidget(parent), m_attachment(attachment)
{
    m_picture = MergeGameScreenshot::image(attachment);
    const QString key = MergeGameScreenshot::cacheKey(attachment);
    // The shared provider announces thumbnails by key, so a key other than this attachment's is
    // skipped. With this widget as the context, Qt drops the connection when the widget is deleted
    // along with its sheet.
    connect(&NoteThumbnailProvider::shared(), &NoteThumbnailProvider::thumbnailReady, this,
            [this, key](const QString& ready) {
                if (ready != key)
                    return;
                m_picture = NoteThumbnailProvider::shared().cached(key);
                updateGeometry();
                update();
            });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize MergePreviewImage::sizeHint() const
{
    const int width = kMergePreviewWidth - 2 * kMergePreviewPadding;
    // Without a picture the full 260 is reserved. One that arrives later can keep or lower the
    // height but not raise it, so it still fits the sheet whose height showNote() has fixed by
    // then.
    if (m_picture.isNull())
        return QSize(width, kMergePreviewImageHeight);
    const QSizeF picture = m_picture.deviceIndependentSize();
    // The width is 520 less two paddings of 24, so 472, and the height follows the aspect ratio: a
    // 944 x 400 picture gives 200, while a 472 x 600 one gives 600 and is cut to 260 below. The
    // check keeps an empty size from dividing by zero.
    const double fitted = picture.width() > 0 ? picture.height() * width / picture.width() : kMergePreviewImageHeight;
    return QSize(width, int(std::ceil(std::min<double>(kMergePreviewImageHeight, fitted))));
}

void MergePreviewImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    painter.setClipPath(clip);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.05f));
    if (m_picture.isNull())
        return;
    const QSizeF picture = m_picture.deviceIndependentSize();
    // The whole picture is fitted and centred, not cropped: in a 472 x 260 widget a 400 x 800
    // picture becomes 130 x 260 at x = 171. The target is in logical units, while the source rect
    // counts the pixmap's own pixels.
    const QSizeF fitted = picture.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    painter.drawPixmap(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
                       m_picture, QRectF(m_picture.rect()));
}

// ---- Preview ----------------------------------------------------------------------------------------------

MergeNotePreview::MergeNotePreview(MergeGameModel& model, QWidget* table) : QWidget(table), m_model(model)
{
    // showNote() shows the sheet but not this layer, so the layer has to be shown by its user.
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

QList<MergePreviewImage*> MergeNotePreview::images() const
{
    return m_sheet ? m_sheet->findChildren<MergePreviewImage*>() : QList<MergePreviewImage*>{};
}

QStringList MergeNotePreview::tagTexts() const
{
    QStringList out;
    if (m_tags)
        for (QLabel* chip : m_tags->findChildren<QLabel*>())
            out.append(chip->text());
    return out;
}

void MergeNotePreview::showNote(const NoteRecord& note)
{
    // Deleting the sheet deletes its children, so the old title, remark, text, close button and
    // tag pointers dangle from here. The first four are assigned again below on every call; m_tags
    // is set just for tagged notes and has to be cleared by hand.
    delete m_sheet;
    m_noteID = note.id;
    m_tags = nullptr;
    m_sheet = new MergePreviewSheet(this);
    m_sheet->setFixedWidth(kMergePreviewWidth);
    const SchemeColors& colors = schemeColors(this);
    auto* column = new QVBoxLayout(m_sheet);
    column->setContentsMargins(kMergePreviewPadding, kMergePreviewPadding, kMergePreviewPadding, kMergePreviewPadding);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = new QLabel(note.title.isEmpty() ? L(QStringLiteral("随手记")) : note.title, m_sheet);
    // A title that looks like markup is shown as typed; by default QLabel would guess the format.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(designFont(TextStyle::title3, QFont::Bold));
    m_remark = new QLabel(L(QStringLiteral("记于 %@ · 只读，不能改"))
                              .replace(QStringLiteral("%@"), formatMonthDay(Date(note.createdAt))),
                          m_sheet);
    m_remark->setTextFormat(Qt::PlainText);
    m_remark->setFont(designFont(TextStyle::caption));
    {
        QPalette palette = m_remark->palette();
        palette.setColor(QPalette::WindowText, colors.secondary);
        m_remark->setPalette(palette);
    }
    texts->addWidget(m_title);
    texts->addWidget(m_remark);
    header->addLayout(texts, 1);
    auto* close = new MergePreviewCloseButton(m_sheet);
    m_close = close;
    header->addWidget(close, 0, Qt::AlignTop);
    connect(close, &QAbstractButton::clicked, this, [this] { m_model.closePreview(); });
    column->addLayout(header);

    auto* divider = new QFrame(m_sheet);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    {
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, colors.quaternary);
        divider->setPalette(palette);
    }
    column->addWidget(divider);

    if (const std::optional<NoteAttachment> image = MergeGameModel::firstImageAttachment(note))
        column->addWidget(new MergePreviewImage(*image, m_sheet));

    m_text = new QTextEdit(m_sheet);
    m_text->setReadOnly(true);
    // Selectable for copying; links are shown but not followed.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->viewport()->setAutoFillBackground(false);
    m_text->setAutoFillBackground(false);
    // With no margin the text lines up with the sheet's padding and has the full 472 to wrap in.
    m_text->document()->setDocumentMargin(0);
    // Practice is asked first, so a practice card reaches neither the readability check nor the
    // store. Otherwise an unreadable body is replaced by a message instead of being loaded.
    if (m_model.isPractice())
        m_text->setPlainText(m_model.cardPlainText(note));
    else if (!m_model.cardBodyIsReadable(note))
        m_text->setPlainText(unreadableNoteBodyMessage());
    else
        RichTextDocument::load(*m_text->document(), m_model.store().attributedText(note));
    // The note is read from its start.
    m_text->moveCursor(QTextCursor::Start);
    column->addWidget(m_text, 1);

    if (!note.tags.isEmpty()) {
        m_tags = new QWidget(m_sheet);
        auto* row = new QHBoxLayout(m_tags);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        const QColor accent = AppColor::appAccent();
        const QFont chipFont = designFont(TextStyle::caption, QFont::DemiBold);
        const int chipHeight = QFontMetrics(chipFont).height() + 8;
        for (const QString& tag : note.tags) {
            auto* chip = new QLabel(tag, m_tags);
            chip->setTextFormat(Qt::PlainText);
            chip->setFont(chipFont);
            chip->setFixedHeight(chipHeight);
            // arg() fills the lowest-numbered marker left, so the calls must keep this order. The
            // fill is the accent colour at 31 of 255, about 12%; a chip 24 high gets a radius of
            // 12, which rounds its ends fully.
            chip->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1, %2, %3, 31); color: %4; border-radius: %5px;"
                                               " padding: 0px 9px; }")
                                    .arg(accent.red())
                                    .arg(accent.green())
                                    .arg(accent.blue())
                                    .arg(accent.name())
                                    .arg(chipHeight / 2));
            row->addWidget(chip);
        }
        row->addStretch(1);
        column->addWidget(m_tags);
    }

    // The text takes the height it needs, and the sheet stops growing at its limit; the text scrolls then.
    const int textWidth = kMergePreviewWidth - 2 * kMergePreviewPadding;
    // The document has to be wrapped at its final width before its height means anything.
    m_text->document()->setTextWidth(textWidth);
    const int textHeight = int(std::ceil(m_text->document()->size().height())) + 2;
    m_text->setFixedHeight(textHeight);
    // The text gives up whatever exceeds the limit: with a total of 600 and a text of 300, it
    // shrinks by 140 to 160. It keeps at least 40, so the total can still be above 460 and the
    // sheet's height is capped once more below.
    const int total = column->sizeHint().height();
    if (total > kMergePreviewMaxHeight)
        m_text->setFixedHeight(std::max(40, textHeight - (total - kMergePreviewMaxHeight)));
    m_sheet->setFixedHeight(std::min(kMergePreviewMaxHeight, column->sizeHint().height()));
    placeSheet();
    m_sheet->show();
    update();
}

void MergeNotePreview::placeSheet()
{
    if (!m_sheet)
        return;
    // In a 1200 x 800 layer a 520 x 460 sheet lands at (340, 170). Both sizes must be fixed before
    // this runs.
    m_sheet->move((width() - m_sheet->width()) / 2, (height() - m_sheet->height()) / 2);
}

void MergeNotePreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeSheet();
}

void MergeNotePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.5f));
    if (!m_sheet)
        return;
    // The sheet's shadow: black 0.45, radius 30, 12 down.
    painter.setPen(Qt::NoPen);
    const QRectF sheet = QRectF(m_sheet->geometry());
    const int layers = 6;
    // The widest and faintest outline comes first: spread 18 at alpha 0.02, down to spread 3 at
    // 0.12. The layers overlap, so near the sheet they add up to about 0.36.
    for (int i = layers; i >= 1; --i) {
        const double spread = 30.0 * i / layers * 0.6;
        painter.setBrush(QColor::fromRgbF(0, 0, 0, float(0.45 / layers * (1.0 - double(i - 1) / layers) * 1.6)));
        painter.drawRoundedRect(sheet.translated(0, 12).adjusted(-spread, -spread, spread, spread), 14 + spread,
                                14 + spread);
    }
}

void MergeNotePreview::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !(m_sheet && m_sheet->geometry().contains(event->position().toPoint())))
        m_model.closePreview();
    // Presses of the other buttons are accepted too, so they don't reach the table below.
    event->accept();
}

} // namespace pinwharf
