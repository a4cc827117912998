#pragma once

#include <QtWidgets/QMainWindow>

class QStackedWidget;

namespace pinwharf {

/// The main window: a page host that later pages plug into.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    [[nodiscard]] QStackedWidget* pageHost() const { return m_pageHost; }

private:
    QStackedWidget* m_pageHost = nullptr;
};

} // namespace pinwharf
