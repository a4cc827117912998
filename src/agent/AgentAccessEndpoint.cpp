/*
 * Checks a configured service address, reduces it to a bare https origin and derives the MCP
 * address from that origin.
 */
#include "agent/AgentAccessEndpoint.h"

namespace pinwharf {

std::optional<QUrl> parseAgentAccessOrigin(const QString& text)
{
    // Compared on the raw text: QUrl would lower-case the scheme and accept "HTTPS:".
    if (!text.startsWith(QLatin1String("https://")))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty() || !url.userInfo().isEmpty()
        || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    if (!url.path().isEmpty() && url.path() != u"/")
        return std::nullopt;
    QUrl origin;
    origin.setScheme(QStringLiteral("https"));
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin;
}

std::optional<QUrl> configuredAgentAccessOrigin()
{
#ifdef PINWHARF_AGENT_ACCESS_URL
    return parseAgentAccessOrigin(QStringLiteral(PINWHARF_AGENT_ACCESS_URL));
#else
    return std::nullopt;
#endif
}

QUrl agentMcpAddress(const QUrl& origin)
{
    QUrl address = origin;
    address.setPath(QStringLiteral("/mcp"));
    return address;
}

} // namespace pinwharf
