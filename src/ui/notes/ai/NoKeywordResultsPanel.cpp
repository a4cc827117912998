/*
 * Builds the column shown for a keyword search without results and keeps it in step with the AI
 * search flow. A click on the button goes straight to runAISearch; the flow's changed signal comes
 * back to refresh, which reads one panelState and applies it to the caption, progress indicator
 * and button. Colours take a separate path: a palette change redraws the symbols and the button's
 * style sheet through refreshSymbol, without asking the flow.
 */
#include "ui/notes/ai/NoKeywordResultsPanel.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/notes/NoteListColumn.h"
#include "ui/notes/ai/AICardSymbols.h"
#include "ui/notes/ai/AISearchFlow.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace pinwharf {
namespace {

// Draws the symbol into a pixmap of side × ratio device pixels. With the ratio set on the pixmap,
// the painter works in logical units: side 13 at ratio 2 gives 26 × 26 pixels, painted and laid
// out as 13 × 13. The ratio must be set before the painter is opened.
QPixmap symbolImage(const QString& name, int side, const QColor& color, qreal ratio)
{
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintAICardSymbol(p, name, QRectF(0, 0, side, side), color, side);
    return pixmap;
}

// The prominent bordered button at small size: white on the accent colour.
QString prominentSmallStyle(const SchemeColors& colors)
{
    // The style sheet holds fixed colour values, so it has to be built again when the scheme
    // changes. The disabled colours are written as #AARRGGBB because a plain name() would drop
    // their opacity.
    const QColor accent = AppColor::appAccent();
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px;"
                          " padding: 3px 10px; }"
                          "QPushButton:pressed { background: %2; }"
                          "QPushButton:disabled { background: %3; color: %4; }")
        .arg(accent.name(), accent.darker(115).name(), withOpacity(colors.primary, 0.08).name(QColor::HexArgb),
             colors.tertiary.name(QColor::HexArgb));
}

} // namespace

NoKeywordResultsPanel::NoKeywordResultsPanel(AISearchFlow& flow, QWidget* parent) : QWidget(parent), m_flow(flow)
{
    setObjectName(QStringLiteral("noKeywordResultsPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_symbol = new QLabel(this);
    m_symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_symbol, 0, Qt::AlignHCenter);

    auto* title = new QLabel(L(QStringLiteral("未找到关键词结果")), this);
    title->setObjectName(QStringLiteral("noKeywordResultsTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(designFont(TextStyle::headline, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);

    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("aiSearchCaption"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setWordWrap(true);
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setFont(designFont(TextStyle::caption));
    m_caption->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_caption);

    m_progress = new SmallProgressIndicator(this);
    m_progress->setObjectName(QStringLiteral("aiSearchProgress"));
    layout->addWidget(m_progress, 0, Qt::AlignHCenter);

    m_button = new QPushButton(L(QStringLiteral("使用 AI 搜索")), this);
    m_button->setObjectName(QStringLiteral("aiSearchButton"));
    m_button->setFont(designFont(TextStyle::subheadline, QFont::Medium));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setFocusPolicy(Qt::TabFocus);
    connect(m_button, &QPushButton::clicked, &m_flow, &AISearchFlow::runAISearch);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);

    connect(&m_flow, &AISearchFlow::changed, this, &NoKeywordResultsPanel::refresh);
    // Both calls dereference the child widgets, so they come after the last one is made. They give
    // the panel its first look, since no signal has arrived yet.
    refreshSymbol();
    refresh();
}

void NoKeywordResultsPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshSymbol();
}

void NoKeywordResultsPanel::refreshSymbol()
{
    const SchemeColors& colors = schemeColors(this);
    // At least two device pixels per point, so the symbols are drawn at double resolution even on
    // a screen with ratio 1.
    const qreal ratio = std::max<qreal>(devicePixelRatioF(), 2.0);
    // The title-2 size.
    const int side = int(std::lround(QFontMetricsF(designFont(TextStyle::title2)).height()));
    m_symbol->setPixmap(symbolImage(QStringLiteral("magnifyingglass"), side, colors.secondary, ratio));

    QIcon icon;
    const int iconSide = 13;
    icon.addPixmap(symbolImage(QStringLiteral("sparkles"), iconSide, Qt::white, ratio), QIcon::Normal);
    // The disabled state gets its own pixmap in the tertiary colour, matching the disabled text of
    // the style sheet; otherwise Qt would derive a greyed one from the white symbol.
    icon.addPixmap(symbolImage(QStringLiteral("sparkles"), iconSide, colors.tertiary, ratio), QIcon::Disabled);
    m_button->setIcon(icon);
    m_button->setIconSize(QSize(iconSide, iconSide));
    m_button->setStyleSheet(prominentSmallStyle(colors));
}

void NoKeywordResultsPanel::refresh()
{
    const AISearchFlow::PanelState state = m_flow.panelState();
    m_caption->setText(state.caption);
    m_progress->setVisible(state.accessory == AISearchFlow::Accessory::progress);
    // With Accessory::none both this and the progress indicator are hidden, leaving the caption as
    // the last visible element.
    m_button->setVisible(state.accessory == AISearchFlow::Accessory::button);
    m_button->setEnabled(state.buttonEnabled);
}

} // namespace pinwharf
