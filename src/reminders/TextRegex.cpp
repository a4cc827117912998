/*
 * Compiles a pattern once with ICU and runs searches and replacements over QStrings. Each search
 * views the QString's buffer through an alias, borrows a matcher from the pool and copies what it
 * finds into Match values, so nothing returned depends on ICU objects. Copies of a TextRegex share
 * the pattern, which stays unchanged after construction, and the pool, which a mutex guards. ICU
 * errors do not reach the caller; they just end the search.
 */
#include "reminders/TextRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <mutex>
#include <vector>

namespace pinwharf {

// Matchers point back to their pattern, so pattern is declared first: members are destroyed in
// reverse order, and it outlives the pool.
struct TextRegex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
    // Matchers are costly to build and not thread-safe: idle ones wait here for the next search.
    mutable std::mutex poolMutex;
    mutable std::vector<std::unique_ptr<icu::RegexMatcher>> pool;
};

namespace {

// Read-only alias of the QString's UTF-16 buffer: no copy, same indices.
icu::UnicodeString alias(const QString& text)
{
    // The false promises no terminator, so ICU goes by the length. The QString must stay alive and
    // unchanged while the alias is in use.
    return icu::UnicodeString(false, reinterpret_cast<const char16_t*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

TextRegex::Match readMatch(const icu::RegexMatcher& matcher, const QString& text)
{
    TextRegex::Match match;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t count = matcher.groupCount();
    match.groups.reserve(count + 1);
    // Runs to count inclusive because groupCount() leaves out group 0. For (a)|(b) on "b" the
    // groups become "b", "" and "b": ICU reports start -1 for the group that took no part.
    for (int32_t g = 0; g <= count; ++g) {
        const int32_t s = matcher.start(g, status);
        const int32_t e = matcher.end(g, status);
        if (U_FAILURE(status) || s < 0)
            match.groups.append(QString());
        else
            match.groups.append(text.mid(s, e - s));
    }
    match.start = matcher.start(status);
    match.end = matcher.end(status);
    return match;
}

// A matcher borrowed from the pattern's pool for one search over `input`, given back on destruction.
class PooledMatcher {
public:
    PooledMatcher(const TextRegex::Impl& impl, const icu::UnicodeString& input) : m_impl(impl)
    {
        {
            // The lock covers just the hand-over, so searches run in parallel. A matcher is built
            // only when none is idle, which keeps the pool no larger than the peak number of
            // simultaneous searches.
            std::lock_guard lock(impl.poolMutex);
            if (!impl.pool.empty()) {
                m_matcher = std::move(impl.pool.back());
                impl.pool.pop_back();
            }
        }
        UErrorCode status = U_ZERO_ERROR;
        if (!m_matcher)
            m_matcher.reset(impl.pattern->matcher(status));
        if (U_FAILURE(status))
            m_matcher.reset();
        // Rewinds the matcher and binds it to this input by reference. The input it held before
        // may already be gone, so a pooled matcher must not be used before this call.
        if (m_matcher)
            m_matcher->reset(input);
    }
    ~PooledMatcher()
    {
        if (!m_matcher)
            return;
        std::lock_guard lock(m_impl.poolMutex);
        m_impl.pool.push_back(std::move(m_matcher));
    }
    PooledMatcher(const PooledMatcher&) = delete;
    PooledMatcher& operator=(const PooledMatcher&) = delete;

    [[nodiscard]] explicit operator bool() const { return m_matcher != nullptr; }
    icu::RegexMatcher* operator->() const { return m_matcher.get(); }
    icu::RegexMatcher& operator*() const { return *m_matcher; }

private:
    const TextRegex::Impl& m_impl;
    std::unique_ptr<icu::RegexMatcher> m_matcher;
};

} // namespace

TextRegex::TextRegex(const QString& pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    auto impl = std::make_shared<Impl>();
    impl->pattern.reset(icu::RegexPattern::compile(alias(pattern), 0, parseError, status));
    // m_impl is set even when compilation fails; the null pattern inside it is what isValid()
    // tests, so m_impl itself needs no check.
    if (U_FAILURE(status))
        impl->pattern.reset();
    m_impl = std::move(impl);
}

TextRegex::~TextRegex() = default;
TextRegex::TextRegex(const TextRegex&) = default;
TextRegex& TextRegex::operator=(const TextRegex&) = default;

bool TextRegex::isValid() const { return m_impl->pattern != nullptr; }

bool TextRegex::containsMatch(const QString& text) const
{
    if (!isValid())
        return false;
    const icu::UnicodeString input = alias(text);
    UErrorCode status = U_ZERO_ERROR;
    // Declared after input so that it is destroyed first: ICU refers to input for the whole
    // search.
    PooledMatcher matcher(*m_impl, input);
    return matcher && matcher->find(status) && U_SUCCESS(status);
}

std::optional<TextRegex::Match> TextRegex::firstMatch(const QString& text) const
{
    if (!isValid())
        return std::nullopt;
    const icu::UnicodeString input = alias(text);
    UErrorCode status = U_ZERO_ERROR;
    PooledMatcher matcher(*m_impl, input);
    if (!matcher || !matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    return readMatch(*matcher, text);
}

std::optional<TextRegex::Match> TextRegex::firstMatch(const QString& text,
                                                     const std::function<bool(const Match&)>& accept) const
{
    if (!isValid())
        return std::nullopt;
    const icu::UnicodeString input = alias(text);
    UErrorCode status = U_ZERO_ERROR;
    PooledMatcher matcher(*m_impl, input);
    // Each find() goes on from the end of the previous match. accept may itself search with this
    // regex: the matcher in use is out of the pool and the mutex is free.
    while (matcher && matcher->find(status) && U_SUCCESS(status)) {
        Match match = readMatch(*matcher, text);
        if (accept(match))
            return match;
    }
    return std::nullopt;
}

std::optional<TextRegex::Match> TextRegex::lastMatch(const QString& text) const
{
    if (!isValid())
        return std::nullopt;
    const icu::UnicodeString input = alias(text);
    UErrorCode status = U_ZERO_ERROR;
    PooledMatcher matcher(*m_impl, input);
    std::optional<Match> last;
    // With "aa" on "aaa" the result is 0 to 2, since overlapping matches are not tried.
    while (matcher && matcher->find(status) && U_SUCCESS(status))
        last = readMatch(*matcher, text);
    return last;
}

QString TextRegex::replaceAll(const QString& text, const std::function<QString(const Match&)>& replacement) const
{
    if (!isValid())
        return text;
    const icu::UnicodeString input = alias(text);
    UErrorCode status = U_ZERO_ERROR;
    PooledMatcher matcher(*m_impl, input);
    QString result;
    // End of the part of text already handled. With \d+ replaced by "#" in "a1b22", the match 1 to
    // 2 adds "a#" and sets 2, the match 3 to 5 adds "b#" and sets 5, giving "a#b#".
    qsizetype copied = 0;
    bool replacedAny = false;
    while (matcher && matcher->find(status) && U_SUCCESS(status)) {
        const Match match = readMatch(*matcher, text);
        result += QStringView(text).mid(copied, match.start - copied);
        result += replacement(match);
        copied = match.end;
        replacedAny = true;
    }
    if (!replacedAny)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

// The replacement goes in literally; a "$1" in it is not expanded.
QString TextRegex::replaceAll(const QString& text, const QString& replacement) const
{
    return replaceAll(text, [&replacement](const Match&) { return replacement; });
}

} // namespace pinwharf
