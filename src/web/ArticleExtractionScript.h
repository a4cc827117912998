#pragma once

#include <QtCore/QString>

namespace pinwharf {

/// The page script that reads an article out of a loaded page: one expression whose value is a JSON string.
[[nodiscard]] const QString& articleExtractionScript();

} // namespace pinwharf
