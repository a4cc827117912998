#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pinwharf {

/// A compiled regular expression with ICU semantics: Unicode `\b`, `\s`, `\w`, inline `(?i)`, and "." that
/// stops at any line terminator. Offsets are UTF-16 indices into the QString searched.
/// Compile once and share: matching on a const TextRegex is thread-safe.
class TextRegex {
public:
    struct Match {
        /// Group 0 first; a group that took no part is an empty string.
        QStringList groups;
        qsizetype start = 0;
        qsizetype end = 0;
        [[nodiscard]] QString captured(int group) const { return group < groups.size() ? groups[group] : QString(); }
    };

    /// A pattern that fails to compile gives a TextRegex that never matches.
    explicit TextRegex(const QString& pattern);
    ~TextRegex();
    TextRegex(const TextRegex&);
    TextRegex& operator=(const TextRegex&);

    [[nodiscard]] bool isValid() const;
    [[nodiscard]] bool containsMatch(const QString& text) const;
    [[nodiscard]] std::optional<Match> firstMatch(const QString& text) const;
    /// The first of the matches, left to right, that `accept` takes; a refused one is passed over whole.
    [[nodiscard]] std::optional<Match> firstMatch(const QString& text, const std::function<bool(const Match&)>& accept) const;
    [[nodiscard]] std::optional<Match> lastMatch(const QString& text) const;
    /// Replaces every match, left to right, by what `replacement` makes of it.
    [[nodiscard]] QString replaceAll(const QString& text, const std::function<QString(const Match&)>& replacement) const;
    [[nodiscard]] QString replaceAll(const QString& text, const QString& replacement) const;

    struct Impl; // opaque: ICU stays out of this header

private:
    std::shared_ptr<const Impl> m_impl;
};

} // namespace pinwharf
