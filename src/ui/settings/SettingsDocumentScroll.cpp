#include "ui/settings/SettingsDocumentScroll.h"

#include <QtGui/QResizeEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

SettingsDocumentScroll::SettingsDocumentScroll(int spacing, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("settingsDocumentColumn"));
    m_column->setMaximumWidth(kMaximumColumnWidth + 2 * kPadding);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    m_layout->setSpacing(spacing);
    m_layout->addStretch(1);
    row->addStretch(0);
    row->addWidget(m_column, 1);
    row->addStretch(0);
    row->setAlignment(m_column, Qt::AlignHCenter);
    setWidget(content);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= verticalScrollBar()->maximum() - viewport()->height())
            Q_EMIT nearEnd();
    });
}

void SettingsDocumentScroll::addBlock(QWidget* block)
{
    m_layout->insertWidget(m_layout->count() - 1, block);
}

void SettingsDocumentScroll::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    Q_EMIT nearEnd();
}

} // namespace pinwharf
