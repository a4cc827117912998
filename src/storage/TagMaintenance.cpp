/*
 * Works out tags for notes as plain calculations: notes, tag lists and alias maps come in by value
 * or const reference, and results go back as new values, so storing them is up to the caller. Both
 * note functions first separate the user's tags from the automatic ones, change the automatic
 * ones, then join the lists again with the user's tags in front. Renaming follows one alias step
 * per tag, so chained aliases have to pass through `resolvedTagAliases` first. Ranking builds one
 * `NumericCollation` and uses it for the whole sort. Tags are compared as exact strings
 * throughout, apart from that collation order.
 */
#include "storage/TagMaintenance.h"

#include "model/Tags.h"
#include "storage/RichTextSupport.h"

#include <QtCore/QTextBoundaryFinder>

#include <unicode/coll.h>

#include <algorithm>
#include <memory>

namespace pinwharf {

double automaticTagDelay(qint64 passCount)
{
    switch (passCount) {
    case 0: return 60;
    case 1: return 180;
    case 2: return 600;
    case 3: return 1800;
    case 4: return 3600;
    default: return 21600;
    }
}

QString trimmedTaggingText(const QString& text) { return text.trimmed(); }

bool hasTaggableLength(const QString& text)
{
    // `size()` counts UTF-16 units, and a visible character takes at least one, so anything
    // shorter, the empty text included, cannot hold two.
    if (text.size() < 2)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // One step is enough: a second character exists exactly when the first ends before the text
    // does. "ab" gives 1 of 2 and passes; e + U+0301 gives 2 of 2 and fails.
    const qsizetype firstEnd = finder.toNextBoundary();
    return firstEnd > 0 && firstEnd < text.size();
}

namespace {

bool containsPresetCategory(const QStringList& tags)
{
    const QStringList& presets = presetTagCategories();
    return std::ranges::any_of(tags, [&](const QString& tag) { return presets.contains(tag); });
}

bool sameTagSet(const QStringList& a, const QStringList& b)
{
    // Sets drop order and repeats, so [a, b, a] equals [b, a].
    return QSet<QString>(a.cbegin(), a.cend()) == QSet<QString>(b.cbegin(), b.cend());
}

} // namespace

QStringList withoutUserTags(QStringList automaticTags, const QStringList& userTags)
{
    // The list was taken by value, so removing from it leaves the caller's list alone; the tags
    // that stay keep their order.
    automaticTags.removeIf([&](const QString& tag) { return userTags.contains(tag); });
    return automaticTags;
}

struct NumericCollation::Collator {
    // Null when neither the locale's nor the root collator could be opened; `compare` checks for
    // that.
    std::unique_ptr<icu::Collator> collator;
};

NumericCollation::NumericCollation(const QLocale& locale, Strength strength)
    : m_collator(std::make_unique<Collator>())
{
    UErrorCode status = U_ZERO_ERROR;
    // The C locale stands for no language, so it goes straight to the root collation instead of
    // through a language tag.
    const icu::Locale icuLocale = locale.language() == QLocale::C
        ? icu::Locale::getRoot()
        : icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    std::unique_ptr<icu::Collator>& collator = m_collator->collator;
    if (U_SUCCESS(status))
        collator.reset(icu::Collator::createInstance(icuLocale, status));
    if (!collator || U_FAILURE(status)) {
        // ICU calls do nothing when handed a status that already holds a failure, so without this
        // reset the root collator could not open after a failed first attempt.
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (!collator || U_FAILURE(status)) {
        collator.reset();
        // The object stays usable without a collator: `compare` then answers 0 for each pair, and
        // a sort needs its own tie-break, as `rankFrequentTags` has.
        return;
    }
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    if (strength == Strength::caseInsensitive)
        collator->setStrength(icu::Collator::SECONDARY);
}

// Defined here because deleting through the `unique_ptr` needs the complete `Collator`, which the
// header only declares.
NumericCollation::~NumericCollation() = default;

int NumericCollation::compare(const QString& a, const QString& b) const
{
    if (!m_collator->collator)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    // ICU reads the strings' own UTF-16 units without a conversion. The lengths are passed along,
    // so a null character inside a tag does not cut the comparison short.
    const auto* left = reinterpret_cast<const char16_t*>(a.utf16());
    const auto* right = reinterpret_cast<const char16_t*>(b.utf16());
    const UCollationResult result =
        m_collator->collator->compare(left, int32_t(a.size()), right, int32_t(b.size()), status);
    return U_SUCCESS(status) ? int(result) : 0;
}

AppliedTags applyingAITags(const NoteRecord& note, const QStringList& aiTags)
{
    const QStringList userTags = userAddedTags(note);
    // Normalised before the user's tags are taken out, since that removal matches exact strings.
    QStringList newTags = withoutUserTags(normalizeTags(aiTags), userTags);
    // Only the user's tags decide this. Without a preset category among them, the AI's categories
    // all stay.
    if (containsPresetCategory(userTags)) {
        const QStringList& presets = presetTagCategories();
        newTags.removeIf([&](const QString& tag) { return presets.contains(tag); });
    }
    return {normalizeTags(userTags + newTags), newTags};
}

MergedTags mergingAutomaticTags(const NoteRecord& note, const QHash<QString, QString>& aliases)
{
    // The later comparison for `changed` uses this list rather than the note's stored automatic
    // tags, so a stored AI tag that is no longer on the note does not count as a change by itself.
    const QStringList remaining = remainingAutomaticTags(note);
    const QStringList userTags = userAddedTags(note);

    MergedTags merged;
    QStringList mapped;
    mapped.reserve(remaining.size());
    for (const QString& tag : remaining) {
        const auto canonical = aliases.constFind(tag);
        if (canonical == aliases.constEnd()) {
            mapped.append(tag);
        } else {
            mapped.append(*canonical);
            // Counts renamed occurrences, not resulting tags: with 旧 → 新 and 老 → 新, a note
            // carrying both counts 2.
            ++merged.replaced;
        }
    }
    // The user's tags come out after the renaming, because a rename can land on one of them: tags
    // [新, 旧], automatic [旧] and 旧 → 新 leave automatic [] and tags [新].
    merged.result.automaticTags = withoutUserTags(normalizeTags(mapped), userTags);
    merged.result.tags = normalizeTags(userTags + merged.result.automaticTags);
    // Another order of the same tags is no change.
    merged.changed = !sameTagSet(merged.result.automaticTags, remaining) || !sameTagSet(merged.result.tags, note.tags);
    return merged;
}

QHash<QString, QString> resolvedTagAliases(const QHash<QString, QString>& aliases)
{
    QHash<QString, QString> resolved;
    resolved.reserve(aliases.size());
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it) {
        // Starting with the key itself lets a loop back to it be noticed. For {a → b, b → a}, key
        // a goes to b, then to a, which has been passed, so a is dropped; b is dropped the same
        // way.
        QSet<QString> passed{it.key()};
        QString name = it.value();
        bool loops = false;
        // Stops at a name that is no alias or that maps to itself. Otherwise each round either
        // adds a new name to `passed` or ends the walk, so it always finishes.
        for (auto next = aliases.constFind(name); next != aliases.cend() && *next != name; next = aliases.constFind(name)) {
            if (passed.contains(name)) {
                loops = true;
                break;
            }
            passed.insert(name);
            name = *next;
        }
        if (!loops)
            resolved.insert(it.key(), name);
    }
    return resolved;
}

const QSet<QString>& preferredFrequentTags()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QSet<QString> tags = {
        QStringLiteral("产品"), QStringLiteral("行政"), QStringLiteral("社交"), QStringLiteral("音乐"),
        QStringLiteral("阅读"), QStringLiteral("计划"), QStringLiteral("项目"), QStringLiteral("会议"),
        QStringLiteral("写作"), QStringLiteral("复盘"), QStringLiteral("创作"), QStringLiteral("运动"),
        QStringLiteral("饮食"), QStringLiteral("睡眠"), QStringLiteral("家庭"), QStringLiteral("朋友"),
        QStringLiteral("旅行"), QStringLiteral("购物"), QStringLiteral("理财"), QStringLiteral("情绪")};
    return tags;
}

// With counts x 5, tag10 3, tag2 3 and 阅读 3, the order is x, 阅读, tag2, tag10: the count puts x
// first, the preferred set lifts 阅读, and the collation reads 2 before 10. A limit of 2 returns x
// and 阅读.
QStringList rankFrequentTags(const QHash<QString, qint64>& counts, qsizetype limit, const QLocale& locale)
{
    struct Entry {
        QString tag;
        qint64 count;
        bool preferred;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(counts.size()));
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        entries.push_back({it.key(), it.value(), preferredFrequentTags().contains(it.key())});

    const NumericCollation collation(locale);
    std::ranges::sort(entries, [&](const Entry& a, const Entry& b) {
        if (a.count != b.count)
            return a.count > b.count;
        if (a.preferred != b.preferred)
            return a.preferred;
        const int order = collation.compare(a.tag, b.tag);
        // Texts the collation holds equal still need one order, whatever the hash's iteration order.
        return order != 0 ? order < 0 : a.tag < b.tag;
    });

    QStringList ranked;
    // A negative limit becomes 0 before the cast; cast directly, -1 would turn into a huge
    // unsigned number and return every tag.
    const size_t wanted = std::min(entries.size(), size_t(std::max<qsizetype>(limit, 0)));
    ranked.reserve(qsizetype(wanted));
    for (size_t i = 0; i < wanted; ++i)
        ranked.append(entries[i].tag);
    return ranked;
}

} // namespace pinwharf
