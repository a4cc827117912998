/*
 * Derives what the context hub shows (memory groups, project cards, agent rows, note counts, copy
 * text) and carries out its copy, delete and save actions. The free functions hold the rules and
 * work on values passed in; ContextHubModel fetches current data from its stores and services and
 * hands it to them. The model keeps no results: its getters compute on every call, so after
 * `changed` a reader simply asks again. Deleting and saving look at the services' state afterwards
 * to tell whether the request took effect. reload() waits for the usage records before it
 * considers refreshing the access side.
 */
#include "ui/memory/hub/ContextHubModel.h"

#include "ai/service/SensitiveContentPolicy.h"
#include "app/StatusToastCenter.h"
#include "capture/Pasteboard.h"
#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/Clock.h"
#include "platform/Placeholders.h"
#include "platform/Timing.h"
#include "storage/NoteStore.h"
#include "ui/design/DesignSystem.h"
#include "ui/memory/hub/AgentContextUsageStore.h"
#include "ui/memory/hub/ContextHubServices.h"

#include <QtCore/QHash>

#include <qcorofuture.h>

#include <algorithm>

namespace pinwharf {

// When narrow, both columns take the full content width and `showsRule` keeps its default; when
// wide, the side column is fixed and the main column gets what is left.
ContextHubLayout ContextHubLayout::make(double width)
{
    ContextHubLayout layout;
    layout.wide = width >= kWideFrom;
    // 64 comes off before the cap, and the outer max keeps a tiny window from giving a negative
    // width: 40 - 64 = -24 becomes 0.
    layout.contentWidth = std::max(0.0, std::min(width - 64, kMaxContent));
    if (layout.wide) {
        layout.mainColumnWidth = std::max(0.0, layout.contentWidth - (kSideColumn + kSideGap + kMainGap));
        layout.sideColumnWidth = kSideColumn;
        layout.showsRule = true;
    } else {
        layout.mainColumnWidth = layout.contentWidth;
        layout.sideColumnWidth = layout.contentWidth;
    }
    return layout;
}

int ContextHubLayout::memoryGridColumns(double mainColumnWidth)
{
    return mainColumnWidth >= kMemoryGridTwoColumnsFrom ? 2 : 1;
}

// The texts are untranslated keys, so the caller passes them through L(), as makeContextCopyText
// does with the title. The last category leaves the switch and shares the final return, which
// gives the function a result on every path.
MemoryCategoryStyle MemoryCategoryStyle::of(PersonalMemoryCategory category)
{
    switch (category) {
    case PersonalMemoryCategory::aboutMe:
        return {QStringLiteral("关于我"), QStringLiteral("person.fill"), QStringLiteral("还没有相关内容"), category};
    case PersonalMemoryCategory::active:
        return {QStringLiteral("正在做"), QStringLiteral("scope"), QStringLiteral("还没有相关内容"), category};
    case PersonalMemoryCategory::recentState:
        return {QStringLiteral("最近状态"), QStringLiteral("waveform.path.ecg"), QStringLiteral("还没有相关内容"),
                category};
    case PersonalMemoryCategory::gentleReminder:
        break;
    }
    return {QStringLiteral("别忘了"), QStringLiteral("heart.fill"), QStringLiteral("此刻没有特别想提醒你的事"),
            PersonalMemoryCategory::gentleReminder};
}

QColor MemoryCategoryStyle::badgeColor() const
{
    switch (category) {
    case PersonalMemoryCategory::aboutMe: return QColor::fromRgbF(0.36f, 0.55f, 0.94f);
    case PersonalMemoryCategory::active: return AppColor::appAccent();
    case PersonalMemoryCategory::recentState: return QColor::fromRgbF(0.82f, 0.44f, 0.18f);
    case PersonalMemoryCategory::gentleReminder: break;
    }
    return QColor::fromRgbF(0.84f, 0.35f, 0.49f);
}

// Newest observation first; items with equal dates keep their incoming order.
void sortMemoriesByLastObserved(QList<PersonalMemoryItem>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const PersonalMemoryItem& a, const PersonalMemoryItem& b) {
        return Date(a.lastObservedAt) > Date(b.lastObservedAt);
    });
}

// Returns four groups in this fixed order, even when some are empty, so callers must handle a
// group without items. Denied and skipped items and agent project memories belong to no group.
// Whether an item is active is not checked here; the caller passes only active ones.
QList<MemoryGroup> makeMemoryGroups(const QList<PersonalMemoryItem>& activeItems)
{
    QList<MemoryGroup> groups;
    for (PersonalMemoryCategory category :
         {PersonalMemoryCategory::aboutMe, PersonalMemoryCategory::active, PersonalMemoryCategory::recentState,
          PersonalMemoryCategory::gentleReminder}) {
        MemoryGroup group{category, {}};
        for (const PersonalMemoryItem& item : activeItems) {
            if (item.category != category || item.reviewStatus == PersonalMemoryReviewStatus::denied
                || item.reviewStatus == PersonalMemoryReviewStatus::skipped || item.isAgentProjectMemory())
                continue;
            group.items.append(item);
        }
        sortMemoriesByLastObserved(group.items);
        groups.append(std::move(group));
    }
    return groups;
}

// The first matching rule wins: written by the user, then device location, then a single voice
// note, then the number of sources. An explicit memory therefore never shows its source notes.
MemorySourceLabel memorySourceLabel(const PersonalMemoryItem& memory,
                                    const std::function<const NoteRecord*(const QUuid&)>& lookup)
{
    if (memory.formation == PersonalMemoryFormation::explicit_)
        return {L(QStringLiteral("由你记录")), QStringLiteral("pencil")};
    if (memory.origin == PersonalMemoryOrigin::deviceLocation)
        return {L(QStringLiteral("来自这台设备的位置")), QStringLiteral("location")};
    // An empty `lookup` counts as finding nothing, so the label then rests on the recorded ids
    // alone.
    QList<const NoteRecord*> existing;
    for (const QUuid& id : memory.sourceNoteIDs)
        if (const NoteRecord* note = lookup ? lookup(id) : nullptr)
            existing.append(note);
    // Counts the notes still found, not the recorded ids: three ids of which one voice note
    // remains also give the voice label.
    if (existing.size() == 1 && existing.first()->sourceKind == MemorySourceKind::voice)
        return {L(QStringLiteral("来自语音")), QStringLiteral("waveform")};
    // Each id adds at most one entry to `existing`, so deleted notes stay in the number: three ids
    // with one text note left still read as 3.
    const qsizetype n = std::max(existing.size(), memory.sourceNoteIDs.size());
    if (n == 0)
        return {L(QStringLiteral("文珞整理")), QStringLiteral("sparkles")};
    return {fillPlaceholders(L(QStringLiteral("来自 %lld 条随手记"), n), {usageCountText(n)}), QStringLiteral("note.text")};
}

// A note belongs if the collection inferred it or its own memberships name the collection. One
// that matches both ways is added once, and the order of `notes` is kept.
QList<NoteRecord> projectNotes(const DailyTopicCollection& collection, const QList<NoteRecord>& notes)
{
    QList<NoteRecord> kept;
    for (const NoteRecord& note : notes) {
        const bool listed = note.collectionMemberships && !note.collectionMemberships->isEmpty()
            && note.collectionMemberships->contains(collection.id);
        if (collection.inferredNoteIDs.contains(note.id) || listed)
            kept.append(note);
    }
    return kept;
}

// The author is the last editor of the newest note that yields a handoff for this collection.
// Nothing is returned when there is no such note or when the user edited it last; older notes by
// agents are not consulted then.
std::optional<AgentIdentity> projectAuthor(const QString& collectionID, const QList<NoteRecord>& notes)
{
    const NoteRecord* newest = nullptr;
    for (const NoteRecord& note : notes) {
        if (!note.resolveProjectHandoff(collectionID))
            continue;
        // The strict comparison lets the earlier note in the list win when display dates are
        // equal.
        if (!newest || note.displayDate() > newest->displayDate())
            newest = &note;
    }
    if (!newest || newest->lastContentEditor.kind == NoteContentEditorKind::user)
        return std::nullopt;
    const NoteContentEditor& editor = newest->lastContentEditor;
    // The identifier goes first because fromAgent compares its argument exactly; the display name
    // only stands in when there is none.
    return AgentIdentity::fromAgent(editor.identifier ? *editor.identifier : editor.displayName);
}

// Cards with progress come first, latest handoff on top; the rest follow in their incoming order
// and merely fill up to three. Two cards with progress and four without give those two plus the
// first of the four.
QList<ProjectCard> sortProjectCards(QList<ProjectCard> cards)
{
    QList<ProjectCard> withProgress;
    QList<ProjectCard> others;
    for (ProjectCard& card : cards)
        (card.hasProgress() ? withProgress : others).append(std::move(card));
    // The comparator dereferences `handoff`, so the split by hasProgress() has to come before this
    // sort.
    std::stable_sort(withProgress.begin(), withProgress.end(), [](const ProjectCard& a, const ProjectCard& b) {
        return Date(a.handoff->updatedAt) > Date(b.handoff->updatedAt);
    });
    withProgress.append(std::move(others));
    if (withProgress.size() > 3)
        withProgress.resize(3);
    return withProgress;
}

// Gives one record per agent, at most three. Agents are told apart by identity key, so differing
// agent strings that map to one key count as one agent. The input must be newest first, or an
// older record would stand for the agent.
QList<AgentContextUsageEntry> localAgentEntries(const QList<AgentContextUsageEntry>& entries)
{
    QList<AgentContextUsageEntry> latest;
    QSet<QString> seen;
    // `entries` is newest first, so the first record of each agent is its latest.
    for (const AgentContextUsageEntry& entry : entries) {
        const QString key = AgentIdentity::fromAgent(entry.agent).key;
        if (key == QLatin1String("penrill") || seen.contains(key))
            continue;
        seen.insert(key);
        latest.append(entry);
    }
    sortUsageByCreatedAt(latest);
    if (latest.size() > 3)
        latest.resize(3);
    return latest;
}

// A grant without a permission is labelled as read-only, the same as an explicit read.
QString grantScopeLabel(std::optional<AgentPermission> permission)
{
    switch (permission.value_or(AgentPermission::read)) {
    case AgentPermission::read: break;
    case AgentPermission::write: return L(QStringLiteral("读写"));
    case AgentPermission::remove: return L(QStringLiteral("读写及删除"));
    case AgentPermission::reminder: return L(QStringLiteral("仅创建提醒"));
    }
    return L(QStringLiteral("只读"));
}

// Local agents come first, three at most, followed by one row for each grant without a cap.
// Without a status only the local rows appear. The row id is the usage record's id for local
// agents and the grant's id for remote ones, and only remote rows carry a scope label.
QList<ConnectedAgentRow> connectedAgentRows(const QList<AgentContextUsageEntry>& entries,
                                            const std::optional<AgentAccessStatus>& status, Date now)
{
    QList<ConnectedAgentRow> rows;
    for (const AgentContextUsageEntry& entry : localAgentEntries(entries))
        rows.append({entry.id, AgentIdentity::fromAgent(entry.agent),
                     fillPlaceholders(L(QStringLiteral("本机插件 · %@用过")), {formatRelative(entry.createdAt, now)}),
                     std::nullopt});
    if (status)
        for (const AgentAccessGrant& grant : status->grants)
            rows.append({grant.id.toString(QUuid::WithoutBraces), AgentIdentity::fromConnectionName(grant.name),
                         fillPlaceholders(L(QStringLiteral("远程连接 · %@过期")), {formatRelative(grant.expiresAt, now)}),
                         grantScopeLabel(grant.permission)});
    return rows;
}

// Builds the text line by line: an introduction, a block per memory group, then the projects with
// progress. With nothing to share, the introduction alone is returned.
QString makeContextCopyText(const QList<MemoryGroup>& groups, const QList<ProjectCard>& cards)
{
    // The page promises that card numbers, IDs and passwords never reach agents: such lines stay out.
    const auto shareable = [](const QString& line) { return !SensitiveContentPolicy::containsSensitiveContent(line); };
    QStringList lines{L(QStringLiteral("以下是我在文珞里整理的个人上下文，请在接下来的对话里参考。"))};
    for (const MemoryGroup& group : groups) {
        QStringList block;
        // The cut to four comes before the content check, so a withheld line is not replaced: if
        // the second of six items is withheld, three lines appear.
        for (const PersonalMemoryItem& item : group.items.mid(0, 4)) {
            const QString line = QStringLiteral("- ") + item.statement;
            if (shareable(line))
                block.append(line);
        }
        // Skipping here also leaves out the heading, so no group title stands above nothing.
        if (block.isEmpty())
            continue;
        // The empty string becomes a blank line when the lines are joined.
        lines << QString() << QStringLiteral("【") + L(MemoryCategoryStyle::of(group.category).title) + QStringLiteral("】");
        lines << block;
    }
    QStringList projects;
    for (const ProjectCard& card : cards) {
        if (!card.hasProgress())
            continue;
        QString line = QStringLiteral("- ") + card.collection.title;
        // Either part may be missing: with only a next step, the line is the title followed
        // directly by that step.
        if (!card.handoff->completed.isEmpty())
            line += fillPlaceholders(L(QStringLiteral("：已完成 %@")), {card.handoff->completed});
        if (!card.handoff->nextStep.isEmpty())
            line += fillPlaceholders(L(QStringLiteral("；下一步 %@")), {card.handoff->nextStep});
        // Title, completed work and next step are checked as one line, so a hit in any of them
        // drops the whole project.
        if (shareable(line))
            projects.append(line);
    }
    if (!projects.isEmpty())
        lines << QString() << L(QStringLiteral("【正在进行的项目】")) << projects;
    return lines.join(QLatin1Char('\n'));
}

// ---- The model ----------------------------------------------------------------------------------------

ContextHubModel::ContextHubModel(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
    // Each null dependency falls back to the shared instance, which lets a caller replace just the
    // ones it cares about.
    if (!m_env.noteStore)
        m_env.noteStore = &NoteStore::shared();
    if (!m_env.usageStore)
        m_env.usageStore = &AgentContextUsageStore::shared();
    if (!m_env.clock)
        m_env.clock = &Clock::shared();
    if (!m_env.toasts)
        m_env.toasts = &StatusToastCenter::shared();
    if (!m_env.pasteboard)
        m_env.pasteboard = &Pasteboard::general();
    // `services` has no shared fallback, so the caller must supply it; the connections below
    // already dereference it.
    Q_ASSERT(m_env.services);
    ContextHubServices* services = m_env.services.get();
    // All five sources lead to the same `changed`. With `this` as the receiver, Qt drops the
    // connections when the model is destroyed.
    connect(services, &ContextHubServices::memoryChanged, this, &ContextHubModel::changed);
    connect(services, &ContextHubServices::collectionsChanged, this, &ContextHubModel::changed);
    connect(services, &ContextHubServices::accessChanged, this, &ContextHubModel::changed);
    connect(m_env.noteStore, &NoteStore::notesChanged, this, &ContextHubModel::changed);
    connect(m_env.usageStore, &AgentContextUsageStore::entriesChanged, this, &ContextHubModel::changed);
}

QList<MemoryGroup> ContextHubModel::memoryGroups() const { return makeMemoryGroups(services().activeMemoryItems()); }

// Returns null for an unknown id. The pointer refers to a note held by the store, so use it at
// once or copy the note, as mostUsedNotes and existingNotes do.
const NoteRecord* ContextHubModel::findNote(const QUuid& id) const
{
    if (const NoteRecord* note = noteStore().findNote(id))
        return note;
    // The store publishes a new list before it re-indexes it; a miss is checked against the list itself.
    for (const NoteRecord& note : noteStore().notes())
        if (note.id == id)
            return &note;
    return nullptr;
}

MemorySourceLabel ContextHubModel::sourceLabel(const PersonalMemoryItem& memory) const
{
    return memorySourceLabel(memory, [this](const QUuid& id) { return findNote(id); });
}

// The notes are gathered first because both the handoff and the author are worked out from them.
ProjectCard ContextHubModel::makeProjectCard(const DailyTopicCollection& collection) const
{
    ProjectCard card;
    card.collection = collection;
    card.notes = projectNotes(collection, noteStore().notes());
    card.handoff = services().resolveLatestHandoff(collection.id, card.notes);
    card.author = projectAuthor(collection.id, card.notes);
    return card;
}

// Works in two passes: rank all collections with light cards, then build full cards for the three
// at most that sortProjectCards keeps.
QList<ProjectCard> ContextHubModel::projectCards() const
{
    // Only a note whose memberships name a collection can carry its progress, so every collection is ranked
    // from those few notes (in store order, as the resolver wants them); only the cards kept gather their notes.
    const QList<NoteRecord>& notes = noteStore().notes();
    QHash<QString, QList<qsizetype>> carriers;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const NoteRecord& note = notes.at(i);
        if (!note.projectHandoff || !note.projectHandoff->hasContent() || !note.collectionMemberships)
            continue;
        // A note is indexed under every collection it names. Indexes are appended in ascending
        // order, which is what keeps each list in store order.
        for (auto key = note.collectionMemberships->keyBegin(); key != note.collectionMemberships->keyEnd(); ++key)
            carriers[*key].append(i);
    }
    QList<ProjectCard> ranked;
    for (const DailyTopicCollection& collection : services().currentCollections()) {
        QList<NoteRecord> carrying;
        for (qsizetype i : carriers.value(collection.id))
            carrying.append(notes.at(i));
        // These cards have no notes or author yet; they serve the ranking only and must not be
        // handed out.
        ProjectCard card;
        card.collection = collection;
        card.handoff = services().resolveLatestHandoff(collection.id, carrying);
        ranked.append(std::move(card));
    }
    QList<ProjectCard> cards = sortProjectCards(std::move(ranked));
    // Each light card is replaced whole, its handoff resolved anew from the full set of notes. The
    // order from the ranking stays.
    for (ProjectCard& card : cards)
        card = makeProjectCard(card.collection);
    return cards;
}

QList<ConnectedAgentRow> ContextHubModel::agentRows() const
{
    return connectedAgentRows(usageStore().entries(), services().accessStatus(), clock().now());
}

QList<AgentContextUsageEntry> ContextHubModel::recentUsage() const
{
    return recentUsageEntries(usageStore().entries(), clock().now());
}

QList<NoteUsageCount> ContextHubModel::mostUsedNotes() const
{
    // The `pinwharf::` prefix is needed: inside the class, the member of the same name hides the
    // free function. Only uses within the recent window are counted, and the default limit of five
    // applies.
    return pinwharf::mostUsedNotes(recentUsage(), [this](const QUuid& id) -> std::optional<NoteRecord> {
        if (const NoteRecord* note = findNote(id))
            return *note;
        return std::nullopt;
    });
}

// Follows the order of `ids`: missing notes are left out, and an id given twice yields its note
// twice.
QList<NoteRecord> ContextHubModel::existingNotes(const QList<QUuid>& ids) const
{
    QList<NoteRecord> found;
    for (const QUuid& id : ids)
        if (const NoteRecord* note = findNote(id))
            found.append(*note);
    return found;
}

bool ContextHubModel::containsMemory(const QUuid& id) const
{
    const QList<PersonalMemoryItem> items = services().activeMemoryItems();
    return std::any_of(items.begin(), items.end(), [&id](const PersonalMemoryItem& item) { return item.id == id; });
}

QString ContextHubModel::contextCopyText() const { return makeContextCopyText(memoryGroups(), projectCards()); }

// The text is composed from current data before the pasteboard is cleared.
void ContextHubModel::copyContextForNewAgent()
{
    const QString text = contextCopyText();
    m_env.pasteboard->clearContents();
    m_env.pasteboard->writeString(text);
    m_env.toasts->show(L(QStringLiteral("已复制给新 Agent 的上下文")));
}

// The prompt is made from the notes inside `card`, so pass a full card from makeProjectCard or
// projectCards.
void ContextHubModel::copyAgentPrompt(const ProjectCard& card)
{
    const QString prompt = services().makeAgentPrompt(card.collection, card.notes);
    m_env.pasteboard->clearContents();
    m_env.pasteboard->writeString(prompt);
    m_env.toasts->show(L(QStringLiteral("已复制提示词")));
}

// Prefers the service's own status text. Trimming only decides whether there is one; the text
// itself is shown as it came.
void ContextHubModel::showRefusal()
{
    QString status = services().cloudStatus();
    if (status.trimmed().isEmpty())
        status = L(QStringLiteral("记忆档案处于只读恢复模式，操作已阻止"));
    m_env.toasts->show(status);
}

// Success means that the memory is no longer among the active ones, so an id that was never there
// also returns true.
bool ContextHubModel::deleteMemory(const QUuid& id)
{
    // Emitted before the attempt, while the memory is still listed, and therefore also when the
    // deletion is then refused.
    Q_EMIT deletingMemory();
    services().deleteMemory(id);
    if (!containsMemory(id))
        return true;
    // A read-only archive keeps the memory; without a word the hub would look as if nothing happened.
    showRefusal();
    return false;
}

// The result is read from the data health after the update: recovery-only means refused, any other
// state counts as saved.
bool ContextHubModel::savePreferences(const QString& text)
{
    services().updatePreferences(text);
    if (services().dataHealth() != PersonalMemoryDataHealth::recoveryOnly)
        return true;
    // The store refused: saying so, and keeping the editor open, keeps the typed text from vanishing.
    showRefusal();
    return false;
}

void ContextHubModel::openNote(const QUuid& id) { noteStore().requestOpenNote(id, NoteOpenOrigin::personalMemory); }

void ContextHubModel::reload()
{
    // The lambda captures nothing and receives the model as a parameter, because parameters are
    // kept in the coroutine's frame while a temporary lambda's captures would be gone after the
    // first suspension. The QPointer turns null if the model is destroyed meanwhile.
    detach([](QPointer<ContextHubModel> model) -> QCoro::Task<void> {
        QFuture<void> loading = model->usageStore().load();
        co_await loading;
        // The model may have died during the wait, so it is tested before use. An access status
        // already at hand ends the reload here; the refresh runs only when there is none.
        if (!model || model->services().accessStatus())
            co_return;
        QCoro::Task<> refreshing = model->services().refreshCloudLibraryAvailability();
        // Nothing touches `model` after this wait, so it needs no second test.
        co_await std::move(refreshing);
    }(this));
}

} // namespace pinwharf
