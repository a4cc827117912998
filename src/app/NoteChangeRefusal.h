#pragma once

namespace pinwharf {

class NoteStore;
class StatusToastCenter;

/// While the notes file cannot be read the store refuses every change, and waiting does not help: shows the
/// store's own message about the unreadable file (true). Outside recovery mode it shows nothing (false).
bool showRecoveryModeMessage(StatusToastCenter& toasts, const NoteStore& store);

/// A change the store refused: the recovery-mode message above, else "暂时无法保存随手记，请稍后重试。".
void showRefusedNoteChange(StatusToastCenter& toasts, const NoteStore& store);

} // namespace pinwharf
