/*
 * Builds the cards and panels that lie over the star map, and works out their texts and positions.
 * Plain functions first turn a relationship, a journey state or a generation status into display
 * values, and the widgets then show those values. The reason, preview, arrival and completion
 * cards take their content once, in the constructor, and share one base class that paints their
 * frame. The journey panel and the generation overlay are rewritten in place through refresh() and
 * setStatus(). Presses leave through callbacks handed in by the creator or, in the journey panel,
 * go straight to the model.
 */
#include "ui/starmap/StarMapCards.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/DigitFonts.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/WrappedText.h"
#include "ui/starmap/StarStyles.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace pinwharf {

// ---- Texts and placement -------------------------------------------------------------------------------------

QString displayedJudgment(const NoteRelationship& r)
{
    // A judgment that is blank or merely repeats the topic tells the reader nothing, so both cases
    // fall through to a sentence built around the topic. With the topic "tea", the judgment " tea
    // " trims to "tea" and is replaced as well.
    const QString trimmed = r.judgment.trimmed();
    if (!trimmed.isEmpty() && trimmed != r.topic)
        return trimmed;
    return fillPlaceholders(L(QStringLiteral("你在围绕“%@”持续思考。")), {r.topic});
}

QString displayedExplanation(const NoteRelationship& r)
{
    // Unlike the judgment, the explanation is not compared with the topic; the fallback sentence
    // replaces it just when it is blank.
    const QString trimmed = r.explanation.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    return fillPlaceholders(L(QStringLiteral("这两条随手记围绕“%@”形成了联系。")), {r.topic});
}

// Turns a strength, where 1 means 100 %, into a whole percentage without clamping: 0.734 gives 73,
// 0.125 gives 13 and 1.2 gives 120.
qint64 strengthPercent(double strength)
{
    const double scaled = strength * 100;
    // Converting NaN or infinity to an integer is undefined in C++, so this test has to come
    // before the cast; such strengths read as 0.
    if (!std::isfinite(scaled))
        return 0;
    return qint64(std::round(scaled)); // std::round rounds halves away from zero
}

QString strengthText(double strength)
{
    return fillPlaceholders(L(QStringLiteral("关联强度 %lld%%")), {QString::number(strengthPercent(strength))});
}

// Picks the panel's status, button title, symbol and enabled flag by the first case that holds:
// flying, every star visited, a next star known, route finished. The order matters, because a
// flight hides the other states and a fully visited sky wins over a next star that is still set.
JourneyPanelContent journeyPanelContent(const ConnectionsGraphState& state, bool hasVisitedEveryStar)
{
    // The button is off during a flight and while the completion message is up. In the second case
    // one of the later texts still shows, but it can't be pressed.
    const bool enabled = !state.journeyFlight && !state.showsJourneyCompletion;
    if (state.journeyFlight)
        return {fillPlaceholders(L(QStringLiteral("正在前往 %@…")), {state.journeyNextTitle}), L(QStringLiteral("航行中…")),
                QStringLiteral("ellipsis"), enabled};
    if (hasVisitedEveryStar)
        return {L(QStringLiteral("整个宇宙已经点亮。")), L(QStringLiteral("完成航行")), QStringLiteral("sparkles"), enabled};
    if (state.journeyNextNoteID)
        return {fillPlaceholders(L(QStringLiteral("%1$@，下一站 %2$@")),
                                 {state.journeyCurrentTitle, state.journeyNextTitle}),
                L(QStringLiteral("下一站")), QStringLiteral("location.north.fill"), enabled};
    return {L(QStringLiteral("这条航路已经走完，准备跃迁。")), L(QStringLiteral("跃迁")), QStringLiteral("bolt.fill"),
            enabled};
}

GenerationStatusContent generationStatusContent(const NoteRelationshipGenerationStatus& status)
{
    using Kind = NoteRelationshipGenerationStatus::Kind;
    GenerationStatusContent c;
    switch (status.kind) {
    case Kind::generating:
        c.showsProgress = true;
        c.progressValue = status.completed;
        // The total is raised to at least 1 because QProgressBar treats the range 0 to 0 as a busy
        // indicator. The headline keeps the raw numbers, so a run of 0 out of 0 reads 0/0 above an
        // empty bar.
        c.progressTotal = std::max(status.total, 1);
        c.headline = fillPlaceholders(L(QStringLiteral("正在分析 %lld/%lld 条随手记…")),
                                      {QString::number(status.completed), QString::number(status.total)});
        c.detail = L(QStringLiteral("每批结果都会保存，你可以先离开这里。"));
        break;
    case Kind::failed:
        c.headline = L(QStringLiteral("暂时无法生成关联"));
        c.symbol = QStringLiteral("exclamationmark.arrow.triangle.2.circlepath");
        c.detail = status.message + QStringLiteral("\n\n")
                   + L(QStringLiteral("已完成的批次会保留；稍后重新进入应用时将从断点继续。"));
        break;
    case Kind::waitingForAI:
        c.headline = L(QStringLiteral("等待 AI 配置"));
        c.symbol = QStringLiteral("sparkles");
        c.detail = L(QStringLiteral("保存 AI 地址、模型和 API Key 后，关联会自动生成。"));
        break;
    // Idle and ready share one text: both tell the user that the relationships will appear here by
    // themselves.
    case Kind::idle:
    case Kind::ready:
        c.headline = L(QStringLiteral("关联正在形成"));
        c.symbol = QStringLiteral("point.3.connected.trianglepath.dotted");
        c.detail = L(QStringLiteral("达到生成里程碑后，这里会自动出现话题和笔记。"));
        break;
    }
    return c;
}

// Returns the centre of the preview card, not its top-left corner, for the star frame r. The card
// goes above the star if it fits, else below, and stays 14 units from the viewport's edges when
// there is room. Example: viewport 800×600, card 276×160, star frame 44×44 centred at (100, 300).
// Then x is raised from 100 to 14 + 138 = 152, and y is 278 - 14 - 80 = 184.
QPointF previewPosition(const QRectF& r, QSizeF viewport, QSizeF measured)
{
    constexpr double margin = 14;
    const double w = measured.width();
    const double h = measured.height();
    const double minX = margin + w / 2;
    // In a viewport narrower than the card plus its margins the upper bound would drop below the
    // lower one. Raising it to minX keeps the range valid: the left margin holds and the card runs
    // over on the right. maxY does the same for the top margin.
    const double maxX = std::max(minX, viewport.width() - margin - w / 2);
    double x = r.center().x();
    if (x <= minX)
        x = minX;
    if (x > maxX)
        x = maxX;
    const double minY = margin + h / 2;
    const double maxY = std::max(minY, viewport.height() - margin - h / 2);
    // Both candidates leave a gap of 14 between the star frame and the nearer edge of the card.
    const double above = r.top() - margin - h / 2;
    const double below = r.bottom() + margin + h / 2;
    double y = 0;
    if (above >= minY) {
        y = above;
    } else if (below <= maxY) {
        y = below;
    } else {
        // Neither side has room, so the card takes the side with more space and is then pushed
        // back into range, where it may cover the star. With a viewport height of 300, a card
        // height of 240 and a star frame from 178 to 222, above is 44 and below is 356; the star
        // lies in the lower half, so 44 is chosen and raised to minY, 134.
        y = r.center().y() > viewport.height() / 2 ? above : below;
        if (y <= minY)
            y = minY;
        if (y > maxY)
            y = maxY;
    }
    return {x, y};
}

// Finds where the line from the star meets the card. It needs the centre returned by
// previewPosition and the same measured size, otherwise the line ends beside the card's edge. For
// the card at (152, 184) sized 276×160 and a star at (100, 300), the end is (100, 264), on the
// bottom edge.
QPointF connectorEndpoint(const QRectF& r, QPointF position, QSizeF measured)
{
    // The inset of 18 equals the corner radius with which StarMapCardFrame paints, so the line
    // ends on the straight part of the edge and not in a rounded corner. The two values have to
    // change together.
    const double lo = position.x() - measured.width() / 2 + 18;
    const double hi = position.x() + measured.width() / 2 - 18;
    double ex = r.center().x();
    if (ex <= lo)
        ex = lo;
    if (ex > hi)
        ex = hi;
    // A card whose centre is above the star is met at its bottom edge, otherwise at its top edge.
    const double ey = position.y() < r.center().y() ? position.y() + measured.height() / 2
                                                    : position.y() - measured.height() / 2;
    return {ex, ey};
}

// ---- Small widgets -------------------------------------------------------------------------------------------

namespace {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    // QLabel guesses the format by default and would render text that looks like markup as rich
    // text. The plain format shows a topic or status exactly as it was written.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

ClampedLabel* clampedLabel(const QString& text, int maxLines, const QFont& font, const QColor& color, QWidget* parent)
{
    // The font is set before the text because setFullText() wraps at once with the current font;
    // the other order would wrap with the wrong metrics until the next resize.
    auto* label = new ClampedLabel(maxLines, parent);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    label->setFullText(text);
    return label;
}

/// A symbol followed by a text, as one row.
QWidget* symbolLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* icon = new QLabel(row);
    // The symbol is sized from the font's height, a little smaller, so that it scales with the
    // text style: a font 16 high gets a symbol of 14.
    const int side = QFontMetrics(font).height() - 2;
    icon->setPixmap(symbolPixmap(symbol, side, color, row->devicePixelRatioF()));
    layout->addWidget(icon);
    layout->addWidget(plainLabel(text, font, color, row));
    // The stretch takes the spare width and keeps symbol and text together at the left.
    layout->addStretch(1);
    return row;
}

/// A full-width card button: bordered, or bordered-prominent in the accent colour.
QPushButton* cardButton(const QString& title, const QString& symbol, bool prominent, std::function<void()> action,
                        QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setIcon(symbolIcon(symbol, prominent ? QColor(Qt::white) : AppColor::appAccent()));
    button->setFont(designFont(TextStyle::body, QFont::DemiBold));
    button->setMinimumHeight(32);
    button->setCursor(Qt::PointingHandCursor);
    const QColor accent = AppColor::appAccent();
    // The translucent colours are written as #AARRGGBB, because the plain name() drops the alpha
    // and would give a solid fill.
    button->setStyleSheet(
        prominent ? QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:8px;padding:6px;}"
                                   "QPushButton:disabled{background:%2;color:rgba(255,255,255,0.5);}")
                        .arg(accent.name(), withOpacity(accent, 0.35).name(QColor::HexArgb))
                  : QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;padding:6px;}")
                        .arg(withOpacity(accent, 0.16).name(QColor::HexArgb), accent.name()));
    // The button owns the callback, so it lives as long as the button does. An empty callback is
    // allowed and makes the click do nothing, where calling it would throw std::bad_function_call.
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

} // namespace

// A label that does its own line breaking: m_text keeps the whole text, while QLabel's text holds
// the wrapped lines for the current width. QLabel's own wrapping is switched off so that it
// doesn't break those lines a second time.
ClampedLabel::ClampedLabel(int maxLines, QWidget* parent) : QLabel(parent), m_maxLines(maxLines)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ClampedLabel::setFullText(const QString& text)
{
    m_text = text;
    // Screen readers get the whole text, even when the lines on screen are cut to the maximum.
    setAccessibleName(text);
    relayout(width() > 0 ? width() : 240);
    // The size hints depend on m_text, and relayout() may leave the shown string unchanged, so the
    // layout is told here that they may differ now.
    updateGeometry();
}

// Wraps with the same function and line limit as relayout(), so the height matches what is shown.
// Empty text still takes one line, and fractions round up so that the last line isn't clipped:
// three lines at 17.5 need 53.
int ClampedLabel::heightForWidth(int width) const
{
    const QStringList lines = wrappedTextLines(m_text, font(), width, m_maxLines);
    return int(std::ceil(std::max<qsizetype>(1, lines.size()) * QFontMetricsF(font()).lineSpacing()));
}

// Asks for the width of the text on one line plus a spare unit, up to 240; longer texts grow in
// height instead. An advance of 100.3 gives 102, one of 600 gives 240.
QSize ClampedLabel::sizeHint() const
{
    const int w = std::min(240, int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text))) + 1);
    return {w, heightForWidth(std::max(w, 1))};
}

QSize ClampedLabel::minimumSizeHint() const { return {20, QFontMetrics(font()).height()}; }

void ClampedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    relayout(width());
}

void ClampedLabel::relayout(int width)
{
    const QString shown = wrappedTextLines(m_text, font(), std::max(width, 1), m_maxLines).join(QLatin1Char('\n'));
    // setText() makes the surrounding layout recompute. Skipping it when the lines are the same
    // keeps a plain resize from setting off another round of layout.
    if (shown != text())
        setText(shown);
}

StarMapIconButton::StarMapIconButton(const QString& symbol, int symbolSize, int side, const QColor& circle,
                                     QWidget* parent)
    : PressScaleButton(parent), m_symbol(symbol), m_symbolSize(symbolSize), m_side(side), m_circle(circle)
{
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by the Tab key and not by a click, so pressing the button with the pointer
    // doesn't take the keyboard away from the widget that has it.
    setFocusPolicy(Qt::TabFocus);
}

QSize StarMapIconButton::sizeHint() const { return {m_side, m_side}; }

void StarMapIconButton::paintLabel(QPainter& painter, const QRectF& rect)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_circle);
    painter.drawEllipse(rect);
    const QPixmap icon = symbolPixmap(m_symbol, m_symbolSize, StarStyles::primary(), devicePixelRatioF());
    // The pixmap's size is in device pixels, so it is divided by its pixel ratio before centring.
    // At ratio 2 a 20×20 pixmap covers 10×10 units and starts at 9 in a button 28 wide.
    const QSizeF s = QSizeF(icon.size()) / icon.devicePixelRatio();
    painter.drawPixmap(QPointF(rect.center().x() - s.width() / 2, rect.center().y() - s.height() / 2), icon);
}

StarMapCardFrame::StarMapCardFrame(Look look, QWidget* parent) : QWidget(parent), m_look(std::move(look))
{
    setAttribute(Qt::WA_StyledBackground, false);
}

void StarMapCardFrame::setOpaque(bool opaque)
{
    m_look.opaque = opaque;
    update();
}

// Paints the shadow through a painter and a card rectangle given by the caller. paintEvent()
// leaves it out because Qt clips a widget's drawing to its own area, and the shadow falls outside
// it. The radius of 18 has to match the card's corners there.
void StarMapCardFrame::paintShadow(QPainter& painter, const QRectF& rect) const
{
    if (m_look.shadowRadius > 0)
        paintSoftShadow(painter, roundedRectPath(rect, 18), m_look.shadowColor, m_look.shadowRadius,
                        m_look.shadowOffset);
}

// The room the shadow may need on a side: blur radius, the larger offset and 2 spare units. A
// radius of 16 with the offset (0, 6) gives 24.
double StarMapCardFrame::shadowMargin() const
{
    return m_look.shadowRadius + std::max(std::abs(m_look.shadowOffset.x()), std::abs(m_look.shadowOffset.y())) + 2;
}

void StarMapCardFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so the rectangle is pulled in by half the border width;
    // otherwise the outer half of the border would be cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(m_look.borderWidth / 2, m_look.borderWidth / 2, -m_look.borderWidth / 2,
                                             -m_look.borderWidth / 2);
    p.setBrush(withOpacity(StarStyles::cardSurface(), m_look.opaque ? 1.0 : 0.94));
    p.setPen(QPen(m_look.border, m_look.borderWidth));
    p.drawRoundedRect(r, 18, 18);
}

// ---- Reason card ---------------------------------------------------------------------------------------------

RelationshipReasonCard::RelationshipReasonCard(const NoteEdgeSegment& edge, std::function<void()> onClose,
                                               QWidget* parent)
    : StarMapCardFrame({withOpacity(StarStyles::primary(), 0.08), 0.7, false, withOpacity(Qt::black, 0.1), 16, {0, 6}},
                       parent)
{
    // The object names set in this constructor are more than labels: judgmentText(),
    // explanationText(), strengthLabelText() and barValue() find their widgets by them and use the
    // result directly. Renaming one here means renaming it there.
    setObjectName(QStringLiteral("relationshipReasonCard"));
    const NoteRelationship& r = edge.relationship;
    const QColor accent = AppColor::appAccent();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(symbolLabel(QStringLiteral("link"), L(QStringLiteral("文珞发现")), designFont(TextStyle::headline),
                                  StarStyles::primary(), this),
                      1);
    auto* close = new StarMapIconButton(QStringLiteral("xmark"), 10, 28, withOpacity(StarStyles::secondary(), 0.1), this);
    close->setObjectName(QStringLiteral("reasonCloseButton"));
    close->setAccessibleName(L(QStringLiteral("关闭")));
    connect(close, &QAbstractButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    });
    header->addWidget(close);
    column->addLayout(header);

    auto* judgment = clampedLabel(displayedJudgment(r), 2, designFont(TextStyle::headline, QFont::DemiBold),
                                  StarStyles::primary(), this);
    judgment->setObjectName(QStringLiteral("reasonJudgment"));
    column->addWidget(judgment);
    // The limit of 1000 lines in effect shows the explanation in full, while the judgment above is
    // held to two lines.
    auto* explanation = clampedLabel(displayedExplanation(r), 1000, designFont(TextStyle::subheadline),
                                     StarStyles::secondary(), this);
    explanation->setObjectName(QStringLiteral("reasonExplanation"));
    column->addWidget(explanation);

    auto* strengthRow = new QHBoxLayout;
    strengthRow->setSpacing(8);
    auto* topic = plainLabel(r.topic, designFont(TextStyle::caption, QFont::DemiBold), accent, this);
    topic->setObjectName(QStringLiteral("reasonTopic"));
    topic->setContentsMargins(9, 5, 9, 5);
    topic->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:10px;}")
                             .arg(withOpacity(accent, 0.12).name(QColor::HexArgb)));
    strengthRow->addWidget(topic);
    strengthRow->addStretch(1);
    const QFont digits = equalWidthDigits(designFont(TextStyle::caption));
    auto* percent = plainLabel(strengthText(r.strength), digits, StarStyles::secondary(), this);
    percent->setObjectName(QStringLiteral("reasonStrength"));
    strengthRow->addWidget(percent);
    column->addLayout(strengthRow);

    auto* bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("reasonBar"));
    bar->setRange(0, 1000);
    // The bar is clamped to 0 to 1 although the text beside it isn't: a strength of 1.2 fills the
    // bar and reads 120 %. NaN and infinity are sorted out first and give an empty bar, in step
    // with the 0 % of strengthPercent().
    const double share = std::isfinite(r.strength) ? std::clamp(r.strength, 0.0, 1.0) : 0.0;
    // A range of 1000 steps gives the bar finer positions than whole percentages: 0.734 becomes
    // 734.
    bar->setValue(int(std::lround(share * 1000)));
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    bar->setStyleSheet(QStringLiteral("QProgressBar{background:rgba(255,255,255,0.12);border:none;border-radius:2px;}"
                                      "QProgressBar::chunk{background:%1;border-radius:2px;}")
                           .arg(accent.name()));
    column->addWidget(bar);
}

// Returns the whole judgment, not the wrapped and perhaps shortened lines that QLabel::text()
// would give.
QString RelationshipReasonCard::judgmentText() const
{
    return findChild<ClampedLabel*>(QStringLiteral("reasonJudgment"))->fullText();
}
QString RelationshipReasonCard::explanationText() const
{
    return findChild<ClampedLabel*>(QStringLiteral("reasonExplanation"))->fullText();
}
QString RelationshipReasonCard::strengthLabelText() const
{
    return findChild<QLabel*>(QStringLiteral("reasonStrength"))->text();
}
int RelationshipReasonCard::barValue() const { return findChild<QProgressBar*>(QStringLiteral("reasonBar"))->value(); }

// ---- Note cards ----------------------------------------------------------------------------------------------

namespace {

// Adds the title, date and detail rows shared by the preview and the arrival card. An empty title
// gets a placeholder so that the card keeps its heading; an empty detail adds no row, and so
// leaves no extra gap.
void addNoteRows(QVBoxLayout* column, const NoteCardContent& content, const QFont& titleFont, int detailLines,
                 QWidget* card)
{
    const QString title = content.title.isEmpty() ? L(QStringLiteral("未命名随手记")) : content.title;
    auto* titleLabel = clampedLabel(title, 2, titleFont, StarStyles::primary(), card);
    titleLabel->setObjectName(QStringLiteral("cardTitle"));
    column->addWidget(titleLabel);
    column->addWidget(plainLabel(formatLongDateTime(content.date), designFont(TextStyle::caption),
                                 StarStyles::secondary(), card));
    if (!content.detail.isEmpty()) {
        auto* detail = clampedLabel(content.detail, detailLines, designFont(TextStyle::subheadline),
                                    StarStyles::secondary(), card);
        detail->setObjectName(QStringLiteral("cardDetail"));
        column->addWidget(detail);
    }
}

void addOpenButton(QVBoxLayout* column, const NoteCardContent& content, bool prominent, QWidget* card)
{
    // The button needs both a title and a callback; without either the card simply has none. The
    // callback is copied into the button, so content needn't outlive the constructor.
    if (!content.openTitle || !content.onOpen)
        return;
    auto* open = cardButton(*content.openTitle, QStringLiteral("arrow.up.right"), prominent, content.onOpen, card);
    open->setObjectName(QStringLiteral("openButton"));
    column->addWidget(open);
}

} // namespace

GraphNotePreviewPopover::GraphNotePreviewPopover(const NoteCardContent& content, bool opaque, QWidget* parent)
    : StarMapCardFrame(
          {withOpacity(StarStyles::primary(), 0.1), 0.8, opaque, withOpacity(AppColor::appAccent(), 0.14), 18, {0, 8}},
          parent)
{
    setObjectName(QStringLiteral("notePreview"));
    // The fixed width leaves 276 - 2 × 14 = 248 for the texts, which then decide the height of the
    // card.
    setFixedWidth(276);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    addNoteRows(column, content, designFont(TextStyle::headline), 4, this);
    // The journey action stands above the open button and is drawn in the quieter style, so that
    // opening the note stays the prominent choice.
    if (content.secondaryTitle && content.onSecondary) {
        auto* secondary = cardButton(*content.secondaryTitle, content.secondarySymbol, false, content.onSecondary, this);
        secondary->setObjectName(QStringLiteral("journeyActionButton"));
        column->addWidget(secondary);
    }
    addOpenButton(column, content, true, this);
}

GraphJourneyArrivalCard::GraphJourneyArrivalCard(const NoteCardContent& content, QWidget* parent)
    : StarMapCardFrame(
          {withOpacity(AppColor::appAccent(), 0.18), 0.8, false, withOpacity(AppColor::appAccent(), 0.16), 20, {0, 8}},
          parent)
{
    setObjectName(QStringLiteral("arrivalCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(13);
    column->addWidget(symbolLabel(QStringLiteral("sparkles"), L(QStringLiteral("已抵达")),
                                  designFont(TextStyle::caption, QFont::DemiBold), AppColor::appAccent(), this));
    // The arrival card allows six lines of detail where the preview allows four, and its open
    // button is not the prominent one.
    addNoteRows(column, content, designFont(TextStyle::title3, QFont::Bold), 6, this);
    addOpenButton(column, content, false, this);
}

GraphJourneyCompletionCard::GraphJourneyCompletionCard(std::function<void()> onDismiss, QWidget* parent)
    : StarMapCardFrame({withOpacity(AppColor::appAccent(), 0.18), 0.8, false, withOpacity(Qt::black, 0.2), 24, {0, 10}},
                       parent)
{
    setObjectName(QStringLiteral("completionCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(symbolLabel(QStringLiteral("sparkles"), L(QStringLiteral("航行完成")),
                                  designFont(TextStyle::caption, QFont::DemiBold), AppColor::appAccent(), this));
    column->addWidget(clampedLabel(L(QStringLiteral("整个宇宙为你而闪烁")), 3, designFont(TextStyle::title3, QFont::Bold),
                                   StarStyles::primary(), this));
    column->addWidget(clampedLabel(L(QStringLiteral("你已经抵达本次星图中的每一颗星。")), 6,
                                   designFont(TextStyle::subheadline), StarStyles::secondary(), this));
    // Closing is left to the callback: the card neither hides nor deletes itself when the button
    // is pressed.
    auto* more = cardButton(L(QStringLiteral("继续看看")), QString(), false, std::move(onDismiss), this);
    more->setObjectName(QStringLiteral("continueButton"));
    column->addWidget(more);
}

// ---- Journey panel -------------------------------------------------------------------------------------------

JourneyPanel::JourneyPanel(ConnectionsGraphModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("journeyPanel"));
    const QColor accent = AppColor::appAccent();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(11);
    auto* badge = new QLabel(this);
    badge->setFixedSize(32, 32);
    {
        // The pixmap is allocated in device pixels and then given its ratio, so the drawing below
        // works in a 32×32 space and stays sharp on dense screens. A new QPixmap holds undefined
        // pixels, hence the transparent fill.
        QPixmap pm(QSize(32, 32) * devicePixelRatioF());
        pm.setDevicePixelRatio(devicePixelRatioF());
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(accent, 0.12));
        p.drawEllipse(QRectF(0, 0, 32, 32));
        // Centres the symbol of 15 in the badge: (32 - 15) / 2 = 8.5.
        p.drawPixmap(QPointF(8.5, 8.5), symbolPixmap(QStringLiteral("location.north.fill"), 15, accent, devicePixelRatioF()));
        // Painting has to end before the pixmap is handed over, because the painter must not still
        // be active on it when the label takes its copy.
        p.end();
        badge->setPixmap(pm);
    }
    header->addWidget(badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = plainLabel(L(QStringLiteral("星际航行")), designFont(TextStyle::subheadline, QFont::DemiBold),
                             StarStyles::primary(), this);
    texts->addWidget(title);
    m_status = plainLabel(QString(), designFont(TextStyle::caption), StarStyles::secondary(), this);
    m_status->setObjectName(QStringLiteral("journeyStatus"));
    m_status->setMinimumWidth(40);
    // With the Ignored policy the length of the status doesn't influence the panel's width. The
    // label takes the space that is left, and refresh() shortens the text to fit it.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_status);
    header->addLayout(texts, 1);
    header->addSpacing(8);
    auto* close = new StarMapIconButton(QStringLiteral("xmark"), 13, 32, withOpacity(StarStyles::secondary(), 0.1), this);
    close->setObjectName(QStringLiteral("endJourneyButton"));
    close->setAccessibleName(L(QStringLiteral("结束漫游")));
    connect(close, &QAbstractButton::clicked, this, [this] { m_model.endJourney(); });
    m_close = close;
    header->addWidget(close);
    column->addLayout(header);
    m_button = cardButton(QString(), QString(), true, [this] { m_model.advanceJourney(); }, this);
    m_button->setObjectName(QStringLiteral("journeyWideButton"));
    m_button->setFixedHeight(48);
    column->addWidget(m_button);
    // Has to come after both m_status and m_button exist, since refresh() writes to them.
    refresh();
}

void JourneyPanel::refresh()
{
    const JourneyPanelContent c = journeyPanelContent(m_model.state(), m_model.hasVisitedEveryStar());
    // The text is cut for the label's width at the time of the call, with 40 as the least, which
    // is also the label's minimum width.
    const QString elided = m_status->fontMetrics().elidedText(c.status, Qt::ElideRight, std::max(40, m_status->width()));
    m_status->setText(elided);
    m_status->setAccessibleName(c.status);
    // The label may now hold a shortened text, so the full one is kept as a property, from which
    // statusText() reads it.
    m_status->setProperty("fullText", c.status);
    m_button->setText(c.buttonTitle);
    m_button->setIcon(symbolIcon(c.buttonSymbol, Qt::white));
    m_button->setEnabled(c.buttonEnabled);
}

QString JourneyPanel::statusText() const { return m_status->property("fullText").toString(); }

// ---- Generation status ---------------------------------------------------------------------------------------

GenerationStatusOverlay::GenerationStatusOverlay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("generationStatusOverlay"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);
    column->addStretch(1);
    m_symbol = new QLabel(this);
    m_symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(m_symbol);
    m_bar = new QProgressBar(this);
    m_bar->setMaximumWidth(240);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar{background:rgba(255,255,255,0.14);border:none;border-radius:3px;}"
                                        "QProgressBar::chunk{background:%1;border-radius:3px;}")
                             .arg(AppColor::appAccent().name()));
    column->addWidget(m_bar, 0, Qt::AlignHCenter);
    m_headline = plainLabel(QString(), designFont(TextStyle::headline), StarStyles::primary(), this);
    m_headline->setAlignment(Qt::AlignCenter);
    m_headline->setWordWrap(true);
    column->addWidget(m_headline);
    m_detail = plainLabel(QString(), designFont(TextStyle::subheadline), StarStyles::secondary(), this);
    m_detail->setObjectName(QStringLiteral("statusDetail"));
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setWordWrap(true);
    column->addWidget(m_detail);
    column->addStretch(1);
    // Fills the overlay from a default status, so it has content before the first call from
    // outside. It stands last because setStatus() touches the bar, the symbol and both labels.
    setStatus({});
}

// Shows a new status. The bar and the symbol take turns in the same place: whichever is hidden
// gives its room in the layout to the other.
void GenerationStatusOverlay::setStatus(const NoteRelationshipGenerationStatus& status)
{
    m_content = generationStatusContent(status);
    m_bar->setVisible(m_content.showsProgress);
    // The range is set before the value because QProgressBar ignores a value outside its range.
    // The clamp serves the same end: 7 completed out of 5 shows a full bar instead of leaving the
    // old value.
    m_bar->setRange(0, m_content.progressTotal);
    m_bar->setValue(std::clamp(m_content.progressValue, 0, m_content.progressTotal));
    m_symbol->setVisible(!m_content.showsProgress);
    if (!m_content.showsProgress)
        m_symbol->setPixmap(symbolPixmap(m_content.symbol, 44, StarStyles::secondary(), devicePixelRatioF()));
    m_headline->setFont(designFont(m_content.showsProgress ? TextStyle::headline : TextStyle::title3, QFont::DemiBold));
    m_headline->setText(m_content.headline);
    m_detail->setText(m_content.detail);
}

} // namespace pinwharf
