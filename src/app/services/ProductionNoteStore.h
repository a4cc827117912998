#pragma once

namespace pinwharf {

class NoteStore;

/// Makes the app's note store with its real neighbours (the web-article import task, …), installs it as
/// `NoteStore::shared()` and starts its disk load. Call once, before anything asks for the shared store.
NoteStore& installProductionNoteStore();

} // namespace pinwharf
