/*
 * Decides when two memory statements say the same thing and folds memory lists by that test. A
 * statement is reduced to a form (normalised text, residence, length and unit mask), and two forms
 * are compared cheapest test first. The folding pass orders the items, walks them once, and either
 * keeps each one or merges it into the first kept item that shares its sources or its meaning.
 * Other functions here expand merged note ids and read a content type from a label. Apart from
 * constant word tables, no state outlives a call but the form cache a caller may pass in.
 */
#include "memory/PersonalMemoryRules.h"

#include "memory/PersonalMemoryStatementForm.h"
#include "platform/Characters.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

namespace pinwharf {

namespace {

// Removed wherever they occur, before the leading subject is looked for: 「似乎用户喜欢茶」 first becomes
// 「用户喜欢茶」 and then 「喜欢茶」.
const std::array<QString, 12>& hedgeWords()
{
    static const std::array<QString, 12> words{
        u"似乎"_qs, u"可能"_qs, u"大概"_qs, u"目前"_qs, u"现在"_qs, u"近期"_qs,
        u"最近"_qs, u"已经"_qs, u"正在"_qs, u"持续"_qs, u"仍然"_qs, u"依然"_qs,
    };
    return words;
}

const std::array<QString, 4>& residenceMarkers()
{
    static const std::array<QString, 4> markers{u"常住"_qs, u"居住"_qs, u"住在"_qs, u"生活在"_qs};
    return markers;
}

// The order matters: a phrase must come before the shorter ones it contains. Were 「住在」 removed
// before 「常住在」, 「常住在北京」 would leave 「常北京」 instead of 「北京」.
const std::array<QString, 21>& residenceNoise()
{
    static const std::array<QString, 21> phrases{
        u"你似乎"_qs, u"你可能"_qs, u"你目前"_qs, u"你现在"_qs, u"用户似乎"_qs, u"用户可能"_qs, u"用户目前"_qs,
        u"用户现在"_qs, u"你"_qs, u"用户"_qs, u"似乎"_qs, u"可能"_qs, u"目前"_qs, u"现在"_qs,
        u"长期"_qs, u"常住在"_qs, u"居住在"_qs, u"生活在"_qs, u"住在"_qs, u"常住"_qs, u"居住"_qs,
    };
    return phrases;
}

// Such items stay in the list as a record of the decision, but take no part in folding.
bool isReviewedAway(PersonalMemoryReviewStatus status)
{
    return status == PersonalMemoryReviewStatus::denied || status == PersonalMemoryReviewStatus::skipped;
}

} // namespace

// An inferred memory accepted automatically is confirmed and active too, but lacks
// isUserConfirmed, so no single one of these tests is enough.
bool isUsersWord(const PersonalMemoryItem& item)
{
    // One accepted for its explicit formation is confirmed but stays a candidate until the user reviews it.
    return item.isUserConfirmed && item.reviewStatus == PersonalMemoryReviewStatus::confirmed
        && item.lifecycle == PersonalMemoryLifecycle::active && !item.isAgentProjectMemory();
}

QString normalizedMemoryStatement(const QString& text)
{
    const QString lower = text.toLower();
    QString kept;
    kept.reserve(lower.size());
    // Walks UTF-16 units but classes a surrogate pair as one code point, so letters outside the
    // basic plane survive. An unpaired surrogate is tested alone and dropped, being neither letter
    // nor number.
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const QChar unit = lower.at(i);
        char32_t codePoint = unit.unicode();
        qsizetype width = 1;
        if (unit.isHighSurrogate() && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(unit, lower.at(i + 1));
            width = 2;
        }
        if (QChar::isLetterOrNumber(codePoint))
            kept.append(QStringView(lower).mid(i, width));
        // Steps over the low half of a pair; the loop's own increment does the rest.
        i += width - 1;
    }
    for (const QString& word : hedgeWords())
        kept.remove(word);
    // One subject at most goes, and only at the start: 「用户你好」 becomes 「你好」, not 「好」.
    if (kept.startsWith(u"用户"))
        kept.remove(0, 2);
    else if (kept.startsWith(u"你"))
        kept.remove(0, 1);
    return kept;
}

QString memoryMatchKey(PersonalMemoryCategory category, const QString& statement)
{
    return PersonalMemoryStatementForm::matchKey(category, normalizedMemoryStatement(statement));
}

// Whatever is left after the noise phrases counts as the place, so 「住在杭州喜欢茶」 gives 「杭州喜欢茶」, which
// equals only a statement with the same remainder. Punctuation is not removed here, which is why
// the form passes in normalised text.
std::optional<QString> residencePlace(const QString& text)
{
    const auto& markers = residenceMarkers();
    if (std::none_of(markers.begin(), markers.end(), [&](const QString& m) { return text.contains(m); }))
        return std::nullopt;
    QString place = text;
    for (const QString& phrase : residenceNoise())
        place.remove(phrase);
    if (place.endsWith(u"市"))
        place.chop(1);
    // A statement such as 「用户住在」 names no place. Returning an empty one would make all such
    // statements count as the same residence.
    if (place.isEmpty())
        return std::nullopt;
    return place;
}

bool sharesTwoSources(const QSet<QUuid>& held, const QList<QUuid>& ids)
{
    // Remembers the first hit, so that a repeat of the same id is not taken for a second source:
    // with A and B held, [A, A] fails and [A, A, B] passes.
    const QUuid* first = nullptr;
    for (const QUuid& id : ids) {
        if (!held.contains(id))
            continue;
        if (!first)
            first = &id;
        else if (id != *first)
            return true;
    }
    return false;
}

PersonalMemoryStatementForm PersonalMemoryStatementForm::of(const QString& statement)
{
    PersonalMemoryStatementForm form;
    form.normalized = normalizedMemoryStatement(statement);
    form.residence = residencePlace(form.normalized);
    form.characters = characterCount(form.normalized);
    // Sets the bit of the unit's low six bits: 'm' (109) and 「中」 (20013) both set bit 45. Since
    // different units can share a bit, the mask can rule a match out but never prove one.
    for (const QChar unit : std::as_const(form.normalized))
        form.unitMask |= quint64(1) << (unit.unicode() % 64);
    return form;
}

// Returns a copy, because a reference into the hash would not survive later insertions. Entries
// need no refreshing, as the key is the whole statement.
PersonalMemoryStatementForm statementForm(const QString& statement, PersonalMemoryStatementForms* forms)
{
    if (!forms)
        return PersonalMemoryStatementForm::of(statement);
    if (const auto held = forms->constFind(statement); held != forms->cend())
        return *held;
    return *forms->insert(statement, PersonalMemoryStatementForm::of(statement));
}

QString PersonalMemoryStatementForm::matchKey(PersonalMemoryCategory category, const QString& normalized)
{
    return enumToRaw(category) + u':' + normalized;
}

// Symmetric in its two forms. Empty texts are refused first, since an empty text is contained in
// any other and equals every other empty one.
bool PersonalMemoryStatementForm::matches(const PersonalMemoryStatementForm& other) const
{
    if (normalized.isEmpty() || other.normalized.isEmpty())
        return false;
    // Equal texts have equal lengths and masks, which rule most pairs out without comparing them.
    const bool sameLength = other.normalized.size() == normalized.size();
    if (sameLength && unitMask == other.unitMask && normalized == other.normalized)
        return true;
    // Works for texts of any length and wording: 「住在北京」 and 「常住北京市」 both give 「北京」.
    if (residence && other.residence && *residence == *other.residence)
        return true;
    // Short texts turn up inside unrelated ones too easily. 「喜欢喝咖啡」 has 5 characters and matches
    // no longer text, while 「喜欢喝黑咖啡」 has 6 and matches 「每天喜欢喝黑咖啡」.
    if (std::min(characters, other.characters) < 6)
        return false;
    // Equal lengths would need equal texts, and a unit the longer text lacks rules containment out.
    if (sameLength)
        return false;
    // Shorter is meant in UTF-16 units here, the measure that containment depends on, not in
    // user-perceived characters as in the limit above.
    const bool otherIsShorter = other.normalized.size() < normalized.size();
    const PersonalMemoryStatementForm& shorter = otherIsShorter ? other : *this;
    const PersonalMemoryStatementForm& longer = otherIsShorter ? *this : other;
    if ((shorter.unitMask & ~longer.unitMask) != 0)
        return false;
    return longer.normalized.contains(shorter.normalized);
}

// Prepares both forms on every call; for many tests over the same statements, hold the forms and
// call matches.
bool statementsMatch(const QString& a, const QString& b)
{
    return PersonalMemoryStatementForm::of(a).matches(PersonalMemoryStatementForm::of(b));
}

QHash<QUuid, QList<QUuid>> mergedSourcesByNoteID(const QList<NoteRecord>& notes)
{
    QHash<QUuid, QList<QUuid>> merged;
    for (const NoteRecord& note : notes) {
        // A note without originals gets no entry, and expansion reads a missing entry as an id
        // that stands for itself. An empty list would make the id vanish instead.
        if (note.originalSources.isEmpty())
            continue;
        QList<QUuid> ids;
        ids.reserve(note.originalSources.size());
        for (const NoteOriginalSource& source : note.originalSources)
            ids.append(source.id);
        merged.insert(note.id, std::move(ids));
    }
    return merged;
}

// Expands one level only: ids taken from a merged note are added as they are, without being looked
// up again. If A came from C and D, and C from E, then [A] gives [C, D].
QList<QUuid> expandSourceNoteIDs(const QList<QUuid>& ids, const QHash<QUuid, QList<QUuid>>& mergedSources)
{
    QList<QUuid> result;
    QSet<QUuid> seen;
    auto add = [&](const QUuid& id) {
        if (!seen.contains(id)) {
            seen.insert(id);
            result.append(id);
        }
    };
    for (const QUuid& id : ids) {
        const auto merged = mergedSources.constFind(id);
        if (merged == mergedSources.cend()) {
            add(id);
            continue;
        }
        for (const QUuid& source : *merged)
            add(source);
    }
    return result;
}

QList<QUuid> expandSourceNoteIDs(const QList<QUuid>& ids, const QList<NoteRecord>& notes)
{
    return expandSourceNoteIDs(ids, mergedSourcesByNoteID(notes));
}

namespace {

/// Positions of `items` in a stable order by `before`; items are large, so their indices are sorted instead.
template <class Before>
QList<qsizetype> stableMemoryOrder(const QList<PersonalMemoryItem>& items, Before before)
{
    QList<qsizetype> order(items.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return before(items.at(a), items.at(b)); });
    return order;
}

/// Which kept memories cite each note, so that the kept memory sharing two sources with an item is found
/// from the item's few sources rather than by testing every kept memory.
class KeptMemorySources {
public:
    // Each pair of kept position and id may be entered once only. A second entry would make one
    // shared note look like two in firstSharingTwo. Callers ensure this by going through a set of
    // the memory's sources.
    void add(qsizetype kept, const QUuid& id) { m_keptByID[id].append(kept); }

    /// The first kept memory citing two distinct ids of `ids`, or -1.
    [[nodiscard]] qsizetype firstSharingTwo(const QList<QUuid>& ids) const
    {
        std::vector<qsizetype> citing;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            // Skips an id already seen earlier in the list, which would otherwise count the same
            // citation twice.
            if (std::find(ids.cbegin(), ids.cbegin() + i, ids.at(i)) != ids.cbegin() + i)
                continue;
            if (const auto found = m_keptByID.constFind(ids.at(i)); found != m_keptByID.cend())
                citing.insert(citing.end(), found->cbegin(), found->cend());
        }
        // Each id lists a kept memory once, so a memory listed twice cites two of the ids.
        std::sort(citing.begin(), citing.end());
        // The positions are sorted, so the first equal neighbours are the lowest kept position. If
        // X is cited by 0 and 3, and Y by 3 and 5, the list is 0, 3, 3, 5 and the answer is 3.
        const auto twice = std::adjacent_find(citing.cbegin(), citing.cend());
        return twice == citing.cend() ? -1 : *twice;
    }

private:
    QHash<QUuid, QList<qsizetype>> m_keptByID;
};

bool isMoreRecent(const PersonalMemoryItem& a, const PersonalMemoryItem& b)
{
    if (a.updatedAt.value() != b.updatedAt.value())
        return a.updatedAt.value() > b.updatedAt.value();
    return a.confidence.value() > b.confidence.value();
}

// The order must name each position once: items are moved out, so a repeated position would yield
// an emptied item.
QList<PersonalMemoryItem> reorderedMemories(QList<PersonalMemoryItem>&& items, const QList<qsizetype>& order)
{
    QList<PersonalMemoryItem> result;
    result.reserve(items.size());
    for (qsizetype index : order)
        result.append(std::move(items[index]));
    return result;
}

} // namespace

void sortByRecency(QList<PersonalMemoryItem>& items)
{
    // The whole order is worked out before anything moves, because the comparison reads the items.
    const QList<qsizetype> order = stableMemoryOrder(items, isMoreRecent);
    items = reorderedMemories(std::move(items), order);
}

QList<PersonalMemoryItem> normalizeMemoryItems(const QList<PersonalMemoryItem>& items, Date now,
                                               PersonalMemoryStatementForms* forms)
{
    // Items are large: the lists hold positions in `items`, and a kept item is copied only when another
    // folds into it.
    QList<qsizetype> recency = stableMemoryOrder(items, isMoreRecent);
    // The user's word is kept whatever its age, so that a newer memory folds into it rather than it into that.
    std::stable_partition(recency.begin(), recency.end(), [&](qsizetype i) { return isUsersWord(items.at(i)); });
    // Indexed by position in items, unlike the kept lists below. An empty slot means the item is
    // unchanged and can be taken from items as it is.
    std::vector<std::optional<PersonalMemoryItem>> folded(std::size_t(items.size()));

    // This list and the next three run in parallel: one index, the value later held in match,
    // names the same memory in each. They must grow together.
    QList<qsizetype> kept;
    QList<bool> keptIsUsersWord;
    QList<PersonalMemoryStatementForm> keptForms;
    QList<QSet<QUuid>> keptSources;
    KeptMemorySources keptByNote;
    QList<qsizetype> reviewedAway;
    QList<qsizetype> agent;
    QSet<QString> reviewedKeys;

    for (qsizetype index : recency) {
        const PersonalMemoryItem& item = items.at(index);
        if (item.isAgentProjectMemory()) {
            agent.append(index);
            continue;
        }
        if (isReviewedAway(item.reviewStatus)) {
            // Items come newest first, so the one kept for a key is the newest. Agent and
            // reviewed-away items are sorted out before the expiry test and therefore stay even
            // past their date.
            const QString key = memoryMatchKey(item.category, item.statement);
            if (!reviewedKeys.contains(key)) {
                reviewedKeys.insert(key);
                reviewedAway.append(index);
            }
            continue;
        }
        // An item expiring exactly at now is already gone, and the user's word is no exception.
        if (item.expiresAt && Date(*item.expiresAt) <= now)
            continue;

        PersonalMemoryStatementForm form = statementForm(item.statement, forms);
        const bool usersWord = isUsersWord(item);
        // The first kept memory that matches the statement or shares two sources; the user's word is matched
        // by its wording only (its sources are never entered), and never folds into another.
        qsizetype match = -1;
        if (!usersWord) {
            match = keptByNote.firstSharingTwo(item.sourceNoteIDs);
            // Only an earlier kept memory can beat the one found by sources, so no others are
            // tested. With a source match at 4, statements 0 to 3 are tried: a hit at 2 wins,
            // otherwise 4 stands. Without a source match all are tried.
            const qsizetype statementsToTest = match < 0 ? kept.size() : match;
            for (qsizetype k = 0; k < statementsToTest; ++k) {
                if (keptForms.at(k).matches(form)) {
                    match = k;
                    break;
                }
            }
        }
        if (match < 0) {
            // The set drops ids repeated within the item, so each is entered once under the new
            // position, which is the size of kept before the append.
            QSet<QUuid> sources(item.sourceNoteIDs.cbegin(), item.sourceNoteIDs.cend());
            if (!usersWord)
                for (const QUuid& id : std::as_const(sources))
                    keptByNote.add(kept.size(), id);
            kept.append(index);
            keptIsUsersWord.append(usersWord);
            keptForms.append(std::move(form));
            keptSources.append(std::move(sources));
            continue;
        }

        // The kept item is the newer one, or the user's word: it takes what this one adds and keeps its own
        // identity.
        auto& slot = folded[std::size_t(kept.at(match))];
        // The first fold copies the original; later folds into the same memory build on that copy.
        if (!slot)
            slot = items.at(kept.at(match));
        PersonalMemoryItem& target = *slot;
        QSet<QUuid>& targetSources = keptSources[match];
        const bool targetIsUsersWord = keptIsUsersWord.at(match);
        // A confirmed older item lends its wording and status to a newer unconfirmed one, so
        // folding does not undo a confirmation. The target still keeps its id, category and update
        // time.
        if (item.reviewStatus == PersonalMemoryReviewStatus::confirmed && !targetIsUsersWord
            && target.reviewStatus != PersonalMemoryReviewStatus::confirmed) {
            target.statement = item.statement;
            target.detail = item.detail;
            target.origin = item.origin;
            target.formation = item.formation;
            target.reviewStatus = PersonalMemoryReviewStatus::confirmed;
            // The stored form must follow the new statement, or later items would be compared with
            // wording the memory no longer has.
            keptForms[match] = std::move(form);
        }
        for (const QUuid& id : std::as_const(item.sourceNoteIDs)) {
            if (!targetSources.contains(id)) {
                targetSources.insert(id);
                target.sourceNoteIDs.append(id);
                // The user's word does gain the new source ids, but stays out of the index so that
                // shared notes never draw other memories to it.
                if (!targetIsUsersWord)
                    keptByNote.add(match, id);
            }
        }
        // Takes the higher confidence and widens the observed span to cover both items. The update
        // time is left alone, so a fold does not move the memory in the final order.
        target.confidence = std::max(target.confidence.value(), item.confidence.value());
        target.firstObservedAt = std::min(target.firstObservedAt.value(), item.firstObservedAt.value());
        target.lastObservedAt = std::max(target.lastObservedAt.value(), item.lastObservedAt.value());
    }

    QList<qsizetype> order = kept + reviewedAway + agent;
    // Needed because the user's word was moved to the front earlier. On equal dates, kept items
    // come before reviewed-away ones, and those before agent ones.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return items.at(a).updatedAt.value() > items.at(b).updatedAt.value();
    });
    QList<PersonalMemoryItem> result;
    result.reserve(order.size());
    for (qsizetype index : std::as_const(order)) {
        auto& changed = folded[std::size_t(index)];
        result.append(changed ? std::move(*changed) : items.at(index));
    }
    return result;
}

std::optional<PersonalMemoryContentType> contentTypeFromLabel(const std::optional<QString>& label)
{
    const QString text = label.value_or(QString()).trimmed().toLower();
    for (const auto& entry : RawEnumTable<PersonalMemoryContentType>::cases) {
        // The whole label must equal a raw value here; both sides are lower-cased. Partial matches
        // are left to the rows below.
        if (text == QStringView(entry.raw).toString().toLower())
            return entry.value;
    }
    using T = PersonalMemoryContentType;
    // Row order settles labels holding several keywords: 「近期目标」 meets 「目标」 before 「近期」 and becomes
    // goalsAndLongTermFocus. Latin keywords must be in lower case, because the label is.
    static const std::array<std::pair<QString, T>, 21> rows{{
        {u"关系"_qs, T::selfAndRelationships},          {u"自我"_qs, T::selfAndRelationships},
        {u"relationship"_qs, T::selfAndRelationships},  {u"兴趣"_qs, T::interestsAndPreferences},
        {u"偏好"_qs, T::interestsAndPreferences},        {u"preference"_qs, T::interestsAndPreferences},
        {u"习惯"_qs, T::habitsAndBehaviorPatterns},      {u"行为"_qs, T::habitsAndBehaviorPatterns},
        {u"habit"_qs, T::habitsAndBehaviorPatterns},     {u"behavior"_qs, T::habitsAndBehaviorPatterns},
        {u"目标"_qs, T::goalsAndLongTermFocus},          {u"长期关注"_qs, T::goalsAndLongTermFocus},
        {u"goal"_qs, T::goalsAndLongTermFocus},          {u"项目"_qs, T::projectsAndOngoingThemes},
        {u"持续主题"_qs, T::projectsAndOngoingThemes},    {u"project"_qs, T::projectsAndOngoingThemes},
        {u"近期"_qs, T::recentStatesAndEvents},          {u"状态"_qs, T::recentStatesAndEvents},
        {u"事件"_qs, T::recentStatesAndEvents},          {u"state"_qs, T::recentStatesAndEvents},
        {u"event"_qs, T::recentStatesAndEvents},
    }};
    if (text.isEmpty())
        return std::nullopt;
    for (const auto& [word, type] : rows) {
        if (text.contains(word))
            return type;
    }
    return std::nullopt;
}

} // namespace pinwharf
