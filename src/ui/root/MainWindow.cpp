#include "ui/root/MainWindow.h"

#include "platform/AppLanguage.h"

#include <QtWidgets/QStackedWidget>

namespace pinwharf {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_pageHost(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(AppLanguage::localizedString(QStringLiteral("文珞")));
    setMinimumSize(560, 600);
    resize(620, 720);
    m_pageHost->addWidget(new QWidget(m_pageHost));
    setCentralWidget(m_pageHost);
}

} // namespace pinwharf
