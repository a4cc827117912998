#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pinwharf {

/// The main-document request of an off-screen page load.
struct WebPageRequest {
    QUrl url;
    /// Sent with this request only; the page's own requests keep the engine's defaults.
    QList<std::pair<QByteArray, QByteArray>> headers;
};

/// What the engine reported about the main document: its HTTP status and MIME type, when known.
struct WebPageResponse {
    std::optional<int> httpStatus;
    /// As the document reports it ("text/html", "application/xhtml+xml"); empty when unknown.
    QString mimeType;
};

/// A failed main-frame load, sorted into the few kinds callers tell apart.
struct WebPageLoadError {
    enum class Kind { offline, timedOut, hostUnreachable, insecureConnection, cancelled, other };
    Kind kind = Kind::other;
    /// The engine's own description, for `other`.
    QString description;
};

/// The value of an evaluated script expression, or the message of the exception it threw.
using WebScriptResult = std::expected<QVariant, QString>;

/// One never-shown page with private, throw-away website data (no cookies or cache outlive it), loading one
/// address at a time. The signals concern the main frame only. Destroy it with `deleteLater`: callers often
/// finish from inside one of its signals.
class WebPageLoader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WebPageLoader() override = default;

    virtual void load(const WebPageRequest& request) = 0;
    virtual void stop() = 0;
    /// The address of the document now shown; empty before the first load.
    [[nodiscard]] virtual QUrl currentUrl() const = 0;
    /// Evaluates a script expression in a world of its own (page scripts cannot see or patch it). `done` runs
    /// later on this object's thread, exactly once, also when the page goes away first.
    virtual void evaluate(const QString& expression, std::function<void(WebScriptResult)> done) = 0;

Q_SIGNALS:
    /// Before `loadFinished`, and for loads that failed with an HTTP status.
    void responseReceived(const pinwharf::WebPageResponse& response);
    void loadFinished();
    void loadFailed(const pinwharf::WebPageLoadError& error);
    /// The main document turned out to be a file to download (the download itself was refused).
    void downloadRequested(const QString& mimeType);
    void renderProcessTerminated();
};

/// Makes a fresh page for each use.
using WebPageLoaderFactory = std::function<std::unique_ptr<WebPageLoader>()>;

} // namespace pinwharf
