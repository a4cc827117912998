#pragma once

#include <QtCore/QString>

namespace pinwharf {

/// The review prompt; with `includesCitations` the "[N]" citation rules, otherwise the no-footnote line.
[[nodiscard]] QString memoryReviewSystemPrompt(bool includesCitations);

} // namespace pinwharf
