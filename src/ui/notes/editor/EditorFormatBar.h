#pragma once

#include "ui/editor/RichTextFormatAction.h"

#include <QtWidgets/QWidget>

#include <functional>

class QScrollArea;

namespace pinwharf {

class RichTextControlBar;

/// The format bar of the editor pane on its capsule: at its full width when that fits, otherwise inside a
/// horizontal scroller without scroll bars, clipped to the capsule. It fills the width it is given (the
/// capsule sits at the leading edge) and is `toolbarHeight` tall.
class EditorFormatBar : public QWidget {
    Q_OBJECT
public:
    enum class Variant { fixed, scrolling };

    /// 28 points for the controls and 44 for the row, both following the text size.
    [[nodiscard]] static int buttonSize();
    [[nodiscard]] static int toolbarHeight();

    explicit EditorFormatBar(std::function<void(RichTextFormatAction)> onFormat, QWidget* parent = nullptr);

    [[nodiscard]] Variant variant() const { return m_variant; }
    [[nodiscard]] RichTextControlBar* bar() const { return m_bar; }
    [[nodiscard]] QScrollArea* scroller() const { return m_scroller; }
    /// The capsule, in this widget's coordinates.
    [[nodiscard]] QRect capsuleRect() const { return m_capsule; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();

    RichTextControlBar* m_bar = nullptr;
    QScrollArea* m_scroller = nullptr;
    Variant m_variant = Variant::fixed;
    QRect m_capsule;
};

} // namespace pinwharf
