#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>

class QMenu;

namespace pinwharf {

class AppModel;
class CaptureServices;

/// The desktop's quick menu (the tray's context menu and the launcher's actions): "新建文字记录" and
/// "打开中转站", both bringing up the floating capture panel once the main window has shown its content.
class ApplicationDelegate : public QObject {
    Q_OBJECT
public:
    explicit ApplicationDelegate(std::shared_ptr<CaptureServices> capture, QObject* parent = nullptr);

    /// Set each time the main window shows its content.
    void setAppModel(AppModel* model);

    /// A new menu: "新建文字记录", a separator, "打开中转站". The caller owns it.
    [[nodiscard]] QMenu* dockMenu(QWidget* parent = nullptr);
    /// Fills `menu` with the same items.
    void addDockItems(QMenu* menu);
    /// The tray item's menu: the dock items, a separator, "打开文珞" (`showMainWindow`) and "退出文珞". Those two
    /// are in the app language and follow a language change the menu receives. The caller owns it.
    [[nodiscard]] QMenu* trayMenu(std::function<void()> showMainWindow);

    void openTextCapture();
    void openStation();

private:
    std::shared_ptr<CaptureServices> m_capture;
    QPointer<AppModel> m_appModel;
};

} // namespace pinwharf
