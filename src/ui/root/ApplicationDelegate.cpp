/*
 * Builds the dock and tray menus and carries out their capture entries. Both menus get these
 * entries from one helper, and the tray menu adds opening the main window and quitting. The
 * capture entries end in one call that shows the floating panel, which needs both the model and
 * the capture services to be set.
 */
#include "ui/root/ApplicationDelegate.h"

#include "app/AppModel.h"
#include "platform/AppLanguage.h"
#include "ui/root/RootServices.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

namespace pinwharf {

namespace {

// Holds the two looked-up entries and sets their texts again when Qt delivers a language change,
// so an existing menu follows the app language. The shared dock entries aren't touched by this.
class TrayMenu final : public QMenu {
public:
    TrayMenu()
    {
        m_open = new QAction(this);
        m_quit = new QAction(this);
        retranslate();
    }
    QAction* openAction() const { return m_open; }
    QAction* quitAction() const { return m_quit; }

protected:
    void changeEvent(QEvent* event) override
    {
        QMenu::changeEvent(event);
        if (event->type() == QEvent::LanguageChange)
            retranslate();
    }

private:
    void retranslate()
    {
        m_open->setText(L(QStringLiteral("打开文珞")));
        m_quit->setText(L(QStringLiteral("退出文珞")));
    }

    QAction* m_open = nullptr;
    QAction* m_quit = nullptr;
};

} // namespace

ApplicationDelegate::ApplicationDelegate(std::shared_ptr<CaptureServices> capture, QObject* parent)
    : QObject(parent)
    , m_capture(std::move(capture))
{
}

void ApplicationDelegate::setAppModel(AppModel* model)
{
    m_appModel = model;
}

QMenu* ApplicationDelegate::dockMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    addDockItems(menu);
    return menu;
}

void ApplicationDelegate::addDockItems(QMenu* menu)
{
    // Plain titles, as the desktop shows them; not looked up in the app language.
    menu->addAction(QStringLiteral("新建文字记录"), this, &ApplicationDelegate::openTextCapture);
    menu->addSeparator();
    menu->addAction(QStringLiteral("打开中转站"), this, &ApplicationDelegate::openStation);
}

QMenu* ApplicationDelegate::trayMenu(std::function<void()> showMainWindow)
{
    // Created without a parent, so the caller has to own the returned menu.
    auto* menu = new TrayMenu;
    addDockItems(menu);
    menu->addSeparator();
    menu->addAction(menu->openAction());
    menu->addAction(menu->quitAction());
    // `this` as the context ends the connection with the delegate. `show` is called unchecked, so
    // the function passed in must not be empty.
    connect(menu->openAction(), &QAction::triggered, this, [show = std::move(showMainWindow)] { show(); });
    connect(menu->quitAction(), &QAction::triggered, qApp, &QCoreApplication::quit);
    return menu;
}

void ApplicationDelegate::openTextCapture()
{
    // Does nothing until `setAppModel` has supplied a model, or when there are no capture
    // services.
    if (m_appModel && m_capture)
        m_capture->showFloatingPanel(std::nullopt);
}

void ApplicationDelegate::openStation()
{
    openTextCapture();
}

} // namespace pinwharf
