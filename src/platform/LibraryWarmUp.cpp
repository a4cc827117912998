#include "platform/LibraryWarmUp.h"

#include <QtCore/QBuffer>
#include <QtCore/QThreadPool>
#include <QtGui/QFontDatabase>
#include <QtGui/QImageReader>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslSocket>

namespace pinwharf {

void warmUpLibrariesInBackground()
{
    // Qt's plugin loader, TLS set-up and font database are guarded for use from any thread; the GUI thread
    // finds them ready.
    QThreadPool::globalInstance()->start([] {
        // In the order the GUI thread comes to them.
        (void)QFontDatabase::families();
        QBuffer probe;
        probe.setData(QByteArrayLiteral("\x89PNG"));
        probe.open(QIODevice::ReadOnly);
        QImageReader reader(&probe, QByteArrayLiteral("png"));
        (void)reader.canRead();
        (void)QSslSocket::supportsSsl();
        (void)QSslConfiguration::defaultConfiguration();
    });
}

} // namespace pinwharf
