/*
 * Supplies the two hosts behind the AI cards: a base that answers without doing anything and one
 * that forwards to the app model. The forwarding host keeps a weak pointer, tests it at the start
 * of each operation and returns the base answer when the model is gone. Otherwise it awaits the
 * model's task and hands the outcome on, reducing search results to note ids.
 */
#include "ui/notes/ai/NotesAICardsHost.h"

#include "app/AppModel.h"

#include <QtCore/QPointer>

namespace pinwharf {

NotesAICardsHost::~NotesAICardsHost() = default;

QCoro::Task<NotesAICardsHost::SearchResult> NotesAICardsHost::searchNotesWithAI(QString)
{
    co_return QList<QUuid>();
}

QCoro::Task<std::optional<QString>> NotesAICardsHost::performNoteAIAction(QString, QString, QUuid)
{
    co_return std::nullopt;
}

QCoro::Task<std::expected<void, QString>> NotesAICardsHost::writeNoteSteps(QUuid, QList<ReminderStep>)
{
    // The empty error text still means failure, but leaves the caller with no message to show.
    co_return std::unexpected(QString());
}

bool NotesAICardsHost::hasRelationshipProfiles() const { return false; }

namespace {

class AppModelAICardsHost final : public NotesAICardsHost {
public:
    explicit AppModelAICardsHost(AppModel& model) : m_model(&model)
    {
        // Signal to signal: a change of the archive is passed on directly, and listeners then ask
        // hasRelationshipProfiles again.
        connect(&model.relationshipStore(), &RelationshipEngineAccess::archiveChanged, this,
                &NotesAICardsHost::relationshipProfilesChanged);
    }

    QCoro::Task<SearchResult> searchNotesWithAI(QString query) override
    {
        if (!m_model)
            co_return QList<QUuid>();
        QCoro::Task<AIResult<QList<NoteAISearchResult>>> searching = m_model->searchNotesWithAI(std::move(query));
        // From here on the code works on the awaited result and does not touch m_model, which may
        // have become null during the wait.
        const AIResult<QList<NoteAISearchResult>> found = co_await std::move(searching);
        if (!found)
            co_return std::unexpected(found.error().message());
        QList<QUuid> ids;
        ids.reserve(found->size());
        // The ids keep the order of the results; an empty result gives an empty list, which is a
        // success and not an error.
        for (const NoteAISearchResult& result : *found)
            ids.append(result.noteID);
        co_return ids;
    }

    QCoro::Task<std::optional<QString>> performNoteAIAction(QString actionTitle, QString contentSignature,
                                                            QUuid noteID) override
    {
        if (!m_model)
            co_return std::nullopt;
        QCoro::Task<std::optional<QString>> running =
            m_model->performNoteAIAction(std::move(actionTitle), std::move(contentSignature), noteID);
        co_return co_await std::move(running);
    }

    QCoro::Task<std::expected<void, QString>> writeNoteSteps(QUuid noteID, QList<ReminderStep> steps) override
    {
        if (!m_model)
            co_return std::unexpected(QString());
        QCoro::Task<std::expected<void, QString>> writing =
            m_model->writeNoteStepsToReminderWithOutcome(noteID, std::move(steps));
        co_return co_await std::move(writing);
    }

    bool hasRelationshipProfiles() const override
    {
        return m_model && !m_model->relationshipStore().archive().profiles.isEmpty();
    }

private:
    QPointer<AppModel> m_model;
};

} // namespace

std::shared_ptr<NotesAICardsHost> makeAppModelAICardsHost(AppModel& model)
{
    return std::make_shared<AppModelAICardsHost>(model);
}

} // namespace pinwharf
