#pragma once

#include <QtWidgets/QWidget>

class QLineEdit;
class QToolButton;
class QLabel;

namespace pinwharf {

/// The app's capsule search field (above the sidebar list and on the pages that search): a magnifying glass, the
/// field ("搜索随手记"), then a clear button while there is text, or the "Ctrl+K" hint while the field is not
/// focused and the placeholder keeps its whole width beside it.
class SidebarSearchField : public QWidget {
    Q_OBJECT
public:
    explicit SidebarSearchField(QWidget* parent = nullptr);
    /// A page's own search in its toolbar area: placeholder `placeholderKey`, no shortcut hint, 180–260 wide.
    [[nodiscard]] static SidebarSearchField* forPageToolbar(QWidget* toolbarArea, const QString& objectName,
                                                           const QString& placeholderKey);

    [[nodiscard]] QString text() const;
    void setText(const QString& text);
    [[nodiscard]] QLineEdit* lineEdit() const { return m_edit; }
    [[nodiscard]] QToolButton* clearButton() const { return m_clear; }
    [[nodiscard]] QLabel* shortcutHint() const { return m_hint; }
    /// Takes the keyboard focus when `request` is 1 or more (0 is the untouched start value).
    void setFocusRequest(int request);
    /// The form for a host without a focus request shows no shortcut hint, only the clear button.
    void setShowsShortcutHint(bool shows);
    /// The placeholder's text, a key looked up at each `retranslate` ("搜索随手记" unless set).
    void setPlaceholderKey(const QString& key);
    void retranslate();
    /// The narrowest width that shows the whole placeholder, without or with the shortcut hint.
    [[nodiscard]] int wholePlaceholderWidth(bool withHint) const;

Q_SIGNALS:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshTrailing();
    void applyColors();

    QLabel* m_glass = nullptr;
    QLineEdit* m_edit = nullptr;
    QToolButton* m_clear = nullptr;
    QLabel* m_hint = nullptr;
    bool m_showsHint = true;
    QString m_placeholderKey = QStringLiteral("搜索随手记");
};

} // namespace pinwharf
