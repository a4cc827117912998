#pragma once

#include "platform/Date.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace pinwharf {

/// True only for an https URL with a host and without user name or password.
[[nodiscard]] bool isValidAIEndpointURL(const QUrl& url);

/// The chat-completions URL for an address as typed, or none when it is not an acceptable https address.
/// Examples: "https://h/v1" and "https://h/v1/" → "https://h/v1/chat/completions"; "https://h" →
/// "https://h/chat/completions"; an address already ending in "/chat/completions" is kept as it is.
[[nodiscard]] std::optional<QUrl> normalizedAIEndpoint(const QString& address);

/// Same scheme, host and port (a missing port is 80 for http, 443 otherwise); case-insensitive.
/// Example: "https://h/a" and "https://H:443/b" → true; "https://h" and "https://h:8443" → false.
[[nodiscard]] bool isSameAIService(const QUrl& a, const QUrl& b);

/// Whether the date's hour in UTC+8 (whatever the device's zone) is before 08:00 or from 22:00 on.
[[nodiscard]] bool isOvernightHour(Date date);

} // namespace pinwharf
