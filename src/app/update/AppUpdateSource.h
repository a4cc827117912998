#pragma once

#include "app/update/AppUpdate.h"
#include "platform/Json.h"

#include <QtCore/QByteArray>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>

#include <qcorotask.h>

#include <array>
#include <expected>
#include <optional>

namespace pinwharf {

class Clock;

/// Why a check failed. The update model treats them alike; the cases are for logs and tests.
enum class AppUpdateSourceError {
    /// The running build lacks its version or build number.
    cannotParseResponse,
    /// Not a 200 over https from the requested host, a refused redirect, or a body over the limit.
    badServerResponse,
    /// No answer within the time limit.
    timedOut,
    /// The connection failed (including certificate errors).
    networkFailure,
    /// The body is not a release document.
    decodingFailed,
};

/// Whether a newer version of this build exists, asked of the maker's release feed: a small JSON document
/// over https. Nothing downloaded is run or saved; an update is a link the user opens in the browser.
namespace AppUpdateSource {

/// The body limit in bytes; exactly this many still pass.
inline constexpr qsizetype maxBodyBytes = 262'144;
inline constexpr double timeoutSeconds = 10.0;

/// A release as the feed writes it.
struct Release {
    QString version;
    QString build;
    QString minimumOSVersion;
    QUrl downloadURL;
    std::optional<QString> notes;
    std::optional<bool> important;

    /// Strict: the four texts are required, "notes" and "important" optional; other keys are ignored.
    [[nodiscard]] static Decoded<Release> fromJson(const QJsonValue& value, const QString& path);
};

/// The feed document: the literal `null` is no release (nullopt); anything else must be a `Release`.
[[nodiscard]] Decoded<std::optional<Release>> decodeFeed(const QByteArray& body);

/// Three components, or nullopt when `text` is not a version: 1–3 pieces split at every ".", each ASCII digits
/// that fit a signed 64-bit integer, zero-padded. "2" → (2, 0, 0); "02.1" → (2, 1, 0); "1..2", " 1", "1.2a" → none.
[[nodiscard]] std::optional<std::array<qint64, 3>> versionComponents(const QString& text);
/// −1 when a is older than b, 0 when equal, 1 when newer; nullopt when either is not a version.
[[nodiscard]] std::optional<int> compareVersions(const QString& a, const QString& b);

/// The running system as a version: the product version when it is one ("12" → "12.0.0"), else "0".
[[nodiscard]] QString systemVersion();

/// The update `release` offers to a copy at `currentVersion`/`currentBuild` on `systemVersion`, or nullopt when
/// it does not apply: the download address must be https on `releaseHost` or "www." + `releaseHost` (any case),
/// port absent or 443, no user info; all versions must parse, the system must meet the minimum, and the release
/// must be newer (a newer version, or the same version with a newer build).
[[nodiscard]] std::optional<AppUpdate> makeUpdate(const Release& release, const QString& currentVersion,
                                                  const QString& currentBuild, const QString& systemVersion,
                                                  const QString& releaseHost);

/// How one fetch goes out.
struct FetchOptions {
    /// The time limit runs here (Clock::shared() when null).
    Clock* clock = nullptr;
    /// Trusted roots; tests add their CA. Certificate errors are never ignored.
    QSslConfiguration sslConfiguration = QSslConfiguration::defaultConfiguration();
};

/// A body that passed the fetch rules (a struct: a bare QByteArray inside std::expected trips g++ 12 when a
/// coroutine task carries it).
struct ResponseBody {
    QByteArray bytes;
};

/// GET `url` on the calling thread's event loop: no cache, no cookies, redirects followed only over https to the
/// same host, aborted after `timeoutSeconds` or as soon as the body passes `maxBodyBytes`. The body of a 200
/// whose final address is https on the requested host, or the error.
[[nodiscard]] QCoro::Task<std::expected<ResponseBody, AppUpdateSourceError>> fetchData(QUrl url,
                                                                                      FetchOptions options);

/// What the build knows about its feed and itself.
struct Feed {
    /// https; empty when the build names no feed.
    QUrl url;
    /// The release site's domain: downloads must be on it or on its "www." form.
    QString releaseHost;
    std::optional<QString> currentVersion;
    std::optional<QString> currentBuild;
    QString systemVersion;
    FetchOptions fetch;

    /// The feed this build was configured with, or nullopt when it names none.
    [[nodiscard]] static std::optional<Feed> built();
};

/// The newer release the feed offers (nullopt: none applies), or the error.
using Result = std::expected<std::optional<AppUpdate>, AppUpdateSourceError>;
[[nodiscard]] QCoro::Task<Result> fetchLatestUpdate(Feed feed);

} // namespace AppUpdateSource

} // namespace pinwharf
