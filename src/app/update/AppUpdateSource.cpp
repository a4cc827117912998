/*
 * Asks a release feed whether a newer build exists. `Feed::built` gathers the address and the
 * running versions, `fetchLatestUpdate` passes the address to `fetchData`, decodes the body it
 * returns and lets `makeUpdate` decide whether the release applies. Errors and "nothing to offer"
 * stay apart all the way: an error is the unexpected side of the result, while a null document or
 * a release that does not apply is an empty optional.
 */
#include "app/update/AppUpdateSource.h"

#include "AppUpdateFeedConfig.h"
#include "platform/AppVersion.h"
#include "platform/Clock.h"
#include "platform/HeldReply.h"
#include "platform/Logging.h"
#include "platform/UncachedRequest.h"

#include <QtCore/QPointer>
#include <QtCore/QSysInfo>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <memory>

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcAppUpdate, "app-update")

namespace AppUpdateSource {

namespace {

bool isJsonWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNullDocument(const QByteArray& body)
{
    qsizetype begin = 0;
    qsizetype end = body.size();
    while (begin < end && isJsonWhitespace(body.at(begin)))
        ++begin;
    while (end > begin && isJsonWhitespace(body.at(end - 1)))
        --end;
    // Only the surrounding whitespace is dropped: " null\n" is the null document, while "NULL" and
    // an empty body are not and go on to the release decoder.
    return body.mid(begin, end - begin) == "null";
}

const char* errorName(AppUpdateSourceError error)
{
    switch (error) {
    case AppUpdateSourceError::cannotParseResponse: return "cannot_parse_response";
    case AppUpdateSourceError::badServerResponse: return "bad_server_response";
    case AppUpdateSourceError::timedOut: return "timed_out";
    case AppUpdateSourceError::networkFailure: return "network_failure";
    case AppUpdateSourceError::decodingFailed: return "decoding_failed";
    }
    return "unknown";
}

} // namespace

Decoded<Release> Release::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    Release release;
    reader->required(u"version", release.version);
    reader->required(u"build", release.build);
    reader->required(u"minimumOSVersion", release.minimumOSVersion);
    reader->required(u"downloadURL", release.downloadURL);
    reader->optional(u"notes", release.notes);
    reader->optional(u"important", release.important);
    // The reads above are not checked one by one; `finish` gives either the filled release or the
    // error.
    return reader->finish(std::move(release));
}

Decoded<std::optional<Release>> decodeFeed(const QByteArray& body)
{
    if (isNullDocument(body))
        return std::optional<Release>();
    auto release = decodeJson<Release>(body);
    if (!release)
        return std::unexpected(release.error());
    return std::optional<Release>(std::move(*release));
}

std::optional<std::array<qint64, 3>> versionComponents(const QString& text)
{
    // Empty pieces are kept so that they can be refused: "1..2" gives "1", "", "2", and an empty
    // text gives one empty piece.
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() > 3)
        return std::nullopt;
    std::array<qint64, 3> components{0, 0, 0};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces.at(i);
        if (piece.isEmpty())
            return std::nullopt;
        // Checked by hand because `toLongLong` alone would also take a sign or surrounding spaces,
        // such as "+1" or " 1".
        for (const QChar c : piece)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        bool ok = false;
        components[static_cast<size_t>(i)] = piece.toLongLong(&ok);
        // Digits alone can still overflow: 9223372036854775808 is one more than a qint64 holds.
        if (!ok)
            return std::nullopt;
    }
    return components;
}

std::optional<int> compareVersions(const QString& a, const QString& b)
{
    const auto left = versionComponents(a);
    const auto right = versionComponents(b);
    if (!left || !right)
        return std::nullopt;
    if (*left == *right)
        return 0;
    // Arrays compare from the first component on, as numbers: "1.10" is newer than "1.9.5", and
    // "1.2" equals "1.2.0".
    return *left < *right ? -1 : 1;
}

QString systemVersion()
{
    // Goes through the components to normalise the text: "22.04" becomes "22.4.0". With the
    // fallback "0", `makeUpdate` offers only releases whose minimum is itself zero.
    const auto components = versionComponents(QSysInfo::productVersion());
    if (!components)
        return QStringLiteral("0");
    return QStringLiteral("%1.%2.%3").arg((*components)[0]).arg((*components)[1]).arg((*components)[2]);
}

std::optional<AppUpdate> makeUpdate(const Release& release, const QString& currentVersion,
                                    const QString& currentBuild, const QString& systemVersion,
                                    const QString& releaseHost)
{
    const QUrl& url = release.downloadURL;
    if (url.scheme().toLower() != u"https")
        return std::nullopt;
    const QString domain = releaseHost.toLower();
    const QString host = url.host().toLower();
    if (domain.isEmpty() || (host != domain && host != QStringLiteral("www.") + domain))
        return std::nullopt;
    // `port()` gives -1 when the URL names none.
    if (url.port() != -1 && url.port() != 443)
        return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;

    const auto version = compareVersions(release.version, currentVersion);
    const auto build = compareVersions(release.build, currentBuild);
    // The system comes first here, so -1 means that it is older than the minimum. The two
    // comparisons above put the release first, where 1 means newer.
    const auto system = compareVersions(systemVersion, release.minimumOSVersion);
    // The builds must parse even when the versions alone would settle the matter.
    if (!version || !build || !system || *system == -1)
        return std::nullopt;
    // At 1.2 build 7, a release 1.2 build 8 is offered, 1.3 build 1 too, but 1.1 build 9 is not.
    if (!(*version == 1 || (*version == 0 && *build == 1)))
        return std::nullopt;
    return AppUpdate{release.version, release.build, release.notes, url, release.important.value_or(false)};
}

// Both parameters are taken by value because the coroutine still uses them after it was suspended.
// The handlers below record why they aborted the reply, and the code after the wait turns that
// record into an error.
QCoro::Task<std::expected<ResponseBody, AppUpdateSourceError>> fetchData(QUrl url, FetchOptions options)
{
    Clock& clock = options.clock ? *options.clock : Clock::shared();
    // One manager per fetch: nothing (cookies, credentials, connections) carries over between checks.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager());
    manager->setStrictTransportSecurityEnabled(false);
    manager->setAutoDeleteReplies(false);

    // With this policy Qt holds each redirect until `redirectAllowed` is emitted, which the
    // handler below does only for an accepted target.
    const QNetworkRequest request =
        uncachedRequest(url, options.sslConfiguration, QNetworkRequest::UserVerifiedRedirectPolicy);

    struct State {
        bool timedOut = false;
        bool refusedRedirect = false;
        bool tooLarge = false;
    };
    // Shared, so the flags stay valid for whichever of the coroutine and the handlers lives
    // longest.
    auto state = std::make_shared<State>();
    // Declared after the manager and therefore destroyed before it.
    const HeldReply reply(manager->get(request));
    QNetworkReply* r = reply.get();

    TimerHandle timer = clock.schedule(timeoutSeconds, r, [state, r] {
        // The flag is set before the abort, which may finish the reply at once.
        state->timedOut = true;
        r->abort();
    });
    // Decided before the next request goes out, so a refused hop is never contacted.
    QObject::connect(r, &QNetworkReply::redirected, r, [state, r, url](const QUrl& target) {
        if (target.scheme() == u"https" && target.host() == url.host()) {
            Q_EMIT r->redirectAllowed();
            return;
        }
        state->refusedRedirect = true;
        r->abort();
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, [state, r] {
        // Nothing is read until the reply has finished, so the bytes available are the whole body
        // so far: 262,144 pass and one more aborts.
        if (r->bytesAvailable() > maxBodyBytes) {
            state->tooLarge = true;
            r->abort();
        }
    });

    QCoro::Task<bool> finishing = replyFinished(r);
    const bool finished = co_await std::move(finishing);
    timer.cancel();

    const auto fail = [&url](AppUpdateSourceError error) {
        qCWarning(lcAppUpdate, "event=fetch_failure host=%s error=%s", qUtf8Printable(url.host()), errorName(error));
        return std::unexpected(error);
    };
    if (!finished)
        co_return fail(AppUpdateSourceError::networkFailure);
    // The flags are looked at before the status and the reply's error, because an abort made here
    // also shows up as an error of the reply and would be reported as a network failure.
    if (state->timedOut)
        co_return fail(AppUpdateSourceError::timedOut);
    if (state->refusedRedirect || state->tooLarge)
        co_return fail(AppUpdateSourceError::badServerResponse);
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer arrived.
    if (!status.isValid())
        co_return fail(AppUpdateSourceError::networkFailure);
    if (status.toInt() != 200)
        co_return fail(AppUpdateSourceError::badServerResponse);
    // Even with status 200 the transfer can break off later, and a partial body must not be
    // decoded.
    if (r->error() != QNetworkReply::NoError)
        co_return fail(AppUpdateSourceError::networkFailure);
    const QUrl finalUrl = r->url();
    if (finalUrl.scheme() != u"https" || finalUrl.host() != url.host())
        co_return fail(AppUpdateSourceError::badServerResponse);
    QByteArray body = r->readAll();
    // Holds the limit for the complete body too, whatever the handler saw while it arrived.
    if (body.size() > maxBodyBytes)
        co_return fail(AppUpdateSourceError::badServerResponse);
    co_return ResponseBody{std::move(body)};
}

std::optional<Feed> Feed::built()
{
    const QString text = QString::fromUtf8(kConfiguredUpdateFeedUrl);
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    // The build refuses anything else; this keeps a hand-edited header from opening another road.
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        return std::nullopt;
    Feed feed;
    feed.url = url;
    const QString releaseHost = QString::fromUtf8(kConfiguredUpdateReleaseHost);
    // Without a release host of its own, the build accepts downloads from the feed's host.
    feed.releaseHost = releaseHost.isEmpty() ? url.host() : releaseHost;
    feed.currentVersion = appShortVersion();
    feed.currentBuild = appBuildNumber();
    feed.systemVersion = AppUpdateSource::systemVersion();
    return feed;
}

QCoro::Task<Result> fetchLatestUpdate(Feed feed)
{
    // Without both numbers there is nothing to compare with, so no request is sent.
    if (!feed.currentVersion || !feed.currentBuild) {
        qCWarning(lcAppUpdate, "event=check_failure error=%s",
                  errorName(AppUpdateSourceError::cannotParseResponse));
        co_return std::unexpected(AppUpdateSourceError::cannotParseResponse);
    }
    auto fetch = fetchData(feed.url, feed.fetch);
    const auto body = co_await std::move(fetch);
    if (!body)
        co_return std::unexpected(body.error());
    const auto release = decodeFeed(body->bytes);
    if (!release) {
        qCWarning(lcAppUpdate, "event=check_failure error=%s path=%s",
                  errorName(AppUpdateSourceError::decodingFailed), qUtf8Printable(release.error().path));
        co_return std::unexpected(AppUpdateSourceError::decodingFailed);
    }
    if (!*release)
        co_return std::optional<AppUpdate>();
    // A release that does not apply gives an empty optional, which `AppUpdateModel` reports as
    // `current`, not as a failure.
    co_return makeUpdate(**release, *feed.currentVersion, *feed.currentBuild, feed.systemVersion,
                         feed.releaseHost);
}

} // namespace AppUpdateSource

} // namespace pinwharf
