/*
 * Builds the user context text for AI prompts. The context hub's recall wins when it has text;
 * otherwise a reduced copy of the profile is rendered, so the fields and items dropped here stay
 * in m_profile. The ids that mark reference material come from referenceSourceIDs.
 */
#include "memory/PersonalMemoryStore.h"

#include "ai/service/SensitiveContentPolicy.h"
#include "memory/ContextHub.h"

namespace pinwharf {

QString PersonalMemoryStore::buildMinimalPersonalContext() const
{
    const Date now = m_clock.now();
    ContextHub& hub = m_contextHub ? *m_contextHub : ContextHub::shared();
    QString recalled = hub.recallPromptContext(QString(), QStringLiteral("为文珞 App 当前 AI 任务提供最小必要个人记忆"), 16, now);
    if (!recalled.isEmpty())
        return recalled;

    PersonalMemoryProfile reduced = m_profile;
    reduced.summary.clear();
    reduced.insights.clear();
    reduced.recentFocus.clear();
    reduced.recentState.clear();
    reduced.overlooked.clear();
    if (SensitiveContentPolicy::containsSensitiveContent(reduced.preferences))
        reduced.preferences.clear();
    const QSet<QUuid>& reference = referenceSourceIDs();
    reduced.memoryItems.removeIf([&](const PersonalMemoryItem& item) {
        const bool inEffect = item.lifecycle != PersonalMemoryLifecycle::archived
                              && item.lifecycle != PersonalMemoryLifecycle::superseded
                              && item.reviewStatus == PersonalMemoryReviewStatus::confirmed
                              && (!item.expiresAt || Date(*item.expiresAt) > now);
        // Joining with a line feed lets one check cover both fields without fusing the statement's
        // last word with the detail's first, as "ab" and "cd" would become "abcd".
        return !inEffect || item.isAgentProjectMemory() || cites(item, reference)
               || !SensitiveContentPolicy::detectCategories(item.statement + QLatin1Char('\n') + item.detail).isEmpty();
    });
    return reduced.makePromptContext(now);
}

} // namespace pinwharf
