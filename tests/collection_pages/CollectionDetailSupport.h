#pragma once

#include "model/PersonalMemory.h"
#include "platform/AppLanguage.h"
#include "support/TestSupport.h"

namespace pinwharf::test {

/// The app language for one test; back to "system" afterwards.
struct PinnedAppLanguage {
    explicit PinnedAppLanguage(const QString& raw) { AppLanguage::save(raw); }
    ~PinnedAppLanguage() { AppLanguage::save(QStringLiteral("system")); }
};

/// A memory numbered `n`: confirmed and active unless `pending`, updated at `updated`, citing `sources`.
inline PersonalMemoryItem detailMemory(int n, double updated, bool pending = false, QList<QUuid> sources = {})
{
    PersonalMemoryItem item;
    item.id = numberedID(n);
    item.statement = QStringLiteral("memory %1").arg(n);
    item.updatedAt = Date(updated);
    item.firstObservedAt = Date(updated);
    item.lastObservedAt = Date(updated);
    item.confidence = 0.5;
    item.reviewStatus = pending ? PersonalMemoryReviewStatus::pending : PersonalMemoryReviewStatus::confirmed;
    item.lifecycle = pending ? PersonalMemoryLifecycle::candidate : PersonalMemoryLifecycle::active;
    item.sourceNoteIDs = std::move(sources);
    return item;
}

/// An outside agent's memory for project `project`.
inline PersonalMemoryItem agentMemory(int n, double updated, const QString& project, bool pending = false,
                                      QList<QUuid> sources = {})
{
    PersonalMemoryItem item = detailMemory(n, updated, pending, std::move(sources));
    item.statement = QStringLiteral("agent memory %1").arg(n);
    item.provenance = PersonalMemoryProvenance{};
    item.provenance->authorizationSource = AgentAuthorizationSource::externalAgent;
    item.scope = PersonalMemoryScope::project;
    item.scopeIdentifier = project;
    return item;
}

} // namespace pinwharf::test
