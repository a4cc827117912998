#pragma once

#include "storage/NoteStoreTypes.h"

#include <QtWidgets/QAbstractButton>

namespace pinwharf {

/// A symbol and a title on a plain button (no bezel), at its ideal size, dimmed while pressed.
class PlainSymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlainSymbolButton(QWidget* parent = nullptr);

    /// Sets symbol and (already looked-up) title; the title is the accessibility name too.
    void setContent(const QString& symbol, const QString& title);
    [[nodiscard]] const QString& symbol() const { return m_symbol; }
    /// Room around the label (the mode button keeps 24 × 8).
    void setPadding(int horizontal, int vertical);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_horizontalPadding = 0;
    int m_verticalPadding = 2;
};

/// The back button's title for a note opened from `origin` (a lookup key): today → "返回今日",
/// memoryReview → "返回时间回顾", personalMemory → "返回记忆", notes → "返回随手记", imageFeed → "返回图片整理".
[[nodiscard]] QString backButtonTitleKey(NoteOpenOrigin origin);

/// "‹ 返回今日".
class EditorBackButton : public PlainSymbolButton {
    Q_OBJECT
public:
    explicit EditorBackButton(QWidget* parent = nullptr);
    void setOrigin(NoteOpenOrigin origin);
    [[nodiscard]] NoteOpenOrigin origin() const { return m_origin; }

private:
    NoteOpenOrigin m_origin = NoteOpenOrigin::notes;
};

} // namespace pinwharf
