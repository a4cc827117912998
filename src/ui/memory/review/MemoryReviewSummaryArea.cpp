/*
 * Shows the AI summary of one range, with its progress, failure message and number of references.
 * The area keeps no copy of the summary state: each signal from the section state leads to a full
 * `refresh`, which reads everything again and rewrites the browser's document. A change in the
 * document's size then makes the browser ask its layout for a new height. In the other direction,
 * an activated link goes from the browser as raw text to the `onLink` callback, and the button
 * calls `onRegenerate`. The section state is held by reference and must outlive the area.
 */
#include "ui/memory/review/MemoryReviewSummaryArea.h"

#include "platform/AppLanguage.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/memory/review/MemoryReviewSectionState.h"
#include "ui/memory/review/MemoryReviewSummaryText.h"
#include "ui/notes/NoteListColumn.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace pinwharf {

namespace {

} // namespace

// Plain text format makes markup characters such as "<" in the text appear as they are instead of
// being read as rich text.
QLabel* makeReviewLabel(const QString& text, TextStyle style, const QColor& color, QWidget* parent,
                        QFont::Weight weight)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(designFont(style, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// `parent` must not be null: its device pixel ratio decides the resolution at which the pixmap is
// drawn.
QLabel* makeReviewSymbol(const QString& symbol, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(symbolPixmap(symbol, size, color, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

namespace {

// The fixed box is 2 px larger than the symbol, so a 14 px symbol takes 16 by 16, the same as the
// progress indicator in that row.
QLabel* makeSummaryAreaSymbol(const QString& symbol, int size, const QColor& color, QWidget* parent)
{
    QLabel* label = makeReviewSymbol(symbol, size, color, parent);
    label->setFixedSize(size + 2, size + 2);
    return label;
}

} // namespace

// ---- MemoryReviewSummaryBrowser ------------------------------------------------------------------

MemoryReviewSummaryBrowser::MemoryReviewSummaryBrowser(QWidget* parent) : QTextBrowser(parent)
{
    // With this off, the browser does not try to load a clicked address in place of the summary,
    // but it still emits `anchorClicked`, on which the handler below depends.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    // The widget is meant to be as tall as its text, so scrolling is left to whatever contains it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    document()->setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // `exchange` empties the pending link as it reads it, so one press can report it only once. If
    // no raw text was recorded, the text of the URL is used instead.
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        const QString raw = std::exchange(m_pendingRawLink, {});
        Q_EMIT rawLinkActivated(raw.isEmpty() ? url.toString() : raw);
    });
    // This follows the layout of the present document only. New text therefore has to be written
    // into the same document, as `refresh` does; a replacement document would no longer trigger
    // the height update.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
}

int MemoryReviewSummaryBrowser::heightForWidth(int width) const
{
    QTextDocument* doc = document();
    const qreal saved = doc->textWidth();
    doc->setTextWidth(width);
    const int height = int(std::ceil(doc->size().height()));
    doc->setTextWidth(saved);
    return height;
}

QSize MemoryReviewSummaryBrowser::sizeHint() const
{
    // The minimum keeps a widget that is still very narrow from asking for an extremely tall
    // column: at 100 px wide, the hint is worked out for 200.
    const int width = std::max(200, this->width());
    return {width, heightForWidth(width)};
}

void MemoryReviewSummaryBrowser::mouseReleaseEvent(QMouseEvent* event)
{
    // The document's own link text: QUrl would change it (lower-cased scheme, "+3" refused).
    m_pendingRawLink = anchorAt(event->position().toPoint());
    // The base class emits `anchorClicked` during this call, so the link must be recorded before
    // it. Clearing it afterwards matters when the release only ended a text selection: the
    // leftover link would otherwise be reported for a later activation.
    QTextBrowser::mouseReleaseEvent(event);
    m_pendingRawLink.clear();
}

void MemoryReviewSummaryBrowser::keyPressEvent(QKeyEvent* event)
{
    // Moving to a link with Tab selects it, so the format at the text cursor carries the link's
    // address. The same record, call and clear order applies as for the mouse.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        m_pendingRawLink = textCursor().charFormat().anchorHref();
    QTextBrowser::keyPressEvent(event);
    m_pendingRawLink.clear();
}

void MemoryReviewSummaryBrowser::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    // The size hint is computed from the current width, so each resize makes the previous hint out
    // of date.
    updateGeometry();
}

// ---- MemoryReviewSummaryArea ------------------------------------------------------------------------

MemoryReviewSummaryArea::MemoryReviewSummaryArea(MemoryReviewSectionState& state, QWidget* parent)
    : QWidget(parent), m_state(state)
{
    const SchemeColors& colors = schemeColors(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* sparkles = makeSummaryAreaSymbol(QStringLiteral("sparkles"), 14, AppColor::appAccent(), this);
    sparkles->setAccessibleName(QString());
    header->addWidget(sparkles);
    header->addWidget(makeReviewLabel(L(QStringLiteral("AI 阶段总结")), TextStyle::subheadline, colors.primary,
                                           this, QFont::DemiBold));
    header->addStretch(1);
    m_progress = new SmallProgressIndicator(this);
    m_progress->setFixedSize(16, 16);
    header->addWidget(m_progress);
    m_regenerate = new QToolButton(this);
    m_regenerate->setAutoRaise(true);
    m_regenerate->setFixedSize(30, 30);
    m_regenerate->setIcon(symbolIcon(QStringLiteral("arrow.clockwise"), colors.primary));
    m_regenerate->setIconSize(QSize(14, 14));
    m_regenerate->setToolTip(plainTextToolTip(L(QStringLiteral("重新生成阶段总结"))));
    m_regenerate->setAccessibleName(L(QStringLiteral("重新生成阶段总结")));
    // The callback is looked up at the click and not at connection, so the owner can set or
    // replace it after construction.
    connect(m_regenerate, &QToolButton::clicked, this, [this] {
        if (onRegenerate)
            onRegenerate();
    });
    header->addWidget(m_regenerate);
    column->addLayout(header);

    m_text = new MemoryReviewSummaryBrowser(this);
    connect(m_text, &MemoryReviewSummaryBrowser::rawLinkActivated, this, [this](const QString& raw) {
        if (onLink)
            onLink(raw);
    });
    column->addWidget(m_text);
    m_status = makeReviewLabel(QString(), TextStyle::subheadline, colors.secondary, this);
    column->addWidget(m_status);
    column->addWidget(makeReviewLabel(L(QStringLiteral("下方仅显示索引，点击即可打开对应随手记原文。")),
                                           TextStyle::subheadline, colors.secondary, this));

    m_referenceRow = new QWidget(this);
    auto* references = new QHBoxLayout(m_referenceRow);
    references->setContentsMargins(0, 0, 0, 0);
    references->setSpacing(5);
    references->addWidget(makeSummaryAreaSymbol(QStringLiteral("text.badge.checkmark"), 12, colors.secondary,
                                                m_referenceRow));
    m_references = makeReviewLabel(QString(), TextStyle::caption, colors.secondary, m_referenceRow);
    m_references->setWordWrap(false);
    references->addWidget(m_references);
    references->addStretch(1);
    column->addWidget(m_referenceRow);

    // New inputs matter here as well, because the regenerate button depends on whether the range
    // has entries. The direct call at the end draws what the state already holds, since no signal
    // will announce it.
    connect(&m_state, &MemoryReviewSectionState::summaryChanged, this, &MemoryReviewSummaryArea::refresh);
    connect(&m_state, &MemoryReviewSectionState::isGeneratingSummaryChanged, this, &MemoryReviewSummaryArea::refresh);
    connect(&m_state, &MemoryReviewSectionState::inputsChanged, this, &MemoryReviewSummaryArea::refresh);
    refresh();
}

// Exactly one case is shown, in this order: summary, progress, message. An existing summary
// therefore stays readable while a new one is generated, with only the spinner and the disabled
// button showing the work, and a message set meanwhile is not displayed.
void MemoryReviewSummaryArea::refresh()
{
    const bool generating = m_state.isGeneratingSummary();
    const QString& summary = m_state.generatedSummary();
    m_progress->setVisible(generating);
    m_regenerate->setEnabled(!m_state.summaryEntries().isEmpty() && !generating);

    if (!summary.isEmpty()) {
        const QList<memory_review_summary::SummaryRun> runs =
            memory_review_summary::linkedRuns(summary, m_state.summaryCitationEntries());
        memory_review_summary::writeLinkedSummary(
            *m_text->document(), runs, {designFont(TextStyle::body), schemeColors(this).primary});
        m_text->setVisible(true);
        m_text->updateGeometry();
        m_status->setVisible(false);
        // The count is taken from the same text and citation map as the links above, so both
        // describe the same summary.
        m_references->setText(memory_review_summary::localizedCount(
            QStringLiteral("%lld 个引用"),
            memory_review_summary::citedReferenceCount(summary, m_state.summaryCitationEntries())));
        m_referenceRow->setVisible(true);
        return;
    }
    m_text->clear();
    m_text->setVisible(false);
    m_referenceRow->setVisible(false);
    // With neither progress nor a message, the label keeps its old text, but the last line hides
    // it.
    if (generating)
        m_status->setText(L(QStringLiteral("正在整理这段时间的记录…")));
    else if (m_state.summaryMessage())
        m_status->setText(*m_state.summaryMessage());
    m_status->setVisible(generating || m_state.summaryMessage().has_value());
}

} // namespace pinwharf
