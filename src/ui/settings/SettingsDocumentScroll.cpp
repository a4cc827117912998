#include "ui/settings/SettingsDocumentScroll.h"

#include "ui/settings/SettingsForm.h"

#include <QtGui/QResizeEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace pinwharf {

namespace {

/// Centres the column by its side margins: a layout alignment would size the column by its hint and lose
/// the height its wrapped paragraphs need at the real width.
class DocumentHost : public QWidget {
public:
    explicit DocumentHost(QWidget* column)
    {
        m_layout = new QHBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
        m_layout->addWidget(column);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const int side = std::max(0, width() - SettingsDocumentScroll::kMaximumColumnWidth
                                         - 2 * SettingsDocumentScroll::kPadding) / 2;
        if (m_layout->contentsMargins().left() != side)
            m_layout->setContentsMargins(side, 0, side, 0);
    }

private:
    QHBoxLayout* m_layout;
};

} // namespace

SettingsDocumentScroll::SettingsDocumentScroll(int spacing, QWidget* parent) : QScrollArea(parent)
{
    prepareSettingsScrollArea(*this);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("settingsDocumentColumn"));
    m_column->setMaximumWidth(kMaximumColumnWidth + 2 * kPadding);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    m_layout->setSpacing(spacing);
    m_layout->addStretch(1);
    auto* host = new DocumentHost(m_column);
    setWidget(host);
    // setWidget turns the fill on; the page background must show through.
    host->setAutoFillBackground(false);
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
