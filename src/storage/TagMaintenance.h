#pragma once

#include "model/NoteRecord.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace pinwharf {

// Pure tag rules behind the note store's automatic tagging and tag maintenance.

/// Seconds from scheduling to the next automatic tagging pass, by the passes applied so far:
/// 0 → 60, 1 → 180, 2 → 600, 3 → 1,800, 4 → 3,600, 5 or more (or a negative count) → 21,600.
[[nodiscard]] double automaticTagDelay(qint64 passCount);

/// A note's text as the tagging compares it: trimmed of white space and line breaks at both ends.
[[nodiscard]] QString trimmedTaggingText(const QString& text);

/// Whether `text` has at least two user-perceived characters ("é" written as e + U+0301 is one).
[[nodiscard]] bool hasTaggableLength(const QString& text);

/// `automaticTags` without the tags the user gave: a user's tag that the AI names too stays the user's, since
/// listed as an AI tag it would go with the next pass that does not name it.
[[nodiscard]] QStringList withoutUserTags(QStringList automaticTags, const QStringList& userTags);

/// The tags of a note after an AI tagging pass.
struct AppliedTags {
    QStringList tags;
    QStringList automaticTags;
    friend bool operator==(const AppliedTags&, const AppliedTags&) = default;
};

/// The AI's tags applied to a note: they replace the note's earlier AI tags and follow its hand-made ones
/// (those not in `automaticallyGeneratedTags`), which stay hand-made when the AI names them too. A hand-made
/// preset category keeps every AI preset category out. E.g. tags [工作, 随笔], automatic [随笔], AI [生活, 咖啡] → tags [工作, 咖啡], automatic [咖啡];
/// with tags [随笔] instead → tags [生活, 咖啡], automatic [生活, 咖啡].
[[nodiscard]] AppliedTags applyingAITags(const NoteRecord& note, const QStringList& aiTags);

/// One note's AI tags after a tag merge.
struct MergedTags {
    AppliedTags result;
    /// AI tag occurrences the map replaced, an alias mapped to itself included.
    int replaced = 0;
    /// False when the note keeps its tags and automatic tags as they are, in any order.
    bool changed = false;
};

/// Renames the AI tags that `note` still carries by `aliases` (exact keys). Hand-made tags are never
/// renamed, and a canonical tag the user gave the note stays hand-made; when the note changes, AI tags the
/// user already removed leave `automaticTags` too.
/// E.g. tags [随笔, 旧], automatic [旧], {旧 → 新} → tags [随笔, 新], automatic [新], 1 replaced.
[[nodiscard]] MergedTags mergingAutomaticTags(const NoteRecord& note, const QHash<QString, QString>& aliases);

/// Each alias mapped to the end of its chain: {行星 → 星球, 星球 → 天体} → {行星 → 天体, 星球 → 天体}. An alias
/// whose chain runs into a loop is dropped; one mapped to itself stays.
[[nodiscard]] QHash<QString, QString> resolvedTagAliases(const QHash<QString, QString>& aliases);

/// The twenty tags that win ties in the frequent tags: 产品 行政 社交 音乐 阅读 计划 项目 会议 写作 复盘 创作
/// 运动 饮食 睡眠 家庭 朋友 旅行 购物 理财 情绪.
[[nodiscard]] const QSet<QString>& preferredFrequentTags();

/// `locale`'s collation with numbers compared by value ("tag2" before "tag10"). ICU rather than QCollator:
/// Qt compares by code units for the C locale and drops the numeric mode there. One instance serves a whole
/// sort (opening a collator per comparison costs more than the sort); a locale ICU cannot open falls back to
/// the root collation.
class NumericCollation {
public:
    /// `caseInsensitive` holds "a" and "A" equal while accents still count ("e" before "é").
    enum class Strength { caseSensitive, caseInsensitive };

    explicit NumericCollation(const QLocale& locale, Strength strength = Strength::caseSensitive);
    ~NumericCollation();
    NumericCollation(const NumericCollation&) = delete;
    NumericCollation& operator=(const NumericCollation&) = delete;
    /// Negative, zero or positive; zero for texts the collation holds equal (and when no collator opened).
    [[nodiscard]] int compare(const QString& a, const QString& b) const;

private:
    struct Collator;
    std::unique_ptr<Collator> m_collator;
};

/// The counted tags ranked: higher count first, then a preferred tag, then `locale`'s collation with numbers
/// compared by value ("tag2" before "tag10"); at most `limit` of them.
[[nodiscard]] QStringList rankFrequentTags(const QHash<QString, qint64>& counts, qsizetype limit,
                                           const QLocale& locale);

} // namespace pinwharf
