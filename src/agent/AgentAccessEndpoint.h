#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace pinwharf {

/// The agent-access service's base address: an https origin (scheme, host, optional port; no user, path, query or
/// fragment; a lone trailing "/" is allowed). Anything else counts as unset.
/// Example: "https://agents.example.com" → that URL; "http://agents.example.com" or "https://x.com/api" → none.
[[nodiscard]] std::optional<QUrl> parseAgentAccessOrigin(const QString& text);

/// The origin this build was configured with (the PINWHARF_AGENT_ACCESS_URL build setting); none when unset.
[[nodiscard]] std::optional<QUrl> configuredAgentAccessOrigin();

/// The address handed to agents' MCP clients: the origin with the path "/mcp".
[[nodiscard]] QUrl agentMcpAddress(const QUrl& origin);

} // namespace pinwharf
