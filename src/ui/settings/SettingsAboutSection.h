#pragma once

#include <QtWidgets/QWidget>

class QLabel;

namespace pinwharf {

class SettingsFormSection;
class SettingsView;

/// "版本" with the running version at the trailing side, in the secondary colour, never translated.
class SettingsVersionRow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsVersionRow(QWidget* parent = nullptr);
    [[nodiscard]] QLabel* valueLabel() const { return m_value; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    QLabel* m_value = nullptr;
};

/// The rows of "关于": feedback, privacy policy and release notes (each opening its page), and the version.
void addSettingsAboutRows(SettingsView& view, SettingsFormSection& section);

} // namespace pinwharf
