#include "storage/NoteTextMerge.h"

#include <vector>

namespace pinwharf {

namespace {

// Beyond this many compared pairs of changed paragraphs the merge gives up rather than hold up the save.
constexpr qint64 kMaximumComparedPairs = 2'000'000;

struct Paragraph {
    AttributedText body;
    /// The attributes of the "\n" that ends it; none for the last paragraph.
    std::optional<TextAttributes> breakAttributes;
};

std::vector<Paragraph> paragraphsOf(const AttributedText& text)
{
    std::vector<Paragraph> out;
    const QString& s = text.string();
    int start = 0;
    for (;;) {
        const int end = int(s.indexOf(u'\n', start));
        if (end < 0) {
            out.push_back({text.mid(start, int(s.size()) - start), std::nullopt});
            return out;
        }
        out.push_back({text.mid(start, end - start), text.attributesAt(end)});
        start = end + 1;
    }
}

std::vector<QString> keysOf(const std::vector<Paragraph>& paragraphs)
{
    std::vector<QString> keys;
    keys.reserve(paragraphs.size());
    for (const Paragraph& p : paragraphs)
        keys.push_back(p.body.string());
    return keys;
}

/// Runs of equal paragraphs of a longest common subsequence, as (start in a, start in b, length).
struct Block {
    int a = 0;
    int b = 0;
    int length = 0;
};

std::optional<std::vector<Block>> matchingBlocks(const std::vector<QString>& a, const std::vector<QString>& b)
{
    const int sizeA = int(a.size());
    const int sizeB = int(b.size());
    int prefix = 0;
    while (prefix < sizeA && prefix < sizeB && a[prefix] == b[prefix])
        ++prefix;
    int suffix = 0;
    while (suffix < sizeA - prefix && suffix < sizeB - prefix && a[sizeA - 1 - suffix] == b[sizeB - 1 - suffix])
        ++suffix;
    const int n = sizeA - prefix - suffix;
    const int m = sizeB - prefix - suffix;
    if (qint64(n) * m > kMaximumComparedPairs)
        return std::nullopt;

    std::vector<std::pair<int, int>> pairs;
    for (int k = 0; k < prefix; ++k)
        pairs.emplace_back(k, k);
    if (n > 0 && m > 0) {
        // lcs[i][j]: the longest common subsequence of the middles from i and j on.
        const int width = m + 1;
        std::vector<int> lcs(std::size_t(n + 1) * std::size_t(width), 0);
        const auto at = [&](int i, int j) -> int& { return lcs[std::size_t(i) * std::size_t(width) + std::size_t(j)]; };
        for (int i = n - 1; i >= 0; --i)
            for (int j = m - 1; j >= 0; --j)
                at(i, j) = a[prefix + i] == b[prefix + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        int i = 0;
        int j = 0;
        while (i < n && j < m) {
            if (a[prefix + i] == b[prefix + j]) {
                pairs.emplace_back(prefix + i, prefix + j);
                ++i;
                ++j;
            } else if (at(i + 1, j) >= at(i, j + 1)) {
                ++i;
            } else {
                ++j;
            }
        }
    }
    for (int k = suffix; k > 0; --k)
        pairs.emplace_back(sizeA - k, sizeB - k);

    std::vector<Block> blocks;
    for (const auto& [i, j] : pairs) {
        if (!blocks.empty() && blocks.back().a + blocks.back().length == i && blocks.back().b + blocks.back().length == j)
            ++blocks.back().length;
        else
            blocks.push_back({i, j, 1});
    }
    return blocks;
}

bool sameKeys(const std::vector<QString>& x, int xFrom, int xTo, const std::vector<QString>& y, int yFrom, int yTo)
{
    if (xTo - xFrom != yTo - yFrom)
        return false;
    for (int k = 0; k < xTo - xFrom; ++k)
        if (x[xFrom + k] != y[yFrom + k])
            return false;
    return true;
}

AttributedText joined(const std::vector<Paragraph>& paragraphs)
{
    AttributedText out;
    for (std::size_t k = 0; k < paragraphs.size(); ++k) {
        const Paragraph& p = paragraphs[k];
        out.append(p.body);
        if (k + 1 == paragraphs.size())
            break;
        // A paragraph that ended its text needs a break of its own now: it takes its last character's look.
        TextAttributes breakAttributes;
        if (p.breakAttributes)
            breakAttributes = *p.breakAttributes;
        else if (!p.body.isEmpty())
            breakAttributes = p.body.attributesAt(p.body.length() - 1);
        out.append(u'\n', breakAttributes);
    }
    return out;
}

/// One side's change: base paragraphs [baseFrom, baseTo) became that side's [from, to).
struct Hunk {
    int baseFrom = 0;
    int baseTo = 0;
    int from = 0;
    int to = 0;
    bool mine = true;
    [[nodiscard]] bool isInsertion() const { return baseFrom == baseTo; }
};

std::vector<Hunk> hunksOf(const std::vector<Block>& blocks, int baseSize, int otherSize, bool mine)
{
    std::vector<Hunk> hunks;
    int base = 0;
    int other = 0;
    const auto gap = [&](int baseTo, int otherTo) {
        if (baseTo > base || otherTo > other)
            hunks.push_back({base, baseTo, other, otherTo, mine});
    };
    for (const Block& block : blocks) {
        gap(block.a, block.b);
        base = block.a + block.length;
        other = block.b + block.length;
    }
    gap(baseSize, otherSize);
    return hunks;
}

} // namespace

std::optional<AttributedText> mergeParagraphEdits(const AttributedText& base, const AttributedText& mine,
                                                  const AttributedText& theirs)
{
    const std::vector<Paragraph> mineParagraphs = paragraphsOf(mine);
    const std::vector<Paragraph> theirParagraphs = paragraphsOf(theirs);
    const std::vector<QString> baseKeys = keysOf(paragraphsOf(base));
    const std::vector<QString> mineKeys = keysOf(mineParagraphs);
    const std::vector<QString> theirKeys = keysOf(theirParagraphs);
    const std::optional<std::vector<Block>> mineBlocks = matchingBlocks(baseKeys, mineKeys);
    const std::optional<std::vector<Block>> theirBlocks = matchingBlocks(baseKeys, theirKeys);
    if (!mineBlocks || !theirBlocks)
        return std::nullopt;
    const int baseSize = int(baseKeys.size());

    // Where each base paragraph left unchanged lies in `mine`, whose look the untouched text keeps.
    std::vector<int> mineIndexOfBase(std::size_t(baseSize), -1);
    for (const Block& block : *mineBlocks)
        for (int k = 0; k < block.length; ++k)
            mineIndexOfBase[std::size_t(block.a + k)] = block.b + k;

    std::vector<Hunk> hunks = hunksOf(*mineBlocks, baseSize, int(mineKeys.size()), true);
    const std::vector<Hunk> theirHunks = hunksOf(*theirBlocks, baseSize, int(theirKeys.size()), false);
    for (const Hunk& t : theirHunks) {
        bool duplicate = false;
        for (const Hunk& m : hunks) {
            if (!m.mine)
                continue;
            if (m.baseFrom == t.baseFrom && m.baseTo == t.baseTo
                && sameKeys(mineKeys, m.from, m.to, theirKeys, t.from, t.to)) {
                duplicate = true;
                break;
            }
            // Two changes of one paragraph, or two insertions at one place, have no order to be joined in.
            const bool clash = m.isInsertion() && t.isInsertion() ? m.baseFrom == t.baseFrom
                               : m.isInsertion()                  ? t.baseFrom < m.baseFrom && m.baseFrom < t.baseTo
                               : t.isInsertion()                  ? m.baseFrom < t.baseFrom && t.baseFrom < m.baseTo
                                                 : std::max(m.baseFrom, t.baseFrom) < std::min(m.baseTo, t.baseTo);
            if (clash)
                return std::nullopt;
        }
        if (!duplicate)
            hunks.push_back(t);
    }
    // In base order; at one place an insertion goes before the paragraphs replaced from there.
    std::stable_sort(hunks.begin(), hunks.end(), [](const Hunk& x, const Hunk& y) {
        if (x.baseFrom != y.baseFrom)
            return x.baseFrom < y.baseFrom;
        return x.isInsertion() && !y.isInsertion();
    });

    std::vector<Paragraph> merged;
    int position = 0;
    const auto keepUnchanged = [&](int until) {
        for (; position < until; ++position)
            merged.push_back(mineParagraphs[std::size_t(mineIndexOfBase[std::size_t(position)])]);
    };
    for (const Hunk& h : hunks) {
        keepUnchanged(h.baseFrom);
        const std::vector<Paragraph>& side = h.mine ? mineParagraphs : theirParagraphs;
        merged.insert(merged.end(), side.begin() + h.from, side.begin() + h.to);
        position = std::max(position, h.baseTo);
    }
    keepUnchanged(baseSize);
    return joined(merged);
}

} // namespace pinwharf
