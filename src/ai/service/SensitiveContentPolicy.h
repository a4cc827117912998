#pragma once

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QString>

namespace pinwharf {

/// On-device check of a text for credentials and other sensitive personal content. Pure and thread-safe.
namespace SensitiveContentPolicy {

enum class Category { credential, medical, finance, legal, privateLocation };

[[nodiscard]] QList<Category> allCategories();

/// Keyword tests are lower-cased substring tests (no word boundaries: "archive" holds "hiv"); a run of
/// 15–19 digits of any script (full-width too) also counts as a credential.
/// Example: "API Key 在这里" → {credential}; "体检报告和密码" → {credential, medical}.
[[nodiscard]] QSet<Category> detectCategories(const QString& text);
[[nodiscard]] bool containsSensitiveContent(const QString& text);
/// Whether a note's title and text, read together, hold a credential.
[[nodiscard]] bool holdsCredential(const QString& title, const QString& text);

/// "https?://|www\." case-insensitive; AI replies holding a link are rejected with it. Null if it failed
/// to compile.
[[nodiscard]] const QRegularExpression* linkExpression();

} // namespace SensitiveContentPolicy

[[nodiscard]] inline size_t qHash(SensitiveContentPolicy::Category c, size_t seed = 0)
{
    return ::qHash(static_cast<int>(c), seed);
}

} // namespace pinwharf
