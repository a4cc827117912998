/*
 * Brings loaded data into the item form the store works on and derives the set of ids that count
 * as reference material. Migration builds items only for a profile without any, and both it and
 * normalisation save only when there is something new to store. The id set is cached against the
 * notes revision, and the item filters use it to leave out memories that cite such sources.
 */
#include "memory/PersonalMemoryStore.h"

#include "memory/PersonalMemoryRules.h"
#include "storage/NoteStore.h"

namespace pinwharf {

void PersonalMemoryStore::migrateLegacyInsights()
{
    if (!m_profile.memoryItems.isEmpty())
        return;
    const Date base = m_profile.generatedAt ? Date(*m_profile.generatedAt) : m_clock.now();
    // Counted from base, not from the day of migration: insights generated 20 days ago give
    // recent-state items that ran out 6 days ago, which pendingReviewItems then skips.
    const std::optional<Date> expiry = m_calendar.addingDays(base, 14);
    QList<PersonalMemoryItem> items = makeLegacyMemoryItems(m_profile.insights, PersonalMemoryCategory::aboutMe, {}, base);
    items.append(makeLegacyMemoryItems(m_profile.recentFocus, PersonalMemoryCategory::active, {}, base));
    items.append(makeLegacyMemoryItems(m_profile.recentState, PersonalMemoryCategory::recentState, expiry, base));
    items.append(makeLegacyMemoryItems(m_profile.overlooked, PersonalMemoryCategory::gentleReminder, {}, base));
    m_profile.memoryItems = items;
    dropActiveCache();
    // With nothing to migrate the profile keeps its old updatedAt and is not written.
    if (items.isEmpty())
        return;
    m_profile.updatedAt = m_clock.now();
    saveProfile();
}

QList<PersonalMemoryItem> PersonalMemoryStore::makeLegacyMemoryItems(const QList<PersonalMemoryInsight>& insights,
                                                                     PersonalMemoryCategory category,
                                                                     std::optional<Date> expiresAt, Date base) const
{
    QList<PersonalMemoryItem> items;
    items.reserve(insights.size());
    for (const PersonalMemoryInsight& insight : insights) {
        PersonalMemoryItem item;
        item.category = category;
        item.statement = insight.title;
        item.detail = insight.detail;
        item.confidence = 0.5;
        item.firstObservedAt = base;
        item.lastObservedAt = base;
        item.updatedAt = base;
        if (expiresAt)
            item.expiresAt = *expiresAt;
        // Pending and candidate together put the item in pendingReviewItems and keep it out of the
        // reduced prompt context until reviewMemory confirms it.
        item.reviewStatus = PersonalMemoryReviewStatus::pending;
        item.origin = PersonalMemoryOrigin::legacyMigration;
        item.formation = PersonalMemoryFormation::inferred;
        item.scope = PersonalMemoryScope::global;
        item.lifecycle = PersonalMemoryLifecycle::candidate;
        item.temporalType = PersonalMemoryTemporalType::evolving;
        item.isUserConfirmed = false;
        items.append(std::move(item));
    }
    return items;
}

void PersonalMemoryStore::normalizeLoadedItems()
{
    QList<PersonalMemoryItem> normalized = normalizeMemoryItems(m_profile.memoryItems, m_clock.now());
    // An unchanged list ends here, so loading an already normalised archive causes no write and no
    // new updatedAt.
    if (normalized == m_profile.memoryItems)
        return;
    m_profile.memoryItems = std::move(normalized);
    dropActiveCache();
    m_profile.updatedAt = m_clock.now();
    saveProfile();
}

const QSet<QUuid>& PersonalMemoryStore::referenceSourceIDs() const
{
    const qint64 revision = notesRevision();
    // The cached revision starts empty and so differs from any real one, which makes the first
    // call build the set.
    if (m_cachedReferenceNoteRevision == revision)
        return m_cachedReferenceSourceIDs;
    QSet<QUuid> ids;
    if (m_noteStore) {
        for (const NoteRecord& note : m_noteStore->notes()) {
            // An ineligible note adds its own id and those of all its sources; an eligible note
            // adds only sources marked as reference material. With sources A (marked) and B (not),
            // the first adds three ids, the second just A.
            if (!note.isPersonalInferenceEligible()) {
                ids.insert(note.id);
                for (const NoteOriginalSource& source : note.originalSources)
                    ids.insert(source.id);
                continue;
            }
            for (const NoteOriginalSource& source : note.originalSources) {
                if (source.personalInferenceScope == NotePersonalInferenceScope::referenceMaterial)
                    ids.insert(source.id);
            }
        }
    }
    m_cachedReferenceSourceIDs = std::move(ids);
    m_cachedReferenceNoteRevision = revision;
    return m_cachedReferenceSourceIDs;
}

void PersonalMemoryStore::storeReviewSummary(const QString& text, const QString& key, const QString& contentSignature,
                                             const std::optional<QList<MemoryReviewCitationSnapshot>>& citations)
{
    if (!ensureWritable(QStringLiteral("storeReviewSummary")))
        return;
    const QString trimmed = text.trimmed();
    // Leaving before the insert keeps an earlier summary under the same key when the new text is
    // blank.
    if (trimmed.isEmpty())
        return;
    const Date now = m_clock.now();
    MemoryReviewSummarySnapshot summary;
    summary.text = trimmed;
    summary.contentSignature = contentSignature;
    summary.generatedAt = now;
    summary.citations = citations;
    m_profile.reviewSummaries.insert(key, std::move(summary));
    m_profile.updatedAt = now;
    dropActiveCache();
    Q_EMIT profileChanged();
    persistAndSync();
}

} // namespace pinwharf
