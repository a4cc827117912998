/*
 * Builds the quick menu and routes both of its actions to the same request, which shows the
 * floating capture panel.
 */
#include "ui/root/MacApplicationDelegate.h"

#include "app/AppModel.h"
#include "ui/root/RootServices.h"

#include <QtWidgets/QMenu>

namespace pinwharf {

MacApplicationDelegate::MacApplicationDelegate(std::shared_ptr<CaptureServices> capture, QObject* parent)
    : QObject(parent)
    , m_capture(std::move(capture))
{
}

void MacApplicationDelegate::setAppModel(AppModel* model)
{
    m_appModel = model;
}

QMenu* MacApplicationDelegate::dockMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    addDockItems(menu);
    return menu;
}

void MacApplicationDelegate::addDockItems(QMenu* menu)
{
    // Plain titles, as the desktop shows them; not looked up in the app language.
    menu->addAction(QStringLiteral("新建文字记录"), this, &MacApplicationDelegate::openTextCapture);
    menu->addSeparator();
    menu->addAction(QStringLiteral("打开中转站"), this, &MacApplicationDelegate::openStation);
}

void MacApplicationDelegate::openTextCapture()
{
    // Without an app model or capture services the action does nothing. openStation comes through
    // here, so it has the same guard and opens the same panel.
    if (m_appModel && m_capture)
        m_capture->showFloatingPanel(std::nullopt);
}

void MacApplicationDelegate::openStation()
{
    openTextCapture();
}

} // namespace pinwharf
