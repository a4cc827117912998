#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>

namespace pinwharf {

class NoteStore;
class StatusToastCenter;

/// While the notes file cannot be read the store refuses every change, and waiting does not help: shows the
/// store's own message about the unreadable file (true). Outside recovery mode it shows nothing (false).
bool showRecoveryModeMessage(StatusToastCenter& toasts, const NoteStore& store);

/// "随手记正文无法读取，已原样保留，未做改动。": a change refused because a body it starts from cannot be read
/// (`NoteStore::canReadBody`), looked up now.
[[nodiscard]] QString unreadableNoteBodyMessage();

/// Shows that message when the body of any of the notes cannot be read (true); otherwise nothing (false).
bool showUnreadableNoteBody(StatusToastCenter& toasts, NoteStore& store, const QList<QUuid>& noteIDs);

/// A change the store refused: the recovery-mode message above, else "暂时无法保存随手记，请稍后重试。".
void showRefusedNoteChange(StatusToastCenter& toasts, const NoteStore& store);

} // namespace pinwharf
