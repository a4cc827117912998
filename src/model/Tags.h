#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace pinwharf {

/// The eight preset category tags, in their sort order: 工作, 学习, 生活, 健康, 关系, 灵感, 出行, 财务.
[[nodiscard]] const QStringList& presetTagCategories();

/// Synonym to canonical tag ("职场" → "工作", "读书" → "阅读", …); one step, no canonical tag is a key.
[[nodiscard]] const QHash<QString, QString>& tagAliases();

/// Cleans one tag: drops every "#", trims white space, punctuation and symbols at both ends, removes every
/// interior U+0020, refuses an empty result or one of more than 12 user-perceived characters, then maps a
/// synonym to its canonical tag. E.g. "#职场" → "工作", " Deep Work " → "DeepWork", "！！！" → nothing.
[[nodiscard]] std::optional<QString> normalizeTag(const QString& text);

/// Cleans every tag and drops duplicates (canonically equivalent texts are one tag, the first wins); the preset
/// categories come first in their fixed order, the others follow in order of first appearance, cut to
/// `limit` when given. E.g. 读书, 生活, 职场, 阅读, 旅游 → 工作, 生活, 阅读, 旅行.
[[nodiscard]] QStringList normalizeTags(const QStringList& tags, std::optional<qsizetype> limit = std::nullopt);

/// The cleaned hashtags of a text: "#" not preceded by a letter, digit or "_", then 1 to 12 letters, digits,
/// "_" or "-" not followed by another such character. "今天 #工作 很忙" → 工作; "今天#工作" → nothing.
[[nodiscard]] QStringList extractHashtags(const QString& text);

/// The final tags of an AI tagging reply: the primary category (must clean to a preset) followed by the first
/// two further tags that are not presets; nothing when the primary is not a preset or no such tag remains.
/// E.g. ("职场", [学习, 阅读, 复盘, 旅行]) → [工作, 阅读, 复盘].
[[nodiscard]] std::optional<QStringList> buildAITagList(const QString& primary, const QStringList& others);

} // namespace pinwharf
