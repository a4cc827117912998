/*
 * Lets the AI give imported WeChat articles their tags and summary, one article at a time. A run
 * picks the next candidate from the store and awaits organizeWeChatArticle, which sends title and
 * body and then stores either tags with a summary or a failed analysis.
 * m_organizingWeChatArticleIDs marks the notes in work, so that two calls cannot take on the same
 * note at once; an exit after the mark must remove it unless the model is gone. The model may go
 * during a co_await, so self is tested before members are used again.
 */
#include "app/AppModel.h"

#include "ai/service/SensitiveContentPolicy.h"
#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"
#include "storage/TagMaintenance.h"

namespace pinwharf {

namespace {

constexpr qsizetype kArticleReusableTagLimit = 40;

MemoryAnalysis articleSummaryAnalysis(const QString& summary)
{
    MemoryAnalysis analysis;
    analysis.state = MemoryAnalysisState::complete;
    analysis.summary = summary;
    return analysis;
}

MemoryAnalysis articleFailureAnalysis(const QString& message)
{
    MemoryAnalysis analysis;
    analysis.state = MemoryAnalysisState::failed;
    analysis.errorMessage = message;
    return analysis;
}

/// The text stored for a failed organisation: the AI's own message, else the general one.
QString failureMessage(const AIError& error)
{
    if (const AIServiceError* failure = error.serviceError())
        return failure->message();
    return L(QStringLiteral("AI 请求失败，请检查网络和配置。"));
}

} // namespace

std::optional<QUuid> AppModel::nextWeChatArticleToOrganize(const QSet<QUuid>& excluded) const
{
    for (const NoteRecord& note : m_noteStore->notes()) {
        if (!note.articleImport || !note.articleImport->isCompletedWeChatArticle())
            continue;
        // An analysis in any state rules the article out, a failed one included, so runs do not
        // keep repeating a failed request.
        if (note.articleImport->needsAIOrganization != true || note.analysis)
            continue;
        if (excluded.contains(note.id) || m_organizingWeChatArticleIDs.contains(note.id))
            continue;
        return note.id;
    }
    return std::nullopt;
}

QCoro::Task<void> AppModel::runWeChatArticleOrganization(CancellationToken cancel)
{
    QPointer<AppModel> self(this);
    // Each note once per run, whatever its outcome.
    QSet<QUuid> handled;
    // self comes first because the other conditions read members. The settings are asked again
    // each round, so a run ends when the AI is no longer configured.
    while (self && !cancel.isCancelled() && m_services.aiSettings->isConfigured()) {
        const auto next = nextWeChatArticleToOrganize(handled);
        if (!next)
            break;
        // Noted before the await: an article that is skipped or whose answer is dropped can still
        // qualify and would otherwise be picked again without end.
        handled.insert(*next);
        QCoro::Task<void> organizing = organizeWeChatArticle(*next, cancel);
        co_await std::move(organizing);
    }
}

// A deleted note counts as changed, and so does a cancelled request, which therefore leaves no
// failed analysis behind. Tags are not compared, so a change to them alone does not drop the
// answer.
bool AppModel::isArticleNoteUnchanged(const QUuid& noteID, const NoteRecord& snapshot,
                                      const CancellationToken& cancel) const
{
    if (cancel.isCancelled())
        return false;
    const auto current = m_noteStore->noteByID(noteID);
    return current && current->title == snapshot.title && current->richTextData == snapshot.richTextData
           && current->articleImport == snapshot.articleImport && current->analysis == snapshot.analysis;
}

QCoro::Task<void> AppModel::organizeWeChatArticle(QUuid noteID, CancellationToken cancel)
{
    if (!m_services.aiSettings->isConfigured())
        co_return;
    const auto snapshot = m_noteStore->noteByID(noteID);
    // needsAIOrganization is not asked here, so a direct call also organises an article that a run
    // would pass over.
    if (!snapshot || !snapshot->articleImport || !snapshot->articleImport->isCompletedWeChatArticle()
        || snapshot->analysis || m_organizingWeChatArticleIDs.contains(noteID))
        co_return;
    m_organizingWeChatArticleIDs.insert(noteID);
    QPointer<AppModel> self(this);

    // The body without the source link the import appended; the rest is sent as it is.
    QString body = trimmedTaggingText(m_noteStore->plainText(snapshot));
    const QString linkEnding = QStringLiteral("\n\n原文链接：") + snapshot->articleImport->sourceURL.toString(QUrl::FullyEncoded);
    if (body.endsWith(linkEnding))
        body.chop(linkEnding.size());
    else if (body == trimmedTaggingText(linkEnding))
        body.clear(); // nothing but the link: trimming took its line breaks
    const bool sendable = !body.isEmpty()
                          && !SensitiveContentPolicy::holdsCredential(snapshot->title, body);
    // Nothing is stored for an empty body or one with a credential, so the article may be looked
    // at again in a later run; only the mark has to go.
    if (!sendable) {
        m_organizingWeChatArticleIDs.remove(noteID);
        co_return;
    }

    QCoro::Task<AIResult<AIOperations>> building = m_services.aiSettings->makeOperations(false);
    const AIResult<AIOperations> service = co_await std::move(building);
    if (!self)
        co_return;
    AIResult<NoteTagSuggestion> answer = std::unexpected(AIError(AIServiceError::notConfigured));
    if (service) {
        const QStringList reusableTags = m_noteStore->frequentTags(noteID, kArticleReusableTagLimit);
        const AIOperations operations = *service;
        QCoro::Task<AIResult<NoteTagSuggestion>> asking = operations.suggestTags(
            snapshot->title, body, reusableTags, NoteTagRequestOptions{.includesArticleSummary = true});
        answer = co_await std::move(asking);
        if (!self)
            co_return;
    } else {
        answer = std::unexpected(service.error());
    }
    // The summary is the part that must be there: an answer with tags but no summary is stored as
    // a failure. This also guarantees a value for the dereference of articleSummary below.
    if (answer && (!answer->articleSummary || answer->articleSummary->isEmpty()))
        answer = std::unexpected(AIError(AIServiceError::emptyResponse));

    // An edit, a re-import or another organisation during the request wins; the answer is dropped.
    if (isArticleNoteUnchanged(noteID, *snapshot, cancel)) {
        if (answer)
            m_noteStore->applyArticleOrganization(snapshot->title, answer->tags,
                                                  articleSummaryAnalysis(*answer->articleSummary), noteID);
        else
            m_noteStore->updateAnalysis(articleFailureAnalysis(failureMessage(answer.error())), noteID);
    }
    // Reached after success, failure and a dropped answer alike; a mark left behind would shut the
    // note out of later organisation by this model.
    m_organizingWeChatArticleIDs.remove(noteID);
}

} // namespace pinwharf
