#include "ui/design/ExternalUrl.h"

#include <QtCore/QLoggingCategory>
#include <QtGui/QDesktopServices>

namespace pinwharf {

Q_LOGGING_CATEGORY(lcExternalUrl, "external-url")

namespace {
std::function<bool(const QUrl&)>& opener()
{
    static std::function<bool(const QUrl&)> f;
    return f;
}
} // namespace

bool isOpenableExternalUrl(const QUrl& url)
{
    // The scheme is compared as written: QUrl lower-cases it, and "HTTPS" is still https.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

bool openExternalUrl(const QUrl& url)
{
    if (!isOpenableExternalUrl(url)) {
        // Only the scheme is logged: the rest of an outside address may carry tokens.
        qCWarning(lcExternalUrl) << "Refused to open a destination with scheme" << url.scheme();
        return false;
    }
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

bool isOpenableWebUrl(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        && !url.host().isEmpty();
}

bool openWebUrl(const QUrl& url)
{
    if (!isOpenableWebUrl(url)) {
        qCWarning(lcExternalUrl) << "Refused to open a web address with scheme" << url.scheme();
        return false;
    }
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

void setExternalUrlOpenerForTesting(std::function<bool(const QUrl&)> f)
{
    opener() = std::move(f);
}

} // namespace pinwharf
