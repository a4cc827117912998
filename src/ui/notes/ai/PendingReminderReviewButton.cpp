/*
 * Shows how many AI-made steps of a note await confirmation and lets the user tick and write them
 * in a popover. The note store holds the steps: a tick goes to the store through setStepSelected,
 * and the store's notesChanged leads back to refresh, which updates the open popover or rebuilds
 * it. Writing goes through the host as a coroutine; while it runs, m_isWriting blocks ticks and a
 * second write. The m_shown fields record what the popover was last built from, so refresh can
 * tell a mere tick from a larger change.
 */
#include "ui/notes/ai/PendingReminderReviewButton.h"

#include "platform/AppLanguage.h"
#include "platform/Placeholders.h"
#include "platform/Timing.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/UpdateButton.h"
#include "ui/notes/ai/NotesAICardsHost.h"

#include <QtCore/QSignalBlocker>
#include <QtGui/QFontDatabase>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {
namespace {

/// A step: a check box beside its title, which wraps (a check box's own text does not); a click on the
/// title ticks the box too.
class ReviewStepRow : public QWidget {
public:
    ReviewStepRow(const ReminderStep& step, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("reviewStep"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        box = new QCheckBox(this);
        // Set before rebuildPopover connects to toggled, so filling in the initial state does not
        // write to the store.
        box->setChecked(step.isSelected);
        box->setAccessibleName(step.title);
        row->addWidget(box, 0, Qt::AlignTop);
        title = new QLabel(step.title, this);
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        title->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        row->addWidget(title, 1);
    }

    QCheckBox* box = nullptr;
    QLabel* title = nullptr;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The label leaves mouse events unhandled, so they reach the row. Releasing outside the
        // title, after a drag for instance, does nothing. click() makes the box emit toggled just
        // as a direct click would.
        if (event->button() == Qt::LeftButton && isEnabled() && title->geometry().contains(event->position().toPoint()))
            box->click();
    }
};

} // namespace

PendingReminderReviewButton::PendingReminderReviewButton(NoteStore& store, QUuid noteID,
                                                         std::shared_ptr<NotesAICardsHost> host, QWidget* parent)
    : QPushButton(parent), m_store(store), m_noteID(noteID), m_host(std::move(host))
{
    setObjectName(QStringLiteral("pendingReminderReview"));
    setToolTip(plainTextToolTip(L(QStringLiteral("AI 拆解步骤待确认"))));
    QFont digits = font();
    digits.setStyleHint(QFont::Monospace);
    // The fixed-width family comes first for the digits; the button's own family follows for
    // characters it lacks.
    digits.setFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), font().family()});
    setFont(digits);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, [this] { setPopoverShown(!m_popover); });
    connect(&m_store, &NoteStore::notesChanged, this, &PendingReminderReviewButton::refresh);
    refresh();
}

PendingReminderReviewButton::~PendingReminderReviewButton()
{
    if (m_popover)
        m_popover->deleteLater();
}

// Read from the store on each call, so callers see the current steps. A note that is gone or has
// no analysis gives an empty list, and the analysis state is not looked at here.
QList<ReminderStep> PendingReminderReviewButton::pendingSteps() const
{
    const std::optional<NoteRecord> note = m_store.noteByID(m_noteID);
    if (!note || !note->analysis)
        return {};
    return note->analysis->steps;
}

qsizetype PendingReminderReviewButton::selectedCount() const
{
    const QList<ReminderStep> steps = pendingSteps();
    return std::count_if(steps.begin(), steps.end(), [](const ReminderStep& s) { return s.isSelected; });
}

// Stores the tick of one step. It does nothing during a write, for a missing note, for an analysis
// that is no longer in review or for an unknown step id.
void PendingReminderReviewButton::setStepSelected(bool selected, const QUuid& stepID)
{
    if (m_isWriting)
        return;
    std::optional<NoteRecord> note = m_store.noteByID(m_noteID);
    if (!note || !note->analysis || note->analysis->state != MemoryAnalysisState::review)
        return;
    // The change is made in a copy and the whole analysis is stored back, so the other steps keep
    // the values just read.
    MemoryAnalysis analysis = *note->analysis;
    const auto step = std::find_if(analysis.steps.begin(), analysis.steps.end(),
                                   [&](const ReminderStep& s) { return s.id == stepID; });
    if (step == analysis.steps.end())
        return;
    step->isSelected = selected;
    m_store.updateAnalysis(analysis, m_noteID);
}

void PendingReminderReviewButton::writeSelectedSteps()
{
    if (m_isWriting || selectedCount() < 1)
        return;
    // The unticked steps go along too; their isSelected flags tell the host which ones to write.
    const QList<ReminderStep> steps = pendingSteps();
    m_writeError.reset();
    // Set before refresh, which sees the difference from m_shownWriting and rebuilds the popover
    // with a disabled list and a progress bar. It is also set before the host is called, because a
    // host may answer without suspending.
    m_isWriting = true;
    refresh();
    QPointer<PendingReminderReviewButton> self(this);
    // The lambda captures nothing and takes its data as parameters: those are copied into the
    // coroutine frame, while captures would die with the lambda object once this statement ends.
    // The frame's shared pointer also keeps the host alive during the wait.
    detach([](QPointer<PendingReminderReviewButton> button, std::shared_ptr<NotesAICardsHost> host, QUuid noteID,
              QList<ReminderStep> all) -> QCoro::Task<void> {
        QCoro::Task<std::expected<void, QString>> writing = host->writeNoteSteps(noteID, std::move(all));
        const std::expected<void, QString> outcome = co_await std::move(writing);
        // The button may have been destroyed during the wait. The write itself has still run to
        // its end.
        if (!button)
            co_return;
        if (outcome) {
            // Closed before the refresh below, which then just updates the button text instead of
            // rebuilding a popover about to vanish.
            button->setPopoverShown(false);
        } else if (!outcome.error().isEmpty()) {
            // The text differs from m_shownError, so the refresh below rebuilds the popover with
            // it. An empty error shows no message, and the steps become editable again.
            button->m_writeError = outcome.error();
        }
        button->m_isWriting = false;
        button->refresh();
        // Emitted last, when listeners can already read the final state.
        Q_EMIT button->writeFinished();
    }(self, m_host, m_noteID, steps));
}

// Opens or closes the popover; asking for the state it is already in does nothing.
void PendingReminderReviewButton::setPopoverShown(bool shown)
{
    if (shown == bool(m_popover))
        return;
    if (!shown) {
        QWidget* popover = m_popover;
        // Cleared before hide(), so that the closed handler, if hiding triggers it, no longer
        // recognises this popover as the current one.
        m_popover = nullptr;
        m_content = nullptr;
        popover->hide();
        popover->deleteLater();
        return;
    }
    auto* popover = new DesignPopover(this);
    popover->setObjectName(QStringLiteral("pendingReminderReviewPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFixedWidth(kPopoverWidth);
    connect(popover, &DesignPopover::closed, this, [this, popover] {
        // Handles a popover that closes by itself. The comparison keeps a late signal from an
        // earlier popover from clearing a newer one.
        if (m_popover == popover) {
            m_popover = nullptr;
            popover->deleteLater();
        }
    });
    m_popover = popover;
    // A popover that closed by itself leaves m_content set; without this reset, rebuildPopover
    // would treat the old content as its own.
    m_content = nullptr;
    rebuildPopover();
    popover->showBelow(this);
}

// Brings the button text and an open popover up to date with the store. The text counts all steps,
// ticked or not: 3 ticked out of 5 shows 5.
void PendingReminderReviewButton::refresh()
{
    const QList<ReminderStep> steps = pendingSteps();
    setText(fillPlaceholders(L(QStringLiteral("待确认 · %lld")), {QString::number(steps.size())}));
    if (!m_popover)
        return;
    QList<QUuid> ids;
    for (const ReminderStep& step : steps)
        ids.append(step.id);
    // The ids are compared in order, so an added, removed or moved step forces a rebuild, as does
    // a change of the writing flag or the error. After a plain tick all of them match.
    const bool sameState = m_content && ids == m_shownStepIDs && m_isWriting == m_shownWriting
                           && m_writeError == m_shownError;
    if (!sameState) {
        rebuildPopover();
        return;
    }
    // Only ticks changed: the list keeps its place.
    const QList<QCheckBox*> boxes = m_content->findChildren<QCheckBox*>();
    for (qsizetype i = 0; i < boxes.size() && i < steps.size(); ++i) {
        // Without the blocker, setting a box would emit toggled and send the value just read back
        // to the store through setStepSelected. Box i belongs to step i because the ids matched in
        // order and the rows were built in that order.
        const QSignalBlocker quiet(boxes[i]);
        boxes[i]->setChecked(steps[i].isSelected);
    }
    if (auto* write = m_content->findChild<QPushButton*>(QStringLiteral("writeReviewedSteps")))
        write->setEnabled(selectedCount() > 0 && !m_isWriting);
}

// Replaces the popover's content with one built from the current steps, writing flag and error. A
// popover must exist.
void PendingReminderReviewButton::rebuildPopover()
{
    QWidget* popover = m_popover;
    // The old content may be the sender of the signal being handled: it goes later, out of the popover now.
    if (m_content) {
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    // The outer layout is made once and stays; later rebuilds just add the new content to it.
    if (!popover->layout()) {
        auto* frame = new QVBoxLayout(popover);
        frame->setContentsMargins(0, 0, 0, 0);
    }
    const QList<ReminderStep> steps = pendingSteps();
    // Recorded together with the two fields below as the state this content shows; refresh
    // compares against them.
    m_shownStepIDs.clear();
    for (const ReminderStep& step : steps)
        m_shownStepIDs.append(step.id);
    m_shownWriting = m_isWriting;
    m_shownError = m_writeError;
    auto* content = new QWidget(popover);
    m_content = content;
    popover->layout()->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* heading = new QLabel(L(QStringLiteral("AI 拆解步骤待确认")), content);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(designFont(TextStyle::headline, QFont::DemiBold));
    column->addWidget(heading);

    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (const ReminderStep& step : steps) {
        auto* row = new ReviewStepRow(step, list);
        // The id is captured rather than the row's position, so a tick finds its step even if the
        // stored order has changed.
        const QUuid id = step.id;
        connect(row->box, &QCheckBox::toggled, this, [this, id](bool on) { setStepSelected(on, id); });
        rows->addWidget(row);
    }
    rows->addStretch(1);
    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("reviewStepList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns this property on. Left on, the list would paint its own
    // background over the popover's.
    list->setAutoFillBackground(false);
    // 32 is the content's left and right margin of 16 each. The scroll bar's width is taken off as
    // well, whether or not it shows, so the titles do not end up beneath it.
    list->setFixedWidth(kPopoverWidth - 32 - scroll->verticalScrollBar()->sizeHint().width());
    list->adjustSize();
    // A short list takes its own height; a longer one stops at the maximum and scrolls.
    scroll->setFixedHeight(std::min(kListMaximumHeight, list->sizeHint().height()));
    // Disables the rows with it, so no box can show a tick that setStepSelected would refuse
    // during the write.
    scroll->setEnabled(!m_isWriting);
    column->addWidget(scroll);

    if (m_writeError) {
        auto* error = new QLabel(*m_writeError, content);
        error->setObjectName(QStringLiteral("reviewWriteError"));
        error->setTextFormat(Qt::PlainText);
        error->setWordWrap(true);
        error->setFont(designFont(TextStyle::subheadline));
        QPalette red = error->palette();
        red.setColor(QPalette::WindowText, schemeColors(this).red);
        error->setPalette(red);
        column->addWidget(error);
    }
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    if (m_isWriting) {
        auto* busy = new QProgressBar(content);
        // An empty range makes the bar show activity without a percentage, as the write reports no
        // progress.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(48, 6);
        actions->addWidget(busy, 0, Qt::AlignVCenter);
    }
    auto* write = new QPushButton(L(QStringLiteral("写入提醒")), content);
    write->setObjectName(QStringLiteral("writeReviewedSteps"));
    write->setDefault(true);
    // Needs at least one ticked step and no running write, the same conditions writeSelectedSteps
    // checks. refresh repeats this after a tick.
    write->setEnabled(selectedCount() > 0 && !m_isWriting);
    connect(write, &QPushButton::clicked, this, &PendingReminderReviewButton::writeSelectedSteps);
    actions->addWidget(write);
    column->addLayout(actions);
    popover->adjustSize();
}

} // namespace pinwharf
