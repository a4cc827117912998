#pragma once

#include "ui/capture/MenuBarCaptureView.h"

#include <QtCore/QPoint>
#include <QtCore/QPointer>

namespace pinwharf {

/// The tray's popup window: frameless, above other windows, made on the first show and kept, placed at the
/// click with the floating panel's rule, and hidden when it loses focus (not to its own stop dialog).
class MenuBarPanel : public QObject {
    Q_OBJECT
public:
    explicit MenuBarPanel(MenuBarCaptureView::Environment environment, QObject* parent = nullptr);
    ~MenuBarPanel() override;

    void show(QPoint point);
    void hide();
    [[nodiscard]] bool isVisible() const;
    /// Absent until the first show.
    [[nodiscard]] QWidget* window() const { return m_window; }
    [[nodiscard]] MenuBarCaptureView* view() const { return m_view; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void create();

    MenuBarCaptureView::Environment m_env;
    QPointer<QWidget> m_window;
    MenuBarCaptureView* m_view = nullptr;
};

} // namespace pinwharf
