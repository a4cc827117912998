/*
 * Keeps the set of picked notes and carries out the context menu's actions on a note. The picks
 * sit beside a mode flag and a focused id, and selectionModeChanged tells listeners to read them
 * again. Deleting and pinning share one path: announce the row move, change the store, and cancel
 * the announcement if the store did not follow. When the open note is among those deleted, its
 * draft is saved before the trashing and the editor reloads afterwards.
 */
#include "ui/notes/NotesViewModel.h"

#include "app/StatusToastCenter.h"
#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"
#include "ui/notes/NotesPageServices.h"

namespace pinwharf {

namespace {

// The callback can run long after the deletion, so it holds the store weakly and returns false
// once the store is gone. Turning the list into a set makes a repeated id count once.
StatusToastCenter::RestoreFromTrash restoreThrough(NoteStore* store)
{
    QPointer<NoteStore> weak(store);
    return [weak](const QList<QUuid>& ids) {
        return weak && weak->restoreFromTrash(QSet<QUuid>(ids.cbegin(), ids.cend()));
    };
}

} // namespace

// ---- Selection mode ----------------------------------------------------------------------------------

void NotesViewModel::setDesktopBatchFocusedNoteID(std::optional<QUuid> id)
{
    if (m_batchFocusedNoteID == id)
        return;
    m_batchFocusedNoteID = id;
    Q_EMIT selectionModeChanged();
}

void NotesViewModel::setSelectingNotes(bool selecting)
{
    if (m_isSelectingNotes == selecting)
        return;
    m_isSelectingNotes = selecting;
    // The focused id belongs to one stay in the mode, so entering and leaving both drop it. A call
    // that changes nothing has returned above and keeps it.
    m_batchFocusedNoteID.reset();
    Q_EMIT selectionModeChanged();
}

void NotesViewModel::beginNoteSelection(const std::optional<QUuid>& noteID)
{
    saveLoadedDesktopNote();
    m_selectedNoteIDs.clear();
    if (noteID)
        m_selectedNoteIDs.insert(*noteID);
    setSelectingNotes(true);
    // setSelectingNotes is silent if the mode was already on, so in that case this signal alone
    // reports the replaced picks.
    Q_EMIT selectionModeChanged();
}

void NotesViewModel::toggleNoteSelection(const QUuid& noteID)
{
    // remove() tells whether the id was there: with {A, B} picked, toggling B leaves {A}, while
    // toggling C gives {A, B, C}.
    if (!m_selectedNoteIDs.remove(noteID))
        m_selectedNoteIDs.insert(noteID);
    Q_EMIT selectionModeChanged();
}

void NotesViewModel::toggleSelectionMode()
{
    if (!m_isSelectingNotes) {
        beginNoteSelection(std::nullopt);
        return;
    }
    setSelectingNotes(false);
    m_selectedNoteIDs.clear();
    Q_EMIT selectionModeChanged();
}

namespace {

QList<QUuid> idsOfDisplayedNotes(const QList<NoteRecord>& displayed)
{
    QList<QUuid> ids;
    ids.reserve(displayed.size());
    for (const NoteRecord& note : displayed)
        ids.append(note.id);
    return ids;
}

} // namespace

bool NotesViewModel::allDisplayedNotesSelected(const QList<NoteRecord>& displayed) const
{
    return allDisplayedNoteIDsSelected(idsOfDisplayedNotes(displayed));
}

bool NotesViewModel::allDisplayedNoteIDsSelected(const QList<QUuid>& displayed) const
{
    // Without this an empty list would pass the loop below and count as fully selected. Picks
    // outside the list do not matter: with {A, B, C} picked, the list A, B gives true.
    if (displayed.isEmpty())
        return false;
    for (const QUuid& id : displayed)
        if (!m_selectedNoteIDs.contains(id))
            return false;
    return true;
}

void NotesViewModel::toggleSelectAllVisible(bool allDisplayedSelected, const QList<NoteRecord>& displayed)
{
    toggleSelectAllVisibleIDs(allDisplayedSelected, idsOfDisplayedNotes(displayed));
}

// The caller's flag sets the direction and is not worked out again here. Picks that are not
// displayed survive: with {A, C} picked and A, B displayed, false gives {A, B, C}, and a following
// true leaves {C}.
void NotesViewModel::toggleSelectAllVisibleIDs(bool allDisplayedSelected, const QList<QUuid>& displayed)
{
    for (const QUuid& id : displayed) {
        if (allDisplayedSelected)
            m_selectedNoteIDs.remove(id);
        else
            m_selectedNoteIDs.insert(id);
    }
    Q_EMIT selectionModeChanged();
}

QString NotesViewModel::deletionRetentionMessage() { return L(QStringLiteral("删除的随手记保留 7 天，到期后自动清理。")); }

void NotesViewModel::deleteSelectedNotes()
{
    if (m_selectedNoteIDs.isEmpty() || !m_store)
        return;
    m_draft.cancelAutoSave();
    // Edits typed into a picked note while picking go into its trashed copy.
    if (m_loadedNoteID && m_selectedNoteIDs.contains(*m_loadedNoteID))
        saveDesktopDraft(*m_loadedNoteID, false, userEditor());
    // Sent before the store changes, while the notes are still in place. An empty result means
    // that nothing moved, so the announcement is withdrawn.
    Q_EMIT rowsAboutToMove(NoteRowsMove::removal);
    const QSet<QUuid> trashed = m_store->trashNotes(m_selectedNoteIDs);
    if (trashed.isEmpty())
        Q_EMIT rowsMoveCancelled();
    if (m_toasts)
        m_toasts->showMovedToRecentlyDeleted(QList<QUuid>(trashed.cbegin(), trashed.cend()), restoreThrough(m_store));
    setSelectingNotes(false);
    m_selectedNoteIDs.clear();
    Q_EMIT selectionModeChanged();
    loadSelectedDesktopNote();
}

// ---- Context menu ------------------------------------------------------------------------------------

QString NotesViewModel::textToCopy(const NoteRecord& note) const
{
    // The open note's text is whatever the editor holds now, typed but unsaved text included.
    if (m_loadedNoteID == note.id)
        return liveDraftString();
    if (!m_store)
        return {};
    // The caller's record can be older than the stored one, so the stored copy wins and the
    // caller's serves only when the store finds no such id.
    const std::optional<NoteRecord> current = m_store->noteByID(note.id);
    return m_store->plainText(current ? current : std::optional<NoteRecord>(note));
}

QList<NoteContextMenuItem> NotesViewModel::noteContextMenuItems(const NoteRecord& note) const
{
    using Kind = NoteContextMenuItem::Kind;
    const std::optional<NoteRecord> current = m_store ? m_store->noteByID(note.id) : std::nullopt;
    const bool pinned = current ? current->isPinned : note.isPinned;
    const bool picked = m_selectedNoteIDs.contains(note.id);
    return {
        {Kind::copyText, QStringLiteral("复制正文"), QStringLiteral("doc.on.doc"),
         !trimmedNotesQuery(textToCopy(note)).isEmpty(), false},
        pinned ? NoteContextMenuItem{Kind::togglePin, QStringLiteral("取消置顶"), QStringLiteral("pin.slash"), true, false}
               : NoteContextMenuItem{Kind::togglePin, QStringLiteral("置顶"), QStringLiteral("pin"), true, false},
        {Kind::addToCollection, QStringLiteral("加入合集"), QStringLiteral("folder.badge.plus"), true, false},
        picked ? NoteContextMenuItem{Kind::toggleSelection, QStringLiteral("取消选择这条随手记"),
                                     QStringLiteral("checkmark.circle.fill"), true, false}
               : NoteContextMenuItem{Kind::toggleSelection, QStringLiteral("选择这条随手记"),
                                     QStringLiteral("checkmark.circle"), true, false},
        {Kind::separator, QString(), QString(), true, false},
        {Kind::deleteNote, QStringLiteral("删除随手记"), QStringLiteral("trash"), true, true},
    };
}

void NotesViewModel::triggerContextMenuItem(NoteContextMenuItem::Kind kind, const NoteRecord& note)
{
    using Kind = NoteContextMenuItem::Kind;
    switch (kind) {
    case Kind::copyText: {
        const QString text = textToCopy(note);
        // The text may have changed since the menu was built, so it is tested again. Trimming
        // serves the test only; the copied text is untrimmed.
        if (!trimmedNotesQuery(text).isEmpty())
            copyNoteText(text);
        break;
    }
    case Kind::togglePin: togglePinned(note); break;
    case Kind::addToCollection: setCollectionPickerNoteID(note.id); break;
    case Kind::toggleSelection:
        // Outside the mode this starts a new selection with just this note, dropping leftover
        // picks; inside it the other picks stay.
        if (m_isSelectingNotes)
            toggleNoteSelection(note.id);
        else
            beginNoteSelection(note.id);
        break;
    case Kind::separator: break;
    case Kind::deleteNote: setNotePendingDeletion(note); break;
    }
}

void NotesViewModel::copyNoteText(const QString& text)
{
    if (!m_services->writePasteboardText(text))
        return;
    if (m_toasts)
        m_toasts->show(L(QStringLiteral("文字已复制")));
}

void NotesViewModel::togglePinned(const NoteRecord& note)
{
    if (!m_store)
        return;
    const std::optional<NoteRecord> current = m_store->noteByID(note.id);
    // The target is the opposite of the stored state, not of the caller's record: stored as
    // unpinned but recorded as pinned gives true.
    const bool pinned = !(current ? current->isPinned : note.isPinned);
    Q_EMIT rowsAboutToMove(NoteRowsMove::pin);
    m_store->setPinned(pinned, note.id);
    const std::optional<NoteRecord> after = m_store->noteByID(note.id);
    if (!after || after->isPinned != pinned)
        Q_EMIT rowsMoveCancelled();
}

// Uses the store without a check, so the caller must have tested it, as confirmNoteDeletion does.
void NotesViewModel::trashNote(const NoteRecord& note)
{
    Q_EMIT rowsAboutToMove(NoteRowsMove::removal);
    const QSet<QUuid> trashed = m_store->trashNotes({note.id});
    if (trashed.isEmpty())
        Q_EMIT rowsMoveCancelled();
    if (m_toasts)
        m_toasts->showMovedToRecentlyDeleted(QList<QUuid>(trashed.cbegin(), trashed.cend()), restoreThrough(m_store));
    if (m_selectedNoteIDs.remove(note.id))
        Q_EMIT selectionModeChanged();
}

void NotesViewModel::confirmNoteDeletion(const NoteRecord& note)
{
    if (!m_store)
        return;
    // The loaded note counts as selected too: with no explicit selection the editor shows the first note.
    const bool isOpen = m_store->selectedNoteID() == note.id || m_loadedNoteID == note.id;
    // The draft is saved before the trashing so that typed text reaches the trashed copy. isOpen
    // is taken beforehand because trashing may change the store's selection.
    if (isOpen) {
        m_draft.cancelAutoSave();
        saveDesktopDraft(note.id, false, userEditor());
    }
    trashNote(note);
    if (isOpen)
        loadSelectedDesktopNote();
}

bool NotesViewModel::createCollectionFromSelection(const QString& title)
{
    // On failure the mode and the picks stay, so the same notes can be tried again.
    if (!m_store || !m_store->createManualCollection(title, m_selectedNoteIDs))
        return false;
    setSelectingNotes(false);
    m_selectedNoteIDs.clear();
    Q_EMIT selectionModeChanged();
    if (m_toasts)
        m_toasts->show(L(QStringLiteral("已创建合集")));
    return true;
}

} // namespace pinwharf
