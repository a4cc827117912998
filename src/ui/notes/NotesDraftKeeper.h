#pragma once

#include "app/StatusToastCenter.h"
#include "platform/LocalizedText.h"
#include "platform/richtext/AttributedText.h"
#include "storage/NoteContentSave.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUuid>

#include <memory>
#include <optional>

namespace pinwharf {

class NoteStore;
class NotesPageServices;

/// Edits the store refused to save (recovery mode, the load not finished yet), kept per note so that
/// neither a note switch nor leaving the page loses them. The notes page is rebuilt on every tab change;
/// the keeper lives beside the store (`forStore`) and outlives it.
///
/// A kept draft is saved again when the store can take changes once more (its load applied, its health
/// changed) and at every save the page makes. Reopening its note hands it back to the editor as unsaved
/// edits (`take`). A draft whose note has vanished is saved as a new note, and a toast says so.
class NotesDraftKeeper : public QObject {
    Q_OBJECT
public:
    struct KeptDraft {
        QUuid noteID;
        /// The page's title field when the draft was kept (voice, screenshot and analysed notes keep it).
        QString draftTitle;
        AttributedText text;
        /// The note as the edits started from it; none saves over whatever the note holds.
        std::optional<NoteContentBase> base;
    };

    /// What the editor tells about its note: an edit met a change made elsewhere.
    struct EditorNotice {
        QUuid noteID;
        LocalizedText text;
        /// The editor has shown it with its note open; leaving the note then ends it.
        bool shown = false;
        friend bool operator==(const EditorNotice&, const EditorNotice&) = default;
    };

    NotesDraftKeeper(NoteStore& store, StatusToastCenter& toasts, std::shared_ptr<NotesPageServices> services,
                     QObject* parent = nullptr);
    ~NotesDraftKeeper() override;

    /// The keeper of `store`, made on first use as a child of the store.
    [[nodiscard]] static NotesDraftKeeper& forStore(NoteStore& store);

    /// Keeps (or replaces) the draft of its note.
    void keep(KeptDraft draft);
    /// Hands the note's kept draft over and forgets it.
    [[nodiscard]] std::optional<KeptDraft> take(const QUuid& noteID);
    [[nodiscard]] bool contains(const QUuid& noteID) const { return m_drafts.contains(noteID); }
    [[nodiscard]] qsizetype count() const { return m_drafts.size(); }
    [[nodiscard]] QList<QUuid> noteIDs() const { return m_drafts.keys(); }

    /// Saves every kept draft the store now accepts (with the user as editor and automatic tagging); drafts
    /// of vanished notes become new notes. Nothing while the store refuses changes.
    void retry();

    /// The notice kept beside the store, so that a page built anew (a tab or language switch) shows it too.
    [[nodiscard]] const std::optional<EditorNotice>& editorNotice() const { return m_notice; }
    void setEditorNotice(std::optional<EditorNotice> notice);
    /// The text the editor shows after a save that met another writer's change; none when nothing was kept
    /// aside. "%@" is the title of the copy.
    [[nodiscard]] static std::optional<LocalizedText> noticeFor(const EditorSaveResult& result, const NoteStore& store);

    [[nodiscard]] NotesPageServices& services() const { return *m_services; }
    void setServices(std::shared_ptr<NotesPageServices> services);

Q_SIGNALS:
    void draftsChanged();
    void editorNoticeChanged();

private:
    NoteStore& m_store;
    QPointer<StatusToastCenter> m_toasts;
    std::shared_ptr<NotesPageServices> m_services;
    QHash<QUuid, KeptDraft> m_drafts;
    std::optional<EditorNotice> m_notice;
    bool m_retrying = false;
};

} // namespace pinwharf
