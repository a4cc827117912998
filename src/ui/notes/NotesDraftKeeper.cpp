/*
 * Holds refused edits in memory, one draft per note id, and writes them back once the store takes
 * changes. Drafts come in through `keep` and leave either through `take`, back to the editor, or
 * through `retry`, into the store. The store's signals start `retry`, which leaves a draft in
 * place when its save is refused, so a later pass can try again. A save that met a foreign change
 * also leaves a notice for the editor.
 */
#include "ui/notes/NotesDraftKeeper.h"

#include "app/StatusToastCenter.h"
#include "platform/AppLanguage.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteStore.h"
#include "ui/notes/DesktopDraft.h"
#include "ui/notes/NotesPageServices.h"

namespace pinwharf {

NotesDraftKeeper::NotesDraftKeeper(NoteStore& store, StatusToastCenter& toasts,
                                   std::shared_ptr<NotesPageServices> services, QObject* parent)
    : QObject(parent), m_store(store), m_toasts(&toasts),
      m_services(services ? std::move(services) : NotesPageServices::defaults())
{
    // Queued: the retry changes the notes, which it must not do inside the store's own announcement.
    connect(&store, &NoteStore::diskLoadApplied, this, &NotesDraftKeeper::retry, Qt::QueuedConnection);
    connect(&store, &NoteStore::dataHealthStateChanged, this, &NotesDraftKeeper::retry, Qt::QueuedConnection);
}

NotesDraftKeeper::~NotesDraftKeeper() = default;

NotesDraftKeeper& NotesDraftKeeper::forStore(NoteStore& store)
{
    if (auto* keeper = store.findChild<NotesDraftKeeper*>(QString(), Qt::FindDirectChildrenOnly))
        return *keeper;
    // The store becomes the parent, so the next call finds this keeper above, and it is deleted
    // with the store.
    return *new NotesDraftKeeper(store, StatusToastCenter::shared(), nullptr, &store);
}

void NotesDraftKeeper::setServices(std::shared_ptr<NotesPageServices> services)
{
    // Null is ignored, since `services()` dereferences the pointer without a test.
    if (services)
        m_services = std::move(services);
}

void NotesDraftKeeper::keep(KeptDraft draft)
{
    const QUuid id = draft.noteID;
    m_drafts.insert(id, std::move(draft));
    Q_EMIT draftsChanged();
}

std::optional<NotesDraftKeeper::KeptDraft> NotesDraftKeeper::take(const QUuid& noteID)
{
    const auto it = m_drafts.find(noteID);
    if (it == m_drafts.end())
        return std::nullopt;
    // The draft is moved out before `erase` ends the iterator, and the signal comes last so that
    // listeners already find the note without a draft.
    KeptDraft draft = std::move(*it);
    m_drafts.erase(it);
    Q_EMIT draftsChanged();
    return draft;
}

void NotesDraftKeeper::setEditorNotice(std::optional<EditorNotice> notice)
{
    // The comparison includes `shown`, so a notice that differs only in that flag is stored and
    // announced too.
    if (m_notice == notice)
        return;
    m_notice = std::move(notice);
    Q_EMIT editorNoticeChanged();
}

std::optional<LocalizedText> NotesDraftKeeper::noticeFor(const EditorSaveResult& result, const NoteStore& store)
{
    switch (result.outcome) {
    case EditorSaveResult::Outcome::merged:
        return LocalizedText(QStringLiteral("这条随手记在别处也有改动，已和你的修改合在一起。"));
    case EditorSaveResult::Outcome::keptConflictCopy: {
        // If the copy has no id or is no longer in the store, the message is still given, with an
        // empty title.
        const NoteRecord* copy = result.conflictCopyID ? store.findNote(*result.conflictCopyID) : nullptr;
        if (result.titlesDiffer)
            return LocalizedText(
                QStringLiteral("这条随手记在别处改了标题。你的修改已保存，另一标题的版本另存为「%@」。"),
                {copy ? copy->title : QString()});
        return LocalizedText(QStringLiteral("这条随手记在别处也有改动。你的修改已保存，另一版本另存为「%@」。"),
                             {copy ? copy->title : QString()});
    }
    case EditorSaveResult::Outcome::refused:
    case EditorSaveResult::Outcome::saved:
        break;
    }
    return std::nullopt;
}

void NotesDraftKeeper::retry()
{
    // The signals arrive queued, so the store is asked for its state now, not when it emitted.
    // `m_retrying` stops a nested pass when a reaction to one of the saves below calls back in.
    if (m_drafts.isEmpty() || m_retrying || !m_store.canMutateNotes())
        return;
    m_retrying = true;
    bool changed = false;
    int recreated = 0;
    // A copy: saving publishes notes, and a page reacting to that may take a draft meanwhile.
    const QList<KeptDraft> drafts = m_drafts.values();
    for (const KeptDraft& draft : drafts) {
        // Skips a draft that was taken after the list was copied; its edits are the editor's
        // again.
        if (!m_drafts.contains(draft.noteID))
            continue;
        const NoteContentEditor editor = NoteContentEditor::makeUserEditor(m_store.clock().now());
        const QString body = draft.text.string();
        if (const std::optional<NoteRecord> note = m_store.noteByID(draft.noteID)) {
            const QString title = desktopSavedTitle(note, body, draft.draftTitle);
            // With a base the store can merge or set a conflict copy aside. Without one the save
            // yields a plain bool, mapped to saved or refused, so such a draft never produces a
            // notice.
            const EditorSaveResult result =
                draft.base ? m_store.updateNoteContent(draft.noteID, title, draft.text, editor, *draft.base, true)
                           : EditorSaveResult{m_store.updateNoteContent(draft.noteID, title, draft.text, editor)
                                                  ? EditorSaveResult::Outcome::saved
                                                  : EditorSaveResult::Outcome::refused,
                                              {}};
            if (!result.accepted())
                continue;
            m_drafts.remove(draft.noteID);
            changed = true;
            if (std::optional<LocalizedText> notice = noticeFor(result, m_store))
                setEditorNotice(EditorNotice{draft.noteID, std::move(*notice)});
            // The note is read again because a merge can leave text that differs from the draft.
            // Tagging then works on the merged text; for other accepted outcomes it gets the
            // draft's own body.
            const std::optional<NoteRecord> saved = m_store.noteByID(draft.noteID);
            m_services->scheduleAutomaticTagging(draft.noteID, saved ? saved->title : title,
                                                 result.outcome == EditorSaveResult::Outcome::merged
                                                     ? m_store.plainText(saved)
                                                     : body);
            continue;
        }
        // The note is gone (deleted elsewhere meanwhile): the edits come back as a note of their own, made
        // whole before it is inserted so that whoever loads the new selection sees the text.
        NoteRecord fresh;
        fresh.title = desktopSavedTitle(fresh, body, draft.draftTitle);
        fresh.richTextData = notebody::richTextData(draft.text);
        // If the styled text encodes to nothing although the body has characters, the bare string
        // is encoded instead, giving up the formatting.
        if (fresh.richTextData.isEmpty() && !body.isEmpty())
            fresh.richTextData = notebody::richTextData(AttributedText(body));
        fresh.tags = notebody::hashtags(body);
        fresh.lastContentEditor = editor;
        fresh.markUpdated(editor.editedAt);
        m_store.insertNote(fresh);
        const QString title = fresh.title;
        m_drafts.remove(draft.noteID);
        changed = true;
        ++recreated;
        // Tagging is aimed at the new record's id, as the draft's id no longer names a note.
        m_services->scheduleAutomaticTagging(fresh.id, title, body);
    }
    // Cleared before the closing signal, so a listener may start another pass.
    m_retrying = false;
    // One toast covers the whole pass: three recreated notes still show a single message.
    if (recreated > 0 && m_toasts)
        m_toasts->show(L(QStringLiteral("原随手记已不存在，未保存的内容已另存为新随手记。")));
    if (changed)
        Q_EMIT draftsChanged();
}

} // namespace pinwharf
