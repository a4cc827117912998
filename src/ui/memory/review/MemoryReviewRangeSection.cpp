/*
 * Shows one range of the memory review as a row that opens to a summary card and an index grouped
 * by month. What it displays comes from a MemoryReviewSectionState, whose inputsChanged signal
 * makes the section replace its widgets, refresh the header and update the summary task. Content
 * exists only while an unlocked range is open. It is taken down through dropContent(), which first
 * closes the popups anchored to widgets inside it. Clicks on citations and index rows open a
 * preview popup, and from there the note is requested from the NoteStore.
 */
#include "ui/memory/review/MemoryReviewRangeSection.h"

#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/DigitFonts.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/Icons.h"
#include "ui/memory/review/MemoryReviewIndex.h"
#include "ui/memory/review/MemoryReviewSectionState.h"
#include "ui/memory/review/MemoryReviewSummaryArea.h"
#include "ui/memory/review/MemoryReviewSummaryText.h"
#include "ui/memory/review/NotePreviewPopover.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

namespace pinwharf {

namespace {

constexpr int kReviewHeaderHeight = 36;

/// The summary card: the glass control background in a rounded rectangle of radius 14.
class MemoryReviewCard : public QWidget {
public:
    explicit MemoryReviewCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        WharfGlassControlBackground{GlassFallback::regularMaterial, false}.paint(
            painter, roundedRectPath(QRectF(rect()), 14), this);
    }
};

// A free coroutine and not a coroutine lambda: parameters are kept in the coroutine frame, while
// captures would be gone once the lambda object is destroyed. The QPointer turns a state that died
// before the start into a plain false.
QCoro::Task<bool> runReviewSectionSummary(QPointer<MemoryReviewSectionState> state, CancellationToken token)
{
    if (!state)
        co_return false;
    QCoro::Task<void> running = state->generateSummary(false, token);
    co_await std::move(running);
    co_return true;
}

QCoro::Task<bool> skipReviewSectionSummary(CancellationToken)
{
    co_return false;
}

} // namespace

// ---- MemoryReviewSectionHeader ----------------------------------------------------------------------

MemoryReviewSectionHeader::MemoryReviewSectionHeader(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    // Tab and click both give focus, which lets Space toggle the range from the keyboard;
    // paintEvent() draws the matching focus ring.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Formats the count once, so painting and countText() share the same text. The accessible name is
// set by hand because title and count are only painted, and there are no child labels for a screen
// reader to find.
void MemoryReviewSectionHeader::setContent(const QString& title, qsizetype indexCount, bool expanded)
{
    m_title = title;
    m_count = memory_review_summary::localizedCount(QStringLiteral("%lld 条索引"), indexCount);
    m_expanded = expanded;
    setAccessibleName(title + QStringLiteral(", ") + m_count);
    update();
}

QSize MemoryReviewSectionHeader::sizeHint() const
{
    return {320, kReviewHeaderHeight};
}

void MemoryReviewSectionHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const SchemeColors& colors = schemeColors(this);
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(AppColor::appAccent(), 0.6), 1.5));
        // Inset by 1 so that the pen of width 1.5, which reaches 0.75 outwards, stays inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    const qreal mid = height() / 2.0;
    // The disclosure indicator: a chevron that points down while open.
    painter.save();
    painter.translate(8, mid);
    // The chevron is defined pointing right around the origin. A clockwise turn of 90 degrees
    // takes its tip from (2.5, 0) to (0, 2.5), which is down.
    painter.rotate(m_expanded ? 90 : 0);
    painter.setPen(QPen(colors.primary, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF chevron[] = {{-2.5, -4.5}, {2.5, 0}, {-2.5, 4.5}};
    painter.drawPolyline(chevron, 3);
    painter.restore();

    const qreal dpr = devicePixelRatioF();
    const QPixmap clock = symbolPixmap(QStringLiteral("clock.arrow.circlepath"), 16, AppColor::appAccent(), dpr);
    painter.drawPixmap(QPointF(24, mid - 8), clock);

    const QFont countFont = equalWidthDigits(designFont(TextStyle::caption));
    const QFontMetricsF countMetrics(countFont);
    // The count is measured before the title is laid out, because the title gets only what the
    // count leaves. With a width of 320 and a count of 60, the count starts at 254 and the title
    // runs from 48 to 242, a gap of 12.
    const qreal countWidth = countMetrics.horizontalAdvance(m_count);
    painter.setFont(countFont);
    painter.setPen(colors.secondary);
    painter.drawText(QRectF(width() - countWidth - 6, 0, countWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     m_count);

    const QFont titleFont = designFont(TextStyle::headline);
    painter.setFont(titleFont);
    painter.setPen(colors.primary);
    const qreal titleLeft = 48;
    // Never below zero, so a very narrow header elides the title instead of producing a negative
    // rectangle.
    const qreal titleWidth = std::max<qreal>(0, width() - titleLeft - countWidth - 18);
    painter.drawText(QRectF(titleLeft, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(titleFont).elidedText(m_title, Qt::ElideRight, titleWidth));
}

// ---- MemoryReviewRangeSection ------------------------------------------------------------------------

MemoryReviewRangeSection::MemoryReviewRangeSection(MemoryReviewSectionState& state, NoteStore* noteStore,
                                                   bool expanded, QWidget* parent)
    : QWidget(parent), m_state(state), m_noteStore(noteStore), m_expanded(expanded)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // A changed lock state needs a different kind of row, so everything is rebuilt; otherwise only
    // open content is replaced. The task is updated on every change because its key depends on the
    // summary entries.
    connect(&m_state, &MemoryReviewSectionState::inputsChanged, this, [this] {
        if (m_state.isUnlocked() != m_builtUnlocked)
            rebuild();
        else if (m_content)
            buildContent();
        refreshHeader();
        updateTask();
    });
    rebuild();
    updateTask();
}

// The popups are disconnected here because the base classes drop connections only after this
// class's members are destroyed. A popup closing during that teardown would otherwise run its
// lambda on a dead m_selectedReference or m_selectedCitation.
MemoryReviewRangeSection::~MemoryReviewRangeSection()
{
    m_task.cancel();
    if (m_referencePopup)
        m_referencePopup->disconnect(this);
    if (m_citationPopup)
        m_citationPopup->disconnect(this);
}

// Replaces the row and, when open, the content below it. Content goes first so that the new row
// and then the new content are appended to the layout in that order. In the unlocked form m_row
// and m_header are the same widget, so only m_row is deleted. m_expanded is left as it is: a range
// created expanded but locked shows its content once it unlocks.
void MemoryReviewRangeSection::rebuild()
{
    dropContent();
    if (m_row) {
        m_row->deleteLater();
        m_row = nullptr;
        m_header = nullptr;
    }
    // Remembers which form was built, so the next inputsChanged can tell a changed lock state from
    // changed entries.
    m_builtUnlocked = m_state.isUnlocked();
    const SchemeColors& colors = schemeColors(this);
    const QString title = memory_review_range::title(m_state.range());
    if (!m_builtUnlocked) {
        // The locked row: no indicator, nothing to expand.
        m_row = new QWidget(this);
        auto* row = new QHBoxLayout(m_row);
        row->setContentsMargins(0, 12, 0, 12);
        row->setSpacing(12);
        row->addWidget(makeReviewSymbol(QStringLiteral("lock"), 16, colors.tertiary, m_row));
        auto* text = new QVBoxLayout;
        text->setSpacing(3);
        text->addWidget(makeReviewLabel(title, TextStyle::headline, colors.secondary, m_row));
        text->addWidget(makeReviewLabel(L(QStringLiteral("继续积累记录后解锁")), TextStyle::caption, colors.secondary,
                                         m_row));
        row->addLayout(text, 1);
        m_layout->addWidget(m_row);
        return;
    }
    m_header = new MemoryReviewSectionHeader(this);
    m_row = m_header;
    connect(m_header, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
    m_layout->addWidget(m_header);
    refreshHeader();
    if (m_expanded)
        buildContent();
}

void MemoryReviewRangeSection::refreshHeader()
{
    if (m_header)
        m_header->setContent(memory_review_range::title(m_state.range()), m_state.indexEntries().size(),
                             m_expanded && m_builtUnlocked);
}

// While the range is locked, a request to expand is treated as a request to collapse. Asking for
// the present value does nothing and emits no signal.
void MemoryReviewRangeSection::setExpanded(bool expanded)
{
    if (!m_state.isUnlocked())
        expanded = false;
    if (expanded == m_expanded)
        return;
    // Set before the calls below, since refreshHeader() and updateTask() read it. The signal comes
    // last, so listeners see the finished section.
    m_expanded = expanded;
    if (m_expanded)
        buildContent();
    else
        dropContent();
    refreshHeader();
    updateTask();
    Q_EMIT expandedChanged(m_expanded);
}

// Popups close first because they are anchored to widgets in the content. The content is hidden at
// once, as deleteLater() keeps it alive until control returns to the event loop and it would
// otherwise show beside its replacement. The summary area and the empty view are its descendants,
// so their pointers are only cleared.
void MemoryReviewRangeSection::dropContent()
{
    if (m_referencePopup)
        m_referencePopup->close();
    if (m_citationPopup)
        m_citationPopup->close();
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = nullptr;
    m_summary = nullptr;
    m_emptyIndex = nullptr;
}

// Also serves as the refresh of an open section: it starts by dropping the old content, so changed
// inputs close an open preview too.
void MemoryReviewRangeSection::buildContent()
{
    dropContent();
    const SchemeColors& colors = schemeColors(this);
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(18);

    auto* card = new MemoryReviewCard(m_content);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(10);
    m_summary = new MemoryReviewSummaryArea(m_state, card);
    m_summary->onLink = [this](const QString& raw) { return handleCitationLink(raw); };
    m_summary->onRegenerate = [this] { regenerate(); };
    cardLayout->addWidget(m_summary);
    column->addWidget(card);

    const QList<MemoryReviewEntry>& notes = m_state.indexEntries();
    if (notes.isEmpty()) {
        m_emptyIndex = new QWidget(m_content);
        m_emptyIndex->setMinimumHeight(150);
        auto* empty = new QVBoxLayout(m_emptyIndex);
        empty->setSpacing(8);
        empty->addStretch(1);
        auto* symbol = makeReviewSymbol(QStringLiteral("list.bullet.rectangle"), 30, colors.secondary, m_emptyIndex);
        empty->addWidget(symbol, 0, Qt::AlignHCenter);
        auto* title = makeReviewLabel(L(QStringLiteral("这段时间还没有索引")), TextStyle::title3, colors.primary,
                                       m_emptyIndex, QFont::DemiBold);
        title->setAlignment(Qt::AlignHCenter);
        empty->addWidget(title);
        auto* description = makeReviewLabel(L(QStringLiteral("新的随手记会出现在这里。")), TextStyle::subheadline,
                                             colors.secondary, m_emptyIndex);
        description->setAlignment(Qt::AlignHCenter);
        empty->addWidget(description);
        empty->addStretch(1);
        column->addWidget(m_emptyIndex);
    } else {
        auto* heading = makeReviewLabel(L(QStringLiteral("引用索引")), TextStyle::headline, colors.primary, m_content);
        heading->setAccessibleDescription(QStringLiteral("heading"));
        column->addWidget(heading);
        // Numbers and current time are read once and handed to all the months, so the blocks share
        // one numbering and one notion of now.
        const QHash<QString, qint64> numbers = m_state.indexNumberByEntryID();
        const Date now = m_state.now();
        for (const MemoryReviewMonth& month : m_state.months()) {
            if (month.entries.isEmpty())
                continue;
            auto* block = new MemoryReviewIndexMonth(month, numbers, now, m_state.calendar(), m_content);
            connect(block, &MemoryReviewIndexMonth::rowClicked, this,
                    [this](MemoryReviewIndexRow* row) { selectReference(row->entry()); });
            column->addWidget(block);
        }
    }
    m_layout->addWidget(m_content);
}

QList<MemoryReviewIndexRow*> MemoryReviewRangeSection::indexRows() const
{
    return m_content ? m_content->findChildren<MemoryReviewIndexRow*>() : QList<MemoryReviewIndexRow*>();
}

// Brings the task in line with lock state, entries and expansion. The expansion is part of the
// key, so collapsing gives a new key and the empty run takes the place of the summary request. A
// locked range has no task to run, so it only cancels.
void MemoryReviewRangeSection::updateTask()
{
    if (!m_state.isUnlocked()) {
        m_task.cancel();
        return;
    }
    const QString key = m_state.taskIdentity(m_expanded);
    if (!m_expanded) {
        // The identity moved: the running request is cancelled, and this run does nothing.
        m_task.run<bool>(key, skipReviewSectionSummary, [](bool) {});
        return;
    }
    QPointer<MemoryReviewSectionState> state(&m_state);
    m_task.run<bool>(
        key, [state](CancellationToken token) { return runReviewSectionSummary(state, std::move(token)); },
        [](bool) {});
}

// Passes force, so a stored summary is not reused. A press is ignored when there is nothing to
// summarise or a summary is already being generated.
void MemoryReviewRangeSection::regenerate()
{
    if (m_state.summaryEntries().isEmpty() || m_state.isGeneratingSummary())
        return;
    // Its own task, as a button press is: collapsing the section does not stop it.
    QCoro::Task<void> running = m_state.generateSummary(true);
    detach(std::move(running));
}

// The link must both parse as a citation number and be found among the current summary's
// citations. If citations 1 to 5 exist, a link to 9 parses but is refused by the lookup.
bool MemoryReviewRangeSection::handleCitationLink(const QString& rawLink)
{
    const std::optional<qint64> number = memory_review_summary::citationNumber(rawLink);
    if (!number)
        return false;
    const auto found = m_state.summaryCitationEntries().constFind(*number);
    if (found == m_state.summaryCitationEntries().constEnd())
        return false;
    m_selectedCitation = *found;
    // The new selection is already set. Disconnecting before the close keeps the old popup's
    // handler from clearing it, which the id check alone would not prevent when the same citation
    // is clicked twice.
    if (m_citationPopup) {
        m_citationPopup->disconnect(this);
        m_citationPopup->close();
    }
    if (!m_summary)
        return true;
    QWidget* anchor = m_summary->summaryText();
    // A copy, because the citation map is replaced whenever a new summary arrives, while the
    // popup's callback may run later.
    const MemoryReviewEntry entry = *found;
    auto* popover = makeMemoryReviewNotePopover(entry, [this, entry] { openCitationNote(entry); }, anchor);
    m_citationPopup = new MemoryReviewPopup(popover, anchor);
    connect(m_citationPopup, &MemoryReviewPopup::closed, this, [this, id = entry.id] {
        if (m_selectedCitation && m_selectedCitation->id == id)
            m_selectedCitation.reset();
    });
    m_citationPopup->popUp();
    return true;
}

void MemoryReviewRangeSection::selectReference(const MemoryReviewEntry& entry)
{
    m_selectedReference = entry;
    if (m_referencePopup)
        m_referencePopup->close();
    // The popup needs a visible row to point at, so the row is looked up by entry id among the
    // current content. With no such row, as in a collapsed section, the selection is kept but no
    // preview opens.
    MemoryReviewIndexRow* anchor = nullptr;
    for (MemoryReviewIndexRow* row : indexRows())
        if (row->entry().id == entry.id)
            anchor = row;
    if (!anchor)
        return;
    auto* popover = makeMemoryReviewNotePopover(entry, [this, entry] { openReferenceNote(entry); }, anchor);
    m_referencePopup = new MemoryReviewPopup(popover, anchor);
    // A late close of an earlier row's popover leaves the newer selection alone.
    connect(m_referencePopup, &MemoryReviewPopup::closed, this, [this, id = entry.id] {
        if (m_selectedReference && m_selectedReference->id == id)
            m_selectedReference.reset();
    });
    m_referencePopup->popUp();
}

// Selection and popup are cleared before the note is requested, so no preview is left open over
// the page that follows.
void MemoryReviewRangeSection::openCitationNote(const MemoryReviewEntry& entry)
{
    m_selectedCitation.reset();
    if (m_citationPopup)
        m_citationPopup->close();
    openNote(entry);
}

void MemoryReviewRangeSection::openReferenceNote(const MemoryReviewEntry& entry)
{
    m_selectedReference.reset();
    if (m_referencePopup)
        m_referencePopup->close();
    openNote(entry);
}

// An entry without a note id has nothing to open. The store is held by a QPointer, so one that was
// never given or has been destroyed also ends here.
void MemoryReviewRangeSection::openNote(const MemoryReviewEntry& entry)
{
    if (!entry.noteID || !m_noteStore)
        return;
    m_noteStore->requestOpenNote(*entry.noteID, NoteOpenOrigin::memoryReview);
}

} // namespace pinwharf
