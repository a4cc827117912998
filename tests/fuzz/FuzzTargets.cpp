/*
 * Holds the table of fuzz targets and the setup shared by the drivers. A single macro list
 * produces both the declarations of the harness functions and the table that `findFuzzTarget`
 * searches, so the two cannot drift apart. A driver looks up its target, calls
 * `prepareFuzzProcess` once, and then feeds inputs to the target. The scratch folder and the clock
 * set there are process-wide state that stays the same from one input to the next.
 */
#include "FuzzTarget.h"

#include "platform/Clock.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

// Each row gives the name used on the command line and the namespace that holds the target's
// `fuzzOne`. A row without such a function fails at link time.
#define PINWHARF_FUZZ_TARGETS(X)                                                                                   \
    X("notes-archive", notesArchive)                                                                               \
    X("share-inbox", shareInbox)                                                                                   \
    X("rtf", rtf)                                                                                                  \
    X("zip", zip)                                                                                                  \
    X("backup-manifest", backupManifest)                                                                           \
    X("loose-files", looseFiles)                                                                                   \
    X("markdown", markdown)                                                                                        \
    X("due-date", dueDate)                                                                                         \
    X("ai-answers", aiAnswers)                                                                                     \
    X("user-defaults", userDefaults)                                                                               \
    X("clipboard-index", clipboardIndex)

// Opens a namespace from the root, so the list has to be expanded outside any other namespace.
#define PINWHARF_FUZZ_DECLARE(name, ns)                                                                            \
    namespace pinwharf::fuzz::ns {                                                                                 \
    int fuzzOne(const std::uint8_t* data, std::size_t size);                                                       \
    }
PINWHARF_FUZZ_TARGETS(PINWHARF_FUZZ_DECLARE)

namespace pinwharf::fuzz {

namespace {
#define PINWHARF_FUZZ_ENTRY(name, ns) FuzzTarget{name, &ns::fuzzOne},
constexpr FuzzTarget kTargets[] = {PINWHARF_FUZZ_TARGETS(PINWHARF_FUZZ_ENTRY)};
} // namespace

std::span<const FuzzTarget> fuzzTargets() { return kTargets; }

const FuzzTarget* findFuzzTarget(std::string_view name)
{
    for (const FuzzTarget& target : kTargets)
        if (name == target.name)
            return &target;
    return nullptr;
}

void fuzzFailure(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "fuzz: broken promise at %s:%d: %s\n", file, line, what);
    // `abort` does not promise to flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

namespace {
// A static inside a function is built on first use, so no order of initialization between files
// matters.
QString& scratchFolderPath()
{
    static QString path;
    return path;
}
} // namespace

const QString& fuzzScratchFolder()
{
    // Stops at once if the driver skipped the setup, before a harness can build file names from an
    // empty path.
    if (scratchFolderPath().isEmpty())
        fuzzFailure("a scratch folder set by the driver", __FILE__, __LINE__);
    return scratchFolderPath();
}

void prepareFuzzProcess(const QString& scratchFolder)
{
    scratchFolderPath() = scratchFolder;
    // Whatever asks for the user's folders (settings read on the way) gets ones inside the scratch folder.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, (scratchFolder + QStringLiteral("/") + QString::fromLatin1(name)).toLocal8Bit());
    // 2025-03-05 10:00 in Shanghai; never destroyed, as the shared clock must outlive every user.
    static auto* clock = new ManualClock(Date::fromUnixSeconds(1741140000));
    Clock::setShared(clock);
}

// With a count of 5, a first byte of 7 picks variant 2 and the data starts at the second byte. An
// empty input picks variant 0 with no data, so `data[0]` is never read there. The count must not
// be zero. The result points into the caller's buffer and copies nothing.
SelectedInput selectVariant(const std::uint8_t* data, std::size_t size, std::size_t count)
{
    if (size == 0)
        return {0, data, 0};
    return {std::size_t(data[0]) % count, data + 1, size - 1};
}

} // namespace pinwharf::fuzz
