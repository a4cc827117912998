#pragma once

#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pinwharf::fuzz {

/// One reader of outside input driven with arbitrary bytes. Returns 0; a broken promise aborts the process
/// (through `fuzzRequire`) so that both the fuzzer and the replay test see it.
using FuzzFunction = int (*)(const std::uint8_t* data, std::size_t size);

struct FuzzTarget {
    const char* name;
    FuzzFunction fuzzOne;
};

[[nodiscard]] std::span<const FuzzTarget> fuzzTargets();
[[nodiscard]] const FuzzTarget* findFuzzTarget(std::string_view name);

/// Prints what failed and aborts.
[[noreturn]] void fuzzFailure(const char* what, const char* file, int line);

/// The one folder harnesses may write into.
[[nodiscard]] const QString& fuzzScratchFolder();

/// What a driver does before the first input: the scratch folder, and a fixed whole-second clock so that an
/// input always does the same (decoders fill missing dates with "now", and ISO-8601 texts hold whole seconds).
void prepareFuzzProcess(const QString& scratchFolder);

/// Inputs whose first byte picks one of `count` readers; the rest is that reader's input.
struct SelectedInput {
    std::size_t variant = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};
[[nodiscard]] SelectedInput selectVariant(const std::uint8_t* data, std::size_t size, std::size_t count);

} // namespace pinwharf::fuzz

#define FUZZ_REQUIRE(condition)                                                                                    \
    do {                                                                                                           \
        if (!(condition))                                                                                          \
            ::pinwharf::fuzz::fuzzFailure(#condition, __FILE__, __LINE__);                                          \
    } while (false)
