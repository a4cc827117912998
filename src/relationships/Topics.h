#pragma once

#include <QtCore/QString>

namespace pinwharf {

/// The one normal form of a topic label: NFC, split at any white space or line break, empty pieces dropped,
/// joined by single spaces, then cut to the first 40 user-perceived characters. Case and width are kept.
/// " 产品\n\t 计划 " → "产品 计划"; "e\u0301" → "é".
[[nodiscard]] QString normalizeTopic(const QString& topic);

/// The comparison key of a topic label: `normalizeTopic`, then folded case-, diacritic- and
/// width-insensitively and lower-cased. "ＡＩ", "ai" and "AI" share the key "ai"; "Café" → "cafe".
/// Compatibility forms other than width variants are left alone ("①" stays "①"). Empty means "no topic".
[[nodiscard]] QString topicKey(const QString& topic);

} // namespace pinwharf
