#include "ui/root/ApplicationDelegate.h"

#include "app/AppModel.h"
#include "ui/root/RootServices.h"

#include <QtWidgets/QMenu>

namespace pinwharf {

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

void ApplicationDelegate::openTextCapture()
{
    if (m_appModel && m_capture)
        m_capture->showFloatingPanel(std::nullopt);
}

void ApplicationDelegate::openStation()
{
    openTextCapture();
}

} // namespace pinwharf
