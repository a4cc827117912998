/*
 * Keeps one collection's page content in step with the stores and passes the user's actions on to
 * them. Store signals do not touch the content directly: they set a pending flag and queue one
 * `rebuild`, which reads all sources afresh and then emits `contentChanged`. The actions write to
 * the stores and leave the held content alone, so a result shows only after the next rebuild.
 */
#include "ui/collections/DailyTopicCollectionModel.h"

#include "app/AppModel.h"
#include "app/NoteChangeRefusal.h"
#include "collections/CollectionHandoffStore.h"
#include "memory/PersonalMemoryStore.h"
#include "platform/AppLanguage.h"
#include "platform/Clock.h"
#include "storage/NoteStore.h"
#include "ui/collections/CollectionNoteDraft.h"
#include "ui/root/RootServices.h"

namespace pinwharf {

DailyTopicCollectionModel::DailyTopicCollectionModel(DailyTopicCollection collection, Environment environment,
                                                     QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_collection(std::move(collection))
{
    // The gaps are filled before any `connect`, because the connections and the first rebuild
    // dereference these pointers. Only `appModel` and `toasts` may stay null, and every use of
    // them checks.
    if (!m_env.noteStore)
        m_env.noteStore = &NoteStore::shared();
    if (!m_env.memoryStore)
        m_env.memoryStore = &PersonalMemoryStore::shared();
    if (!m_env.collections)
        m_env.collections = std::make_shared<TopicCollectionSource>();
    if (!m_env.handoffs)
        m_env.handoffs = &CollectionHandoffStore::shared();
    if (!m_env.clock)
        m_env.clock = &Clock::shared();
    if (!m_env.toasts && m_env.appModel)
        m_env.toasts = &m_env.appModel->toasts();

    connect(m_env.noteStore, &NoteStore::notesChanged, this, &DailyTopicCollectionModel::scheduleRebuild);
    connect(m_env.memoryStore, &PersonalMemoryStore::profileChanged, this, &DailyTopicCollectionModel::scheduleRebuild);
    if (m_env.appModel)
        connect(m_env.appModel, &AppModel::stateChanged, this, &DailyTopicCollectionModel::scheduleRebuild);
    // The collection is refreshed at once and the rebuild queued after it, so the rebuild works
    // with the new inferred members.
    connect(m_env.collections.get(), &TopicCollectionSource::collectionsChanged, this, [this] {
        refreshCollection();
        scheduleRebuild();
    });
    // Built directly rather than queued, so `content()` is filled as soon as the constructor
    // returns.
    rebuild();
}

DailyTopicCollectionModel::~DailyTopicCollectionModel() = default;

void DailyTopicCollectionModel::refreshCollection()
{
    // Inferred members change after a generation run; a collection that has gone keeps its last value.
    for (const DailyTopicCollection& candidate : m_env.collections->currentCollections())
        if (candidate.id == m_collection.id) {
            m_collection = candidate;
            return;
        }
}

void DailyTopicCollectionModel::scheduleRebuild()
{
    // Several changes in one turn share the call already queued.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct `rebuild()` in the meantime clears the flag, and the queued call then has
            // nothing left to do. Having `this` as context also drops the call if the model is
            // destroyed first.
            if (m_rebuildPending)
                rebuild();
        },
        Qt::QueuedConnection);
}

void DailyTopicCollectionModel::rebuild()
{
    // Cleared before the work, so a change raised by a receiver of `contentChanged` queues a new
    // rebuild instead of being swallowed.
    m_rebuildPending = false;
    // Without an app model the four lists stay empty and the page shows no reminders.
    CollectionReminderSources reminders;
    if (m_env.appModel) {
        const AppModel::ReminderLists& lists = m_env.appModel->reminderLists();
        reminders = {lists.all, lists.today, lists.upcomingThreeDays, lists.completed};
    }
    const PersonalMemoryStore& memory = *m_env.memoryStore;
    const CollectionMemorySources memories{memory.pendingReviewItems(), memory.profile().memoryItems,
                                           memory.activeMemoryItems()};
    m_content = DailyTopicCollectionContent::make(m_collection, m_env.noteStore->notes(), reminders, memories,
                                                  *m_env.handoffs, m_env.clock->now());
    // Emitted after every rebuild, without comparing the new content with the old.
    Q_EMIT contentChanged();
}

QString DailyTopicCollectionModel::agentPrompt() const
{
    // Takes the notes of the last rebuild, so the prompt covers the same notes in the same order
    // as the page.
    return m_collection.makeAgentPrompt(m_content.notes, *m_env.handoffs);
}

void DailyTopicCollectionModel::confirmMemory(const QUuid& id)
{
    m_env.memoryStore->reviewMemory(id, PersonalMemoryReviewStatus::confirmed);
}

void DailyTopicCollectionModel::dismissMemory(const QUuid& id)
{
    m_env.memoryStore->reviewMemory(id, PersonalMemoryReviewStatus::denied);
}

void DailyTopicCollectionModel::removeFromCollection(const QUuid& noteID)
{
    // The store is asked first, and a refusal is told by toast where there is one; without one the
    // call simply ends.
    if (!m_env.noteStore->canMutateNotes()) {
        if (m_env.toasts)
            showRefusedNoteChange(*m_env.toasts, *m_env.noteStore);
        return;
    }
    m_env.noteStore->setCollectionMembership(false, m_collection.id, m_collection.title, noteID);
}

// An error with a text is for the sheet to show; an error with an empty text means nothing to show
// there, because the input was blank or a toast has already told the user.
std::expected<QUuid, QString> DailyTopicCollectionModel::saveNote(const QString& text)
{
    // Trimming serves only this test; the text is passed on below with its spaces and line breaks.
    if (text.trimmed().isEmpty())
        return std::unexpected(QString());
    const QString refusal = L(QStringLiteral("暂时无法保存随手记，请稍后重试。"));
    if (!m_env.noteStore->canMutateNotes()) {
        // Told as every refused change is (in recovery mode, why waiting will not help); the sheet keeps the text.
        if (!m_env.toasts)
            return std::unexpected(refusal);
        showRefusedNoteChange(*m_env.toasts, *m_env.noteStore);
        return std::unexpected(QString());
    }
    const std::optional<NoteRecord> note =
        makeCollectionNote(text, m_collection, m_env.clock->now(), m_env.encodeRichText);
    // A failed conversion would store an empty body: nothing is written and the text stays in the sheet.
    if (!note)
        return std::unexpected(refusal);
    // The note goes into the store before tagging is requested, because the tagging is given only
    // its id.
    m_env.noteStore->insertNote(*note);
    if (m_env.appModel)
        m_env.appModel->tagCollectionNoteLater(note->id);
    return note->id;
}

} // namespace pinwharf
