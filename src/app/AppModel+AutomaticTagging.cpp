/*
 * Asks the AI for tags, and where allowed for a reminder and an action, along three routes: a
 * delayed task per note, a direct pass, and a backfill over untagged notes. The delayed task and
 * the backfill share runAutomaticTagRequest, which works on a stored request; the direct pass
 * takes similar steps with the title and text it is given. Tasks run detached, so the model keeps
 * a cancellation token and a random id for the current one. After a suspension self is tested
 * before members are used, and the id tells an outdated task that another has taken its place.
 */
#include "app/AppModel.h"

#include "ai/service/SensitiveContentPolicy.h"
#include "app/AppMessages.h"
#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/Logging.h"
#include "storage/NoteStore.h"
#include "storage/RichTextSupport.h"
#include "storage/TagMaintenance.h"

#include <algorithm>

namespace pinwharf {

namespace {

PINWHARF_LOGGING_CATEGORY(lcBackgroundAI, "BackgroundAI")

constexpr qsizetype kReusableTagLimit = 40;

void logTaggingFailure(const AIError& error)
{
    // The message is one of the fixed texts of the error; nothing of the note is logged.
    qCCritical(lcBackgroundAI, "Automatic tagging failed: %s", qUtf8Printable(error.message()));
}

} // namespace

// ---- Scheduling ---------------------------------------------------------------------------------------------

void AppModel::scheduleAutomaticTagging(const QUuid& noteID, const QString& title, const QString& text)
{
    // Without a request from the store, a task still waiting with an earlier text is cancelled
    // rather than left to run.
    if (const auto request = m_noteStore->scheduleAutomaticTagging(noteID, title, text, m_clock.now())) {
        startAutomaticTagging(*request);
        return;
    }
    forgetAutomaticTagTask(noteID);
}

// Both maps change together. Cancelling reaches a task that is still asleep, and the missing id
// tells one that wakes later that it is no longer current.
void AppModel::forgetAutomaticTagTask(const QUuid& noteID)
{
    if (m_automaticTagTasks.contains(noteID))
        m_automaticTagTasks.take(noteID).cancel();
    m_automaticTagTaskTokens.remove(noteID);
}

void AppModel::resumeAutomaticTagging()
{
    const QList<AutomaticTagRequest> pending = m_services.noteServices->pendingAutomaticTagRequests();
    QSet<QUuid> pendingIDs;
    for (const auto& request : pending)
        pendingIDs.insert(request.noteID);
    // Tasks whose note has no pending request are stopped here; the others are replaced further
    // down by a task for the stored request.
    for (auto it = m_automaticTagTasks.begin(); it != m_automaticTagTasks.end();) {
        if (pendingIDs.contains(it.key())) {
            ++it;
            continue;
        }
        // Done by hand because forgetAutomaticTagTask would remove the entry under the iterator,
        // while erase returns the next valid position.
        it.value().cancel();
        m_automaticTagTaskTokens.remove(it.key());
        it = m_automaticTagTasks.erase(it);
    }
    for (const auto& request : pending)
        startAutomaticTagging(request);
}

// The earlier task is dropped first, so a note has one current task. Both entries are in place
// before the workflow starts, because runAutomaticTagTask compares its token with them.
void AppModel::startAutomaticTagging(const AutomaticTagRequest& request)
{
    forgetAutomaticTagTask(request.noteID);
    const QUuid token = QUuid::createUuid();
    CancellationToken cancel;
    m_automaticTagTasks.insert(request.noteID, cancel);
    m_automaticTagTaskTokens.insert(request.noteID, token);
    detach(m_services.workflows->runAutomaticTagging(*this, request, token, cancel));
}

std::optional<QUuid> AppModel::automaticTagTaskToken(const QUuid& noteID) const
{
    const auto it = m_automaticTagTaskTokens.constFind(noteID);
    if (it == m_automaticTagTaskTokens.constEnd())
        return std::nullopt;
    return *it;
}

// ---- The scheduled task and its pass ------------------------------------------------------------------------

QCoro::Task<void> AppModel::runAutomaticTagTask(AutomaticTagRequest request, QUuid token, CancellationToken cancel)
{
    QPointer<AppModel> self(this);
    // The wait is the time left until dueDate, never below zero: due at 100 with the clock at 130
    // gives -30, raised to 0, so an overdue request does not wait.
    Clock& clock = m_clock;
    // A cancelled sleep is no error: the checks below end the task.
    QCoro::Task<bool> sleeping = clock.sleep(std::max(0.0, request.dueDate - clock.now()), cancel);
    [[maybe_unused]] const bool slept = co_await std::move(sleeping);
    // A removed entry reads as a null id, which cannot equal a created one, so a forgotten task
    // stops here as well as a replaced one.
    if (!self || cancel.isCancelled() || m_automaticTagTaskTokens.value(request.noteID) != token)
        co_return;
    // The note may have been edited during the wait. A different signature means that the stored
    // request is for another text, which this task must not handle.
    const auto current = m_noteStore->automaticTagRequest(request.noteID);
    if (!current || current->contentSignature != request.contentSignature)
        co_return;

    QCoro::Task<AIResult<bool>> pass = runAutomaticTagRequest(*current, true, cancel);
    [[maybe_unused]] const AIResult<bool> result = co_await std::move(pass);
    // If a newer task took over during the pass, the entries are its own; removing them would make
    // it stop as outdated.
    if (self && m_automaticTagTaskTokens.value(request.noteID) == token) {
        m_automaticTagTasks.remove(request.noteID);
        m_automaticTagTaskTokens.remove(request.noteID);
    }
}

NoteReminderSuggestion AppModel::makeReminderSuggestion(const LocalReminderIntent& reminder, const QString& signature)
{
    NoteReminderSuggestion suggestion;
    suggestion.displayText = reminder.dueDate ? formatLongDateTime(*reminder.dueDate) : L(QStringLiteral("AI 识别到待办"));
    suggestion.title = reminder.title;
    if (reminder.dueDate)
        suggestion.dueDate = FiniteDate(*reminder.dueDate);
    suggestion.contentSignature = signature;
    return suggestion;
}

// The result is true only when the store applied the tags. False covers a credential, a cancelled
// pass and a refusal by the store, while an error means that the service could not be built or the
// request failed. The backfill counts the first and may stop on the last.
QCoro::Task<AIResult<bool>> AppModel::runAutomaticTagRequest(AutomaticTagRequest request, bool runsLocalTodoStep,
                                                             CancellationToken cancel)
{
    QPointer<AppModel> self(this);
    if (SensitiveContentPolicy::holdsCredential(request.title, request.content)) {
        // Such a text is not sent at all, and without its schedule the request does not stay
        // pending.
        m_noteStore->clearAutomaticTagSchedule(request.noteID);
        co_return false;
    }

    // When the text asks for a reminder itself, the AI is not asked for one, even if writing it failed.
    bool includesReminder = false;
    // When the caller passes false, as the backfill does, the text is not searched for a reminder
    // and the AI is not asked for one either.
    if (runsLocalTodoStep) {
        QCoro::Task<bool> todo = createDetectedReminderForRequest(request, cancel);
        const bool foundTodo = co_await std::move(todo);
        if (!self)
            co_return false;
        includesReminder = !foundTodo && m_noteStore->isEligibleForAutomaticTagging(request.noteID);
    }
    const bool includesAction = m_noteStore->canSuggestAIAction(request.noteID);

    QCoro::Task<AIResult<AIOperations>> building = m_services.aiSettings->makeOperations(false);
    const AIResult<AIOperations> service = co_await std::move(building);
    // A restarted pass has its own request: this one neither asks nor applies.
    if (!self || cancel.isCancelled())
        co_return false;
    AIResult<NoteTagSuggestion> answer = std::unexpected(AIError(AIServiceError::notConfigured));
    if (service) {
        const QStringList reusableTags = m_noteStore->frequentTags(request.noteID, kReusableTagLimit);
        const AIOperations operations = *service;
        QCoro::Task<AIResult<NoteTagSuggestion>> asking = operations.suggestTags(
            request.title, request.content, reusableTags,
            NoteTagRequestOptions{.includesReminder = includesReminder, .includesAction = includesAction});
        answer = co_await std::move(asking);
        if (!self || cancel.isCancelled())
            co_return false;
    } else {
        answer = std::unexpected(service.error());
    }
    // A failure gives up the schedule, so the note is not tried again until it is scheduled anew.
    // A pass cancelled during the request has already returned and leaves the schedule alone.
    if (!answer) {
        m_noteStore->clearAutomaticTagSchedule(request.noteID);
        logTaggingFailure(answer.error());
        co_return std::unexpected(answer.error());
    }

    // Reminder and action first: applying the tags clears the schedule, after which the request is no longer
    // current and the store would refuse them.
    if (answer->reminder && m_noteStore->isAutomaticTagRequestCurrent(request))
        m_noteStore->applyAutomaticReminderSuggestion(makeReminderSuggestion(*answer->reminder, request.contentSignature),
                                                      request);
    // Stricter than the credential test at the start: one detected category of sensitive content
    // is enough to withhold the action, while the tags are still applied.
    if (answer->actionTitle && SensitiveContentPolicy::detectCategories(request.content).isEmpty()
        && m_noteStore->isAutomaticTagRequestCurrent(request))
        m_noteStore->applyAutomaticAIActionSuggestion(*answer->actionTitle, request.contentSignature, request);
    co_return m_noteStore->applyAutomaticTags(answer->tags, request);
}

// ---- The direct pass ------------------------------------------------------------------------------------------

QCoro::Task<void> AppModel::runAutomaticTagging(QUuid noteID, QString title, QString text, CancellationToken cancel)
{
    QPointer<AppModel> self(this);
    const QString trimmed = trimmedTaggingText(text);
    // The checks that need no request come first, so a short text or one with a credential ends
    // the pass without any change to the note.
    if (!hasTaggableLength(trimmed) || SensitiveContentPolicy::holdsCredential(title, trimmed))
        co_return;
    // Built from the trimmed text, so blank space around it does not make the note look changed. A
    // match with the recorded signature means this text has had its tags and is not sent again.
    const QString signature = contentSignature(title, trimmed);
    if (const auto note = m_noteStore->noteByID(noteID); note && note->lastAutomaticallyTaggedContentSignature == signature)
        co_return;

    QCoro::Task<bool> todo = createDetectedReminderForNote(noteID, title, trimmed, signature, cancel);
    const bool foundTodo = co_await std::move(todo);
    if (!self)
        co_return;
    // Same rule as in the scheduled pass: a reminder found in the text itself, or a note that is
    // not eligible, keeps the AI from being asked for one.
    const bool includesReminder = !foundTodo && m_noteStore->isEligibleForAutomaticTagging(noteID);
    const bool includesAction = m_noteStore->canSuggestAIAction(noteID);

    QCoro::Task<AIResult<AIOperations>> building = m_services.aiSettings->makeOperations(false);
    const AIResult<AIOperations> service = co_await std::move(building);
    if (!self)
        co_return;
    if (!service) {
        // A cancelled pass may well end in an error, which is not worth a log entry.
        if (!cancel.isCancelled())
            logTaggingFailure(service.error());
        co_return;
    }
    const QStringList reusableTags = m_noteStore->frequentTags(noteID, kReusableTagLimit);
    const AIOperations operations = *service;
    QCoro::Task<AIResult<NoteTagSuggestion>> asking = operations.suggestTags(
        title, trimmed, reusableTags,
        NoteTagRequestOptions{.includesReminder = includesReminder, .includesAction = includesAction});
    const AIResult<NoteTagSuggestion> answer = co_await std::move(asking);
    if (!self)
        co_return;
    if (!answer) {
        if (!cancel.isCancelled())
            logTaggingFailure(answer.error());
        co_return;
    }

    // Each of these applies only while the note's title and text are still the ones sent.
    m_noteStore->applySuggestedTags(answer->tags, noteID, title, trimmed);
    // Recorded only once an answer is there, so after a failed request the same text can be sent
    // again by a later pass.
    m_noteStore->recordTaggedSignature(noteID, signature);
    if (answer->reminder)
        m_noteStore->applySuggestedReminder(makeReminderSuggestion(*answer->reminder, signature), noteID, title,
                                            trimmed);
    if (answer->actionTitle && SensitiveContentPolicy::detectCategories(trimmed).isEmpty())
        m_noteStore->applySuggestedAIAction(*answer->actionTitle, signature, noteID, title, trimmed);
}

// ---- The backfill ---------------------------------------------------------------------------------------------

bool AppModel::isPersistentAIFailure(const AIError& error)
{
    // Decides whether the backfill gives up. A failed request with status 429 or 401 ends it, one
    // with status 500 costs only the current note, and an error that does not come from the AI
    // service never ends it.
    const AIServiceError* failure = error.serviceError();
    if (!failure)
        return false;
    switch (failure->kind()) {
    case AIServiceError::notConfigured:
    case AIServiceError::keychainFailure:
    case AIServiceError::officialAILimitReached:
    case AIServiceError::officialAIAccessDenied:
        return true;
    case AIServiceError::requestFailed:
        return failure->statusCode() == 401 || failure->statusCode() == 403 || failure->statusCode() == 429;
    default:
        return false;
    }
}

void AppModel::scheduleMissingTagBackfill()
{
    if (!m_services.aiSettings->isConfigured())
        return;
    // The running backfill is stopped before new requests are collected, so with an empty list
    // none is left current. Without a configured AI the method has returned earlier and a running
    // one goes on.
    if (m_missingTagBackfillTask)
        m_missingTagBackfillTask->cancel();
    m_missingTagBackfillTask.reset();
    m_missingTagBackfillToken.reset();
    QList<AutomaticTagRequest> requests = m_services.noteServices->scheduleMissingTagRequests(m_clock.now());
    if (requests.isEmpty())
        return;
    const QUuid token = QUuid::createUuid();
    // Set before the workflow starts, since backfillMissingTags compares its own token with this
    // one.
    m_missingTagBackfillToken = token;
    CancellationToken cancel;
    m_missingTagBackfillTask = cancel;
    detach(m_services.workflows->runMissingTagBackfill(*this, token, std::move(requests), cancel));
}

QCoro::Task<void> AppModel::backfillMissingTags(QList<AutomaticTagRequest> requests, QUuid token,
                                                CancellationToken cancel)
{
    QPointer<AppModel> self(this);
    qint64 taggedCount = 0;
    std::optional<AIError> stoppedBy;
    qsizetype next = 0;
    while (next < requests.size()) {
        // next moves on before the request is handled, so after a break it points to the first one
        // not yet tried. A lasting failure at index 2 of 10 leaves next at 3.
        const AutomaticTagRequest request = requests.at(next++);
        // Once cancelled or replaced, the loop runs through the rest without sending or
        // suspending, and the check behind it returns.
        if (cancel.isCancelled() || m_missingTagBackfillToken != token)
            continue;
        // The list was made before the first request, so by its turn a note may be deleted, tagged
        // or edited; each of these skips it.
        const auto note = m_noteStore->noteByID(request.noteID);
        if (!note || !note->tags.isEmpty())
            continue;
        const auto current = m_noteStore->automaticTagRequest(request.noteID);
        if (!current || current->contentSignature != request.contentSignature)
            continue;
        // Otherwise the delayed task for this note could send the same text a second time.
        forgetAutomaticTagTask(request.noteID);

        QCoro::Task<AIResult<bool>> pass = runAutomaticTagRequest(request, false, cancel);
        const AIResult<bool> result = co_await std::move(pass);
        if (!self)
            co_return;
        if (result && *result)
            ++taggedCount;
        if (!result && isPersistentAIFailure(result.error())) {
            stoppedBy = result.error();
            break;
        }
    }
    // A replaced backfill must leave before the end of the method, where it would reset the task
    // and token of its successor.
    if (cancel.isCancelled() || m_missingTagBackfillToken != token)
        co_return;

    if (stoppedBy) {
        // Every further request would fail the same way: their passes would only clear their schedules, so
        // clear them without sending anything.
        for (; next < requests.size(); ++next) {
            // Starts behind the failed request, whose own pass has cleared its schedule. The
            // signature is compared again because a note edited meanwhile has a schedule for its
            // new text, which must stay.
            const AutomaticTagRequest& request = requests.at(next);
            const auto current = m_noteStore->automaticTagRequest(request.noteID);
            if (current && current->contentSignature == request.contentSignature)
                m_noteStore->clearAutomaticTagSchedule(request.noteID);
        }
        qCWarning(lcBackgroundAI, "Missing-tag backfill stopped after a failure every request would share: %s",
                  qUtf8Printable(stoppedBy->message()));
    }
    // Also reached after an early stop, so three notes tagged before a lasting failure are still
    // reported as three; with none tagged, no toast appears.
    if (taggedCount > 0)
        m_toasts->show(fillCount(L(QStringLiteral("已为 %lld 条随手记补充标签。"), taggedCount), taggedCount));
    m_missingTagBackfillTask.reset();
    m_missingTagBackfillToken.reset();
}

} // namespace pinwharf
