#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

namespace pinwharf {

/// One entry of a note row's context menu, described without widgets. The page turns it into a QMenu;
/// `NotesViewModel::triggerContextMenuItem` runs it.
struct NoteContextMenuItem {
    enum class Kind { copyText, togglePin, addToCollection, toggleSelection, separator, deleteNote };
    Kind kind = Kind::separator;
    /// The untranslated Chinese title ("复制正文"); empty for the separator.
    QString title;
    /// The design's symbol name ("doc.on.doc").
    QString symbol;
    bool enabled = true;
    bool destructive = false;

    friend bool operator==(const NoteContextMenuItem&, const NoteContextMenuItem&) = default;
};

} // namespace pinwharf
