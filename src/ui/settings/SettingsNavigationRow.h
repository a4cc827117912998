#pragma once

#include <QtWidgets/QAbstractButton>

namespace pinwharf {

class SettingsRowLabel;

/// A row that opens a page: its label content, a flexible space and a chevron, all one flat button, so a
/// click anywhere in the row (its empty middle too) triggers it.
class SettingsNavigationRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSpacing = 10;

    /// Takes ownership of `content`. With a `SettingsRowLabel` (or a widget holding one) the button is named
    /// after its title.
    explicit SettingsNavigationRow(QWidget* content, QWidget* parent = nullptr);
    [[nodiscard]] QWidget* content() const { return m_content; }
    [[nodiscard]] QWidget* chevron() const { return m_chevron; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override;
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content = nullptr;
    QWidget* m_chevron = nullptr;
    bool m_keyboardFocus = false;
};

} // namespace pinwharf
