/*
 * Shows a small preview of one note and the popup window that can hold it. The text view wraps its
 * text to the current width and uses the same wrapping for its height and its painting, so the
 * layout reserves what is drawn. The preview stacks such views above its buttons and calls the
 * creator's functions on clicks. The popup takes ownership of its content, is placed by popUp, and
 * treats being hidden as the end of its life: it reports once, then closes and is deleted.
 */
#include "ui/memory/review/NotePreviewPopover.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/WrappedText.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>

namespace pinwharf {

namespace {

const QString& untitledReviewNote()
{
    static const QString text = QStringLiteral("未命名随手记");
    return text;
}

// Colours are read from the parent's scheme at creation and written into the style sheet, so a
// button keeps them afterwards. They are written with their alpha, which lets a translucent fill
// stay translucent.
QPushButton* makePopoverButton(const QString& title, const QString& symbol, bool prominent, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    const SchemeColors& colors = schemeColors(parent);
    const QColor text = prominent ? QColor(Qt::white) : colors.primary;
    button->setIcon(symbolIcon(symbol, text));
    button->setIconSize(QSize(12, 12));
    button->setMinimumHeight(28);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    const QColor fill = prominent ? AppColor::appAccent() : quinaryFill(parent);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                                         " padding: 4px 10px; font-weight: 600; }"
                                         "QPushButton:pressed { background: %3; }")
                              .arg(fill.name(QColor::HexArgb), text.name(QColor::HexArgb),
                                   fill.darker(115).name(QColor::HexArgb)));
    return button;
}

} // namespace

// ---- ClampedTextView ----------------------------------------------------------------------------

ClampedTextView::ClampedTextView(const QString& text, const QFont& font, const QColor& color, int maxLines,
                                 qreal lineSpacing, QWidget* parent)
    : QWidget(parent), m_text(text), m_color(color), m_maxLines(maxLines), m_lineSpacing(lineSpacing)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A layout asks heightForWidth only of items whose policy carries this flag; without it the
    // height would not follow the wrapping.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The accessible name is the full text, including what the line limit cuts from view.
    setAccessibleName(text);
}

QStringList ClampedTextView::linesFor(int width) const
{
    if (m_text.isEmpty() || width <= 0)
        return {};
    return wrappedTextLines(m_text, font(), width, m_maxLines);
}

QStringList ClampedTextView::shownLines() const
{
    return linesFor(width());
}

int ClampedTextView::heightForWidth(int width) const
{
    // At least one line is counted, so empty text still takes up a line and the spacing term
    // cannot go negative. Three lines of height 16 with spacing 2 need 3 × 16 + 2 × 2 = 52.
    const qsizetype lines = std::max<qsizetype>(1, linesFor(width).size());
    const QFontMetricsF metrics(font());
    return int(std::ceil(lines * metrics.height() + (lines - 1) * m_lineSpacing));
}

QSize ClampedTextView::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Only the text before the first line feed sets the wished width. The extra pixel keeps that
    // line from wrapping through rounding, and the cap of 600 makes long text wrap instead of
    // asking for a very wide widget.
    const int natural = int(std::ceil(metrics.horizontalAdvance(m_text.section(u'\n', 0, 0)))) + 1;
    const int width = std::min(natural, 600);
    return {width, heightForWidth(std::max(width, 1))};
}

QSize ClampedTextView::minimumSizeHint() const
{
    // A small fixed width lets a layout squeeze the view far below its text, which then wraps or
    // is elided.
    return {10, int(std::ceil(QFontMetricsF(font()).height()))};
}

void ClampedTextView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color);
    const QFontMetricsF metrics(font());
    qreal y = 0;
    for (const QString& line : shownLines()) {
        // drawText takes the baseline, so the ascent is added to the top of the line. The step to
        // the next line matches the sum in heightForWidth.
        painter.drawText(QPointF(0, y + metrics.ascent()), line);
        y += metrics.height() + m_lineSpacing;
    }
}

// ---- NotePreviewPopover ---------------------------------------------------------------------------

NotePreviewPopover::NotePreviewPopover(Content content, QWidget* parent) : QWidget(parent)
{
    setFixedWidth(kWidth);
    const SchemeColors& colors = schemeColors(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    const QString title = content.title.isEmpty() ? untitledReviewNote() : content.title;
    m_title = new ClampedTextView(title, designFont(TextStyle::headline), colors.primary, 1, 0, this);
    column->addWidget(m_title);
    m_date = new ClampedTextView(formatLongDateTime(content.date), designFont(TextStyle::caption), colors.secondary, 1,
                                 0, this);
    column->addWidget(m_date);
    // With no detail the view is not created at all, so the column has no extra gap and m_detail
    // stays null.
    if (!content.detail.isEmpty()) {
        m_detail = new ClampedTextView(content.detail, designFont(TextStyle::subheadline), colors.secondary, 3, 2, this);
        column->addWidget(m_detail);
    }

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    // Both parts are required here, so the click handler can call its copy of the action without
    // testing it.
    if (content.secondaryActionTitle && content.onSecondaryAction) {
        m_secondary = makePopoverButton(*content.secondaryActionTitle, content.secondaryActionSystemImage, false, this);
        m_secondary->setAccessibleName(*content.secondaryActionTitle);
        connect(m_secondary, &QPushButton::clicked, this, [action = content.onSecondaryAction] { action(); });
    }
    if (m_secondary)
        buttons->addWidget(m_secondary);
    m_open = makePopoverButton(content.openActionTitle, QStringLiteral("arrow.up.right"), true, this);
    // The open button exists even without an action; the test at click time matters because
    // calling an empty std::function throws.
    connect(m_open, &QPushButton::clicked, this, [action = content.onOpen] {
        if (action)
            action();
    });
    buttons->addWidget(m_open);
    column->addLayout(buttons);
}

QString NotePreviewPopover::shownTitle() const
{
    // Gives the whole title, even where the view elides it on screen.
    return m_title->text();
}

QString NotePreviewPopover::shownDate() const
{
    return m_date->text();
}

NotePreviewPopover* makeMemoryReviewNotePopover(const MemoryReviewEntry& entry, std::function<void()> onOpen,
                                                QWidget* parent)
{
    NotePreviewPopover::Content content;
    content.title = entry.title;
    content.date = entry.date;
    content.detail = entry.detail;
    content.secondaryActionSystemImage = QStringLiteral("point.3.connected.trianglepath.dotted");
    content.openActionTitle = L(QStringLiteral("查看原文"));
    content.onOpen = std::move(onOpen);
    // With a null parent the caller owns the widget until something adopts it, as
    // MemoryReviewPopup does with its content.
    return new NotePreviewPopover(std::move(content), parent);
}

// ---- MemoryReviewPopup ----------------------------------------------------------------------------

MemoryReviewPopup::MemoryReviewPopup(QWidget* content, QWidget* anchor)
    : QFrame(anchor, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), m_content(content),
      m_anchor(anchor)
{
    // Closing deletes the popup and, through the parent link set below, its content, so neither
    // pointer may be used after that. The anchor is the popup's parent and therefore outlives it.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    // One pixel on each side keeps the content off the border drawn in paintEvent.
    layout->setContentsMargins(1, 1, 1, 1);
    content->setParent(this);
    layout->addWidget(content);
}

void MemoryReviewPopup::popUp(std::optional<QRect> anchorRect)
{
    // The size must be settled first, because the centring and the room checks below use width()
    // and height().
    adjustSize();
    const QRect rect = anchorRect.value_or(m_anchor->rect());
    const QPoint bottomCentre = m_anchor->mapToGlobal(QPoint(rect.center().x(), rect.bottom() + 4));
    QPoint at(bottomCentre.x() - width() / 2, bottomCentre.y());
    if (const QScreen* screen = m_anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // The upper bound is raised to the left edge when the popup is wider than the screen area,
        // since std::clamp needs its bounds in order; the popup then starts at the left edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        // No room below: above the anchor instead.
        if (at.y() + height() > area.bottom())
            at.setY(std::max(area.top(), m_anchor->mapToGlobal(rect.topLeft()).y() - height() - 4));
    }
    move(at);
    show();
}

void MemoryReviewPopup::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    if (!m_reportedClose) {
        // Set before the signal and close(), so a further hide event during either does not report
        // again.
        m_reportedClose = true;
        // Listeners run while the popup and its content still exist. They must not destroy the
        // popup directly, as close() is called on it next.
        Q_EMIT closed();
        // Hiding alone would not trigger the delete-on-close attribute, so every way of hiding is
        // turned into a close.
        close();
    }
}

void MemoryReviewPopup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const SchemeColors& colors = schemeColors(this);
    // The half-pixel inset centres the one-pixel outline within the edge pixels, so it is neither
    // blurred nor cut at the widget's border.
    const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
    painter.fillPath(shape, colors.windowBackground);
    painter.setPen(QPen(colors.quaternary, 1));
    painter.drawPath(shape);
}

} // namespace pinwharf
