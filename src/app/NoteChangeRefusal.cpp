/*
 * Chooses the toast for a note change that cannot go ahead, and the checks return whether they
 * showed one. The store's own error for a corrupt archive comes before the general retry text.
 */
#include "app/NoteChangeRefusal.h"

#include "app/StatusToastCenter.h"
#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"

namespace pinwharf {

bool showRecoveryModeMessage(StatusToastCenter& toasts, const NoteStore& store)
{
    if (store.dataHealthState() != DataHealthState::archiveCorrupted)
        return false;
    const std::optional<QString>& reason = store.localPersistenceError();
    // Returning false here lets `showRefusedNoteChange` fall back to its general text.
    if (!reason)
        return false;
    toasts.show(*reason);
    return true;
}

QString unreadableNoteBodyMessage() { return L(QStringLiteral("随手记正文无法读取，已原样保留，未做改动。")); }

bool showUnreadableNoteBody(StatusToastCenter& toasts, NoteStore& store, const QList<QUuid>& noteIDs)
{
    // Stops at the first unreadable body, so several give one toast.
    for (const QUuid& id : noteIDs) {
        if (!store.canReadBody(store.noteByID(id))) {
            toasts.show(unreadableNoteBodyMessage());
            return true;
        }
    }
    return false;
}

void showRefusedNoteChange(StatusToastCenter& toasts, const NoteStore& store)
{
    if (!showRecoveryModeMessage(toasts, store))
        toasts.show(L(QStringLiteral("暂时无法保存随手记，请稍后重试。")));
}

} // namespace pinwharf
