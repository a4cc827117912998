#include "model/PersonalMemoryRetrievalEngine.h"

#include "platform/Json.h"

#include <algorithm>

namespace pinwharf {

QList<QUuid> PersonalMemoryRetrievalEngine::selectPolicyCandidates(
    const QList<PersonalMemoryRetrievalPolicyCandidate>& candidates, Date asOf, qint64 perCategoryLimit, qint64 limit)
{
    struct Entry {
        const PersonalMemoryRetrievalPolicyCandidate* candidate;
        QString idText;
    };
    std::vector<Entry> kept;
    for (const auto& c : candidates) {
        if (c.lifecycle == QLatin1String("archived") || c.lifecycle == QLatin1String("superseded"))
            continue;
        if (c.acceptanceState == QLatin1String("pending") || c.acceptanceState == QLatin1String("denied")
            || c.acceptanceState == QLatin1String("skipped"))
            continue;
        if (c.expiresAt && !(Date(*c.expiresAt) > asOf))
            continue;
        if (c.acceptanceState != QLatin1String("confirmed") && c.lifecycle != QLatin1String("active"))
            continue;
        kept.push_back({&c, uuidString(c.id)});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) {
        if (Date(a.candidate->updatedAt) != Date(b.candidate->updatedAt))
            return Date(a.candidate->updatedAt) > Date(b.candidate->updatedAt);
        if (double(a.candidate->confidence) != double(b.candidate->confidence))
            return double(a.candidate->confidence) > double(b.candidate->confidence);
        return a.idText < b.idText;
    });

    const qint64 overall = std::max<qint64>(limit, 0);
    QHash<QString, qint64> perCategory;
    QList<QUuid> selected;
    for (const Entry& e : kept) {
        if (qint64(selected.size()) >= overall)
            break;
        qint64& count = perCategory[e.candidate->category];
        if (count < perCategoryLimit) {
            ++count;
            selected.append(e.candidate->id);
        }
    }
    return selected;
}

} // namespace pinwharf
