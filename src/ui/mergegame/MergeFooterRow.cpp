/*
 * Shows the waiting deck under the board as a drawn pile, an animated count, a hint and a swap
 * button. Both widgets keep a reference to the model, which must outlive them, and neither listens
 * to it for changes: refresh() pulls in the new state and schedules the pile's repaint. The count
 * label is fed by an AnimatedValue, so it can lag behind the deck, while the hint, button and pile
 * use the real state at once. A click on the button goes straight to the model's swapTable().
 */
#include "ui/mergegame/MergeFooterRow.h"

#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/DigitFonts.h"
#include "ui/design/Icons.h"
#include "ui/mergegame/MergeGameModel.h"
#include "ui/mergegame/MergeTableOverlays.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/MotionPresets.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

QLabel* mergeFooterLabel(const QFont& font, double whiteAlpha, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain text keeps Qt from guessing that a string is rich text and interpreting markup in it.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // Only the text colour changes in this copy; the label's other palette roles stay as they
    // were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, float(whiteAlpha)));
    label->setPalette(palette);
    return label;
}

} // namespace

MergePileView::MergePileView(const MergeGameModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setFixedSize(int(MergeGameModel::pileCardSize.width()) + 20, int(MergeGameModel::pileCardSize.height()) + 8);
    // Qt does not fill the background first, and paintEvent covers only the cards or the dashed
    // outline.
    setAttribute(Qt::WA_NoSystemBackground);
}

int MergePileView::backCount() const
{
    // The cap comes before the narrowing to int, so a huge deck cannot overflow: 3 cards give 3
    // backs, 40 give 5.
    return int(std::min<qsizetype>(m_model.deckIDs.size(), 5));
}

void MergePileView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF card = MergeGameModel::pileCardSize;
    const int n = backCount();
    if (n == 0) {
        // The empty place is centred in the widget, unlike the stack below.
        const QRectF place(QPointF((width() - card.width()) / 2, (height() - card.height()) / 2), card);
        QPen pen(QColor::fromRgbF(1, 1, 1, 0.2f), 1.2);
        // The pattern is in pen widths, so this draws 5 on and 4 off.
        pen.setDashPattern({5 / 1.2, 4 / 1.2});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Insetting by 0.6, half the pen, keeps the outline within the card's bounds, and 6.4 is
        // the backs' radius of 7 less that inset.
        painter.drawRoundedRect(place.adjusted(0.6, 0.6, -0.6, -0.6), 6.4, 6.4);
        return;
    }
    // The stack sits at the bottom leading corner and grows up and to the right.
    const QRectF base(QPointF(0, height() - card.height()), card);
    // Drawing in rising order puts each back over the one before it, so the last is the top card.
    for (int i = 0; i < n; ++i) {
        const QRectF back = base.translated(4.0 * i, -3.0 * i);
        painter.setPen(Qt::NoPen);
        // Three translucent shapes stand in for a blurred shadow. Going inwards, their spreads are
        // 2.4, 1.6 and 0.8 and their alphas about 0.058, 0.117 and 0.175, so the overlap darkens
        // towards the card.
        for (int layer = 3; layer >= 1; --layer) {
            painter.setBrush(QColor::fromRgbF(0, 0, 0, float(0.35 / 3 * (1.0 - (layer - 1) / 3.0) * 1.5)));
            const double spread = layer * 0.8;
            // The shadow is shifted 2 down, and its radius grows with the spread so the corners
            // stay parallel to the card's.
            painter.drawRoundedRect(back.translated(0, 2).adjusted(-spread, -spread, spread, spread), 7 + spread, 7 + spread);
        }
        QLinearGradient fill(back.topLeft(), back.bottomRight());
        fill.setColorAt(0, QColor::fromRgbF(0, 0.42f, 0.4f));
        fill.setColorAt(1, QColor::fromRgbF(0, 0.28f, 0.28f));
        painter.setBrush(fill);
        painter.drawRoundedRect(back, 7, 7);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.28f), 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(back.adjusted(3.6, 3.6, -3.6, -3.6), 4.4, 4.4);
        // Only the top back gets the symbol; on the others the next back would cover it.
        if (i == n - 1) {
            const int icon = 16;
            painter.drawPixmap(QPointF(back.center().x() - icon / 2.0, back.center().y() - icon / 2.0),
                               symbolPixmap(QStringLiteral("sparkles"), icon, QColor::fromRgbF(1, 1, 1, 0.75f),
                                            devicePixelRatioF()));
        }
    }
}

MergeFooterRow::MergeFooterRow(MergeGameModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 16, 0, 16);
    row->setSpacing(18);
    m_pile = new MergePileView(model, this);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_count = mergeFooterLabel(equalWidthDigits(designFont(TextStyle::subheadline, QFont::DemiBold)), 0.85, this);
    // Starting at the current deck size means the first refresh() finds the target already met and
    // nothing counts up from zero.
    m_countValue = new AnimatedValue(model.clock(), double(model.deckIDs.size()), this);
    // Values between whole numbers are rounded, so 17.6 reads as 18.
    connect(m_countValue, &AnimatedValue::valueChanged, this, [this](double value) { showCount(std::lround(value)); });
    m_hint = mergeFooterLabel(designFont(TextStyle::caption), 0.45, this);
    // Equal stretches above and below keep the two lines vertically centred beside the pile.
    texts->addStretch(1);
    texts->addWidget(m_count);
    texts->addWidget(m_hint);
    texts->addStretch(1);
    m_swap = new MergeCapsuleButton(L(QStringLiteral("换一批")), QStringLiteral("arrow.2.squarepath"), this);
    m_swap->setFill(MergeCapsuleButton::Fill::white);
    m_swap->setWhiteLevels(0.16, 0.08);
    m_swap->setBoldText(QFont::DemiBold);
    m_swap->setPadding(QSizeF(16, 10));
    row->addWidget(m_pile, 0, Qt::AlignVCenter);
    row->addLayout(texts);
    row->addWidget(m_swap, 0, Qt::AlignVCenter);
    // The trailing stretch takes the spare width and holds the group at the leading edge.
    row->addStretch(1);
    connect(m_swap, &QAbstractButton::clicked, this, [this] { m_model.swapTable(); });
    // This must stay last: refresh() uses the count value, labels, button and pile, whose pointers
    // are unset until the lines above have run.
    refresh();
}

void MergeFooterRow::refresh()
{
    // Comparing with the animation's target, not its present value, lets repeated refreshes pass
    // without restarting a count under way.
    const qsizetype waiting = m_model.deckIDs.size();
    // The count passes through the numbers between; a relabel shows where it is.
    if (m_countValue->target() != double(waiting))
        m_countValue->setTarget(double(waiting), MotionPreset::standard(m_model.reduceMotion));
    // Writes the value as animated so far, which also renews the wording when no number changes.
    // Just after a drop from 20 to 11 it still reads about 20.
    showCount(std::lround(m_countValue->value()));
    // The hint follows the real deck, so it can announce an empty pile while the count is still
    // running down.
    m_hint->setText(waiting > 0 ? L(QStringLiteral("空位会自动发牌")) : L(QStringLiteral("去多记几条随手记吧")));
    // Read once, so the button's state and its tooltip cannot disagree.
    const bool canSwap = m_model.canSwap();
    m_swap->setEnabled(canSwap);
    m_swap->setToolTip(plainTextToolTip(canSwap ? L(QStringLiteral("把整桌牌收回牌堆底，重新发一桌"))
                                                : L(QStringLiteral("牌堆是空的，没得换"))));
    m_pile->update();
}

void MergeFooterRow::showCount(qint64 waiting)
{
    // A %lld still in the text after L returns is replaced by the plain number, so a translation
    // has to keep that placeholder. Zero takes the empty wording, as does a negative value should
    // an animation overshoot.
    m_count->setText(waiting > 0 ? L(QStringLiteral("牌堆剩 %lld 张"), waiting).replace(QStringLiteral("%lld"), QString::number(waiting))
                                 : L(QStringLiteral("牌堆空了")));
}

} // namespace pinwharf
