#pragma once

#include "app/StatusToastCenter.h"
#include "model/NoteAnalysis.h"
#include "model/NoteAttachment.h"
#include "model/NoteContentEditor.h"
#include "model/NoteRecord.h"
#include "platform/Clock.h"
#include "platform/Timing.h"
#include "platform/richtext/AttributedText.h"
#include "storage/NoteContentSave.h"
#include "storage/NoteStoreTypes.h"
#include "ui/editor/RichTextFormatAction.h"
#include "ui/notes/DesktopDraft.h"
#include "ui/notes/NoteContextMenuModel.h"
#include "ui/notes/NotesSearch.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace pinwharf {

class NoteStore;
class NotesDraftKeeper;
class NotesPageServices;

/// A request to put the text cursor into a newly made note.
struct DesktopNewNoteFocus {
    QUuid noteID;
    QUuid request;
    friend bool operator==(const DesktopNewNoteFocus&, const DesktopNewNoteFocus&) = default;
};

/// Text the AI appended, revealed once over the editor.
struct AIInkReveal {
    QUuid id;
    QString text;
    friend bool operator==(const AIInkReveal&, const AIInkReveal&) = default;
};

/// A reminder suggestion being confirmed in its sheet.
struct ReminderSuggestionConfirmation {
    QUuid id;
    NoteReminderSuggestion suggestion;
    QUuid noteID;
    QString parentTitle;
    friend bool operator==(const ReminderSuggestionConfirmation&, const ReminderSuggestionConfirmation&) = default;
};

/// The notes file that cannot be read (the store is in recovery mode) and the folder that holds its copy.
struct UnreadableNotesFile {
    QString file;
    QString copyFolder;
    friend bool operator==(const UnreadableNotesFile&, const UnreadableNotesFile&) = default;
};

/// What the note list shows when it has no rows.
enum class NoteListEmptyState {
    /// The list has rows.
    none,
    /// No query typed: "还没有随手记".
    noNotes,
    /// A query is typed and its search has not finished for the current query, tag and revision.
    searching,
    /// The search for exactly the current key finished and left nothing: the AI search fallback.
    noKeywordResults,
};

/// How a change the user makes moves the listed rows.
enum class NoteRowsMove {
    /// Pinning or unpinning re-sorts the rows.
    pin,
    /// A new note comes in and the rows after it move down.
    insertion,
    /// Notes leave and the rows after them move up.
    removal,
};

/// The notes page's state and actions, without widgets. The widgets of the page bind to it: they read the
/// state, listen to the change signals and call the actions. It observes the note store and lives as long as
/// the page; everything runs on the GUI thread except the keyword match (on copies, off the GUI thread).
///
/// Editing: the loaded note (`loadedDesktopNoteID`) has a title (`draftTitle`) and a body (`draftText`);
/// the editor reports edits through `textEdited`, which marks the draft dirty and (re)starts the 1.2 s
/// autosave. A save goes through `NoteStore::updateNoteContent`; a refused save keeps the edits, and the
/// edits of a note the page moves away from (or leaves) while refused go to the `NotesDraftKeeper`.
class NotesViewModel : public QObject {
    Q_OBJECT
public:
    struct Environment {
        /// Default `NoteStore::shared()`.
        NoteStore* store = nullptr;
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Default `StatusToastCenter::shared()`.
        StatusToastCenter* toasts = nullptr;
        /// Default: the draft keeper's services.
        std::shared_ptr<NotesPageServices> services;
        /// Default `NotesDraftKeeper::forStore(*store)`.
        NotesDraftKeeper* draftKeeper = nullptr;
        /// Runs the keyword match off the GUI thread. Default: the global thread pool.
        std::function<void(std::function<void()>)> runInBackground;
    };

    static constexpr double kSearchDebounceSeconds = 0.12;
    static constexpr double kAutoSaveDelaySeconds = 1.2;
    /// A body that could not be unpacked reads again once memory is back, which nothing announces.
    static constexpr double kUnreadableBodyRecheckSeconds = 5;
    static constexpr int kSavedTitleMaximumLength = 40;

    explicit NotesViewModel(Environment environment, QObject* parent = nullptr);
    ~NotesViewModel() override;

    [[nodiscard]] NoteStore& store() const;
    /// While the notes file cannot be read: what the empty page says instead of "还没有随手记".
    [[nodiscard]] std::optional<UnreadableNotesFile> unreadableNotesFile() const;
    [[nodiscard]] Clock& clock() const { return m_clock; }
    [[nodiscard]] StatusToastCenter& toasts() const { return *m_toasts; }
    [[nodiscard]] NotesPageServices& services() const { return *m_services; }
    [[nodiscard]] NotesDraftKeeper& draftKeeper() const { return *m_keeper; }

    // ---- Page lifecycle -------------------------------------------------------------------------

    /// The page is shown: takes a pending open request, then loads the selected note.
    void pageAppeared();
    /// The page goes away: cancels the autosave and saves (a refused save is kept by the draft keeper).
    void pageDisappeared();

    // ---- Notes, tags and keyword search ------------------------------------------------------------

    [[nodiscard]] const QString& searchText() const { return m_searchText; }
    /// Also clears the AI search state when the text changes.
    void setSearchText(const QString& text);
    [[nodiscard]] const std::optional<QString>& selectedTag() const { return m_selectedTag; }
    void setSelectedTag(const std::optional<QString>& tag);
    /// Distinct tags of every note in the store, in the localized standard order.
    [[nodiscard]] QStringList allTags() const;
    /// The key built from the current search text, tag and store revision.
    [[nodiscard]] DesktopSearchKey currentSearchKey() const;
    [[nodiscard]] const std::optional<DesktopSearchResult>& desktopSearchResult() const { return m_searchResult; }
    /// The notes the list shows for the current query, search result and tag filter (see the .cpp).
    [[nodiscard]] QList<NoteRecord> filteredNotes() const;
    /// The ids of `filteredNotes`, without copying a note.
    [[nodiscard]] QList<QUuid> filteredNoteIDs() const;
    /// What the list shows in place of rows when `filteredNotes` is empty.
    [[nodiscard]] NoteListEmptyState emptyListState() const;
    /// True while a query is typed and no result exists for exactly the current key.
    [[nodiscard]] bool isSearchPending() const;
    /// The row preview: the store's cached plain text for the note's current data, else empty (never decodes).
    [[nodiscard]] QString previewText(const NoteRecord& note) const;

    // AI search by meaning (its flow lives with the search fallback panel).
    [[nodiscard]] const QList<QUuid>& aiSearchNoteIDs() const { return m_aiSearchNoteIDs; }
    void setAISearchNoteIDs(QList<QUuid> ids);
    [[nodiscard]] bool isAISearching() const { return m_isAISearching; }
    void setAISearching(bool searching);
    [[nodiscard]] bool aiSearchDidRun() const { return m_aiSearchDidRun; }
    void setAISearchDidRun(bool didRun);
    [[nodiscard]] const std::optional<QString>& aiSearchMessage() const { return m_aiSearchMessage; }
    void setAISearchMessage(std::optional<QString> message);
    void resetAISearch();

    // ---- The loaded note and its draft --------------------------------------------------------------

    /// The store's selected note (the first note when none is selected).
    [[nodiscard]] std::optional<NoteRecord> selectedNote() const;
    [[nodiscard]] const std::optional<QUuid>& loadedDesktopNoteID() const { return m_loadedNoteID; }
    /// The loaded note's body cannot be read (`NoteStore::canReadBody`): the editor shows it read-only with
    /// `unreadableNoteBodyMessage`, no edit or kept draft is saved over it, and it is loaded again (editable
    /// once it reads) when the note is selected or the store's notes or health change, and every
    /// `kUnreadableBodyRecheckSeconds` meanwhile.
    [[nodiscard]] bool loadedBodyIsUnreadable() const { return m_loadedBodyUnreadable; }
    [[nodiscard]] const QString& draftTitle() const { return m_draftTitle; }
    /// Restarts the autosave when the title changes.
    void setDraftTitle(const QString& title);
    /// The text the editor was loaded with; `draftTextRevision` grows with every assignment, so the editor
    /// reloads exactly when it changes.
    [[nodiscard]] const AttributedText& draftText() const { return m_draftText; }
    [[nodiscard]] quint64 draftTextRevision() const { return m_draftTextRevision; }
    /// Replaces the loaded text (the editor reloads) and drops the live storage; marks the draft dirty.
    void replaceDraftText(AttributedText text);
    [[nodiscard]] const DesktopDraft& desktopDraft() const { return m_draft; }
    /// The live body: the edited storage's text when set, else `draftText`.
    [[nodiscard]] AttributedText liveDraftText() const;
    [[nodiscard]] QString liveDraftString() const;

    /// The editor's text-edit handler: with a loaded note, keeps the live storage and marks the draft dirty;
    /// an open input-method composition only cancels the pending autosave, otherwise the autosave restarts.
    void textEdited(std::shared_ptr<const DraftTextStorage> storage, bool hasMarkedText);
    /// The editor's input method starts or ends a composition (also one that edits nothing). While it is
    /// open the editor's text is not replaced: a change of the note made elsewhere waits for its end.
    void setEditorComposing(bool composing);
    [[nodiscard]] bool isEditorComposing() const { return m_editorComposing; }

    /// The loaded note as the editor's text started from it. While the draft is clean, a change of the note
    /// made elsewhere (an import, an agent, the cloud sync) loads it again, keeping the editor where it was;
    /// a dirty draft is saved against this version (`NoteStore::updateNoteContent`), never over the change.
    [[nodiscard]] const std::optional<NoteContentBase>& loadedContentBase() const { return m_loadedBase; }
    /// What the editor tells about the loaded note after a save met a change made elsewhere (the change was
    /// joined with the edit, or kept as a copy). It stays until dismissed or until the note, once shown with
    /// it, is left: a save on the way to another note keeps it for the note's next opening.
    [[nodiscard]] std::optional<QString> editorNotice() const;
    void dismissEditorNotice();

    /// Takes the pending open request when the store has its note (else it stays pending).
    void consumePendingOpenRequest();
    /// Loads the store's selected note into the draft, saving the previously loaded note first.
    void loadSelectedDesktopNote();
    /// The reaction to a change of the store's selection.
    void handleSelectedNoteChange(const std::optional<QUuid>& previous);
    /// Saves the draft when `noteID` is the loaded note and it has unsaved edits; true when nothing is left
    /// unsaved (saved, or nothing to save). A refusal shows the toast and keeps the draft dirty.
    bool saveDesktopDraft(const QUuid& noteID, bool triggersTagging, const NoteContentEditor& editor);
    /// (Re)starts the 1.2 s autosave when a note is selected.
    void scheduleDesktopAutoSave();
    /// Saves the loaded note with tagging and the user editor.
    void saveLoadedDesktopNote();
    /// The title stored for `noteID`: for a text note without analysis the first non-blank line of the live
    /// body, trimmed and cut to 40 user-perceived characters ("空白随手记" when all blank); else `draftTitle`.
    [[nodiscard]] QString desktopTitleForSave(const QUuid& noteID) const;
    /// The user editor at the current time.
    [[nodiscard]] NoteContentEditor userEditor() const;

    [[nodiscard]] bool desktopShowsMarkdownPreview() const { return m_showsMarkdownPreview; }
    void setDesktopShowsMarkdownPreview(bool shows);
    [[nodiscard]] const std::optional<DesktopNewNoteFocus>& desktopNewNoteFocus() const { return m_newNoteFocus; }
    [[nodiscard]] const std::optional<RichTextFormatCommand>& formatCommand() const { return m_formatCommand; }
    void setFormatCommand(std::optional<RichTextFormatCommand> command);
    [[nodiscard]] const std::optional<AIInkReveal>& aiInkReveal() const { return m_aiInkReveal; }
    void setAIInkReveal(std::optional<AIInkReveal> reveal);
    [[nodiscard]] bool isExecutingAIAction() const { return m_isExecutingAIAction; }
    void setExecutingAIAction(bool executing);
    /// The page a note was opened from when that was not the notes page.
    [[nodiscard]] const std::optional<NoteOpenOrigin>& returnOrigin() const { return m_returnOrigin; }
    void setReturnOrigin(std::optional<NoteOpenOrigin> origin);

    // ---- New note ----------------------------------------------------------------------------------

    /// Ctrl+N: saves the draft (stops when refused), clears query and tag, leaves selection mode, and
    /// reuses a pristine blank note or inserts a new one; then asks the editor for focus.
    void createDesktopNote();

    // ---- Selection mode -----------------------------------------------------------------------------

    [[nodiscard]] bool isSelectingNotes() const { return m_isSelectingNotes; }
    [[nodiscard]] const QSet<QUuid>& selectedNoteIDs() const { return m_selectedNoteIDs; }
    [[nodiscard]] const std::optional<QUuid>& desktopBatchFocusedNoteID() const { return m_batchFocusedNoteID; }
    void setDesktopBatchFocusedNoteID(std::optional<QUuid> id);
    /// Saves the draft, empties the picked set (picking `noteID` when given) and enters selection mode.
    void beginNoteSelection(const std::optional<QUuid>& noteID = std::nullopt);
    void toggleNoteSelection(const QUuid& noteID);
    /// Sets the mode; every switch clears the focus row of selection mode.
    void setSelectingNotes(bool selecting);
    /// The toolbar switch: leaves the mode (set emptied) or begins it with nothing picked.
    void toggleSelectionMode();
    /// True when `displayed` is not empty and every note in it is picked.
    [[nodiscard]] bool allDisplayedNotesSelected(const QList<NoteRecord>& displayed) const;
    [[nodiscard]] bool allDisplayedNoteIDsSelected(const QList<QUuid>& displayed) const;
    /// "全选" / "取消全选" over the displayed notes only.
    void toggleSelectAllVisible(bool allDisplayedSelected, const QList<NoteRecord>& displayed);
    void toggleSelectAllVisibleIDs(bool allDisplayedSelected, const QList<QUuid>& displayed);
    /// The confirmed batch delete: trashes the picked notes with an undo toast, leaves the mode, reloads.
    void deleteSelectedNotes();
    [[nodiscard]] bool showsBatchDeleteConfirmation() const { return m_showsBatchDeleteConfirmation; }
    void setShowsBatchDeleteConfirmation(bool shows);
    /// "删除的随手记保留 7 天，到期后自动清理。", looked up.
    [[nodiscard]] static QString deletionRetentionMessage();

    // ---- Context menu and single delete ------------------------------------------------------------

    /// The items of a row's menu, in order, with their titles and enabled states.
    [[nodiscard]] QList<NoteContextMenuItem> noteContextMenuItems(const NoteRecord& note) const;
    void triggerContextMenuItem(NoteContextMenuItem::Kind kind, const NoteRecord& note);
    /// The text "复制正文" copies: the live draft for the loaded note, else the store's plain text.
    [[nodiscard]] QString textToCopy(const NoteRecord& note) const;
    /// Writes the text to the clipboard; toasts "文字已复制" only when the write succeeded.
    void copyNoteText(const QString& text);
    void togglePinned(const NoteRecord& note);
    [[nodiscard]] const std::optional<NoteRecord>& notePendingDeletion() const { return m_notePendingDeletion; }
    void setNotePendingDeletion(std::optional<NoteRecord> note);
    /// "删除": saves the open draft first when it is this note, trashes it with undo, reloads.
    void confirmNoteDeletion(const NoteRecord& note);
    /// The create-collection sheet's action; true when the store made the collection.
    bool createCollectionFromSelection(const QString& title);

    // ---- Sheets, panes and editor flags -------------------------------------------------------------

    [[nodiscard]] bool showsCreateCollection() const { return m_showsCreateCollection; }
    void setShowsCreateCollection(bool shows);
    [[nodiscard]] const std::optional<QUuid>& collectionPickerNoteID() const { return m_collectionPickerNoteID; }
    void setCollectionPickerNoteID(std::optional<QUuid> id);
    [[nodiscard]] const std::optional<NoteAttachment>& previewedAttachment() const { return m_previewedAttachment; }
    void setPreviewedAttachment(std::optional<NoteAttachment> attachment);
    [[nodiscard]] const std::optional<ReminderSuggestionConfirmation>& reminderConfirmation() const
    {
        return m_reminderConfirmation;
    }
    void setReminderConfirmation(std::optional<ReminderSuggestionConfirmation> confirmation);
    /// The reminder sheet's confirm: the suggestion with the chosen due date goes to the app model.
    void confirmReminderSuggestion(const ReminderSuggestionConfirmation& confirmation, std::optional<Date> dueDate);
    [[nodiscard]] bool isShowingMergeGame() const { return m_isShowingMergeGame; }
    void setShowingMergeGame(bool showing);
    [[nodiscard]] bool isShowingDesktopGallery() const { return m_isShowingDesktopGallery; }
    void setShowingDesktopGallery(bool showing);
    [[nodiscard]] bool isShowingDesktopConnections() const { return m_isShowingDesktopConnections; }
    void setShowingDesktopConnections(bool showing);
    /// Saves, selects and loads the note, then closes the gallery / the star map.
    void openNoteFromGallery(const QUuid& noteID);
    void openNoteFromConnections(const QUuid& noteID);

    [[nodiscard]] bool showsNoteInspector() const { return m_showsNoteInspector; }
    void setShowsNoteInspector(bool shows);
    [[nodiscard]] bool showsInspectorTagEditor() const { return m_showsInspectorTagEditor; }
    void setShowsInspectorTagEditor(bool shows);
    [[nodiscard]] bool isTagEditorPresented() const { return m_isTagEditorPresented; }
    void setTagEditorPresented(bool presented);
    [[nodiscard]] bool isImportingImage() const { return m_isImportingImage; }
    void setImportingImage(bool importing);
    [[nodiscard]] bool isImageDropTarget() const { return m_isImageDropTarget; }
    void setImageDropTarget(bool target);

Q_SIGNALS:
    /// The listed notes or the tags may have changed (notes, query, tag, search result, AI ids).
    void notesChanged();
    /// Search text, tag filter or the pending state of the search changed.
    void searchChanged();
    /// The AI search fields changed.
    void aiSearchChanged();
    /// The store's selected note (or its record) changed.
    void selectedNoteChanged();
    /// Loaded note, title, text, markdown preview, focus request, format command or ink reveal changed.
    void draftChanged();
    /// Whether the draft has unsaved edits changed.
    void needsSaveChanged();
    /// Selection mode, the picked set or the focus row changed.
    void selectionModeChanged();
    /// The user is about to move rows: pin or unpin a note, add a note or remove notes. The notes change
    /// follows through `notesChanged`, or `rowsMoveCancelled` when the store changed nothing.
    void rowsAboutToMove(pinwharf::NoteRowsMove move);
    void rowsMoveCancelled();
    /// A sheet, pane, confirmation, editor flag or the return origin changed.
    void presentationChanged();

private:
    void visitFilteredNotes(const std::function<void(const NoteRecord&)>& visit) const;
    void observeStore();
    void handleStoreNotesPublished();
    void handleStoreSelectionChanged();
    void restartSearch();
    void runDesktopSearch(DesktopSearchKey key);
    void applySearchResult(const DesktopSearchKey& key, QList<QUuid> ids, quint64 generation);
    void keepRefusedDraft(const QUuid& noteID);
    /// Saves the draft of `noteID`; a refusal hands it to the draft keeper and leaves the draft clean.
    void saveOrKeepDraft(const QUuid& noteID);
    void retryRefusedLoadedDraft();
    /// Loads the selected note again while its body could not be read.
    void reloadUnreadableBody();
    void retryKeptDrafts();
    /// False when the store takes no changes.
    bool insertBlankNote();
    void trashNote(const NoteRecord& note);
    void openNoteFromSheet(const QUuid& noteID);
    void setNeedsSave(bool needsSave);
    void setNewNoteFocus(std::optional<DesktopNewNoteFocus> focus);
    void assignDraftText(AttributedText text);
    /// Loads the loaded note again when another writer changed it and nothing of the editor's is unsaved.
    void followLoadedNoteChanges();
    /// After a save: the stored note is the editor's base; a joined text is loaded into the editor.
    void adoptSavedContent(const QUuid& noteID, const QString& title, const EditorSaveResult& result);
    void markEditorNoticeShown(const QUuid& noteID);

    QPointer<NoteStore> m_store;
    std::optional<UnreadableNotesFile> m_shownUnreadableFile;
    Clock& m_clock;
    QPointer<StatusToastCenter> m_toasts;
    std::shared_ptr<NotesPageServices> m_services;
    NotesDraftKeeper* m_keeper;
    std::function<void(std::function<void()>)> m_runInBackground;

    // Search.
    QString m_searchText;
    std::optional<QString> m_selectedTag;
    std::optional<DesktopSearchResult> m_searchResult;
    std::optional<DesktopSearchKey> m_runningKey;
    CancellationToken m_searchCancel;
    quint64 m_searchGeneration = 0;
    std::unique_ptr<Debouncer> m_searchDebounce;
    QList<QUuid> m_aiSearchNoteIDs;
    bool m_isAISearching = false;
    bool m_aiSearchDidRun = false;
    std::optional<QString> m_aiSearchMessage;

    // Draft.
    std::optional<QUuid> m_observedSelectedNoteID;
    bool m_notesPublishQueued = false;
    bool m_isPageShown = false;
    bool m_lastSaveRefused = false;
    bool m_loadedBodyUnreadable = false;
    TimerHandle m_unreadableBodyRecheck;
    std::optional<QUuid> m_loadedNoteID;
    std::optional<NoteContentBase> m_loadedBase;
    bool m_editorComposing = false;
    QString m_draftTitle;
    AttributedText m_draftText;
    quint64 m_draftTextRevision = 0;
    DesktopDraft m_draft;
    bool m_showsMarkdownPreview = false;
    std::optional<DesktopNewNoteFocus> m_newNoteFocus;
    std::optional<RichTextFormatCommand> m_formatCommand;
    std::optional<AIInkReveal> m_aiInkReveal;
    bool m_isExecutingAIAction = false;
    std::optional<NoteOpenOrigin> m_returnOrigin;

    // Selection mode.
    bool m_isSelectingNotes = false;
    QSet<QUuid> m_selectedNoteIDs;
    std::optional<QUuid> m_batchFocusedNoteID;
    bool m_showsBatchDeleteConfirmation = false;

    // Presentations.
    std::optional<NoteRecord> m_notePendingDeletion;
    bool m_showsCreateCollection = false;
    std::optional<QUuid> m_collectionPickerNoteID;
    std::optional<NoteAttachment> m_previewedAttachment;
    std::optional<ReminderSuggestionConfirmation> m_reminderConfirmation;
    bool m_isShowingMergeGame = false;
    bool m_isShowingDesktopGallery = false;
    bool m_isShowingDesktopConnections = false;
    bool m_showsNoteInspector = false;
    bool m_showsInspectorTagEditor = false;
    bool m_isTagEditorPresented = false;
    bool m_isImportingImage = false;
    bool m_isImageDropTarget = false;
};

} // namespace pinwharf
