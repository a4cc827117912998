#pragma once

#include "model/NoteRecord.h"
#include "platform/Clock.h"
#include "platform/richtext/AttributedText.h"

#include <memory>
#include <optional>

namespace pinwharf {

/// The editor's live text, read only when something needs it (a save, a copy). The editor pane hands one
/// over on every edit; reading it at save time spares a copy of the text per keystroke.
class DraftTextStorage {
public:
    virtual ~DraftTextStorage() = default;
    [[nodiscard]] virtual AttributedText attributedText() const = 0;
    /// The plain string; block breaks as "\n".
    [[nodiscard]] virtual QString string() const { return attributedText().string(); }

    /// A storage holding a fixed text (tests, and editors that already hand out a copy).
    [[nodiscard]] static std::shared_ptr<const DraftTextStorage> snapshot(AttributedText text);
};

/// The unsaved editor state of the notes page, one object for the page's life, mutated in place.
struct DesktopDraft {
    /// The editor's live text once the user has edited the loaded note; none right after a load.
    std::shared_ptr<const DraftTextStorage> editedStorage;
    /// The loaded note has edits the store has not accepted yet.
    bool needsSave = false;
    /// The pending autosave; inactive when none.
    TimerHandle autoSaveTask;

    [[nodiscard]] bool hasAutoSaveTask() const { return autoSaveTask.isActive(); }
    void cancelAutoSave() { autoSaveTask.cancel(); autoSaveTask = {}; }
};

/// The title a draft is saved under. For a text note without an analysis: the first line of `body` that is
/// not blank, trimmed and cut to its first 40 user-perceived characters, or the looked-up "空白随手记" when
/// every line is blank. For any other note, or none: `draftTitle`.
/// "\n\n  Plan for Monday  \nrest" → "Plan for Monday".
[[nodiscard]] QString desktopSavedTitle(const std::optional<NoteRecord>& note, const QString& body,
                                        const QString& draftTitle);

} // namespace pinwharf
