#include "storage/NoteTextMerge.h"

#include "storage/RichTextSupport.h"

#include <QtCore/QHash>

#include <algorithm>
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

/// A paragraph's text and look. The links the encoder puts on web addresses are part of every side's look,
/// whether or not that side's text went through the encoder yet.
struct ParagraphKey {
    QString text;
    std::vector<AttributedText::Run> runs;
    friend bool operator==(const ParagraphKey&, const ParagraphKey&) = default;
};

std::vector<ParagraphKey> keysOf(const std::vector<Paragraph>& paragraphs)
{
    std::vector<ParagraphKey> keys;
    keys.reserve(paragraphs.size());
    for (const Paragraph& p : paragraphs)
        keys.push_back({p.body.string(), addLinkAttributes(p.body).runs()});
    return keys;
}

/// How often each paragraph text occurs; a text is counted with every look it has.
QHash<QString, int> textCounts(const std::vector<ParagraphKey>& keys)
{
    QHash<QString, int> counts;
    for (const ParagraphKey& key : keys)
        ++counts[key.text];
    return counts;
}

/// Runs of equal paragraphs of a longest common subsequence, as (start in a, start in b, length).
struct Block {
    int a = 0;
    int b = 0;
    int length = 0;
};

std::optional<std::vector<Block>> matchingBlocks(const std::vector<ParagraphKey>& a, const std::vector<ParagraphKey>& b)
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

bool sameKeys(const std::vector<ParagraphKey>& x, int xFrom, int xTo, const std::vector<ParagraphKey>& y, int yFrom,
              int yTo)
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
    const std::vector<ParagraphKey> baseKeys = keysOf(paragraphsOf(base));
    const std::vector<ParagraphKey> mineKeys = keysOf(mineParagraphs);
    const std::vector<ParagraphKey> theirKeys = keysOf(theirParagraphs);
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

    // The two sides' changes can both bring back one paragraph (a move on one side, a removal and an equal
    // insertion on the other): a join that holds a text more often than either side meant is no join.
    std::vector<ParagraphKey> mergedKeys;
    mergedKeys.reserve(merged.size());
    for (const Paragraph& p : merged)
        mergedKeys.push_back({p.body.string(), {}});
    const QHash<QString, int> baseCounts = textCounts(baseKeys);
    const QHash<QString, int> mineCounts = textCounts(mineKeys);
    const QHash<QString, int> theirCounts = textCounts(theirKeys);
    const QHash<QString, int> mergedCounts = textCounts(mergedKeys);
    for (auto it = mergedCounts.begin(); it != mergedCounts.end(); ++it) {
        const int mineCount = mineCounts.value(it.key());
        const int theirCount = theirCounts.value(it.key());
        if (it.value() > std::max({mineCount, theirCount, mineCount + theirCount - baseCounts.value(it.key())}))
            return std::nullopt;
    }
    return joined(merged);
}

bool sameParagraphs(const AttributedText& a, const AttributedText& b)
{
    return a.string() == b.string() && keysOf(paragraphsOf(a)) == keysOf(paragraphsOf(b));
}

} // namespace pinwharf
