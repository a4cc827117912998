#include "ui/mergegame/MergeGameView.h"

#include "ui/mergegame/MergeBoardCanvas.h"
#include "ui/mergegame/MergeBoardInput.h"
#include "ui/mergegame/MergeTableHeader.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/notes/NotesViewModel.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>

#include <algorithm>

namespace pinwharf {

MergeGameView::MergeGameView(MergeGameModel::Environment environment, std::optional<qint64> practiceRemainingCount,
                             QWidget* parent)
    : QWidget(parent)
{
    m_model = std::make_unique<MergeGameModel>(std::move(environment), practiceRemainingCount);
    Clock& clock = m_model->clock();
    for (auto& value : m_dealProgress)
        value = new AnimatedValue(clock, 1.0, this);
    m_revealPop = new AnimatedValue(clock, 1.0, this);
    m_revealShine = new AnimatedValue(clock, 1.0, this);

    setMinimumSize(980, 680);
    setAttribute(Qt::WA_OpaquePaintEvent);
    const int padding = int(MergeGameModel::edgePadding);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new MergeTableHeader(*m_model, this);
    auto* headerRow = new QVBoxLayout;
    headerRow->setContentsMargins(padding, 22, padding, 14);
    headerRow->addWidget(m_header);
    column->addLayout(headerRow);

    m_canvas = new MergeBoardCanvas(*m_model, this);
    m_input = new MergeBoardInput(*m_model, *m_canvas, this);
    auto* boardRow = new QHBoxLayout;
    boardRow->setContentsMargins(padding, 0, padding, 0);
    boardRow->addWidget(m_input);
    column->addLayout(boardRow, 1);

    // The pile and the swap button come with the game's play; the row keeps its place.
    m_footer = new QWidget(this);
    m_footer->setFixedHeight(16 + int(MergeGameModel::pileCardSize.height()) + 16);
    auto* footerRow = new QHBoxLayout;
    footerRow->setContentsMargins(padding, 0, padding, 0);
    footerRow->addWidget(m_footer);
    column->addLayout(footerRow);

    m_input->installEventFilter(this);
    m_canvas->raise();

    connect(m_model.get(), &MergeGameModel::changed, this, &MergeGameView::stateChanged);
    connect(m_model.get(), &MergeGameModel::motionRequested, this, &MergeGameView::animate);
    // One redraw per frame however many values moved in it.
    auto redraw = [this] {
        if (m_redraw.isActive())
            return;
        m_redraw = m_model->clock().schedule(0, this, [this] {
            m_canvas->setDrawn(drawnValues());
            m_canvas->update();
        });
    };
    for (AnimatedValue* value : m_dealProgress)
        connect(value, &AnimatedValue::valueChanged, this, redraw);
    connect(m_revealPop, &AnimatedValue::valueChanged, this, redraw);
    connect(m_revealShine, &AnimatedValue::valueChanged, this, redraw);
    connect(m_header, &MergeTableHeader::exitRequested, this, &MergeGameView::exitRequested);
}

MergeGameView::~MergeGameView()
{
    m_model->tableDisappeared();
    m_redraw.cancel();
    // The rows and the board read the model: they go before it does.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

MergeDrawnValues MergeGameView::drawnValues() const
{
    MergeDrawnValues drawn;
    for (size_t i = 0; i < m_dealProgress.size(); ++i)
        drawn.dealProgress[i] = m_dealProgress[i]->value();
    drawn.revealPop = m_revealPop->value();
    drawn.revealShine = m_revealShine->value();
    return drawn;
}

bool MergeGameView::isAnimating() const
{
    for (AnimatedValue* value : m_dealProgress)
        if (value->isAnimating())
            return true;
    return m_revealPop->isAnimating() || m_revealShine->isAnimating();
}

AnimatedValue* MergeGameView::drawnValue(MergeGameModel::Animated field, int slot) const
{
    switch (field) {
    case MergeGameModel::Animated::dealProgress: return m_dealProgress[size_t(std::clamp(slot, 0, 8))];
    case MergeGameModel::Animated::revealPop: return m_revealPop;
    case MergeGameModel::Animated::revealShine: return m_revealShine;
    }
    return m_revealPop;
}

void MergeGameView::animate(MergeGameModel::Animated field, int slot, double target, const Motion& motion)
{
    drawnValue(field, slot)->setTarget(target, m_model->reduceMotion && motion.isAnimated() ? Motion::none() : motion);
    m_canvas->setDrawn(drawnValues());
    m_canvas->update();
}

void MergeGameView::stateChanged()
{
    m_header->refresh();
    m_canvas->setDrawn(drawnValues());
    m_canvas->update();
}

void MergeGameView::layoutBoard()
{
    m_canvas->setGeometry(rect());
    m_canvas->raise();
    const MergeBoardGeometry geometry = MergeBoardGeometry::fromFrame(QRectF(m_input->geometry()));
    m_canvas->setGeometryOfBoard(geometry);
    if (m_model->mergeCellStep != geometry.pitch())
        m_model->updateMergeCellStep(geometry.pitch());
    m_canvas->update();
}

bool MergeGameView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        layoutBoard();
    return QWidget::eventFilter(watched, event);
}

void MergeGameView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutBoard();
}

void MergeGameView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    layoutBoard();
    m_model->dealOpeningHand();
}

void MergeGameView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_model->tableDisappeared();
}

void MergeGameView::paintEvent(QPaintEvent* event)
{
    const qreal ratio = devicePixelRatioF();
    if (m_background.isNull() || m_background.deviceIndependentSize() != QSizeF(size())
        || m_background.devicePixelRatio() != ratio) {
        m_background = QPixmap((QSizeF(size()) * ratio).toSize());
        m_background.setDevicePixelRatio(ratio);
        QPainter background(&m_background);
        paintBackground(background);
    }
    QPainter painter(this);
    painter.drawPixmap(event->rect(), m_background,
                       QRectF(QPointF(event->rect().topLeft()) * ratio, QSizeF(event->rect().size()) * ratio));
}

void MergeGameView::paintBackground(QPainter& painter)
{
    QLinearGradient base(0, 0, 0, height());
    base.setColorAt(0, QColor::fromRgbF(0.043f, 0.208f, 0.208f));
    base.setColorAt(1, QColor::fromRgbF(0.016f, 0.125f, 0.133f));
    painter.fillRect(rect(), base);
    QRadialGradient light(QPointF(width() * 0.5, height() * 0.32), 560);
    light.setColorAt(60.0 / 560.0, QColor::fromRgbF(1, 1, 1, 0.07f));
    light.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.07f));
    light.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter.fillRect(rect(), light);
}

QDialog* MergeGameView::makeSheet(NotesViewModel& notes, QWidget* parent)
{
    auto* sheet = new QDialog(parent);
    sheet->setMinimumSize(980, 680);
    sheet->resize(1060, 740);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    MergeGameModel::Environment environment;
    environment.store = &notes.store();
    environment.clock = &notes.clock();
    auto* table = new MergeGameView(std::move(environment), std::nullopt, sheet);
    layout->addWidget(table);
    connect(table, &MergeGameView::exitRequested, sheet, &QDialog::reject);
    return sheet;
}

} // namespace pinwharf
