/*
 * Merges one AI result into the stored memory profile. Existing memories are first split into
 * those carried over untouched and candidates for matching. Each proposal then takes its matching
 * candidate out of the map and updates it, or starts a new memory; candidates left over survive
 * only if they are no longer pending. The rebuilt list is folded, the carried-over items are
 * appended, and the profile is stamped, announced and handed on for saving, in that order.
 */
#include "memory/PersonalMemoryStore.h"

#include "ai/service/SensitiveContentPolicy.h"
#include "memory/PersonalMemoryRules.h"
#include "memory/PersonalMemoryStatementForm.h"
#include "storage/NoteStore.h"

namespace pinwharf {

namespace {

// An inclusive bound, applied to inferred memories only: 0.85 passes, 0.84 does not.
constexpr double kAutomaticAcceptanceConfidence = 0.85;

PersonalMemoryCategory memoryCategoryOf(PersonalMemoryAIResult::Category category)
{
    switch (category) {
    case PersonalMemoryAIResult::Category::aboutMe: return PersonalMemoryCategory::aboutMe;
    case PersonalMemoryAIResult::Category::active: return PersonalMemoryCategory::active;
    case PersonalMemoryAIResult::Category::recentState: return PersonalMemoryCategory::recentState;
    case PersonalMemoryAIResult::Category::gentleReminder: return PersonalMemoryCategory::gentleReminder;
    }
    return PersonalMemoryCategory::aboutMe;
}

// Falls back to inferred, the formation with the strictest conditions below: two sources, high
// confidence and no sensitive content.
PersonalMemoryFormation memoryFormationOf(PersonalMemoryAIResult::Formation formation)
{
    switch (formation) {
    case PersonalMemoryAIResult::Formation::explicit_: return PersonalMemoryFormation::explicit_;
    case PersonalMemoryAIResult::Formation::inferred: return PersonalMemoryFormation::inferred;
    case PersonalMemoryAIResult::Formation::observed: return PersonalMemoryFormation::observed;
    case PersonalMemoryAIResult::Formation::gentlePrompt: return PersonalMemoryFormation::gentlePrompt;
    case PersonalMemoryAIResult::Formation::device: return PersonalMemoryFormation::device;
    }
    return PersonalMemoryFormation::inferred;
}

PersonalMemoryContentType defaultContentTypeOf(PersonalMemoryCategory category)
{
    switch (category) {
    case PersonalMemoryCategory::aboutMe: return PersonalMemoryContentType::selfAndRelationships;
    case PersonalMemoryCategory::active: return PersonalMemoryContentType::projectsAndOngoingThemes;
    case PersonalMemoryCategory::recentState:
    case PersonalMemoryCategory::gentleReminder: return PersonalMemoryContentType::recentStatesAndEvents;
    }
    return PersonalMemoryContentType::recentStatesAndEvents;
}

/// The existing memories a result may match, in the order they were entered; a taken one leaves the map.
class MemoryCandidateMap {
public:
    // All memories are entered before the first take. One entered later under a taken key would
    // either be dropped or make that entry present again.
    void enter(PersonalMemoryItem item, PersonalMemoryStatementForms* forms)
    {
        PersonalMemoryStatementForm form = statementForm(item.statement, forms);
        const QString key = PersonalMemoryStatementForm::matchKey(item.category, form.normalized);
        const auto held = m_indexByKey.constFind(key);
        if (held == m_indexByKey.cend()) {
            m_indexByKey.insert(key, m_entries.size());
            m_entries.append(entryOf(std::move(form), std::move(item)));
            return;
        }
        // The winner takes over the loser's position, so the index stays valid and the scan order
        // in take is still that of first entry.
        Entry& entry = m_entries[*held];
        // With equal dates the later one in the list wins; the loser is not merged into it.
        if (entry.item.updatedAt.value() > item.updatedAt.value())
            return;
        entry = entryOf(std::move(form), std::move(item));
    }

    /// The memory under `key`, else the first of `category` whose statement matches or that shares two
    /// sources with `ownSources` (the user's word by its statement only); removed from the map.
    std::optional<PersonalMemoryItem> take(const QString& key, PersonalMemoryCategory category,
                                           const PersonalMemoryStatementForm& form, const QList<QUuid>& ownSources)
    {
        // An exact key wins over any earlier entry that merely resembles the statement. The key
        // includes the category, so both routes stay within one category.
        if (const auto held = m_indexByKey.constFind(key); held != m_indexByKey.cend() && m_entries.at(*held).present)
            return takeAt(*held);
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            const Entry& entry = m_entries.at(i);
            if (!entry.present || entry.item.category != category)
                continue;
            // Denied and skipped memories match as well, which lets a repeated proposal meet the
            // earlier decision instead of starting afresh.
            if (entry.form.matches(form) || (!entry.usersWord && sharesTwoSources(entry.sources, ownSources)))
                return takeAt(i);
        }
        return std::nullopt;
    }

    /// The memories never taken, in map order.
    [[nodiscard]] QList<PersonalMemoryItem> remaining() const
    {
        QList<PersonalMemoryItem> items;
        for (const Entry& entry : m_entries) {
            if (entry.present)
                items.append(entry.item);
        }
        return items;
    }

private:
    struct Entry {
        PersonalMemoryStatementForm form;
        QSet<QUuid> sources;
        PersonalMemoryItem item;
        bool usersWord = false;
        bool present = true;
    };

    static Entry entryOf(PersonalMemoryStatementForm form, PersonalMemoryItem item)
    {
        // The sources and the flag are read before the item is moved into the entry.
        QSet<QUuid> sources(item.sourceNoteIDs.cbegin(), item.sourceNoteIDs.cend());
        const bool usersWord = isUsersWord(item);
        return Entry{std::move(form), std::move(sources), std::move(item), usersWord, true};
    }

    PersonalMemoryItem takeAt(qsizetype index)
    {
        // Marked absent rather than erased, because removal would shift the positions held in the
        // index.
        m_entries[index].present = false;
        return m_entries.at(index).item;
    }

    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_indexByKey;
};

} // namespace

void PersonalMemoryStore::applyAIResult(const PersonalMemoryAIResult& result)
{
    if (!ensureWritable(QStringLiteral("applyAIResult")))
        return;
    m_profile.summary = result.summary;
    dropActiveCache();
    const Date now = m_clock.now();

    // Sources expand through the merged notes among the eligible ones.
    QSet<QUuid> eligibleIDs;
    QHash<QUuid, QList<QUuid>> mergedSources;
    // Without a note store no id is eligible, so proposals contribute no sources of their own.
    if (m_noteStore) {
        for (const NoteRecord& note : m_noteStore->notes()) {
            if (!note.isPersonalInferenceEligible())
                continue;
            eligibleIDs.insert(note.id);
            QList<QUuid> merged;
            for (const NoteOriginalSource& source : note.originalSources) {
                // The originals of an eligible merged note count as eligible themselves, so a
                // proposal may cite either the merged note or its originals.
                eligibleIDs.insert(source.id);
                merged.append(source.id);
            }
            if (!merged.isEmpty())
                mergedSources.insert(note.id, std::move(merged));
        }
    }
    const QSet<QUuid> reference = referenceSourceIDs();

    PersonalMemoryStatementForms* forms = statementForms();
    QList<PersonalMemoryItem> carriedOver;
    MemoryCandidateMap candidates;
    for (const PersonalMemoryItem& item : std::as_const(m_profile.memoryItems)) {
        // These memories bypass matching, folding and the expiry test altogether.
        if (item.isAgentProjectMemory() || cites(item, reference))
            carriedOver.append(item);
        else
            candidates.enter(item, forms);
    }

    QList<PersonalMemoryItem> built;
    for (const PersonalMemoryAIResult::MemoryItem& proposal : result.memoryItems) {
        // A single reference source discards the whole proposal, not just that id.
        if (std::any_of(proposal.sourceNoteIDs.cbegin(), proposal.sourceNoteIDs.cend(),
                        [&](const QUuid& id) { return reference.contains(id); }))
            continue;
        const PersonalMemoryCategory category = memoryCategoryOf(proposal.category);
        const PersonalMemoryStatementForm form = statementForm(proposal.statement, forms);
        const QString key = PersonalMemoryStatementForm::matchKey(category, form.normalized);
        QList<QUuid> eligibleSources;
        for (const QUuid& id : proposal.sourceNoteIDs) {
            if (eligibleIDs.contains(id))
                eligibleSources.append(id);
        }
        // Filtering comes before expansion, and the expanded ids are what gets counted: a proposal
        // citing only A, merged from C and D, has two sources.
        const QList<QUuid> ownSources = expandSourceNoteIDs(eligibleSources, mergedSources);
        // A taken memory is gone from the map, so it absorbs one proposal at most. From here on
        // this loop must put it back into built, or it is lost.
        const std::optional<PersonalMemoryItem> match =
            candidates.take(key, category, form, ownSources);

        // The stored sources are expanded again, since they may name a note that stands for
        // others. They are not filtered by eligibility.
        const QList<QUuid> sources =
            expandSourceNoteIDs(match ? match->sourceNoteIDs + ownSources : ownSources, mergedSources);
        // The first recorded formation stays: a memory formed as inferred remains so even when it
        // is proposed as explicit.
        const PersonalMemoryFormation formation =
            match && match->formation ? *match->formation : memoryFormationOf(proposal.formation);
        // An inference needs two notes behind it, counting those the match already had. A reviewed
        // match is put back unchanged because take removed it; a pending one is let go.
        if (formation == PersonalMemoryFormation::inferred && sources.size() < 2) {
            if (match && match->reviewStatus != PersonalMemoryReviewStatus::pending)
                built.append(*match);
            continue;
        }

        std::optional<FiniteDate> expiresAt;
        // A stated number of days counts from now and replaces the old expiry. If the date cannot
        // be computed there is none; only a proposal without days keeps the match's expiry.
        if (proposal.expiresInDays) {
            if (const auto moved = m_calendar.addingDays(now, *proposal.expiresInDays))
                expiresAt = *moved;
        } else if (match) {
            expiresAt = match->expiresAt;
        }

        bool accepted = false;
        bool activate = false;
        switch (formation) {
        case PersonalMemoryFormation::inferred:
            // The proposal itself must bring two sources; those stored with the match do not count
            // here. With confidence 0.9, one own source and one stored source, the memory is built
            // but not activated.
            accepted = activate = proposal.confidence >= kAutomaticAcceptanceConfidence && ownSources.size() >= 2
                                  && !SensitiveContentPolicy::containsSensitiveContent(proposal.statement + u'\n'
                                                                                       + proposal.detail);
            break;
        case PersonalMemoryFormation::explicit_:
        // Accepted but not activated: a new memory becomes a confirmed candidate, while the two
        // formations below start as pending.
        case PersonalMemoryFormation::observed: accepted = true; break;
        case PersonalMemoryFormation::gentlePrompt:
        case PersonalMemoryFormation::device: break;
        }

        PersonalMemoryItem item;
        // Keeping the id makes this an update of the same memory rather than a replacement.
        item.id = match ? match->id : QUuid::createUuid();
        item.category = category;
        // The user's word is not the AI's to reword.
        const bool keepsWording = match && isUsersWord(*match);
        item.statement = keepsWording ? match->statement : proposal.statement;
        item.detail = keepsWording ? match->detail : proposal.detail;
        // Confidence never falls through a new proposal: 0.9 stored and 0.7 proposed gives 0.9.
        item.confidence = std::max(proposal.confidence, match ? match->confidence.value() : 0.0);
        item.sourceNoteIDs = sources;
        item.firstObservedAt = match ? match->firstObservedAt.value() : now;
        item.lastObservedAt = now;
        item.expiresAt = expiresAt;
        // Acceptance decides the status of new memories only. A match keeps its own, so proposing
        // a denied memory again does not revive it.
        item.reviewStatus = match ? match->reviewStatus
                                  : (accepted ? PersonalMemoryReviewStatus::confirmed : PersonalMemoryReviewStatus::pending);
        // All memories built from proposals share this time, so when they are folded together the
        // higher confidence decides which is kept, then proposal order.
        item.updatedAt = now;
        item.origin = match && match->origin ? *match->origin : PersonalMemoryOrigin::aiInference;
        item.formation = formation;
        item.contentType = match && match->contentType ? *match->contentType : defaultContentTypeOf(category);
        item.scope = PersonalMemoryScope::global;
        // Unlike acceptance, activation also reaches a match and can raise a candidate to active.
        item.lifecycle = activate ? PersonalMemoryLifecycle::active
                                  : (match ? match->lifecycle : PersonalMemoryLifecycle::candidate);
        item.temporalType = PersonalMemoryTemporalType::evolving;
        if (match) {
            item.evidence = match->evidence;
        } else {
            const auto sourceType = formation == PersonalMemoryFormation::inferred
                                        ? PersonalMemoryEvidenceSourceType::aiInferred
                                        : PersonalMemoryEvidenceSourceType::noteDerived;
            // Gives a new memory one record for each expanded source. The snippet is a fixed text
            // and quotes nothing from the note.
            for (const QUuid& id : ownSources) {
                PersonalMemoryEvidence evidence;
                evidence.sourceType = sourceType;
                evidence.noteID = id;
                evidence.snippet = QStringLiteral("来自随手记的结构化证据");
                evidence.strength = proposal.confidence;
                evidence.recordedAt = now;
                item.evidence.append(std::move(evidence));
            }
        }
        // New explicit and observed memories get the flag while still candidates, so isUsersWord
        // does not yet hold and a later result may reword them.
        item.isUserConfirmed = match ? match->isUserConfirmed
                                     : (formation == PersonalMemoryFormation::explicit_
                                        || formation == PersonalMemoryFormation::observed);
        built.append(std::move(item));
    }

    // Unreviewed memories the AI no longer proposes go; the user's decisions stay.
    for (PersonalMemoryItem& item : candidates.remaining()) {
        if (item.reviewStatus != PersonalMemoryReviewStatus::pending)
            built.append(std::move(item));
    }

    // Two proposals that say the same thing are joined here. Carried-over items are appended
    // afterwards, so they are neither folded nor sorted in with the rest.
    QList<PersonalMemoryItem> items = normalizeMemoryItems(built, m_clock.now(), forms);
    items.append(carriedOver);
    m_profile.memoryItems = std::move(items);
    if (result.playfulInsight)
        m_profile.playfulInsight = PersonalMemoryPlayfulInsight{result.playfulInsight->title, result.playfulInsight->detail};
    else
        m_profile.playfulInsight.reset();
    m_profile.insightSchemaVersion = PersonalMemoryProfile::kCurrentInsightSchemaVersion;
    m_profile.generatedAt = m_clock.now();
    m_profile.updatedAt = m_clock.now();
    dropActiveCache();
    // Directly connected slots run inside this call, so the profile must be complete by now.
    // Saving starts after they return.
    Q_EMIT profileChanged();
    persistAndSync();
}

} // namespace pinwharf
