#pragma once

#include <QtCore/QSet>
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

/// A label's normal form and key together, remembered per thread: archives repeat a few hundred labels
/// tens of thousands of times, and the key's Unicode folding is the expensive part.
struct TopicForms {
    QString normalized;
    QString key;
};
[[nodiscard]] TopicForms topicForms(const QString& topic);

/// The text as topic keys and keyword matching compare it: width variants to their ordinary forms,
/// diacritics dropped, case folded, lower-cased. "ＣＡＦÉ" → "cafe".
[[nodiscard]] QString foldForComparison(const QString& text);

/// Full Unicode case folding only ("Straße" → "strasse", "ÀI" → "ài"): no width or diacritic folding.
[[nodiscard]] QString foldCaseFully(const QString& text);

/// The distinct folded words of a text: `foldForComparison`, split at every code point that is not a letter,
/// mark or digit, pieces of one user-perceived character dropped.
/// "Élan-vital, 2024!" → {"elan", "vital", "2024"}; "a b c" → {}; "AI产品" → {"ai产品"}.
[[nodiscard]] QSet<QString> keywordTokens(const QString& text);

} // namespace pinwharf
