#pragma once

#include <QtCore/QString>
#include "ui/design/DesignSystem.h"

#include <QtGui/QColor>

namespace pinwharf {

/// The capture view's short message. Its texts are shown as they stand, never looked up.
struct CaptureFeedback {
    enum class Kind { clipboard, memo, attachment, imageLimit, imageTooLarge, failed };

    Kind kind = Kind::failed;
    /// Items stored, for `clipboard` only.
    int count = 0;

    [[nodiscard]] static CaptureFeedback clipboard(int count) { return {Kind::clipboard, count}; }
    [[nodiscard]] static CaptureFeedback of(Kind kind) { return {kind, 0}; }

    /// "已加入中转站 · 3 项" for a count of 3; "已加入中转站" for 0 or 1.
    [[nodiscard]] QString message() const;
    [[nodiscard]] QString symbolName() const;
    [[nodiscard]] QColor color(ColorScheme scheme) const;

    /// The count matters only for `clipboard`.
    friend bool operator==(const CaptureFeedback& a, const CaptureFeedback& b)
    {
        return a.kind == b.kind && (a.kind != Kind::clipboard || a.count == b.count);
    }
};

} // namespace pinwharf
