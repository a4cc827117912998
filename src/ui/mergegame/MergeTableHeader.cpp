/*
 * Draws the strip above the table: a title with an introduction on the left, three counters and an
 * exit button on the right. The counters are pulled, not pushed: refresh() reads the model and
 * hands each chip its text, and nothing here listens for changes, so the owner calls it after the
 * numbers move. A chip ignores a text it already shows, which keeps repeated refreshes cheap.
 * Leaving is not decided here; the exit button's click is passed on as exitRequested().
 */
#include "ui/mergegame/MergeTableHeader.h"

#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/Placeholders.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/mergegame/MergeGameModel.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

namespace pinwharf {

namespace {

QColor mergeHeaderWhite(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

/// The round exit button with its cross.
class MergeExitButton : public QAbstractButton {
public:
    explicit MergeExitButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(34, 34);
        setCursor(Qt::PointingHandCursor);
        setToolTip(plainTextToolTip(L(QStringLiteral("退出牌桌"))));
        setAccessibleName(L(QStringLiteral("退出牌桌")));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(mergeHeaderWhite(isDown() ? 0.18 : 0.10));
        painter.drawEllipse(rect());
        const int size = 16;
        // Rendered again when the pixel ratio changes, as on a move to another screen. The pressed
        // look changes the disc alone, so the cross can stay cached.
        if (m_cross.isNull() || m_cross.devicePixelRatio() != devicePixelRatioF())
            m_cross = symbolPixmap(QStringLiteral("xmark"), size, mergeHeaderWhite(0.82), devicePixelRatioF());
        painter.drawPixmap((width() - size) / 2, (height() - size) / 2, m_cross);
    }

private:
    // The board repaints over the header every frame: the symbol is drawn once.
    QPixmap m_cross;
};

} // namespace

MergeCounterChip::MergeCounterChip(const QString& symbol, QWidget* parent) : QWidget(parent), m_symbol(symbol)
{
    setFont(designFont(TextStyle::caption, QFont::DemiBold));
}

void MergeCounterChip::setLabel(const QString& label)
{
    // An unchanged text returns before a new layout and a repaint are requested.
    if (m_label == label)
        return;
    m_label = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

QSize MergeCounterChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Padding 10, icon 13, gap 5, text, padding 10: a text 40 wide gives 78. paintEvent() starts
    // its text at the same 28, so the two must change together.
    return QSize(10 + 13 + 5 + metrics.horizontalAdvance(m_label) + 10, std::max(13, metrics.height()) + 12);
}

void MergeCounterChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mergeHeaderWhite(0.09));
    painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    const int icon = 13;
    // Symbol and colour stay fixed for the chip's life, so the pixel ratio is the one reason to
    // render again.
    if (m_icon.isNull() || m_icon.devicePixelRatio() != devicePixelRatioF())
        m_icon = symbolPixmap(m_symbol, icon, mergeHeaderWhite(0.8), devicePixelRatioF());
    painter.drawPixmap(10, (height() - icon) / 2, m_icon);
    painter.setPen(mergeHeaderWhite(0.8));
    painter.drawText(QRect(10 + icon + 5, 0, width() - (10 + icon + 5), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     m_label);
}

MergeTableHeader::MergeTableHeader(MergeGameModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    auto* symbol = new QLabel(this);
    {
        const int size = 20;
        QPixmap raw = symbolPixmap(QStringLiteral("rectangle.on.rectangle"), size, QColor::fromRgbF(1.0f, 0.85f, 0.5f),
                                   devicePixelRatioF());
        // Positive angles turn clockwise on screen, since Qt's y axis points down.
        symbol->setPixmap(raw.transformed(QTransform().rotate(90), Qt::SmoothTransformation));
    }
    auto* title = new QLabel(L(QStringLiteral("合成大便签")), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(designFont(TextStyle::title2, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: white;"));
    titleLine->addWidget(symbol);
    titleLine->addWidget(title);
    titleLine->addStretch(1);
    auto* intro = new QLabel(L(QStringLiteral("挑两张讲同一件事的随手记，把它们合成一张")), this);
    intro->setTextFormat(Qt::PlainText);
    intro->setFont(designFont(TextStyle::subheadline));
    // The alpha counts to 255 here, so 140 is about 55% white.
    intro->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 140);"));
    titleBlock->addLayout(titleLine);
    titleBlock->addWidget(intro);
    row->addLayout(titleBlock);
    // The stretch takes the spare width and pushes the counters and the button to the right edge.
    row->addStretch(1);

    m_table = new MergeCounterChip(QStringLiteral("square.grid.3x3"), this);
    m_pile = new MergeCounterChip(QStringLiteral("rectangle.stack"), this);
    m_merged = new MergeCounterChip(QStringLiteral("checkmark.seal"), this);
    auto* exit = new MergeExitButton(this);
    m_exit = exit;
    // The casts give the list a single element type, which the loop needs; m_exit is a QWidget*
    // already.
    for (QWidget* w : {static_cast<QWidget*>(m_table), static_cast<QWidget*>(m_pile), static_cast<QWidget*>(m_merged),
                       m_exit})
        row->addWidget(w, 0, Qt::AlignTop);
    connect(exit, &QAbstractButton::clicked, this, &MergeTableHeader::exitRequested);
    // The chips must exist by now. Without this call they would stay blank until the owner's first
    // refresh().
    refresh();
}

void MergeTableHeader::refresh()
{
    // Numbers without grouping.
    const auto chip = [](const QString& key, qint64 count) {
        // The count goes in twice, as a number beside the key and as the digits that replace the
        // placeholder: 1234 appears as 1234, whatever the locale.
        return fillPlaceholders(L(key, count), {QString::number(count)});
    };
    m_table->setLabel(chip(QStringLiteral("桌上 %lld"), m_model.cardsOnTableCount()));
    m_pile->setLabel(chip(QStringLiteral("牌堆 %lld"), m_model.deckIDs.size()));
    m_merged->setLabel(chip(QStringLiteral("已合成 %lld"), m_model.mergedCount));
}

} // namespace pinwharf
