/*
 * Lays a content page over a background of the same size: the constructor takes the page in as a
 * child, and a resize gives both widgets the full rectangle.
 */
#include "ui/settings/AgentAccessFrame.h"

#include "ui/design/PageBackground.h"

namespace pinwharf {

AgentAccessFrame::AgentAccessFrame(QWidget* content, QWidget* parent)
    : QWidget(parent), m_background(new PageBackground(this)), m_content(content)
{
    // The size comes first because the rect() calls below read it.
    setFixedSize(kSheetSize);
    m_content->setParent(this);
    m_content->setGeometry(rect());
    m_background->setGeometry(rect());
    m_background->lower();
}

void AgentAccessFrame::resizeEvent(QResizeEvent* event)
{
    m_background->setGeometry(rect());
    m_content->setGeometry(rect());
    QWidget::resizeEvent(event);
}

QWidget* frameAgentAccessPage(QWidget* content, bool isSheet)
{
    return isSheet ? new AgentAccessFrame(content) : content;
}

} // namespace pinwharf
