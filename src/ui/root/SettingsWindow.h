#pragma once

#include <QtWidgets/QWidget>

#include <functional>

namespace pinwharf {

class AppModel;
class StatusToastOverlay;

/// What the settings page of the window is built with.
struct SettingsWindowContext {
    /// The app's model (null in tests that need none).
    AppModel* appModel = nullptr;
};

/// Builds the settings page shown in the settings window; registered once, before the window is made.
/// Without one the window shows the page's title.
void registerSettingsWindowContent(std::function<QWidget*(const SettingsWindowContext&)> builder);
/// A new settings page from the registered builder, unparented; null without one.
[[nodiscard]] QWidget* makeSettingsWindowContent(const SettingsWindowContext& context);

/// The settings scene: the settings page on the page background, at least 560 × 600, 620 × 720 at first.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kMinimumSize{560, 600};
    static constexpr QSize kIdealSize{620, 720};

    explicit SettingsWindow(SettingsWindowContext context = {}, QWidget* parent = nullptr);
    [[nodiscard]] QWidget* content() const { return m_content; }
    [[nodiscard]] StatusToastOverlay* toastOverlay() const { return m_toasts; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_background = nullptr;
    QWidget* m_content = nullptr;
    StatusToastOverlay* m_toasts = nullptr;
};

} // namespace pinwharf
