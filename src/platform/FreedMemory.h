#pragma once

namespace pinwharf {

/// Gives the pages of freed heap memory back to the system. Work spread over many threads frees much of its
/// memory in those threads' heaps, which the allocator otherwise keeps resident for the whole session.
/// Takes a few milliseconds over a large heap: call it off the GUI thread after such work.
void releaseFreedMemory();

} // namespace pinwharf
