/*
 * Splits a four-letter type title into rows of explanation through a fixed table of axes, then
 * lays those rows out in a scrollable page that a dialog can host. The view's constructor does all
 * the building: the dimensions are computed first, in the initializer list, and the body walks
 * them to make one row apiece. Nothing is rebuilt later, so a different insight needs a new view.
 * The tables hold source text that passes through `L` at the point of use. The dialog paints the
 * background, and the view stays unfilled so that it shows through.
 */
#include "ui/memory/MBTIInsightDetailView.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/design/PageBackground.h"
#include "ui/memory/review/NotePreviewPopover.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace pinwharf {

namespace {

// Texts here are a few sentences; the cap only bounds a runaway one.
constexpr int kMBTIUnlimitedLines = 200;

struct MBTIPole {
    const char16_t* letter;
    const char16_t* title;
    const char16_t* detail;
};

// `tested` is compared with the title's character: a match picks `first`, anything else picks
// `second`. Keep `tested` equal to `first.letter`, or a matching title would show a letter it does
// not contain.
struct MBTIAxis {
    const char16_t* tested;
    MBTIPole first;
    MBTIPole second;
};

// The position in the array is the position in the title: entry 0 judges the first character,
// entry 3 the last. Reordering the entries would test characters against the wrong axis. No letter
// occurs twice among the poles, and the divider logic in the view's constructor depends on that.
constexpr MBTIAxis kMBTIAxes[] = {
    {u"E",
     {u"E", u"外向取向", u"更容易在交流、行动和外部反馈中获得能量，也倾向于边说边形成想法。"},
     {u"I", u"内向取向", u"更容易通过独处和深入思考恢复能量，通常先在心里整理，再表达判断。"}},
    {u"S",
     {u"S", u"实感关注", u"更关注眼前事实、具体经验和可执行细节，偏好从已经发生的事情出发。"},
     {u"N", u"直觉关注", u"更容易留意模式、可能性和事物之间的联系，常从一个线索延伸出新的方向。"}},
    {u"F",
     {u"F", u"价值判断", u"做决定时更会考虑个人价值、关系和他人的感受，希望结果与内在认同一致。"},
     {u"T", u"逻辑判断", u"做决定时更看重逻辑一致、标准和效率，倾向于先拆解问题再选择方案。"}},
    {u"P",
     {u"P", u"开放节奏", u"更愿意保留选择空间，随着新信息调整安排，在探索中逐步确定最终方向。"},
     {u"J", u"计划节奏", u"更偏好明确目标、提前安排和及时收束，让事情处于可掌控、可推进的状态。"}},
};

// Counts what a reader sees as characters rather than UTF-16 units: an "e" followed by a combining
// accent is one item, and so is an emoji made of a surrogate pair. `dimensions` needs this for its
// length check.
QStringList userPerceivedCharacters(const QString& text)
{
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        if (end > start)
            characters.append(text.mid(start, end - start));
        start = end;
    }
    return characters;
}

QLabel* makeMBTILabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text stops QLabel from detecting rich text, so markup inside an insight's title
    // appears literally instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

/// The heading of a card or the disclaimer: a symbol and a text.
QWidget* makeMBTISymbolLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& color,
                             QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    // The symbol is sized from the font's line height and truncated to whole pixels: a height of
    // 21 gives 18.9, hence 18. It is rendered once, for the pixel ratio the parent has at this
    // moment.
    icon->setPixmap(symbolPixmap(symbol, int(QFontMetrics(font).height() * 0.9), color, parent->devicePixelRatioF()));
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(makeMBTILabel(text, font, color, row), 1);
    return row;
}

/// A rounded card on the text background colour, radius 8.
class MBTICard : public QWidget {
public:
    explicit MBTICard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRectPath(QRectF(rect()), 8), schemeColors(this).textBackground);
    }
};

/// The letter on a faint accent circle, 34 × 34.
class MBTILetterBadge : public QWidget {
public:
    MBTILetterBadge(QString letter, QWidget* parent) : QWidget(parent), m_letter(std::move(letter))
    {
        setFixedSize(34, 34);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(AppColor::appAccent(), 0.1));
        painter.drawEllipse(rect());
        QFont font = designFont(TextStyle::headline, QFont::Bold);
        font.setFamily(QStringLiteral("monospace"));
        font.setStyleHint(QFont::Monospace);
        painter.setFont(font);
        painter.setPen(AppColor::appAccent());
        painter.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
};

class MBTIDivider : public QWidget {
public:
    explicit MBTIDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The line starts at 47, which is the 34 pixel badge plus the row spacing of 13, so it
        // lines up with the text beside the badge. Change these three numbers together. `std::max`
        // keeps the width from going negative in a widget narrower than 47.
        painter.fillRect(QRect(47, 0, std::max(0, width() - 47), 1), schemeColors(this).quaternary);
    }
};

} // namespace

QList<MBTIDimension> MBTIDimension::dimensions(const QString& title)
{
    // Upper-casing comes before splitting because it can change the length: "ß" becomes "SS", and
    // the check for four characters has to see the final text.
    const QStringList characters = userPerceivedCharacters(title.toUpper());
    if (characters.size() != 4)
        return {};
    QList<MBTIDimension> rows;
    for (qsizetype i = 0; i < 4; ++i) {
        const MBTIAxis& axis = kMBTIAxes[i];
        // For "infp" the characters I, N, F, P are tested against E, S, F, P, which picks second,
        // second, first, first.
        const MBTIPole& pole = characters.at(i) == QString::fromUtf16(axis.tested) ? axis.first : axis.second;
        rows.append({QString::fromUtf16(pole.letter), L(QString::fromUtf16(pole.title)),
                     L(QString::fromUtf16(pole.detail))});
    }
    return rows;
}

// The map holds the source names so that `typeName` can pass them through `L` on each call.
// Storing looked-up names in this static would fix them at whatever the first call returned.
const QHash<QString, QString>& MBTIInsightDetailView::typeNames()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("INTJ"), QStringLiteral("建筑师")},   {QStringLiteral("INTP"), QStringLiteral("逻辑学家")},
        {QStringLiteral("ENTJ"), QStringLiteral("指挥官")},   {QStringLiteral("ENTP"), QStringLiteral("辩论家")},
        {QStringLiteral("INFJ"), QStringLiteral("提倡者")},   {QStringLiteral("INFP"), QStringLiteral("调停者")},
        {QStringLiteral("ENFJ"), QStringLiteral("主人公")},   {QStringLiteral("ENFP"), QStringLiteral("竞选者")},
        {QStringLiteral("ISTJ"), QStringLiteral("物流师")},   {QStringLiteral("ISFJ"), QStringLiteral("守卫者")},
        {QStringLiteral("ESTJ"), QStringLiteral("总经理")},   {QStringLiteral("ESFJ"), QStringLiteral("执政官")},
        {QStringLiteral("ISTP"), QStringLiteral("鉴赏家")},   {QStringLiteral("ISFP"), QStringLiteral("探险家")},
        {QStringLiteral("ESTP"), QStringLiteral("企业家")},   {QStringLiteral("ESFP"), QStringLiteral("表演者")},
    };
    return names;
}

// This lookup is independent of `dimensions`: "ABCD" produces four rows there but is no key here,
// so it gets the fallback name.
QString MBTIInsightDetailView::typeName(const QString& title)
{
    return L(typeNames().value(title.toUpper(), QStringLiteral("独特组合")));
}

// `m_insight` is declared before `m_dimensions` in the class, so it is already filled when the
// dimensions are computed from it. The body must read `m_insight`, because the parameter has been
// moved from.
MBTIInsightDetailView::MBTIInsightDetailView(PersonalMemoryPlayfulInsight insight, QWidget* parent)
    : QScrollArea(parent), m_insight(std::move(insight)), m_dimensions(MBTIDimension::dimensions(m_insight.title))
{
    setFrameShape(QFrame::NoFrame);
    // A resizable page follows the viewport's width, which makes the word-wrapped labels reflow;
    // with the horizontal bar switched off there is no sideways scrolling to fall back on.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // The label colours are picked here once and stored in their palettes, whereas the cards and
    // dividers look theirs up on each paint.
    const SchemeColors& colors = schemeColors(this);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(18, 18, 18, 18 + 14);
    column->setSpacing(18);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    QFont codeFont = designFont(TextStyle::largeTitle, QFont::Bold);
    codeFont.setPixelSize(34);
    m_code = makeMBTILabel(m_insight.title.toUpper(), codeFont, AppColor::appAccent(), page);
    header->addWidget(m_code);
    m_name = makeMBTILabel(typeName(m_insight.title), designFont(TextStyle::title3, QFont::DemiBold), colors.primary,
                           page);
    header->addWidget(m_name);
    header->addWidget(makeMBTILabel(L(QStringLiteral("基于近期记录的趣味推测")), designFont(TextStyle::subheadline),
                                    colors.secondary, page));
    column->addLayout(header);

    auto* reasoning = new MBTICard(page);
    auto* reasoningColumn = new QVBoxLayout(reasoning);
    reasoningColumn->setContentsMargins(17, 17, 17, 17);
    reasoningColumn->setSpacing(8);
    reasoningColumn->addWidget(makeMBTISymbolLabel(QStringLiteral("quote.opening"), L(QStringLiteral("为什么这样推测")),
                                                   designFont(TextStyle::headline), colors.primary, reasoning));
    // Without a reasoning text the card keeps just its heading; no empty text view is added.
    if (!m_insight.detail.isEmpty())
        reasoningColumn->addWidget(new ClampedTextView(m_insight.detail, designFont(TextStyle::body), colors.primary,
                                                       kMBTIUnlimitedLines, 4, reasoning));
    column->addWidget(reasoning);

    auto* dimensionCard = new MBTICard(page);
    auto* dimensionColumn = new QVBoxLayout(dimensionCard);
    dimensionColumn->setContentsMargins(17, 0, 17, 0);
    dimensionColumn->setSpacing(0);
    for (const MBTIDimension& dimension : m_dimensions) {
        auto* row = new QWidget(dimensionCard);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 13, 0, 13);
        rowLayout->setSpacing(13);
        rowLayout->addWidget(new MBTILetterBadge(dimension.letter, row), 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(4);
        text->addWidget(makeMBTILabel(dimension.title, designFont(TextStyle::headline), colors.primary, row));
        text->addWidget(new ClampedTextView(dimension.detail, designFont(TextStyle::subheadline), colors.secondary,
                                            kMBTIUnlimitedLines, 3, row));
        rowLayout->addLayout(text, 1);
        dimensionColumn->addWidget(row);
        // Comparing letters is enough to recognise the last row because the axes share none. Four
        // rows therefore get three dividers. `constLast` needs a non-empty list, which being
        // inside this loop guarantees.
        if (dimension.letter != m_dimensions.constLast().letter) {
            dimensionColumn->addWidget(new MBTIDivider(dimensionCard));
            ++m_dividers;
        }
    }
    column->addWidget(dimensionCard);

    column->addWidget(makeMBTISymbolLabel(QStringLiteral("info.circle"),
                                          L(QStringLiteral("这不是专业人格测评，也不会作为对你的确定判断。")),
                                          designFont(TextStyle::caption), colors.secondary, page));
    // The stretch absorbs spare height, so the cards keep their natural size at the top of a tall
    // window.
    column->addStretch(1);
    // `setWidget` takes ownership of the page and switches its background fill on, so the flag has
    // to be cleared after this call; clearing it at creation is not enough.
    setWidget(page);
    // The scroll area fills what it holds; the page background shows through instead.
    page->setAutoFillBackground(false);
}

QString MBTIInsightDetailView::codeText() const
{
    return m_code->text();
}

QString MBTIInsightDetailView::nameText() const
{
    return m_name->text();
}

MBTIInsightDetailDialog::MBTIInsightDetailDialog(PersonalMemoryPlayfulInsight insight, QWidget* parent)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(L(QStringLiteral("MBTI 趣味解析")));
    setMinimumSize(420, 480);
    resize(520, 640);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(18, 14, 18, 4);
    auto* title = new QLabel(L(QStringLiteral("MBTI 趣味解析")), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(designFont(TextStyle::headline));
    bar->addWidget(title);
    bar->addStretch(1);
    m_done = new QPushButton(L(QStringLiteral("完成")), this);
    // As the default button it also responds to Enter, and its click ends the dialog through
    // `accept`.
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(m_done);
    column->addLayout(bar);
    // The stretch factor gives the view all the height that the title bar leaves over.
    m_view = new MBTIInsightDetailView(std::move(insight), this);
    column->addWidget(m_view, 1);
}

// The dialog draws the page background across its whole area, including behind the view, whose
// viewport and page are both left unfilled.
void MBTIInsightDetailDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPageBackground(painter, rect(), colorSchemeOf(this), DesignEnvironment::reduceTransparency());
}

} // namespace pinwharf
