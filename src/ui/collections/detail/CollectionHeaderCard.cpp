/*
 * Shows a collection's title, progress, counts and prompt entry in one card. The constructor
 * builds the fixed skeleton once: two container widgets, a divider and the entry. Each setHeader
 * call then empties the two containers and fills them again from the given header, so their place
 * in the card does not change. Label and metric pointers handed out by the accessors therefore
 * last until the next setHeader. The metric views and the entry paint their own text, and their
 * size hints repeat the offsets used in painting, so the two must be changed together.
 */
#include "ui/collections/detail/CollectionHeaderCard.h"

#include "platform/AppLanguage.h"
#include "ui/collections/detail/CollectionCardParts.h"
#include "ui/design/Accessibility.h"
#include "ui/design/DigitFonts.h"
#include "ui/design/Icons.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>

namespace pinwharf {

namespace {

QColor metricTintColor(CollectionMetricTint tint, const QWidget* widget)
{
    const SchemeColors& colors = schemeColors(widget);
    switch (tint) {
    case CollectionMetricTint::teal: return colors.teal;
    case CollectionMetricTint::blue: return colors.blue;
    case CollectionMetricTint::pink: return colors.pink;
    }
    // Reached when the value matches none of the enumerators above, so every path returns a
    // colour.
    return colors.teal;
}

QFont metricValueFont()
{
    // Measuring and painting both take the font from here, so the width reserved in sizeHint fits
    // the digits that are drawn.
    return equalWidthDigits(designFont(TextStyle::headline, QFont::DemiBold));
}

/// The next-step box: accent at 9 %, radius 12, margin 12.
class NextStepBox : public QWidget {
public:
    explicit NextStepBox(const QString& nextStep, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("collectionNextStep"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(5);
        column->addWidget(makeCollectionLabel(L(QStringLiteral("下一步")), TextStyle::footnote, QFont::DemiBold,
                                              schemeColors(parent).secondary, this));
        // The step's text is shown as given, while the heading above it goes through L().
        column->addWidget(makeCollectionLabel(nextStep, TextStyle::body, QFont::DemiBold, schemeColors(parent).primary, this));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(AppColor::appAccent(), 0.09));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

} // namespace

// ---- Metric ------------------------------------------------------------------------------------------------

CollectionMetricView::CollectionMetricView(CollectionMetric metric, QWidget* parent)
    : QWidget(parent)
    , m_metric(std::move(metric))
{
    setObjectName(QStringLiteral("collectionMetric"));
    // The value and caption are painted rather than held in child labels, so assistive tools get
    // their text from this name.
    setAccessibleName(m_metric.accessibilityTitle);
    // The width may grow to share the row, while the height stays at the one sizeHint computes.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString CollectionMetricView::valueText() const
{
    return formatMetricValue(m_metric.value);
}

QSize CollectionMetricView::sizeHint() const
{
    const QFontMetrics value(metricValueFont());
    const QFontMetrics caption(designFont(TextStyle::caption));
    // The wider of the two texts decides, plus 10 of padding on each side: texts of 40 and 62 give
    // a width of 82.
    const int width = std::max(value.horizontalAdvance(valueText()), caption.horizontalAdvance(L(m_metric.title))) + 20;
    // Top padding, value, gap, caption, bottom padding. With a value height of 20 and a caption
    // height of 14 this is 9 + 20 + 3 + 14 + 9 = 55, and paintEvent starts the caption at 32.
    return {width, 9 + value.height() + 3 + caption.height() + 9};
}

QSize CollectionMetricView::minimumSizeHint() const
{
    return sizeHint();
}

void CollectionMetricView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(metricTintColor(m_metric.tint, this), 0.10));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    const SchemeColors& colors = schemeColors(this);
    const QFont valueFont = metricValueFont();
    const QFontMetrics value(valueFont);
    p.setFont(valueFont);
    // The background was filled with no pen, and drawText draws nothing until a pen is set again.
    p.setPen(colors.primary);
    p.drawText(QRect(10, 9, width() - 20, value.height()), Qt::AlignLeft | Qt::AlignVCenter, valueText());
    const QFont captionFont = designFont(TextStyle::caption);
    p.setFont(captionFont);
    p.setPen(colors.secondary);
    p.drawText(QRect(10, 9 + value.height() + 3, width() - 20, QFontMetrics(captionFont).height()),
               Qt::AlignLeft | Qt::AlignVCenter, L(m_metric.title));
}

// ---- Prompt entry ------------------------------------------------------------------------------------------

CollectionPromptEntry::CollectionPromptEntry(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("collectionPromptEntry"));
    // The base class stores the text, and sizeHint, paintEvent and the accessible name all read it
    // back from there.
    setText(L(QStringLiteral("Agent 提示词")));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CollectionPromptEntry::sizeHint() const
{
    const QFontMetrics metrics(designFont(TextStyle::subheadline, QFont::DemiBold));
    // The symbol (16) and its gap (10) put the text at 26; the gap (6) and chevron (12) follow it.
    // A text 100 wide asks for 144 in total. The height is 44 unless the font is taller.
    return {16 + 10 + metrics.horizontalAdvance(text()) + 6 + 12, std::max(kMinimumHeight, metrics.height())};
}

void CollectionPromptEntry::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = withOpacity(AppColor::appAccent(), isDown() ? 0.74 : 1.0);
    const qreal ratio = devicePixelRatioF();
    // At a height of 44 the middle is 22, so the symbol spans 14 to 30 and the chevron 16 to 28.
    const int mid = height() / 2;
    p.drawPixmap(0, mid - 8, symbolPixmap(QStringLiteral("text.bubble"), 16, accent, ratio));
    const QFont font = designFont(TextStyle::subheadline, QFont::DemiBold);
    p.setFont(font);
    p.setPen(accent);
    // At a width of 300 the text area runs from 26 to 282 and the chevron starts at 288, which
    // keeps the gap of 6 that sizeHint counts.
    p.drawText(QRect(26, 0, width() - 26 - 18, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    p.drawPixmap(width() - 12, mid - 6, symbolPixmap(QStringLiteral("chevron.right"), 12, accent, ratio));
    // A QAbstractButton paints nothing by itself, so the focus ring has to be drawn here.
    // Insetting it by 1 keeps the whole 1.5 wide stroke inside the widget.
    if (hasFocus()) {
        p.setPen(QPen(withOpacity(accent, 0.5), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

// ---- Header card -------------------------------------------------------------------------------------------

CollectionHeaderCard::CollectionHeaderCard(QWidget* parent)
    : WharfCard(16, parent)
{
    setObjectName(QStringLiteral("collectionHeaderCard"));
    contentLayout()->setSpacing(14);
    m_summary = new QWidget(body());
    m_metrics = new QWidget(body());
    auto* metrics = new QHBoxLayout(m_metrics);
    metrics->setContentsMargins(0, 0, 0, 0);
    metrics->setSpacing(8);
    auto* divider = new QFrame(body());
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette palette = divider->palette();
    // A plain horizontal line is drawn in the WindowText colour, so that is the role to change.
    palette.setColor(QPalette::WindowText, schemeColors(this).quaternary);
    divider->setPalette(palette);
    m_entry = new CollectionPromptEntry(body());
    // Connects signal to signal, so a click on the entry leaves the card as promptRequested.
    connect(m_entry, &QAbstractButton::clicked, this, &CollectionHeaderCard::promptRequested);
    contentLayout()->addWidget(m_summary);
    contentLayout()->addWidget(m_metrics);
    contentLayout()->addWidget(divider);
    contentLayout()->addWidget(m_entry);
    // Passing the widget installs the layout on it. setHeader casts m_summary->layout() to this
    // type, so it must exist before the first call.
    new QVBoxLayout(m_summary);
}

QList<CollectionMetricView*> CollectionHeaderCard::metricViews() const
{
    // Children come back in the order they were created, which is the order of the metrics in the
    // header. Old views are deleted at once in setHeader, so none of them turns up here.
    return m_metrics->findChildren<CollectionMetricView*>(Qt::FindDirectChildrenOnly);
}

void CollectionHeaderCard::setHeader(const CollectionHeader& header)
{
    const SchemeColors& colors = schemeColors(this);
    auto* summary = static_cast<QVBoxLayout*>(m_summary->layout());
    // This deletes the labels that m_title and m_subtitle point to; both are assigned again below.
    deleteLayoutTree(summary);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(8);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = makeCollectionLabel(header.title, TextStyle::title3, QFont::DemiBold, colors.primary, m_summary);
    m_title->setObjectName(QStringLiteral("collectionHeaderTitle"));
    m_title->setAccessibleName(header.title);
    markAsHeading(m_title);
    titles->addWidget(m_title);
    // Without this reset, a header with no subtitle would leave the pointer on the label just
    // deleted.
    m_subtitle = nullptr;
    if (header.subtitle) {
        m_subtitle = makeCollectionLabel(*header.subtitle, TextStyle::caption, QFont::Normal, colors.secondary, m_summary);
        m_subtitle->setObjectName(QStringLiteral("collectionHeaderSubtitle"));
        titles->addWidget(m_subtitle);
    }
    summary->addLayout(titles);

    // The next step and the handoff lines take precedence: a note line given along with either of
    // them is not shown. With none of the three, the summary ends after the titles.
    if (header.nextStep || !header.lines.isEmpty()) {
        auto* progress = new QVBoxLayout;
        progress->setSpacing(12);
        if (header.nextStep)
            progress->addWidget(new NextStepBox(*header.nextStep, m_summary));
        if (!header.lines.isEmpty()) {
            auto* grid = new QGridLayout;
            grid->setHorizontalSpacing(12);
            grid->setVerticalSpacing(8);
            // The value column takes the spare width, while the titles in column 0 stay on one
            // line.
            grid->setColumnStretch(1, 1);
            int row = 0;
            for (const CollectionHandoffLine& line : header.lines) {
                QLabel* title = makeCollectionLabel(L(line.title), TextStyle::footnote, QFont::Medium, colors.secondary, m_summary);
                title->setWordWrap(false);
                title->setObjectName(QStringLiteral("collectionHandoffLineTitle"));
                QLabel* value = makeCollectionLabel(line.value, TextStyle::subheadline, QFont::Normal, colors.primary, m_summary);
                value->setObjectName(QStringLiteral("collectionHandoffLineValue"));
                grid->addWidget(title, row, 0, Qt::AlignLeft | Qt::AlignBaseline);
                grid->addWidget(value, row, 1, Qt::AlignLeft | Qt::AlignBaseline);
                ++row;
            }
            progress->addLayout(grid);
        }
        summary->addLayout(progress);
    } else if (header.noteLine) {
        QLabel* line = makeCollectionLabel(*header.noteLine, TextStyle::body, QFont::Medium, colors.primary, m_summary);
        line->setObjectName(QStringLiteral("collectionHeaderNoteLine"));
        summary->addWidget(line);
    }

    auto* metrics = static_cast<QHBoxLayout*>(m_metrics->layout());
    deleteLayoutTree(metrics);
    // Equal stretch divides the row evenly where the texts allow it: three views in a width of 316
    // get (316 - 2 * 8) / 3 = 100 each. Aligning to the top alone still lets a view fill its share
    // of the width.
    for (const CollectionMetric& metric : header.metrics)
        metrics->addWidget(new CollectionMetricView(metric, m_metrics), 1, Qt::AlignTop);
}

} // namespace pinwharf
