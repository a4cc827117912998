/*
 * Holds the state of the notes page between the note store and the views: search, selection, the
 * loaded draft's saving and the sheets on show. Store signals come in through `observeStore`, and
 * changes go out as the model's own signals. A search is keyed by query, tag and store revision,
 * waits in a debouncer, matches on copies in the background and returns to the application's
 * thread, where outdated results are dropped. Most setters store a value and signal only on a
 * change. `pageAppeared` and `pageDisappeared` bracket the time in which a draft is loaded and
 * open requests are taken.
 */
#include "ui/notes/NotesViewModel.h"

#include "app/StatusToastCenter.h"
#include "platform/PendingWrites.h"
#include "storage/NoteArchivePaths.h"
#include "storage/NoteStore.h"
#include "ui/notes/NotesDraftKeeper.h"
#include "ui/notes/NotesPageServices.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QThreadPool>

namespace pinwharf {

namespace {

// Gives the thread pool the shape of the environment's `runInBackground`, which can replace it,
// for instance to run the work at once.
void runOnThreadPool(std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); }

} // namespace

// Each part the environment leaves out falls back to the shared one. The default keeper is looked
// up by `*m_store`, so `m_store` must be initialized before `m_keeper`; that order follows the
// member declarations, not this list.
NotesViewModel::NotesViewModel(Environment environment, QObject* parent)
    : QObject(parent), m_store(environment.store ? environment.store : &NoteStore::shared()),
      m_clock(environment.clock ? *environment.clock : Clock::shared()),
      m_toasts(environment.toasts ? environment.toasts : &StatusToastCenter::shared()),
      m_keeper(environment.draftKeeper ? environment.draftKeeper : &NotesDraftKeeper::forStore(*m_store)),
      m_runInBackground(environment.runInBackground ? std::move(environment.runInBackground)
                                                    : std::function<void(std::function<void()>)>(&runOnThreadPool))
{
    m_services = environment.services ? std::move(environment.services) : nullptr;
    if (!m_services) {
        // The keeper's services are the app's; a page without its own uses them too.
        struct Forwarding final : NotesPageServices {
            // A guarded pointer, since the services are shared and may outlive the keeper. Once it
            // is gone, tagging and reminder calls do nothing and a pasteboard write answers false.
            QPointer<NotesDraftKeeper> keeper;
            void scheduleAutomaticTagging(const QUuid& id, const QString& title, const QString& text) override
            {
                if (keeper)
                    keeper->services().scheduleAutomaticTagging(id, title, text);
            }
            void addSuggestedReminder(const NoteReminderSuggestion& s, const QUuid& id, const QString& t) override
            {
                if (keeper)
                    keeper->services().addSuggestedReminder(s, id, t);
            }
            bool writePasteboardText(const QString& text) override
            {
                return keeper ? keeper->services().writePasteboardText(text) : false;
            }
        };
        auto forwarding = std::make_shared<Forwarding>();
        forwarding->keeper = m_keeper;
        m_services = std::move(forwarding);
    }
    m_searchDebounce = std::make_unique<Debouncer>(m_clock, kSearchDebounceSeconds, this);
    // Recorded before the signals are connected, so the first selection signal is compared with
    // the selection the model started from.
    m_observedSelectedNoteID = m_store->selectedNoteID();
    observeStore();
    // A quit does not wait out the autosave's delay, and the page's own save on going comes too late.
    PendingWrites::add(this, PendingWrites::Stage::drafts, [this] {
        // Nothing to write without a loaded note or unsaved changes.
        if (!m_store || !m_loadedNoteID || !m_draft.needsSave)
            return;
        // The save happens right here, so the delayed one is called off first.
        m_draft.cancelAutoSave();
        saveOrKeepDraft(*m_loadedNoteID);
    });
}

// Stops the search first: the worker shares the cancellation token and ends before its next note,
// and a result already posted finds its guarded pointer null. A page still shown then saves its
// draft through `pageDisappeared`, while the members it needs are alive. The last two
// cancellations cover a page that was already hidden.
NotesViewModel::~NotesViewModel()
{
    m_searchCancel.cancel();
    m_searchDebounce.reset();
    if (m_isPageShown)
        pageDisappeared();
    m_draft.cancelAutoSave();
    m_unreadableBodyRecheck.cancel();
}

NoteStore& NotesViewModel::store() const { return *m_store; }

void NotesViewModel::observeStore()
{
    NoteStore* store = m_store;
    // The store announces new notes before it re-indexes them: read them once it is done.
    connect(store, &NoteStore::notesChanged, this, [this] {
        // Several changes before the event loop runs again lead to one queued call. With three
        // signals in a row, the first queues the handler and the other two return here.
        if (m_notesPublishQueued)
            return;
        m_notesPublishQueued = true;
        QMetaObject::invokeMethod(this, &NotesViewModel::handleStoreNotesPublished, Qt::QueuedConnection);
    });
    connect(store, &NoteStore::selectedNoteIDChanged, this, &NotesViewModel::handleStoreSelectionChanged);
    // While the page is hidden the request stays in the store; `pageAppeared` takes it up later.
    connect(store, &NoteStore::pendingOpenNoteIDChanged, this, [this] {
        if (m_isPageShown)
            consumePendingOpenRequest();
    });
    // Passed straight on as the model's own signal: the views refresh, but the search is not
    // restarted.
    connect(store, &NoteStore::reviewSnapshotChanged, this, &NotesViewModel::notesChanged);
    connect(m_keeper, &NotesDraftKeeper::editorNoticeChanged, this, &NotesViewModel::presentationChanged);
    // Queued, so the retry runs after the store has finished the work that sent the signal.
    connect(store, &NoteStore::diskLoadApplied, this, &NotesViewModel::retryRefusedLoadedDraft, Qt::QueuedConnection);
    connect(store, &NoteStore::dataHealthStateChanged, this, &NotesViewModel::retryRefusedLoadedDraft,
            Qt::QueuedConnection);
    // The empty page tells whether the notes file could be read.
    connect(store, &NoteStore::dataHealthStateChanged, this, [this] {
        // Compares what the page would show, not the health state itself. A move between two
        // states other than `archiveCorrupted` gives null both times and emits nothing.
        const std::optional<UnreadableNotesFile> now = unreadableNotesFile();
        if (now == m_shownUnreadableFile)
            return;
        m_shownUnreadableFile = now;
        Q_EMIT notesChanged();
        Q_EMIT presentationChanged();
    });
}

// Null unless the store reports a corrupted archive. The paths are for display, with the
// platform's separators: on Windows "C:/a/b" becomes "C:\a\b".
std::optional<UnreadableNotesFile> NotesViewModel::unreadableNotesFile() const
{
    if (!m_store || m_store->localDataHealthState() != DataHealthState::archiveCorrupted)
        return std::nullopt;
    return UnreadableNotesFile{QDir::toNativeSeparators(m_store->paths().notes),
                               QDir::toNativeSeparators(m_store->paths().recoveryFolder())};
}

void NotesViewModel::handleStoreNotesPublished()
{
    // Cleared before anything else, so a change made during this handler queues another run
    // instead of being lost.
    m_notesPublishQueued = false;
    if (!m_store)
        return;
    // A new revision gives a new key, which cancels the search over the old notes; with the same
    // revision a running search goes on.
    restartSearch();
    Q_EMIT notesChanged();
    Q_EMIT selectedNoteChanged();
    if (m_isPageShown)
        consumePendingOpenRequest();
    followLoadedNoteChanges();
    reloadUnreadableBody();
}

void NotesViewModel::handleStoreSelectionChanged()
{
    const std::optional<QUuid> current = m_store->selectedNoteID();
    if (current == m_observedSelectedNoteID)
        return;
    // The new id is stored before the handler runs, so a nested signal for the same selection
    // returns above. A hidden page only records the id and tells the views.
    const std::optional<QUuid> previous = std::exchange(m_observedSelectedNoteID, current);
    if (m_isPageShown)
        handleSelectedNoteChange(previous);
    Q_EMIT selectedNoteChanged();
}

void NotesViewModel::pageAppeared()
{
    // Set first, because the selection handler ignores the draft while the page counts as hidden.
    m_isPageShown = true;
    m_observedSelectedNoteID = m_store->selectedNoteID();
    // Comes before the load, so a selection made by the request is the one that gets loaded.
    consumePendingOpenRequest();
    loadSelectedDesktopNote();
    restartSearch();
}

void NotesViewModel::pageDisappeared()
{
    // A second call, such as the destructor's after a normal disappearance, has nothing left to
    // save.
    if (!m_isPageShown)
        return;
    m_draft.cancelAutoSave();
    if (m_store && m_loadedNoteID) {
        const QUuid loaded = *m_loadedNoteID;
        saveOrKeepDraft(loaded);
    }
    m_isPageShown = false;
    // A later appearance loads afresh (and takes back whatever the keeper holds).
    m_loadedNoteID.reset();
    m_unreadableBodyRecheck.cancel();
}

// ---- Search ------------------------------------------------------------------------------------------

void NotesViewModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    // Kept untrimmed; only the key is trimmed. Going from "pin" to "pin " clears the AI search
    // here, yet the key is equal and the keyword search keeps running.
    m_searchText = text;
    resetAISearch();
    restartSearch();
    Q_EMIT searchChanged();
    Q_EMIT notesChanged();
}

void NotesViewModel::setSelectedTag(const std::optional<QString>& tag)
{
    if (tag == m_selectedTag)
        return;
    // The AI results are kept, as `visitFilteredNotes` applies the tag to them too. The keyword
    // result for the former tag no longer fits the key and is not shown.
    m_selectedTag = tag;
    restartSearch();
    Q_EMIT searchChanged();
    Q_EMIT notesChanged();
}

QStringList NotesViewModel::allTags() const { return sortedDistinctTags(m_store->notes()); }

DesktopSearchKey NotesViewModel::currentSearchKey() const
{
    return DesktopSearchKey{trimmedNotesQuery(m_searchText), m_selectedTag, m_store->notesRevision()};
}

// Brings the search in line with the current key. `m_runningKey` stays set after a search has
// finished, so calling this again with nothing changed does not repeat it.
void NotesViewModel::restartSearch()
{
    if (!m_store)
        return;
    const DesktopSearchKey key = currentSearchKey();
    // Like a task keyed by the search key: the same key keeps the running search.
    if (m_runningKey && *m_runningKey == key)
        return;
    // Three things retire the previous search: its token stops a running worker, the new
    // generation rejects a result already posted, and the debouncer drops a start still waiting.
    // The next search needs a fresh token, since the old one is cancelled.
    m_searchCancel.cancel();
    m_searchCancel = CancellationToken();
    ++m_searchGeneration;
    m_searchDebounce->cancel();
    m_runningKey = key;
    // Without a query there is nothing to match: `visitFilteredNotes` reads the store directly.
    if (key.query.isEmpty())
        return;
    m_searchDebounce->trigger([this, key] { runDesktopSearch(key); });
    Q_EMIT searchChanged();
}

void NotesViewModel::runDesktopSearch(DesktopSearchKey key)
{
    // The store may have changed during the delay while its queued handler has not run yet. That
    // handler will start a search with the new key.
    if (!m_store || currentSearchKey() != key)
        return;
    // Local copies for the worker, which must not touch the store. Qt containers share their data
    // until one side writes, so this is cheap even with many notes.
    const QList<NoteRecord> notes = m_store->notes();
    const QHash<QUuid, PackedBytes> richTexts = m_store->reviewRichTextDataByNoteID();
    const QHash<QUuid, QString> plainTexts = m_store->reviewPlainTextByNoteID();
    const CancellationToken cancel = m_searchCancel;
    const quint64 generation = m_searchGeneration;
    QPointer<NotesViewModel> self(this);
    m_runInBackground([self, notes, richTexts, plainTexts, cancel, generation, key] {
        QList<QUuid> ids = matchingNoteIDs(notes, key, richTexts, plainTexts, cancel);
        // A cancelled match returns only the ids found so far, so they are dropped.
        if (cancel.isCancelled())
            return;
        // Posted to the application object, because the model may already be gone. The guarded
        // pointer is tested only in the posted call, not on the worker thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key, ids = std::move(ids), generation]() mutable {
                if (self)
                    self->applySearchResult(key, std::move(ids), generation);
            },
            Qt::QueuedConnection);
    });
}

void NotesViewModel::applySearchResult(const DesktopSearchKey& key, QList<QUuid> ids, quint64 generation)
{
    // A result of generation 4 that arrives when the counter is at 5 belongs to a replaced search.
    if (generation != m_searchGeneration || m_searchCancel.isCancelled() || !m_store)
        return;
    // Catches a store edit whose queued handler has not yet raised the generation.
    if (currentSearchKey() != key)
        return;
    m_searchResult = DesktopSearchResult{key, std::move(ids)};
    Q_EMIT searchChanged();
    Q_EMIT notesChanged();
}

// The one place that decides which notes are listed and in what order; `filteredNotes` and
// `filteredNoteIDs` collect from it. With a query but no result for it and the tag, nothing is
// visited.
void NotesViewModel::visitFilteredNotes(const std::function<void(const NoteRecord&)>& visit) const
{
    if (!m_store)
        return;
    const QString query = trimmedNotesQuery(m_searchText);
    if (query.isEmpty()) {
        for (const NoteRecord& note : m_store->notes())
            if (!m_selectedTag || notesTagsContain(note.tags, *m_selectedTag))
                visit(note);
        return;
    }
    if (!m_searchResult)
        return;
    // The revision is left out on purpose: after an edit the previous result stays until the new one.
    if (!m_searchResult->key.sameQueryAndTag(DesktopSearchKey{query, m_selectedTag, 0}))
        return;
    // AI results only stand in when the keyword search found nothing; the two lists are not
    // merged.
    const QList<QUuid>& ids = m_searchResult->ids.isEmpty() ? m_aiSearchNoteIDs : m_searchResult->ids;
    for (const QUuid& id : ids) {
        // The ids can be older than the store's notes, so one whose note has been deleted is
        // skipped.
        const NoteRecord* note = m_store->findNote(id);
        if (!note)
            continue;
        // Tested again, because a note may have lost the tag since the search and the AI ids carry
        // no tag check of their own.
        if (m_selectedTag && !notesTagsContain(note->tags, *m_selectedTag))
            continue;
        visit(*note);
    }
}

QList<NoteRecord> NotesViewModel::filteredNotes() const
{
    // Unfiltered, the store's own list is shared rather than copied.
    if (m_store && !m_selectedTag && trimmedNotesQuery(m_searchText).isEmpty())
        return m_store->notes();
    QList<NoteRecord> out;
    visitFilteredNotes([&out](const NoteRecord& note) { out.append(note); });
    return out;
}

QList<QUuid> NotesViewModel::filteredNoteIDs() const
{
    QList<QUuid> ids;
    // Only without a filter is the store's size the exact count.
    if (m_store && !m_selectedTag && trimmedNotesQuery(m_searchText).isEmpty())
        ids.reserve(m_store->notes().size());
    visitFilteredNotes([&ids](const NoteRecord& note) { ids.append(note.id); });
    return ids;
}

// Compares the whole key, revision included, unlike `visitFilteredNotes`. With a result for
// revision 7 and the store at 8, the old list is still shown while this answers true.
bool NotesViewModel::isSearchPending() const
{
    const DesktopSearchKey key = currentSearchKey();
    if (key.query.isEmpty())
        return false;
    return !(m_searchResult && m_searchResult->key == key);
}

// Notes found by the AI search count as a filled list. With an empty query the answer is
// `noNotes`, also when it is the tag filter that leaves nothing.
NoteListEmptyState NotesViewModel::emptyListState() const
{
    if (!filteredNotes().isEmpty())
        return NoteListEmptyState::none;
    if (trimmedNotesQuery(m_searchText).isEmpty())
        return NoteListEmptyState::noNotes;
    return isSearchPending() ? NoteListEmptyState::searching : NoteListEmptyState::noKeywordResults;
}

QString NotesViewModel::previewText(const NoteRecord& note) const
{
    if (!m_store || note.richTextData.isEmpty())
        return {};
    // Text that is not in the cache gives an empty preview.
    return m_store->cachedPlainText(note).value_or(QString());
}

void NotesViewModel::setAISearchNoteIDs(QList<QUuid> ids)
{
    m_aiSearchNoteIDs = std::move(ids);
    Q_EMIT aiSearchChanged();
    // The ids can be what the list shows, so the notes are announced as changed too.
    Q_EMIT notesChanged();
}

void NotesViewModel::setAISearching(bool searching)
{
    if (m_isAISearching == searching)
        return;
    m_isAISearching = searching;
    Q_EMIT aiSearchChanged();
}

void NotesViewModel::setAISearchDidRun(bool didRun)
{
    if (m_aiSearchDidRun == didRun)
        return;
    m_aiSearchDidRun = didRun;
    Q_EMIT aiSearchChanged();
}

void NotesViewModel::setAISearchMessage(std::optional<QString> message)
{
    if (m_aiSearchMessage == message)
        return;
    m_aiSearchMessage = std::move(message);
    Q_EMIT aiSearchChanged();
}

void NotesViewModel::resetAISearch()
{
    // Read before the clearing. Without ids the list cannot have changed, so only the AI state is
    // announced. `m_isAISearching` is left as it is.
    const bool hadIDs = !m_aiSearchNoteIDs.isEmpty();
    m_aiSearchNoteIDs.clear();
    m_aiSearchDidRun = false;
    m_aiSearchMessage.reset();
    Q_EMIT aiSearchChanged();
    if (hadIDs)
        Q_EMIT notesChanged();
}

// ---- Presentations -----------------------------------------------------------------------------------

namespace {

// Stores `value` and tells whether the field changed, so the setters below stay silent when a view
// writes back what is already set. Both arguments must have the same type, which needs `==`.
template <class T>
bool assign(T& field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

void NotesViewModel::setShowsCreateCollection(bool shows)
{
    if (assign(m_showsCreateCollection, shows))
        Q_EMIT presentationChanged();
}

void NotesViewModel::setCollectionPickerNoteID(std::optional<QUuid> id)
{
    if (assign(m_collectionPickerNoteID, id))
        Q_EMIT presentationChanged();
}

void NotesViewModel::setPreviewedAttachment(std::optional<NoteAttachment> attachment)
{
    if (assign(m_previewedAttachment, std::move(attachment)))
        Q_EMIT presentationChanged();
}

void NotesViewModel::setReminderConfirmation(std::optional<ReminderSuggestionConfirmation> confirmation)
{
    if (assign(m_reminderConfirmation, std::move(confirmation)))
        Q_EMIT presentationChanged();
}

void NotesViewModel::confirmReminderSuggestion(const ReminderSuggestionConfirmation& confirmation,
                                               std::optional<Date> dueDate)
{
    NoteReminderSuggestion suggestion = confirmation.suggestion;
    // The date passed in replaces the suggested one, and null removes it. The change is made on a
    // copy, so the confirmation keeps its own date; closing it is left to the caller.
    suggestion.dueDate = dueDate ? std::optional<FiniteDate>(FiniteDate(*dueDate)) : std::nullopt;
    m_services->addSuggestedReminder(suggestion, confirmation.noteID, confirmation.parentTitle);
}

void NotesViewModel::setShowingMergeGame(bool showing)
{
    if (assign(m_isShowingMergeGame, showing))
        Q_EMIT presentationChanged();
}

void NotesViewModel::setShowingDesktopGallery(bool showing)
{
    if (assign(m_isShowingDesktopGallery, showing))
        Q_EMIT presentationChanged();
}

void NotesViewModel::setShowingDesktopConnections(bool showing)
{
    if (assign(m_isShowingDesktopConnections, showing))
        Q_EMIT presentationChanged();
}

void NotesViewModel::openNoteFromSheet(const QUuid& noteID)
{
    // Saved before the selection moves, while the loaded draft still belongs to the selected note.
    saveLoadedDesktopNote();
    m_store->setSelectedNoteID(noteID);
    loadSelectedDesktopNote();
}

void NotesViewModel::openNoteFromGallery(const QUuid& noteID)
{
    // The note is opened first and the sheet closed after it; `openNoteFromConnections` keeps the
    // same order.
    openNoteFromSheet(noteID);
    setShowingDesktopGallery(false);
}

void NotesViewModel::openNoteFromConnections(const QUuid& noteID)
{
    openNoteFromSheet(noteID);
    setShowingDesktopConnections(false);
}

void NotesViewModel::setShowsNoteInspector(bool shows)
{
    if (assign(m_showsNoteInspector, shows))
        Q_EMIT presentationChanged();
}

void NotesViewModel::setShowsInspectorTagEditor(bool shows)
{
    if (assign(m_showsInspectorTagEditor, shows))
        Q_EMIT presentationChanged();
}

void NotesViewModel::setTagEditorPresented(bool presented)
{
    if (assign(m_isTagEditorPresented, presented))
        Q_EMIT presentationChanged();
}

void NotesViewModel::setImportingImage(bool importing)
{
    if (assign(m_isImportingImage, importing))
        Q_EMIT presentationChanged();
}

void NotesViewModel::setImageDropTarget(bool target)
{
    if (assign(m_isImageDropTarget, target))
        Q_EMIT presentationChanged();
}

void NotesViewModel::setReturnOrigin(std::optional<NoteOpenOrigin> origin)
{
    if (assign(m_returnOrigin, origin))
        Q_EMIT presentationChanged();
}

void NotesViewModel::setNotePendingDeletion(std::optional<NoteRecord> note)
{
    // Holds a copy of the record, so later edits in the store do not change what the confirmation
    // shows.
    if (assign(m_notePendingDeletion, std::move(note)))
        Q_EMIT presentationChanged();
}

void NotesViewModel::setShowsBatchDeleteConfirmation(bool shows)
{
    if (assign(m_showsBatchDeleteConfirmation, shows))
        Q_EMIT presentationChanged();
}

// Signals `draftChanged`, as do the format command, ink reveal and new-note focus below: these
// concern the editor, and listeners to `presentationChanged` alone do not hear of them.
void NotesViewModel::setDesktopShowsMarkdownPreview(bool shows)
{
    if (assign(m_showsMarkdownPreview, shows))
        Q_EMIT draftChanged();
}

void NotesViewModel::setFormatCommand(std::optional<RichTextFormatCommand> command)
{
    // A command equal to the one still held emits nothing, so giving the same command twice needs
    // a reset to null in between.
    if (assign(m_formatCommand, command))
        Q_EMIT draftChanged();
}

void NotesViewModel::setAIInkReveal(std::optional<AIInkReveal> reveal)
{
    if (assign(m_aiInkReveal, std::move(reveal)))
        Q_EMIT draftChanged();
}

void NotesViewModel::setExecutingAIAction(bool executing)
{
    if (assign(m_isExecutingAIAction, executing))
        Q_EMIT presentationChanged();
}

void NotesViewModel::setNewNoteFocus(std::optional<DesktopNewNoteFocus> focus)
{
    if (assign(m_newNoteFocus, focus))
        Q_EMIT draftChanged();
}

} // namespace pinwharf
