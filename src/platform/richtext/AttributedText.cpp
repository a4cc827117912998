/*
 * Stores a string together with a list of attribute runs that cover it in order, without gaps or
 * empty runs, neighbours always differing in attributes. Appending extends the last run or adds
 * one. Range edits go through modifyAttributes, which splits runs at the range's borders, changes
 * the runs between them and merges equal neighbours again. Lookups and copies find their run by
 * binary search, which relies on the runs staying sorted by start.
 */
#include "platform/richtext/AttributedText.h"

#include <algorithm>

namespace pinwharf {

AttributedText::AttributedText(const QString& text, const TextAttributes& attributes)
{
    append(text, attributes);
}

std::size_t AttributedText::runIndexAt(int index) const
{
    // Finds the first run starting after index; the one before it holds index. With starts 0, 4, 9
    // and index 4 this yields run 1. Without runs, or with a negative index, the subtraction would
    // wrap around.
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), index,
                               [](int i, const Run& run) { return i < run.start; });
    return std::size_t(it - m_runs.begin()) - 1;
}

const AttributedText::Run& AttributedText::runAt(int index) const
{
    Q_ASSERT(index >= 0 && index < length());
    return m_runs[runIndexAt(index)];
}

const TextAttributes& AttributedText::attributesAt(int index) const
{
    return runAt(index).attributes;
}

void AttributedText::append(const QString& text, const TextAttributes& attributes)
{
    if (text.isEmpty())
        return;
    const int start = length();
    m_text += text;
    if (!m_runs.empty() && m_runs.back().attributes == attributes)
        m_runs.back().length += int(text.size());
    else
        m_runs.push_back(Run{start, int(text.size()), attributes});
}

void AttributedText::append(const AttributedText& other)
{
    for (const Run& run : other.m_runs)
        append(other.m_text.mid(run.start, run.length), run.attributes);
}

std::size_t AttributedText::splitAt(int index)
{
    const std::size_t i = runIndexAt(index);
    Run& run = m_runs[i];
    if (run.start == index)
        return i;
    // Splitting a run of start 0 and length 10 at 4 leaves 0–4 and inserts 4–10. The run is
    // shortened before the insert, which invalidates the reference to it.
    Run tail{index, run.start + run.length - index, run.attributes};
    run.length = index - run.start;
    m_runs.insert(m_runs.begin() + std::ptrdiff_t(i) + 1, std::move(tail));
    return i + 1;
}

void AttributedText::coalesce(std::size_t first, std::size_t last)
{
    // Merges equal neighbours in [first, last], including the neighbours just outside.
    std::size_t lo = first > 0 ? first - 1 : 0;
    std::size_t hi = std::min(last + 1, m_runs.size() - 1);
    std::size_t out = lo;
    for (std::size_t i = lo + 1; i <= hi; ++i) {
        if (m_runs[out].attributes == m_runs[i].attributes) {
            m_runs[out].length += m_runs[i].length;
        } else {
            ++out;
            if (out != i)
                m_runs[out] = std::move(m_runs[i]);
        }
    }
    m_runs.erase(m_runs.begin() + std::ptrdiff_t(out) + 1, m_runs.begin() + std::ptrdiff_t(hi) + 1);
}

void AttributedText::modifyAttributes(int start, int len, const std::function<void(TextAttributes&)>& change)
{
    // The sum is 64-bit so a huge len cannot overflow. The range is cut, not shifted: start -2
    // with len 5 covers 0 to 3.
    const int end = int(std::clamp<qint64>(qint64(start) + std::max(len, 0), 0, length()));
    start = std::clamp(start, 0, end);
    if (start == end)
        return;
    const std::size_t first = splitAt(start);
    // Splitting at end second keeps first valid, since the insertion lands behind it. No run
    // starts at length(), so splitting there would create an empty one.
    const std::size_t last = end < length() ? splitAt(end) - 1 : m_runs.size() - 1;
    for (std::size_t i = first; i <= last; ++i)
        change(m_runs[i].attributes);
    coalesce(first, last);
}

void AttributedText::setLink(int start, int len, const QString& url)
{
    modifyAttributes(start, len, [&](TextAttributes& a) { a.link = url; });
}

void AttributedText::setParagraphStyle(int start, int len, const ParagraphStyle& style)
{
    modifyAttributes(start, len, [&](TextAttributes& a) { a.paragraph = style; });
}

AttributedText AttributedText::mid(int start, int len) const
{
    AttributedText result;
    const int end = int(std::clamp<qint64>(qint64(start) + std::max(len, 0), 0, length()));
    start = std::clamp(start, 0, end);
    if (start == end)
        return result;
    for (std::size_t i = runIndexAt(start); i < m_runs.size() && m_runs[i].start < end; ++i) {
        const Run& run = m_runs[i];
        const int from = std::max(run.start, start);
        const int to = std::min(run.start + run.length, end);
        result.append(m_text.mid(from, to - from), run.attributes);
    }
    return result;
}

} // namespace pinwharf
