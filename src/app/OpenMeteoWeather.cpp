/*
 * Builds the forecast address, performs one GET and turns the answer into a temperature and a
 * weather code, with helpers that make both presentable. The host setting becomes an origin, the
 * origin and position become the URL, and the fetch passes the body to the decoder; symbol, title
 * and temperature text are derived afterwards from the decoded values. No weather is kept between
 * calls, and failures are returned as values for the caller to handle.
 */
#include "app/OpenMeteoWeather.h"

#include "platform/HeldReply.h"
#include "platform/Logging.h"
#include "platform/UncachedRequest.h"

#include <QtCore/QPointer>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

#include <memory>

namespace pinwharf {

namespace {

PINWHARF_LOGGING_CATEGORY(lcHomeWeather, "home-weather")

constexpr qint64 kMaximumBodyBytes = 1024 * 1024;
constexpr double kTimeoutSeconds = 15;

struct CurrentWeatherBody {
    CurrentWeather current;
    static Decoded<CurrentWeatherBody> fromJson(const QJsonValue& value, const QString& path)
    {
        auto reader = JsonReader::open(value, path);
        if (!reader)
            return std::unexpected(reader.error());
        QJsonObject current;
        reader->required(u"current", current);
        // Checked before the inner reader is made, which would otherwise read an empty object and
        // blame its fields instead of `current`.
        if (!reader->ok())
            return std::unexpected(*reader->error());
        JsonReader fields(current, reader->pathOf(u"current"));
        CurrentWeatherBody body;
        fields.required(u"temperature_2m", body.current.temperature);
        fields.required(u"weather_code", body.current.weatherCode);
        return fields.finish(std::move(body));
    }
};

struct ConditionEntry {
    const char16_t* symbol;
    const char16_t* title;
};

// The switch has no default, so a compiler can warn when a new condition lacks an entry; `other`
// falls through to the last line. Drizzle and rain showers share a symbol, as do snow and snow
// showers, so only the title tells them apart.
ConditionEntry entryOf(HomeWeatherCondition condition)
{
    switch (condition) {
    case HomeWeatherCondition::clear: return {u"\u2600\uFE0F", u"晴"};
    case HomeWeatherCondition::mainlyClear: return {u"\U0001F324\uFE0F", u"晴间多云"};
    case HomeWeatherCondition::partlyCloudy: return {u"\u26C5\uFE0F", u"多云"};
    case HomeWeatherCondition::overcast: return {u"\u2601\uFE0F", u"阴"};
    case HomeWeatherCondition::fog: return {u"\U0001F32B\uFE0F", u"雾"};
    case HomeWeatherCondition::drizzle: return {u"\U0001F326\uFE0F", u"毛毛雨"};
    case HomeWeatherCondition::rain: return {u"\U0001F327\uFE0F", u"雨"};
    case HomeWeatherCondition::snow: return {u"\U0001F328\uFE0F", u"雪"};
    case HomeWeatherCondition::rainShowers: return {u"\U0001F326\uFE0F", u"阵雨"};
    case HomeWeatherCondition::snowShowers: return {u"\U0001F328\uFE0F", u"阵雪"};
    case HomeWeatherCondition::thunderstorm: return {u"\u26C8\uFE0F", u"雷雨"};
    case HomeWeatherCondition::other: break;
    }
    return {u"\U0001F321\uFE0F", u"天气"};
}

} // namespace

HomeWeatherCondition homeWeatherCondition(qint64 weatherCode)
{
    // Grades of intensity share one condition: 61, 63 and 65 are all rain, and so are 66 and 67
    // for freezing rain.
    switch (weatherCode) {
    case 0: return HomeWeatherCondition::clear;
    case 1: return HomeWeatherCondition::mainlyClear;
    case 2: return HomeWeatherCondition::partlyCloudy;
    case 3: return HomeWeatherCondition::overcast;
    case 45: case 48: return HomeWeatherCondition::fog;
    case 51: case 53: case 55: case 56: case 57: return HomeWeatherCondition::drizzle;
    case 61: case 63: case 65: case 66: case 67: return HomeWeatherCondition::rain;
    case 71: case 73: case 75: case 77: return HomeWeatherCondition::snow;
    case 80: case 81: case 82: return HomeWeatherCondition::rainShowers;
    case 85: case 86: return HomeWeatherCondition::snowShowers;
    case 95: case 96: case 99: return HomeWeatherCondition::thunderstorm;
    default: return HomeWeatherCondition::other;
    }
}

QString homeWeatherSymbol(HomeWeatherCondition condition)
{
    return QString::fromUtf16(entryOf(condition).symbol);
}

QString homeWeatherTitleKey(HomeWeatherCondition condition)
{
    return QString::fromUtf16(entryOf(condition).title);
}

Decoded<CurrentWeather> decodeCurrentWeather(const QByteArray& body)
{
    const Decoded<QJsonValue> json = parseJson(body);
    if (!json)
        return std::unexpected(json.error());
    const Decoded<CurrentWeatherBody> decoded = CurrentWeatherBody::fromJson(*json, QString());
    if (!decoded)
        return std::unexpected(decoded.error());
    return decoded->current;
}

QUrl weatherServiceOrigin(const std::optional<QString>& hostSetting)
{
    const QUrl fallback(QStringLiteral("https://") + QLatin1String(kDefaultWeatherHost));
    const QString text = hostSetting.value_or(QString()).trimmed();
    if (text.isEmpty())
        return fallback;
    const QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("https://") + text, QUrl::StrictMode);
    const bool plainOrigin = url.isValid() && url.scheme() == u"https" && !url.host().isEmpty()
                             && url.userInfo().isEmpty() && (url.path().isEmpty() || url.path() == u"/")
                             && !url.hasQuery() && !url.hasFragment();
    if (!plainOrigin)
        return fallback;
    // Rebuilt from host and port alone, so a trailing slash is not carried along. `port()` is -1
    // when none was given, which `setPort` takes as no port.
    QUrl origin;
    origin.setScheme(QStringLiteral("https"));
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin;
}

QUrl currentWeatherUrl(const QUrl& origin, GeoCoordinate coordinate)
{
    QUrl url = origin;
    url.setPath(QStringLiteral("/v1/forecast"));
    QUrlQuery query;
    // A hundredth of a degree of latitude is about 1.1 km, so nearby fixes give the same query:
    // 31.2304 and 31.2341 both become 31.23.
    query.setQueryItems({
        {QStringLiteral("latitude"), QString::asprintf("%.2f", coordinate.latitude)},
        {QStringLiteral("longitude"), QString::asprintf("%.2f", coordinate.longitude)},
        {QStringLiteral("current"), QStringLiteral("temperature_2m,weather_code")},
        {QStringLiteral("temperature_unit"), QStringLiteral("celsius")},
        {QStringLiteral("forecast_days"), QStringLiteral("1")},
    });
    url.setQuery(query);
    return url;
}

QString formatTemperature(double celsius, const QString& localeIdentifier)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(localeIdentifier.toStdString(), status);
    if (U_FAILURE(status)) {
        // ICU calls do nothing once the status holds a failure, so it must be cleared before the
        // formatter uses it. That same behaviour lets one check after formatting cover the whole
        // chain.
        status = U_ZERO_ERROR;
        locale = icu::Locale::getDefault();
    }
    // The usage picks the unit customary in the locale's region, and the conversion comes before
    // rounding: 21.4°C is 70.52°F and shows as 71°F in en-US.
    const icu::number::LocalizedNumberFormatter formatter = icu::number::NumberFormatter::withLocale(locale)
                                                                .unit(icu::MeasureUnit::getCelsius())
                                                                .usage("weather")
                                                                .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                                                                .precision(icu::number::Precision::maxFraction(0));
    const icu::UnicodeString text = formatter.formatDouble(celsius, status).toString(status);
    if (U_FAILURE(status))
        return QStringLiteral("%1°C").arg(qRound(celsius));
    // Both types are 16-bit UTF-16 units, and the constructor copies them before `text` goes away.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The URL, TLS settings and token are taken by value because a coroutine can outlive the caller's
// variables. The clock is a reference and must outlast the fetch.
QCoro::Task<std::expected<CurrentWeather, HomeWeatherError>>
fetchCurrentWeather(QUrl url, QSslConfiguration ssl, Clock& clock, CancellationToken token)
{
    // One manager per fetch: nothing (cookies, credentials, connections) carries over between refreshes.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager());
    manager->setStrictTransportSecurityEnabled(false);
    // The reply belongs to the holder below and is read after it has finished, so the manager must
    // not delete it then.
    manager->setAutoDeleteReplies(false);

    QNetworkRequest request = uncachedRequest(url, std::move(ssl));
    request.setRawHeader("Accept", "application/json");

    struct State {
        bool timedOut = false;
        bool tooLarge = false;
    };
    // An abort looks the same whatever caused it, so these flags record the reason. Sharing them
    // keeps them valid for callbacks that hold a copy.
    auto state = std::make_shared<State>();
    const HeldReply reply(manager->get(request));
    QPointer<QNetworkReply> watched = reply.get();
    // One limit for the whole fetch; arriving data does not extend it. The flag is set before the
    // abort, which can finish the reply, and so resume the coroutine, within the call.
    TimerHandle timer = clock.schedule(kTimeoutSeconds, reply.get(), [state, watched] {
        state->timedOut = true;
        if (watched)
            watched->abort();
    });
    const quint64 onCancel = token.onCancel([watched] {
        if (watched)
            watched->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [state, watched] {
        // Nothing is read until the end, so the available bytes are the total so far. Exactly
        // 1,048,576 bytes are accepted, one more is not.
        if (watched && watched->bytesAvailable() > kMaximumBodyBytes && !state->tooLarge) {
            state->tooLarge = true;
            watched->abort();
        }
    });

    QCoro::Task<bool> finishing = replyFinished(reply.get());
    const bool finished = co_await std::move(finishing);
    // Both are withdrawn once the wait is over, so neither acts on a finished reply.
    timer.cancel();
    token.removeCallback(onCancel);

    const auto fail = [](HomeWeatherError error, const char* reason) {
        qCWarning(lcHomeWeather, "event=weather_failure reason=%s", reason);
        return std::unexpected(error);
    };
    // A cancellation is deliberate and returns without a warning. The two flags come next, because
    // an aborted reply also carries a network error that would hide the real reason.
    if (!finished || token.isCancelled())
        co_return std::unexpected(HomeWeatherError::transport);
    if (state->timedOut)
        co_return fail(HomeWeatherError::transport, "timeout");
    if (state->tooLarge)
        co_return fail(HomeWeatherError::undecodable, "too_large");
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        co_return fail(HomeWeatherError::transport, "no_answer");
    // Comes before the error check because Qt also reports statuses such as 404 as errors; those
    // should count as `invalidResponse`, not `transport`.
    if (status.toInt() < 200 || status.toInt() > 299)
        co_return fail(HomeWeatherError::invalidResponse, "status");
    // Catches a transfer that broke off after a good status, so a partial body never reaches the
    // decoder.
    if (reply->error() != QNetworkReply::NoError)
        co_return fail(HomeWeatherError::transport, "transfer");
    const Decoded<CurrentWeather> decoded = decodeCurrentWeather(reply->readAll());
    if (!decoded)
        co_return fail(HomeWeatherError::undecodable, "body");
    co_return *decoded;
}

} // namespace pinwharf
