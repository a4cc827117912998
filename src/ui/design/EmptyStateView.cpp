/*
 * Stacks a tinted symbol, a title and a description in the middle of a page. The constructor
 * builds the three labels once and hands the texts to the accessibility properties too. Colours
 * live apart in applyColors(), which runs at the end of construction, when the labels exist, and
 * again from changeEvent() when the palette changes.
 */
#include "ui/design/EmptyStateView.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/design/WrappingLabel.h"

#include <QtCore/QEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

namespace {
constexpr int kEmptyStateSymbolSize = 40;
}

EmptyStateView::EmptyStateView(const QString& symbolName, const QString& title, const QString& description,
                               QWidget* parent)
    : QWidget(parent)
    , m_symbolName(symbolName)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    // This stretch and its twin at the end share the spare height equally, which keeps the block
    // vertically centred.
    layout->addStretch(1);
    m_symbol = new QLabel(this);
    m_symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_symbol);
    layout->addSpacing(4);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("emptyStateTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setFont(designFont(TextStyle::title2, QFont::DemiBold));
    layout->addWidget(m_title);
    m_description = new WrappingLabel(description, this);
    m_description->setObjectName(QStringLiteral("emptyStateDescription"));
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setFont(designFont(TextStyle::body));
    m_description->setMaximumWidth(420);
    layout->addWidget(m_description, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    setAccessibleName(title);
    setAccessibleDescription(description);
    applyColors();
}

QString EmptyStateView::title() const
{
    return m_title->text();
}

QString EmptyStateView::description() const
{
    return m_description->text();
}

void EmptyStateView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // applyColors() sets palettes on the child labels, not on this widget, so it does not lead
    // back here.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void EmptyStateView::applyColors()
{
    const SchemeColors& colors = schemeColors(this);
    // The colour is baked into the pixmap, so a palette change needs a new one.
    m_symbol->setPixmap(symbolPixmap(m_symbolName, kEmptyStateSymbolSize, colors.secondary, devicePixelRatioF()));
    QPalette p = m_title->palette();
    p.setColor(QPalette::WindowText, colors.primary);
    m_title->setPalette(p);
    p.setColor(QPalette::WindowText, colors.secondary);
    m_description->setPalette(p);
}

} // namespace pinwharf
