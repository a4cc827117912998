/*
 * Carries one note's title and body between the store and the editor, and decides what happens to
 * edits the store will not take. Loading fills the draft title, the draft text and the content
 * base together; typing only swaps in a live storage and marks the draft dirty. A save sends the
 * live text along with the base, so the store can see changes made by another writer, and then
 * adopts the stored note as the new base. Edits that are refused as the page moves to another note
 * go to the draft keeper, which hands them back when that note is loaded again. Most guards rest
 * on the dirty flag, the loaded id and the base agreeing, so the order in which they change
 * matters.
 */
#include "ui/notes/NotesViewModel.h"

#include "app/NoteChangeRefusal.h"
#include "app/StatusToastCenter.h"
#include "notes/markdown/NoteMarkdownDocument.h"
#include "platform/AppLanguage.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteStore.h"
#include "ui/notes/NotesDraftKeeper.h"
#include "ui/notes/NotesPageServices.h"

namespace pinwharf {

std::optional<NoteRecord> NotesViewModel::selectedNote() const
{
    return m_store ? m_store->selectedNote() : std::nullopt;
}

NoteContentEditor NotesViewModel::userEditor() const { return NoteContentEditor::makeUserEditor(m_clock.now()); }

// Typing never updates `m_draftText`, so the edited storage wins whenever it is set. Code that
// replaces the text must therefore also reset the storage, or the old edits keep being read here
// and in `liveDraftString`.
AttributedText NotesViewModel::liveDraftText() const
{
    return m_draft.editedStorage ? m_draft.editedStorage->attributedText() : m_draftText;
}

QString NotesViewModel::liveDraftString() const
{
    return m_draft.editedStorage ? m_draft.editedStorage->string() : m_draftText.string();
}

void NotesViewModel::setNeedsSave(bool needsSave)
{
    if (m_draft.needsSave == needsSave)
        return;
    m_draft.needsSave = needsSave;
    Q_EMIT needsSaveChanged();
}

// Bumps the revision but emits nothing: the caller emits `draftChanged` after updating the fields
// that go with the text.
void NotesViewModel::assignDraftText(AttributedText text)
{
    m_draftText = std::move(text);
    ++m_draftTextRevision;
}

void NotesViewModel::setDraftTitle(const QString& title)
{
    if (title == m_draftTitle)
        return;
    m_draftTitle = title;
    Q_EMIT draftChanged();
    scheduleDesktopAutoSave();
}

void NotesViewModel::replaceDraftText(AttributedText text)
{
    if (!m_loadedNoteID || m_loadedBodyUnreadable)
        return;
    assignDraftText(std::move(text));
    m_draft.editedStorage.reset();
    setNeedsSave(true);
    Q_EMIT draftChanged();
}

void NotesViewModel::textEdited(std::shared_ptr<const DraftTextStorage> storage, bool hasMarkedText)
{
    if (!m_loadedNoteID || m_loadedBodyUnreadable)
        return;
    // Set directly and not through `setEditorComposing`: the draft turns dirty just below, and a
    // dirty draft does not follow outside changes anyway.
    m_editorComposing = hasMarkedText;
    m_draft.editedStorage = std::move(storage);
    setNeedsSave(true);
    if (hasMarkedText)
        m_draft.cancelAutoSave();
    else
        scheduleDesktopAutoSave();
}

void NotesViewModel::setEditorComposing(bool composing)
{
    if (m_editorComposing == composing)
        return;
    m_editorComposing = composing;
    // Changes made elsewhere were held back during the composition, so its end has to look for
    // them.
    if (!composing)
        followLoadedNoteChanges();
}

// A reload from here always meets a clean draft of the same note, so `loadSelectedDesktopNote`
// neither stops at its dirty check nor saves anything first.
void NotesViewModel::followLoadedNoteChanges()
{
    if (!m_store || !m_isPageShown || !m_loadedNoteID || !m_loadedBase || m_loadedBodyUnreadable)
        return;
    // Unsaved edits stay in the editor; their save keeps the other change too.
    if (m_draft.needsSave || m_editorComposing)
        return;
    const NoteRecord* note = m_store->findNote(*m_loadedNoteID);
    if (!note || NoteContentBase::of(*note) == *m_loadedBase)
        return;
    // A selection about to change loads its own note.
    const std::optional<NoteRecord> selected = m_store->selectedNote();
    if (!selected || selected->id != *m_loadedNoteID)
        return;
    loadSelectedDesktopNote();
}

std::optional<QString> NotesViewModel::editorNotice() const
{
    if (!m_keeper || !m_loadedNoteID)
        return std::nullopt;
    // The keeper's notice may belong to another note, so it is shown only when its id matches the
    // loaded one.
    const std::optional<NotesDraftKeeper::EditorNotice>& notice = m_keeper->editorNotice();
    if (!notice || notice->noteID != *m_loadedNoteID)
        return std::nullopt;
    return notice->text.text();
}

void NotesViewModel::dismissEditorNotice()
{
    if (m_keeper && m_loadedNoteID && m_keeper->editorNotice() && m_keeper->editorNotice()->noteID == *m_loadedNoteID)
        m_keeper->setEditorNotice(std::nullopt);
}

// Runs after an accepted save, while the draft still counts as dirty.
void NotesViewModel::adoptSavedContent(const QUuid& noteID, const QString& title, const EditorSaveResult& result)
{
    const NoteRecord* stored = m_store->findNote(noteID);
    if (!stored)
        return;
    // The old base is kept for the title test below, which needs to know whether this edit changed
    // the title.
    const std::optional<NoteContentBase> previous = std::exchange(m_loadedBase, NoteContentBase::of(*stored));
    bool changed = false;
    // The edit left the title alone, and another writer gave the note a new one.
    if (previous && title == previous->title && stored->title != title && stored->title != m_draftTitle) {
        // Example: the base and the save both say "A" while the store now says "B", so the field
        // becomes "B". Had the save sent "C", the first comparison would fail and, outside a
        // merge, the field would stay as it is.
        m_draftTitle = stored->title;
        changed = true;
    }
    // The base already includes the other writer's part. If the editor kept its own text, the next
    // save would look like a deliberate removal of that part.
    if (result.outcome == EditorSaveResult::Outcome::merged) {
        m_draftTitle = stored->title;
        assignDraftText(m_store->attributedText(*stored));
        m_draft.editedStorage.reset();
        changed = true;
    }
    if (std::optional<LocalizedText> notice = NotesDraftKeeper::noticeFor(result, *m_store)) {
        m_keeper->setEditorNotice(NotesDraftKeeper::EditorNotice{noteID, std::move(*notice)});
        // Shown once the save is over with the note still open; a save on the way to another note leaves the
        // notice for when the note is opened again.
        QMetaObject::invokeMethod(this, [this, noteID] { markEditorNoticeShown(noteID); }, Qt::QueuedConnection);
    }
    if (changed)
        Q_EMIT draftChanged();
}

// May run from the event loop after the save, so everything is checked again: by then the notice,
// the loaded note or the page may have changed. Once marked as shown, the notice is dropped when
// the note is left.
void NotesViewModel::markEditorNoticeShown(const QUuid& noteID)
{
    std::optional<NotesDraftKeeper::EditorNotice> notice = m_keeper->editorNotice();
    if (!notice || notice->noteID != noteID || notice->shown || m_loadedNoteID != noteID || !m_isPageShown)
        return;
    notice->shown = true;
    m_keeper->setEditorNotice(std::move(notice));
}

void NotesViewModel::scheduleDesktopAutoSave()
{
    if (!selectedNote())
        return;
    // Cancelling first makes the delay count from the last edit: edits at 0 s and 1.0 s give one
    // save at 2.2 s.
    m_draft.cancelAutoSave();
    m_draft.autoSaveTask = m_clock.schedule(kAutoSaveDelaySeconds, this, [this] {
        m_draft.autoSaveTask = {};
        saveLoadedDesktopNote();
    });
}

void NotesViewModel::saveLoadedDesktopNote()
{
    if (m_loadedNoteID)
        saveDesktopDraft(*m_loadedNoteID, true, userEditor());
}

QString NotesViewModel::desktopTitleForSave(const QUuid& noteID) const
{
    return desktopSavedTitle(m_store ? m_store->noteByID(noteID) : std::nullopt, liveDraftString(), m_draftTitle);
}

// Returns true for a note that is not loaded, since the draft then holds nothing of it.
bool NotesViewModel::saveDesktopDraft(const QUuid& noteID, bool triggersTagging, const NoteContentEditor& editor)
{
    if (!m_store || m_loadedNoteID != noteID)
        return true;
    if (!m_draft.needsSave) {
        retryKeptDrafts();
        return true;
    }
    // Text and title are taken before the store call because adopting a merged result replaces the
    // draft fields they are read from.
    const AttributedText text = liveDraftText();
    const QString title = desktopTitleForSave(noteID);
    // A joined text replaces the editor's, which must not happen under an open composition.
    const EditorSaveResult result =
        m_loadedBase ? m_store->updateNoteContent(noteID, title, text, editor, *m_loadedBase, !m_editorComposing)
                     : EditorSaveResult{m_store->updateNoteContent(noteID, title, text, editor)
                                            ? EditorSaveResult::Outcome::saved
                                            : EditorSaveResult::Outcome::refused,
                                        {}};
    if (!result.accepted()) {
        // The draft stays dirty, and this flag lets `retryRefusedLoadedDraft` save it again later.
        m_lastSaveRefused = true;
        if (m_toasts)
            showRefusedNoteChange(*m_toasts, *m_store);
        return false;
    }
    m_lastSaveRefused = false;
    // The base is renewed before the draft turns clean. Otherwise `followLoadedNoteChanges` could
    // take this very save for an outside change and reload the editor.
    adoptSavedContent(noteID, title, result);
    setNeedsSave(false);
    if (triggersTagging) {
        const std::optional<NoteRecord> saved = m_store->noteByID(noteID);
        const bool joined = result.outcome == EditorSaveResult::Outcome::merged;
        // After a merge `text` holds only the editor's side, so tagging gets the stored text
        // instead.
        m_services->scheduleAutomaticTagging(noteID, saved ? saved->title : title,
                                             joined ? m_store->plainText(saved) : text.string());
    }
    retryKeptDrafts();
    return true;
}

void NotesViewModel::retryKeptDrafts()
{
    // Later: a kept draft of a vanished note becomes a new, selected note, which must not happen in the
    // middle of this save.
    if (m_keeper && m_keeper->count() > 0)
        QMetaObject::invokeMethod(m_keeper, &NotesDraftKeeper::retry, Qt::QueuedConnection);
}

void NotesViewModel::retryRefusedLoadedDraft()
{
    retryKeptDrafts();
    reloadUnreadableBody();
    // Only a draft that was already refused is retried here; ordinary unsaved edits wait for their
    // autosave.
    if (!m_isPageShown || !m_lastSaveRefused || !m_draft.needsSave || !m_loadedNoteID || !m_store)
        return;
    if (!m_store->isDiskLoadCompleted() || m_store->dataHealthState() == DataHealthState::archiveCorrupted)
        return;
    saveLoadedDesktopNote();
}

// Reads the loaded title, text and base, so it must run before another note is loaded. The base
// travels along so that a later save is still compared with the version the edits began from. The
// draft then turns clean because the keeper holds the edits.
void NotesViewModel::keepRefusedDraft(const QUuid& noteID)
{
    m_keeper->keep(NotesDraftKeeper::KeptDraft{noteID, m_draftTitle, liveDraftText(), m_loadedBase});
    setNeedsSave(false);
    m_lastSaveRefused = false;
}

void NotesViewModel::saveOrKeepDraft(const QUuid& noteID)
{
    // With nothing to keep, this call saves nothing; for a clean loaded note it still gives the
    // kept drafts another try.
    if (m_loadedNoteID != noteID || !m_draft.needsSave) {
        saveDesktopDraft(noteID, true, userEditor());
        return;
    }
    if (!m_store->noteByID(noteID)) {
        // The note went away under the editor: the keeper offers the edits back as a new note.
        keepRefusedDraft(noteID);
        retryKeptDrafts();
        return;
    }
    if (!saveDesktopDraft(noteID, true, userEditor()))
        keepRefusedDraft(noteID);
}

void NotesViewModel::consumePendingOpenRequest()
{
    if (!m_store)
        return;
    const std::optional<QUuid> pending = m_store->pendingOpenNoteID();
    // Looks before taking, so a request whose note has not arrived yet is not used up.
    if (!pending || !m_store->noteByID(*pending))
        return;
    const auto request = m_store->takePendingOpenRequest();
    if (!request)
        return;
    m_store->setSelectedNoteID(request->first);
    // An origin of the notes page is stored as none, which also clears an origin left from an
    // earlier request.
    setReturnOrigin(request->second == NoteOpenOrigin::notes ? std::nullopt
                                                             : std::optional<NoteOpenOrigin>(request->second));
}

void NotesViewModel::loadSelectedDesktopNote()
{
    if (!m_store)
        return;
    const std::optional<NoteRecord> note = m_store->selectedNote();
    const std::optional<QUuid> noteID = note ? std::optional<QUuid>(note->id) : std::nullopt;
    // Reloading the same note would throw away its unsaved edits.
    if (m_loadedNoteID == noteID && m_draft.needsSave)
        return;
    // Must come before any draft field is overwritten, since the save reads them. Afterwards the
    // old draft is clean, either saved or handed to the keeper.
    if (m_loadedNoteID && m_loadedNoteID != noteID)
        saveOrKeepDraft(*m_loadedNoteID);

    QString title = note ? note->title : QString();
    bool readable = true;
    AttributedText text = m_store->attributedText(note, &readable);
    // A kept draft waits in the keeper until the body reads: it is not shown as an edit of an empty text.
    std::optional<NotesDraftKeeper::KeptDraft> kept = noteID && readable ? m_keeper->take(*noteID) : std::nullopt;
    m_loadedBodyUnreadable = !readable;
    m_unreadableBodyRecheck.cancel();
    // Each failed load arms one new check, which calls back into this method. A check that fires
    // while the page is hidden does nothing, and the chain stops until the next load.
    if (!readable)
        m_unreadableBodyRecheck =
            m_clock.schedule(kUnreadableBodyRecheckSeconds, this, [this] { reloadUnreadableBody(); });
    if (kept) {
        title = kept->draftTitle;
        text = kept->text;
    }
    // Worked out before `m_loadedNoteID` changes. A reload of the same note keeps the preview mode
    // and the composing state.
    const bool otherNote = m_loadedNoteID != noteID;
    if (otherNote && m_loadedNoteID && m_keeper->editorNotice() && m_keeper->editorNotice()->noteID == *m_loadedNoteID
        && m_keeper->editorNotice()->shown)
        m_keeper->setEditorNotice(std::nullopt);
    m_draftTitle = title;
    assignDraftText(std::move(text));
    if (otherNote) {
        m_showsMarkdownPreview = NoteMarkdownDocument::parse(m_draftText.string()).containsMarkdown;
        // The editor drops a composition when it shows another note.
        m_editorComposing = false;
    }
    // Kept edits started from the note as it was then; a later change of it is not theirs to replace.
    if (kept && kept->base)
        m_loadedBase = kept->base;
    else
        m_loadedBase = note ? std::optional<NoteContentBase>(NoteContentBase::of(*note)) : std::nullopt;
    m_loadedNoteID = noteID;
    // Needs the new `m_loadedNoteID`, which `markEditorNoticeShown` compares with the notice.
    if (noteID)
        markEditorNoticeShown(*noteID);
    m_draft.editedStorage.reset();
    // Kept edits come back unsaved; they are saved at the next save, or as soon as the store takes changes.
    m_lastSaveRefused = kept.has_value();
    setNeedsSave(kept.has_value());
    Q_EMIT draftChanged();
}

// An unreadable note accepts no text edits, so the load is not held up by a dirty draft.
void NotesViewModel::reloadUnreadableBody()
{
    if (m_loadedBodyUnreadable && m_isPageShown && m_store)
        loadSelectedDesktopNote();
}

void NotesViewModel::handleSelectedNoteChange(const std::optional<QUuid>& previous)
{
    // The pending autosave is dropped first; the outgoing note is saved or kept right below, while
    // its draft is still loaded.
    m_draft.cancelAutoSave();
    if (previous)
        saveOrKeepDraft(*previous);
    const std::optional<QUuid> selected = m_store->selectedNoteID();
    if (m_newNoteFocus && m_newNoteFocus->noteID != selected)
        setNewNoteFocus(std::nullopt);
    loadSelectedDesktopNote();
}

// ---- New note ----------------------------------------------------------------------------------------

bool NotesViewModel::insertBlankNote()
{
    if (!m_store->canMutateNotes()) {
        if (m_toasts)
            showRecoveryModeMessage(*m_toasts, *m_store);
        return false;
    }
    NoteRecord note;
    // The new note stores an encoded empty text instead of leaving its body data unset.
    note.richTextData = notebody::richTextData(AttributedText());
    m_store->insertNote(note);
    return true;
}

void NotesViewModel::createDesktopNote()
{
    if (!m_store)
        return;
    m_draft.cancelAutoSave();
    saveLoadedDesktopNote();
    // Still dirty means the save was refused. Stopping here leaves the edits in the editor.
    if (m_draft.needsSave)
        return;
    // Remembered before anything changes, to tell later whether a different note became selected.
    const std::optional<NoteRecord> remembered = m_store->selectedNote();
    const std::optional<QUuid> rememberedID = remembered ? std::optional<QUuid>(remembered->id) : std::nullopt;
    setSearchText(QString());
    setSelectedTag(std::nullopt);
    if (m_isSelectingNotes) {
        setSelectingNotes(false);
        m_selectedNoteIDs.clear();
        Q_EMIT selectionModeChanged();
    }
    if (remembered && m_store->isPristineNewNote(*remembered)) {
        m_store->setSelectedNoteID(remembered->id);
    } else {
        // Announced before the insertion, so listeners hear of the move ahead of the change; a
        // refused insertion takes it back.
        Q_EMIT rowsAboutToMove(NoteRowsMove::insertion);
        if (!insertBlankNote())
            Q_EMIT rowsMoveCancelled();
        const std::optional<QUuid> selected = m_store->selectedNoteID();
        // The selection did not move, so there is no new note to focus.
        if (selected == rememberedID)
            return;
    }
    const std::optional<QUuid> selected = m_store->selectedNoteID();
    if (!selected)
        return;
    setDesktopShowsMarkdownPreview(false);
    // The fresh request id makes two requests for the same blank note compare as different, so a
    // repeated command counts as a new request.
    setNewNoteFocus(DesktopNewNoteFocus{*selected, QUuid::createUuid()});
}

} // namespace pinwharf
