/*
 * Draws the card that offers an AI action and turns its clicks into calls on the flow. The flow's
 * changed signal leads to refresh, which copies the suggestion, hands title and running state to
 * the main button and shows or hides the card. The main button uses one label description for
 * painting, height and the place of its progress indicator. The close button is positioned by
 * hand, outside the layout.
 */
#include "ui/notes/ai/AIActionSuggestionCard.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/notes/NoteListColumn.h"
#include "ui/notes/ai/AIActionFlow.h"
#include "ui/notes/ai/AICardSymbols.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {
namespace {

class CardCloseButton : public QAbstractButton {
public:
    explicit CardCloseButton(QWidget* parent) : QAbstractButton(parent)
    {
        // The symbol plus padding on both sides: 14 + 2 * 4 = 22 pixels square.
        const int side = AIActionSuggestionCard::kCloseSymbolSide + 2 * AIActionSuggestionCard::kClosePadding;
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        // Reachable with the Tab key, while a click leaves the keyboard focus where it was.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        // The cut-out cross shows what lies under the button; a disc in the text background keeps it legible
        // over the card's edge.
        const qreal side = AIActionSuggestionCard::kCloseSymbolSide;
        p.setPen(Qt::NoPen);
        p.setBrush(schemeColors(this).textBackground);
        // The radius is 14 / 2 - 0.5 = 6.5, half a pixel inside the symbol's edge, so the disc
        // does not show as a rim around it.
        p.drawEllipse(r.center(), side / 2 - 0.5, side / 2 - 0.5);
        QColor color = schemeColors(this).tertiary;
        if (isDown())
            color = schemeColors(this).secondary;
        paintAICardSymbol(p, QStringLiteral("xmark.circle.fill"), r, color, side);
    }
};

} // namespace

// ---- The button ------------------------------------------------------------------------------------------

AIActionSuggestionButton::AIActionSuggestionButton(QWidget* parent) : PressScaleButton(parent)
{
    setObjectName(QStringLiteral("aiActionButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(plainTextToolTip(L(QStringLiteral("让 AI 简短处理并追加到随手记"))));
    m_progress = new SmallProgressIndicator(this);
    m_progress->setObjectName(QStringLiteral("aiActionProgress"));
    m_progress->hide();
}

// Built anew on each call from the current title, state and colours, so that painting, height and
// progress placement work from the same values. While running, the trailing symbol is left empty
// for the indicator.
SuggestionCardLabel AIActionSuggestionButton::label() const
{
    SuggestionCardLabel label;
    label.leadingSymbol = QStringLiteral("sparkles");
    label.headline = L(QStringLiteral("AI 识别到能办"));
    label.detail = fillPlaceholders(L(QStringLiteral("点击执行：%@")), {m_title});
    label.trailingSymbol = m_running ? QString() : QStringLiteral("play.circle.fill");
    label.accent = AppColor::appAccent();
    label.secondary = schemeColors(this).secondary;
    label.horizontalPadding = kHorizontalPadding;
    label.verticalPadding = kVerticalPadding;
    return label;
}

void AIActionSuggestionButton::setActionTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    setAccessibleName(fillPlaceholders(L(QStringLiteral("AI 识别到能办，点击执行：%@")), {title}));
    // A new title can need another height at the same width, so the layout has to ask again;
    // update() alone would only repaint.
    updateGeometry();
    update();
}

void AIActionSuggestionButton::setRunning(bool running)
{
    m_running = running;
    setEnabled(!running);
    m_progress->setVisible(running);
    placeProgress();
    update();
}

QString AIActionSuggestionButton::shownDetail() const { return label().shownDetail(rect()); }

int AIActionSuggestionButton::heightForWidth(int width) const { return label().heightForWidth(width); }

QSize AIActionSuggestionButton::sizeHint() const
{
    const int width = 320;
    return {width, heightForWidth(width)};
}

QSize AIActionSuggestionButton::minimumSizeHint() const
{
    // Room for both paddings and 120 pixels of content: 2 * 11 + 120 = 142.
    const int width = 2 * kHorizontalPadding + 120;
    return {width, heightForWidth(width)};
}

void AIActionSuggestionButton::paintLabel(QPainter& painter, const QRectF& rect)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = [&] {
        QPainterPath path;
        path.addRoundedRect(rect, kCornerRadius, kCornerRadius);
        return path;
    }();
    painter.fillPath(shape, withOpacity(AppColor::appAccent(), 0.08));
    // Clipping to the filled shape keeps the label from painting over the rounded corners.
    painter.setClipPath(shape);
    label().paint(painter, rect);
}

void AIActionSuggestionButton::resizeEvent(QResizeEvent* event)
{
    PressScaleButton::resizeEvent(event);
    placeProgress();
}

void AIActionSuggestionButton::placeProgress()
{
    const QRectF place = label().trailingRect(rect());
    const QSize size = m_progress->sizeHint();
    // Centres the indicator on the trailing place: 16 pixels wide around a centre at x = 300, it
    // starts at 292. Fractions are cut off.
    m_progress->setGeometry(QRect(QPoint(int(place.center().x() - size.width() / 2.0),
                                         int(place.center().y() - size.height() / 2.0)),
                                  size));
}

// ---- The card ----------------------------------------------------------------------------------------------

AIActionSuggestionCard::AIActionSuggestionCard(AIActionFlow& flow, QWidget* parent) : QWidget(parent), m_flow(flow)
{
    setObjectName(QStringLiteral("aiActionSuggestionCard"));
    // The close button sits centred on the button's top-trailing corner: half of it lies outside.
    const int half = (kCloseSymbolSide + 2 * kClosePadding) / 2;
    auto* layout = new QVBoxLayout(this);
    // Qt clips children to their parent, so the margins keep 22 / 2 = 11 pixels free above and to
    // the right for the overhanging half of the close button.
    layout->setContentsMargins(0, half, half, 0);
    m_button = new AIActionSuggestionButton(this);
    layout->addWidget(m_button);
    // Sends the title and signature stored at the last refresh, which belong to the suggestion the
    // card is showing.
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        if (m_suggestion)
            m_flow.performAIActionSuggestion(m_suggestion->title, m_suggestion->contentSignature);
    });

    m_close = new CardCloseButton(this);
    m_close->setObjectName(QStringLiteral("aiActionDismiss"));
    m_close->setToolTip(plainTextToolTip(L(QStringLiteral("关闭后，这条随手记不再提示 AI 帮办"))));
    m_close->setAccessibleName(L(QStringLiteral("忽略 AI 帮办建议")));
    connect(m_close, &QAbstractButton::clicked, &m_flow, &AIActionFlow::dismissAIActionSuggestion);

    connect(&m_flow, &AIActionFlow::changed, this, &AIActionSuggestionCard::refresh);
    refresh();
}

void AIActionSuggestionCard::refresh()
{
    m_suggestion = m_flow.suggestion();
    // Without a suggestion the old title can stay, since the card is hidden below.
    if (m_suggestion)
        m_button->setActionTitle(m_suggestion->title);
    m_button->setRunning(m_flow.isExecuting());
    setVisible(m_suggestion.has_value());
}

void AIActionSuggestionCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCloseButton();
}

void AIActionSuggestionCard::placeCloseButton()
{
    // QRect::right() is the last pixel inside, hence the + 1. In a card 300 wide the button covers
    // x 0 to 288, so the close button starts at 289 - 11 = 278 and ends at 299, just inside the
    // card; vertically it starts at 11 - 11 = 0.
    const QRect button = m_button->geometry();
    m_close->move(button.right() + 1 - m_close->width() / 2, button.top() - m_close->height() / 2);
    m_close->raise();
}

} // namespace pinwharf
