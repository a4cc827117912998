#pragma once

#include "ui/design/DesignSystem.h"

#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace pinwharf {

class ClampedTextView;
class MemoryReviewSectionState;
class SmallProgressIndicator;

/// The review's plain-text labels: wrapped, in a design text style and colour.
[[nodiscard]] QLabel* makeReviewLabel(const QString& text, TextStyle style, const QColor& color, QWidget* parent,
                                      QFont::Weight weight = QFont::Normal);
/// A centred symbol of the review at its point size.
[[nodiscard]] QLabel* makeReviewSymbol(const QString& symbol, int size, const QColor& color, QWidget* parent);

/// The read-only summary text with its citation links. Its height follows its width, it never navigates,
/// and a click on a link reports the link exactly as it is written in the document.
class MemoryReviewSummaryBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit MemoryReviewSummaryBrowser(QWidget* parent = nullptr);

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    void rawLinkActivated(const QString& rawLink);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_pendingRawLink;
};

/// The top of an expanded range: "AI 阶段总结" with the progress indicator and the regenerate button, the
/// summary (or the progress text, or the failure message), the footnote, and the count of cited notes.
class MemoryReviewSummaryArea : public QWidget {
    Q_OBJECT
public:
    MemoryReviewSummaryArea(MemoryReviewSectionState& state, QWidget* parent = nullptr);

    /// Called with the raw text of a clicked link; returns whether it was handled.
    std::function<bool(const QString&)> onLink;
    /// Asked to regenerate by the button.
    std::function<void()> onRegenerate;

    [[nodiscard]] MemoryReviewSummaryBrowser* summaryText() const { return m_text; }
    [[nodiscard]] QToolButton* regenerateButton() const { return m_regenerate; }
    [[nodiscard]] SmallProgressIndicator* progressIndicator() const { return m_progress; }
    /// The progress text or the failure message.
    [[nodiscard]] QLabel* statusLabel() const { return m_status; }
    [[nodiscard]] QLabel* referenceLabel() const { return m_references; }

    /// Redraws from the section state.
    void refresh();

private:
    MemoryReviewSectionState& m_state;
    SmallProgressIndicator* m_progress = nullptr;
    QToolButton* m_regenerate = nullptr;
    MemoryReviewSummaryBrowser* m_text = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_referenceRow = nullptr;
    QLabel* m_references = nullptr;
};

} // namespace pinwharf
