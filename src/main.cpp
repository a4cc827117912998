#include "ui/Screenshot.h"
#include "ui/root/MainWindow.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <cstdio>

using namespace pinwharf;

namespace {

int renderScreenshot(QApplication& app, const ScreenshotRequest& request)
{
    MainWindow window;
    window.resize(request.size);
    window.setAttribute(Qt::WA_DontShowOnScreen, true);
    window.show();
    // Let start-up work and layout settle before grabbing.
    for (int i = 0; i < 5; ++i)
        app.processEvents(QEventLoop::AllEvents, 50);
    const QPixmap pixmap = window.grab();
    if (!pixmap.save(request.outPath, "PNG")) {
        std::fprintf(stderr, "pinwharf: cannot write %s\n", qPrintable(request.outPath));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList rawArgs;
    for (int i = 0; i < argc; ++i)
        rawArgs << QString::fromLocal8Bit(argv[i]);
    QString error;
    const auto screenshot = parseScreenshotArguments(rawArgs, &error);
    if (screenshot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pinwharf"));
    QApplication::setDesktopFileName(QStringLiteral("pinwharf"));

    if (screenshot) {
        if (!error.isEmpty()) {
            std::fprintf(stderr, "pinwharf: %s\n", qPrintable(error));
            return 2;
        }
        return renderScreenshot(app, *screenshot);
    }

    MainWindow window;
    window.show();
    return app.exec();
}
