/*
 * Draws a capsule button that toggles a popover with the details of an available update. The
 * button owns the open or closed state; the popover reports every hide through `closed`, which
 * brings that state back in line when the popup goes away by itself. The details view only emits
 * the user's choice, and the button acts on it by closing the popover and, for an update, opening
 * the destination. Each opening builds a new popover from the current update.
 */
#include "ui/design/UpdateButton.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ExternalUrl.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace pinwharf {

namespace {
constexpr int kButtonHeight = 28;
// Applied at both ends of the capsule.
constexpr int kButtonPadding = 8;
constexpr int kIconSize = 13;
constexpr int kIconSpacing = 4;

// Shared by `sizeHint` and `paintEvent`, together with the font below, so the measured width
// matches the drawn text.
QString buttonTitle() { return L(QStringLiteral("更新")); }
QFont buttonFont() { return designFont(TextStyle::caption, QFont::DemiBold); }

QString prominentStyle()
{
    const QColor accent = AppColor::appAccent();
    // The pressed shade divides the accent's brightness by 1.15, so a value of 230 becomes 200.
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                          " padding: 4px 12px; }"
                          "QPushButton:pressed { background: %2; }")
        .arg(accent.name(), accent.darker(115).name());
}
} // namespace

// ---- DesignPopover ---------------------------------------------------------------------------------------

DesignPopover::DesignPopover(QWidget* anchor) : QFrame(anchor, Qt::Popup | Qt::FramelessWindowHint)
{
    // Closing also destroys the popover, which is why the button keeps it in a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    // A click on the anchor that closes the popover must not reopen it.
    setAttribute(Qt::WA_NoMouseReplay);
    // A popup is a window of its own and does not inherit its parent's palette by default.
    if (anchor)
        setPalette(anchor->palette());
}

void DesignPopover::showBelow(QWidget* anchor)
{
    // The size has to be final here, because the centring and the screen checks below use it.
    adjustSize();
    if (anchor) {
        const QPoint bottom = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height() + 6));
        QPoint pos(bottom.x() - width() / 2, bottom.y());
        if (QScreen* screen = anchor->screen()) {
            const QRect area = screen->availableGeometry();
            // With the anchor from y 972 to 1000, a popover 200 high would end at 1206; if the
            // screen area ends at 1039, it goes above instead, at 972 - 6 - 200 = 766.
            if (pos.y() + height() > area.bottom())
                pos.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - 6 - height());
            // The inner max keeps the clamp's bounds in order when the popover is wider than the
            // screen; it then starts at the left edge.
            pos.setX(std::clamp(pos.x(), area.left(), std::max(area.left(), area.right() - width())));
        }
        move(pos);
    }
    show();
}

void DesignPopover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const SchemeColors& c = schemeColors(this);
    p.fillRect(rect(), c.textBackground);
    p.setPen(QPen(c.quaternary, 1));
    // The half-pixel inset centres the 1-wide pen on the outermost pixels, so the border is
    // neither cut off nor blurred.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void DesignPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

// ---- UpdateDetailsView -----------------------------------------------------------------------------------

UpdateDetailsView::UpdateDetailsView(const AppUpdate& update, QWidget* parent) : QWidget(parent)
{
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    QString title = L(QStringLiteral("文珞 %@ 已可更新。"));
    // `%@` is not a QString::arg marker, so it is replaced by hand. A translation without it is
    // shown unchanged.
    const qsizetype at = title.indexOf(QStringLiteral("%@"));
    if (at >= 0)
        title.replace(at, 2, update.version);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(designFont(TextStyle::headline));
    m_title->setAccessibleDescription(QStringLiteral("header"));
    layout->addWidget(m_title);

    // Absent and whitespace-only notes both end up empty here, and `m_notes` then stays null.
    const QString notes = update.notes.value_or(QString()).trimmed();
    if (!notes.isEmpty()) {
        // Made without a parent because the scroll area takes ownership in `setWidget`.
        auto* text = new QLabel(notes);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setFont(designFont(TextStyle::body));
        QPalette pal = text->palette();
        pal.setColor(QPalette::WindowText, schemeColors(parent ? parent : this).secondary);
        text->setPalette(pal);
        m_notes = new QScrollArea(this);
        m_notes->setFrameShape(QFrame::NoFrame);
        m_notes->setWidgetResizable(true);
        m_notes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_notes->setWidget(text);
        // `setWidget` turns on the label's background fill, so it is switched off only afterwards
        // to let the popover's own background show.
        m_notes->viewport()->setAutoFillBackground(false);
        text->setAutoFillBackground(false);
        const int contentWidth = kWidth - 32;
        // The scroll bar's width is always set aside, so text that wraps more once the bar appears
        // is still measured correctly. The result is held between 1 and `kMaxNotesHeight`: 90
        // stays 90, 300 becomes 140 and scrolls.
        const int wanted = text->heightForWidth(contentWidth - m_notes->verticalScrollBar()->sizeHint().width());
        m_notes->setFixedHeight(std::min(kMaxNotesHeight, std::max(1, wanted)));
        layout->addWidget(m_notes);
    }

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_later = new QPushButton(L(QStringLiteral("稍后")), this);
    m_updateNow = new QPushButton(L(QStringLiteral("立即更新")), this);
    m_updateNow->setStyleSheet(prominentStyle());
    m_updateNow->setDefault(true);
    row->addWidget(m_later);
    row->addWidget(m_updateNow);
    layout->addLayout(row);

    connect(m_later, &QPushButton::clicked, this, &UpdateDetailsView::laterChosen);
    connect(m_updateNow, &QPushButton::clicked, this, &UpdateDetailsView::updateNowChosen);
}

// ---- UpdateButton -------------------------------------------------------------------------------------

UpdateButton::UpdateButton(AppUpdate update, QWidget* parent) : QAbstractButton(parent), m_update(std::move(update))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setToolTip(plainTextToolTip(L(QStringLiteral("发现新版本"))));
    setAccessibleName(buttonTitle());
    connect(this, &QAbstractButton::clicked, this, [this] { setShowsDetails(!m_showsDetails); });
}

void UpdateButton::setAppUpdate(AppUpdate update)
{
    m_update = std::move(update);
    // An open popover is rebuilt to show the new data. `m_showsDetails` stays true throughout,
    // because `closePopover` detaches the old popover before closing it.
    if (m_showsDetails) {
        closePopover();
        openPopover();
    }
}

void UpdateButton::setShowsDetails(bool shows)
{
    if (shows == m_showsDetails)
        return;
    // Set before opening or closing, so a repeated call with the same value does nothing.
    m_showsDetails = shows;
    if (shows)
        openPopover();
    else
        closePopover();
}

void UpdateButton::openPopover()
{
    auto* popover = new DesignPopover(this);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* details = new UpdateDetailsView(m_update, popover);
    layout->addWidget(details);
    m_popover = popover;
    // Handles a popover that closes by itself, such as on a click outside. The comparison ignores
    // a popover that `closePopover` has already detached, so its signal cannot reset the state of
    // a replacement.
    connect(popover, &DesignPopover::closed, this, [this, popover] {
        if (m_popover == popover) {
            m_popover = nullptr;
            m_showsDetails = false;
        }
    });
    connect(details, &UpdateDetailsView::laterChosen, this, [this] { setShowsDetails(false); });
    // The popover is deleted through the event loop, so the details view outlives the signal it is
    // still emitting while this closes it.
    connect(details, &UpdateDetailsView::updateNowChosen, this, [this] {
        const QUrl destination = m_update.destination;
        setShowsDetails(false);
        openExternalUrl(destination);
    });
    popover->showBelow(this);
}

void UpdateButton::closePopover()
{
    if (QFrame* popover = m_popover) {
        // Cleared before `close()`, which emits `closed` on the way; the handler then finds no
        // match and leaves `m_showsDetails` to the caller.
        m_popover = nullptr;
        popover->close();
    }
}

QSize UpdateButton::sizeHint() const
{
    const qreal text = QFontMetricsF(buttonFont()).horizontalAdvance(buttonTitle());
    // Rounded up so the title is not cut: a text width of 23.4 gives 16 + 13 + 4 + 23.4 = 56.4,
    // hence 57.
    return QSize(int(std::ceil(2 * kButtonPadding + kIconSize + kIconSpacing + text)), kButtonHeight);
}

void UpdateButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void UpdateButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void UpdateButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = capsulePath(QRectF(rect()));
    WharfGlassControlBackground{GlassFallback::regularMaterial, true}.paint(p, shape, this);
    const SchemeColors& c = schemeColors(this);
    p.setPen(QPen(c.quaternary, 0.5));
    p.drawPath(shape);
    // Pressing takes precedence over hovering and gives the stronger tint.
    if (isDown() || m_hovered)
        p.fillPath(shape, withOpacity(c.primary, isDown() ? 0.1 : 0.04));

    const QFont font = buttonFont();
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(buttonTitle());
    const qreal contentWidth = kIconSize + kIconSpacing + textWidth;
    // Centres icon and title as one group; at the `sizeHint` width this leaves about
    // `kButtonPadding` on each side.
    const qreal x = (width() - contentWidth) / 2;
    const QPixmap icon = symbolPixmap(QStringLiteral("arrow.up.circle"), kIconSize, c.primary, devicePixelRatioF());
    p.drawPixmap(QPointF(x, (height() - kIconSize) / 2.0), icon);
    p.setFont(font);
    p.setPen(c.primary);
    // The extra unit of width is slack against clipping the last glyph through rounding.
    p.drawText(QRectF(x + kIconSize + kIconSpacing, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
               buttonTitle());
}

} // namespace pinwharf
