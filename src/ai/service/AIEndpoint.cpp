/*
 * Completes and checks a typed AI address, compares two addresses for belonging to the same
 * service, and tells night hours in UTC+8. The functions share no state.
 */
#include "ai/service/AIEndpoint.h"

#include <cmath>

namespace pinwharf {

bool isValidAIEndpointURL(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() && url.userName().isEmpty() && url.password().isEmpty()
        && url.scheme().toLower() == u"https";
}

std::optional<QUrl> normalizedAIEndpoint(const QString& address)
{
    QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!isValidAIEndpointURL(url))
        return std::nullopt;
    // The encoded form keeps escapes intact: "/a%2Fb" stays one segment instead of gaining a slash
    // when the path is set again.
    const QString path = url.path(QUrl::FullyEncoded);
    if (path.endsWith(u"/chat/completions"))
        return url;
    url.setPath(path + (path.endsWith(u'/') ? QString() : QStringLiteral("/")) + QStringLiteral("chat/completions"),
                QUrl::StrictMode);
    return url;
}

bool isSameAIService(const QUrl& a, const QUrl& b)
{
    const QString schemeA = a.scheme().toLower();
    const QString schemeB = b.scheme().toLower();
    if (schemeA != schemeB)
        return false;
    if (a.host().toLower() != b.host().toLower())
        return false;
    const auto port = [](const QUrl& url, const QString& scheme) { return url.port(scheme == u"http" ? 80 : 443); };
    return port(a, schemeA) == port(b, schemeB);
}

bool isOvernightHour(Date date)
{
    // Shifts to UTC+8 before taking the hour: 23:30 UTC gives 7, which is overnight. Times before
    // 1970 can leave a negative remainder, hence the 24 added below.
    const double local = date.unixSeconds() + 8 * 3600.0;
    const double hour = std::fmod(std::floor(local / 3600.0), 24.0);
    const int h = int(hour < 0 ? hour + 24 : hour);
    return h < 8 || h >= 22;
}

} // namespace pinwharf
