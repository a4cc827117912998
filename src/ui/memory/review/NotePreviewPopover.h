#pragma once

#include "platform/Date.h"
#include "ui/memory/review/MemoryReviewEntry.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QPushButton;

namespace pinwharf {

/// Text of a fixed font and colour cut to `maxLines` lines of the widget's width, the last one elided; its
/// height follows its width. Shows the text as it stands (never rich text).
class ClampedTextView : public QWidget {
    Q_OBJECT
public:
    ClampedTextView(const QString& text, const QFont& font, const QColor& color, int maxLines, qreal lineSpacing,
                    QWidget* parent = nullptr);

    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] QStringList shownLines() const;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QStringList linesFor(int width) const;

    QString m_text;
    QColor m_color;
    int m_maxLines;
    qreal m_lineSpacing;
};

/// A compact preview of one note: title, date, an excerpt of at most three lines, an optional secondary
/// button and the prominent open button, 276 px wide.
class NotePreviewPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 276;

    struct Content {
        QString title;
        Date date;
        QString detail;
        std::optional<QString> secondaryActionTitle;
        QString secondaryActionSystemImage;
        std::function<void()> onSecondaryAction;
        /// Already localised by the creator.
        QString openActionTitle;
        std::function<void()> onOpen;
    };

    explicit NotePreviewPopover(Content content, QWidget* parent = nullptr);

    /// The title as shown: the note's, or "未命名随手记" when empty.
    [[nodiscard]] QString shownTitle() const;
    [[nodiscard]] QString shownDate() const;
    /// None when the detail is empty.
    [[nodiscard]] ClampedTextView* detailView() const { return m_detail; }
    /// None unless both a secondary title and action were given.
    [[nodiscard]] QPushButton* secondaryButton() const { return m_secondary; }
    [[nodiscard]] QPushButton* openButton() const { return m_open; }

private:
    ClampedTextView* m_title = nullptr;
    ClampedTextView* m_date = nullptr;
    ClampedTextView* m_detail = nullptr;
    QPushButton* m_secondary = nullptr;
    QPushButton* m_open = nullptr;
};

/// The memory review's preview of an entry: its title, date and detail, no secondary button, and "查看原文".
[[nodiscard]] NotePreviewPopover* makeMemoryReviewNotePopover(const MemoryReviewEntry& entry,
                                                              std::function<void()> onOpen, QWidget* parent = nullptr);

/// A frameless popup window that holds one content widget just under its anchor and reports when it closes,
/// however that happens (a click outside, Escape, or its owner closing it).
class MemoryReviewPopup : public QFrame {
    Q_OBJECT
public:
    explicit MemoryReviewPopup(QWidget* content, QWidget* anchor);

    [[nodiscard]] QWidget* content() const { return m_content; }
    /// Places the popup under the anchor's rectangle (or `anchorRect`, in the anchor's coordinates) and shows it.
    void popUp(std::optional<QRect> anchorRect = std::nullopt);

Q_SIGNALS:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content;
    QWidget* m_anchor;
    bool m_reportedClose = false;
};

} // namespace pinwharf
