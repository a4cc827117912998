#include "ui/mergegame/MergeGameView.h"

#include "ui/mergegame/MergeBoardCanvas.h"
#include "ui/mergegame/MergeBoardInput.h"
#include "ui/mergegame/MergeFooterRow.h"
#include "ui/mergegame/MergeNotePreview.h"
#include "ui/mergegame/MergeTableOverlays.h"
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
    m_discard = new AnimatedValue(clock, 1.0, this);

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

    m_footer = new MergeFooterRow(*m_model, this);
    auto* footerRow = new QHBoxLayout;
    footerRow->setContentsMargins(padding, 0, padding, 0);
    footerRow->addWidget(m_footer);
    column->addLayout(footerRow);

    m_input->installEventFilter(this);
    m_canvas->raise();
    m_trash = new MergeTrashArea(*m_model, this);
    m_pairBar = new MergePairBar(*m_model, this);
    m_banner = new MergedBanner(*m_model, this);
    m_preview = new MergeNotePreview(*m_model, this);
    connect(m_trash, &MergeTrashArea::frameReported, this,
            [this](std::optional<QRectF> frame) { m_model->setTrashFrame(frame); });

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
    connect(m_discard, &AnimatedValue::valueChanged, this, redraw);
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
    drawn.discardProgress = m_discard->value();
    drawn.discardFrom = m_discardFrom;
    return drawn;
}

bool MergeGameView::isAnimating() const
{
    for (AnimatedValue* value : m_dealProgress)
        if (value->isAnimating())
            return true;
    return m_revealPop->isAnimating() || m_revealShine->isAnimating() || m_discard->isAnimating();
}

AnimatedValue* MergeGameView::drawnValue(MergeGameModel::Animated field, int slot) const
{
    switch (field) {
    case MergeGameModel::Animated::dealProgress: return m_dealProgress[size_t(std::clamp(slot, 0, 8))];
    case MergeGameModel::Animated::revealPop: return m_revealPop;
    case MergeGameModel::Animated::revealShine: return m_revealShine;
    case MergeGameModel::Animated::discardProgress: return m_discard;
    }
    return m_revealPop;
}

void MergeGameView::animate(MergeGameModel::Animated field, int slot, double target, const Motion& motion)
{
    // A discard flies from where the drag left the card, asked for before the drag is cleared.
    if (field == MergeGameModel::Animated::discardProgress && target == 0.0)
        m_discardFrom = m_model->dragTranslation;
    drawnValue(field, slot)->setTarget(target, m_model->reduceMotion && motion.isAnimated() ? Motion::none() : motion);
    m_canvas->setDrawn(drawnValues());
    m_canvas->update();
}

void MergeGameView::stateChanged()
{
    m_header->refresh();
    m_footer->refresh();
    layoutOverlays();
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
    layoutOverlays();
    m_canvas->update();
}

void MergeGameView::layoutOverlays()
{
    if (!m_trash)
        return;
    const MergeGameModel& model = *m_model;
    // The trash bar: 74 high, 76 from the top, 34 in from the sides and at most 520 wide; its widget keeps
    // 30 around the bar for the shadow.
    const double barWidth = std::min(520.0, width() - 2.0 * (MergeGameModel::edgePadding + 8));
    const QRect bar(int((width() - barWidth) / 2), 76, int(barWidth), 74);
    m_trash->setGeometry(bar.adjusted(-30, -30, 30, 30));
    m_trash->setVisible(model.isTrashAreaShown());
    m_trash->update();

    auto placeBottom = [this](QWidget* widget) {
        widget->adjustSize();
        const QSize size = widget->sizeHint();
        // The capsule's bottom sits 108 above the table's; the widget keeps 22 around it for the shadow.
        widget->setGeometry((width() - size.width()) / 2, height() - 108 - size.height() + 22, size.width(), size.height());
    };
    m_pairBar->refresh();
    m_pairBar->setVisible(model.isPairBarShown());
    if (m_pairBar->isVisible())
        placeBottom(m_pairBar);
    m_banner->refresh();
    m_banner->setVisible(model.undoToken.has_value());
    if (m_banner->isVisible())
        placeBottom(m_banner);

    if (model.previewNote) {
        m_preview->setGeometry(rect());
        if (!m_preview->isVisible() || m_preview->noteID() != model.previewNote->id)
            m_preview->showNote(*model.previewNote);
        m_preview->show();
    } else {
        m_preview->hide();
    }
    m_trash->raise();
    m_pairBar->raise();
    m_banner->raise();
    m_preview->raise();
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
