/*
 * Stacks a title label and an optional wrapped subtitle, both looked up once in the constructor,
 * and recolours the subtitle when the palette changes. The subtitle pointer stays null without a
 * key, which the colouring checks for.
 */
#include "ui/design/SectionHeader.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"

#include <QtCore/QEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

SectionHeader::SectionHeader(const QString& titleKey, std::optional<QString> subtitleKey, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    m_title = new QLabel(L(titleKey), this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(designFont(TextStyle::title2, QFont::DemiBold));
    layout->addWidget(m_title);
    if (subtitleKey) {
        m_subtitle = new QLabel(L(*subtitleKey), this);
        m_subtitle->setTextFormat(Qt::PlainText);
        m_subtitle->setWordWrap(true);
        m_subtitle->setFont(designFont(TextStyle::subheadline));
        layout->addWidget(m_subtitle);
    }
    applyColors();
}

void SectionHeader::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The handler reacts to the header's own palette change, while applyColors() sets the palette
    // of the child label, so recolouring does not trigger itself again.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void SectionHeader::applyColors()
{
    if (!m_subtitle)
        return;
    QPalette p = m_subtitle->palette();
    p.setColor(QPalette::WindowText, schemeColors(this).secondary);
    m_subtitle->setPalette(p);
}

} // namespace pinwharf
