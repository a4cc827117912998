#pragma once

#include "ui/settings/SettingsDetail.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>

class QLabel;

namespace pinwharf {

class PageBackground;
class SettingsView;

/// "完成": a capsule-outlined button in the primary colour. Not a push button, so Return in a page's field
/// never closes the sheet.
class SettingsDoneButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsDoneButton(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_keyboardFocus = false;
};

/// The sheet of one detail page over the settings: window-modal, exactly 560 wide and the page's height, on
/// the page background; a header with the page title and "完成", the page below. Escape or "完成" end it.
class SettingsDetailSheet : public QDialog {
    Q_OBJECT
public:
    SettingsDetailSheet(SettingsView& view, SettingsDetail detail);

    [[nodiscard]] SettingsDetail detail() const { return m_detail; }
    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    [[nodiscard]] SettingsDoneButton* doneButton() const { return m_done; }
    [[nodiscard]] QWidget* page() const { return m_page; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void retranslate();

    SettingsDetail m_detail;
    PageBackground* m_background = nullptr;
    QLabel* m_title = nullptr;
    SettingsDoneButton* m_done = nullptr;
    QWidget* m_page = nullptr;
};

} // namespace pinwharf
