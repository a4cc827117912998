#pragma once

#include <QtCore/QString>

namespace pinwharf {

// Temporary: the full language model lands with the foundation work.
struct AppLanguage {
    [[nodiscard]] static QString localizedString(const QString& key) { return key; }
};

} // namespace pinwharf
