/*
 * Runs an AI action suggested for a note and writes the reply into that note. performNoteAIAction
 * checks that the suggestion is still the one the note holds, builds the AI operations, sends the
 * action with the note's title and text, and puts the reply through isRefusedAIActionReply before
 * the store sees it. The caller gets the trimmed reply only once the store has taken it; every
 * other way out gives nullopt.
 */
#include "app/AppModel.h"

#include "ai/service/SensitiveContentPolicy.h"
#include "app/AppMessages.h"
#include "app/NoteChangeRefusal.h"
#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"
#include "storage/TagMaintenance.h"

namespace pinwharf {

namespace {

/// Phrases claiming that something was done for the user; the AI can do none of it.
const QStringList& claimedActionPhrases()
{
    // The phrases are matched as substrings. "已为你发送" does not contain "已发送", so each wording needs
    // an entry of its own.
    static const QStringList phrases{u"已为你发送"_qs, u"已为您发送"_qs, u"已发送"_qs, u"已预订"_qs,
                                     u"已登录"_qs,     u"已支付"_qs,     u"已下单"_qs, u"已提交"_qs,
                                     u"已注册"_qs,     u"已转账"_qs,     u"已购买"_qs};
    return phrases;
}

} // namespace

bool AppModel::isRefusedAIActionReply(const QString& reply)
{
    // A null expression skips the link check and leaves the decision to the phrases and the
    // sensitive categories.
    if (const QRegularExpression* link = SensitiveContentPolicy::linkExpression(); link && link->match(reply).hasMatch())
        return true;
    const QStringList& phrases = claimedActionPhrases();
    if (std::any_of(phrases.begin(), phrases.end(), [&](const QString& phrase) { return reply.contains(phrase); }))
        return true;
    return !SensitiveContentPolicy::detectCategories(reply).isEmpty();
}

QCoro::Task<std::optional<QString>> AppModel::performNoteAIAction(QString actionTitle, QString contentSignature,
                                                                  QUuid noteID)
{
    const auto note = m_noteStore->noteByID(noteID);
    // The page may show a suggestion that a newer save has replaced meanwhile.
    if (!note || !note->pendingAIActionSuggestion || note->pendingAIActionSuggestion->contentSignature != contentSignature)
        co_return std::nullopt;
    // Its result would be added to the empty text the body reads as, and the AI would be sent nothing.
    if (showUnreadableNoteBody(*m_toasts, *m_noteStore, {noteID}))
        co_return std::nullopt;

    QPointer<AppModel> self(this);
    // Raised only after the early exits, which therefore have nothing to undo. Each later exit
    // with the model still alive must lower it again.
    setWorking(true);
    const auto ai = m_services.aiSettings;
    QCoro::Task<AIResult<AIOperations>> building = ai->makeOperations(false);
    const AIResult<AIOperations> service = co_await std::move(building);
    if (!self)
        co_return std::nullopt;
    // This starting error does not last: the branches below replace it with the answer or with the
    // reason no service could be built.
    AIResult<QString> reply = std::unexpected(AIError(AIServiceError::notConfigured));
    if (service) {
        const QString text = m_noteStore->attributedText(note).string();
        const AIOperations operations = *service;
        QCoro::Task<AIResult<QString>> asking = operations.performNoteAction(actionTitle, note->title, text);
        reply = co_await std::move(asking);
        if (!self)
            co_return std::nullopt;
    } else {
        reply = std::unexpected(service.error());
    }
    if (!reply) {
        m_toasts->show(fillArgument(L(QStringLiteral("AI 执行失败：%@")), reply.error().message()));
        setWorking(false);
        co_return std::nullopt;
    }
    if (isRefusedAIActionReply(*reply)) {
        m_toasts->show(L(QStringLiteral("AI 返回内容异常，已放弃写入。")));
        setWorking(false);
        co_return std::nullopt;
    }
    // The store can turn the write down; the caller then gets nullopt, as for a failed request.
    if (!m_noteStore->applyAIActionResult(*reply, noteID, ai->currentModelName())) {
        showUnreadableNoteBody(*m_toasts, *m_noteStore, {noteID});
        setWorking(false);
        co_return std::nullopt;
    }
    m_toasts->show(L(QStringLiteral("AI 已补充到随手记。")));
    setWorking(false);
    co_return trimmedTaggingText(*reply);
}

} // namespace pinwharf
