/*
 * Writes one reminder for a note, either from a time detected in its text or from a suggestion
 * handed in. Both paths send a single step to the reminder writer, record the new reminder against
 * the note in the store, then refresh the reminders. Two guards keep a note from getting a second
 * one: the store's record of reminders already created, and m_noteReminderWrites for a write that
 * is still waiting.
 */
#include "app/AppModel.h"

#include "app/AppMessages.h"
#include "platform/AppLanguage.h"
#include "platform/ZonedCalendar.h"
#include "storage/NoteStore.h"

namespace pinwharf {

namespace {

// Recorded in the place of a content signature by addSuggestedReminder, which is given none.
const QString kManualSuggestionSignature = QStringLiteral("manual-time-suggestion");

/// The one step of a reminder written from a note.
ReminderStep noteReminderStep(const QString& title, std::optional<Date> dueDate)
{
    ReminderStep step;
    step.id = QUuid::createUuid();
    step.title = title;
    // Without a date the step keeps its due date unset.
    if (dueDate)
        step.dueDate = FiniteDate(*dueDate);
    step.priority = 0;
    step.earlyReminder = ReminderEarlyOffset::none;
    step.isSelected = true;
    return step;
}

} // namespace

QCoro::Task<bool> AppModel::createDetectedReminderForNote(QUuid noteID, QString title, QString text, QString signature,
                                                          CancellationToken cancel)
{
    const auto intent = detectLocalReminderIntent(text, m_clock, ZonedCalendar::current());
    if (!intent)
        co_return false;
    if (!m_noteStore->hasLocallyCreatedReminder(noteID)) {
        QCoro::Task<void> writing = writeNoteReminder(*intent, noteID, title, signature, cancel);
        co_await std::move(writing);
    }
    // True says that the text holds a reminder intent, not that a reminder was written: an
    // existing reminder, a write already under way and a failed write all end here too.
    co_return true;
}

QCoro::Task<bool> AppModel::createDetectedReminderForRequest(AutomaticTagRequest request, CancellationToken cancel)
{
    const auto intent = detectLocalReminderIntent(request.content, m_clock, ZonedCalendar::current());
    if (!intent)
        co_return false;
    // A newer save makes the request stale: its own pass decides then.
    if (!m_noteStore->hasLocallyCreatedReminder(request.noteID) && m_noteStore->isAutomaticTagRequestCurrent(request)) {
        QCoro::Task<void> writing =
            writeNoteReminder(*intent, request.noteID, request.title, request.contentSignature, cancel);
        co_await std::move(writing);
    }
    co_return true;
}

QCoro::Task<void> AppModel::writeNoteReminder(LocalReminderIntent intent, QUuid noteID, QString parentTitle,
                                              QString signature, CancellationToken cancel)
{
    // Two passes of one note (the direct one and a scheduled one) may both reach this point: the second must
    // not write a second reminder while the first is still being written.
    if (m_noteReminderWrites.contains(noteID))
        co_return;
    m_noteReminderWrites.insert(noteID);
    QPointer<AppModel> self(this);
    const auto writer = m_services.reminderWriter;
    QCoro::Task<ReminderWriteResult> writing =
        writer->createReminders(parentTitle, {noteReminderStep(intent.title, intent.dueDate)});
    const ReminderWriteResult written = co_await std::move(writing);
    if (!self)
        co_return;
    // Removed before the result is looked at, so a failed write leaves the note free for another
    // try. No co_await lies between here and recordLocallyCreatedReminder, so the note does not
    // lose one guard across a wait before it has the other.
    m_noteReminderWrites.remove(noteID);
    if (!written) {
        // Cancelling only silences the failure toast. The writer is not given the token, and a
        // reminder that did get written is still recorded below, or a later pass would write it
        // again.
        if (!cancel.isCancelled())
            m_toasts->show(fillArgument(L(QStringLiteral("自动添加提醒失败：%@")), written.error().message));
        co_return;
    }
    if (written->isEmpty())
        co_return;
    m_noteStore->recordLocallyCreatedReminder(written->first(), noteID, signature);
    m_toasts->show(fillArgument(L(QStringLiteral("已从随手记添加提醒：%@")), intent.title));
    QCoro::Task<void> refreshing = requestReminderRefresh(true);
    co_await std::move(refreshing);
}

QCoro::Task<bool> AppModel::addSuggestedReminder(NoteReminderSuggestion suggestion, QUuid noteID, QString parentTitle)
{
    // Both guards are checked here because this path does not go through writeNoteReminder.
    // Nothing waits between the check and the insert, so two calls for one note cannot both pass.
    if (m_noteStore->hasLocallyCreatedReminder(noteID) || m_noteReminderWrites.contains(noteID))
        co_return false;
    m_noteReminderWrites.insert(noteID);
    QPointer<AppModel> self(this);
    setWorking(true);
    const auto writer = m_services.reminderWriter;
    std::optional<Date> dueDate;
    if (suggestion.dueDate)
        dueDate = suggestion.dueDate->value();
    QCoro::Task<ReminderWriteResult> writing =
        writer->createReminders(parentTitle, {noteReminderStep(suggestion.title, dueDate)});
    const ReminderWriteResult written = co_await std::move(writing);
    if (!self)
        co_return false;
    m_noteReminderWrites.remove(noteID);
    if (!written) {
        m_toasts->show(fillArgument(L(QStringLiteral("添加提醒失败：%@")), written.error().message));
        setWorking(false);
        co_return false;
    }
    // A write that succeeds without returning an id leaves nothing to record, so it counts as not
    // added, with no toast.
    if (written->isEmpty()) {
        setWorking(false);
        co_return false;
    }
    m_noteStore->recordLocallyCreatedReminder(written->first(), noteID, kManualSuggestionSignature);
    m_toasts->show(fillArgument(L(QStringLiteral("已添加提醒：%@")), suggestion.title));
    QCoro::Task<void> refreshing = requestReminderRefresh(true);
    co_await std::move(refreshing);
    // The reminder is already written and recorded, so the answer stays true even if the model
    // went away during the refresh.
    if (!self)
        co_return true;
    setWorking(false);
    co_return true;
}

} // namespace pinwharf
