/*
 * Prints the text color a search field's line edit reports as the application palette goes from
 * light to dark and back, and then the colors it actually paints. The results are read from the
 * debug output, as there are no assertions.
 */
#include "RootTestSupport.h"
#include "ui/design/DesignSystem.h"
#include "ui/root/SidebarSearchField.h"
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <gtest/gtest.h>
namespace pinwharf::test {
TEST(ZzExperiment, Palette)
{
    QApplication::setPalette(designPalette(ColorScheme::light));
    QWidget window;
    auto* field = new SidebarSearchField(&window);
    field->resize(240, 32);
    window.show();
    field->setText(QStringLiteral("MMMMMMMM"));
    QCoreApplication::processEvents();
    qDebug() << "light text" << field->lineEdit()->palette().color(QPalette::Text).name();
    QApplication::setPalette(designPalette(ColorScheme::dark));
    QCoreApplication::processEvents();
    qDebug() << "dark text" << field->lineEdit()->palette().color(QPalette::Text).name() << "expected" << designPalette(ColorScheme::dark).color(QPalette::Text).name();
    // Two ways of refreshing are compared: setting the same sheet again, then clearing it first
    // and setting it anew. Each is followed by a readout.
    const QString sheet = field->lineEdit()->styleSheet();
    field->lineEdit()->setStyleSheet(sheet);
    qDebug() << "after re-set" << field->lineEdit()->palette().color(QPalette::Text).name();
    field->lineEdit()->setStyleSheet(QString());
    field->lineEdit()->setStyleSheet(sheet);
    qDebug() << "after clear+set" << field->lineEdit()->palette().color(QPalette::Text).name();
    QApplication::setPalette(designPalette(ColorScheme::light));
    QCoreApplication::processEvents();
    qDebug() << "back light" << field->lineEdit()->palette().color(QPalette::Text).name();
    // grab() renders the widget, so this counts painted pixels by color name, whatever the palette
    // claims.
    QImage img = field->lineEdit()->grab().toImage();
    QMap<QString,int> counts;
    for (int y = 0; y < img.height(); ++y) for (int x = 0; x < img.width(); ++x) counts[QColor(img.pixel(x,y)).name()]++;
    qDebug() << counts;
}
}
