#include "platform/LibraryWarmUp.h"

#include <QtCore/QBuffer>
#include <QtCore/QThreadPool>
#include <QtGui/QImageReader>
#include <QtNetwork/QSslSocket>

namespace pinwharf {

void warmUpLibrariesInBackground()
{
    // Qt's plugin loader and TLS set-up are guarded for use from any thread; the GUI thread finds them ready.
    QThreadPool::globalInstance()->start([] {
        QBuffer probe;
        probe.setData(QByteArrayLiteral("\x89PNG"));
        probe.open(QIODevice::ReadOnly);
        QImageReader reader(&probe, QByteArrayLiteral("png"));
        (void)reader.canRead();
        (void)QSslSocket::supportsSsl();
    });
}

} // namespace pinwharf
