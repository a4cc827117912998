/*
 * Loads the release history built into the app and formats its dates for display. Raw JSON passes
 * through the codec for single entries, then through decode(), which checks the schema, the build
 * number and the history of each requested platform. shared() does this once per process for the
 * app's own platform and keeps the result, from which sharedHistory() takes its list. Entry dates
 * are not checked while decoding; displayDate() falls back to the raw text instead.
 */
#include "app/update/AppReleaseCatalog.h"

#include "model/DateTexts.h"
#include "platform/Json.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QTimeZone>

#include <mutex>

// The library is static: its resources are registered by hand.
static void registerReleaseResources() { Q_INIT_RESOURCE(releases); }

namespace pinwharf {

template <>
struct JsonCodec<AppReleaseCatalog::Entry> {
    static Decoded<AppReleaseCatalog::Entry> decode(const QJsonValue& value, const QString& path)
    {
        auto r = JsonReader::open(value, path);
        if (!r)
            return std::unexpected(r.error());
        AppReleaseCatalog::Entry entry;
        // The reader records failures instead of returning them, so the fields are read in a row
        // and the error is tested once at the end. A partly filled entry is therefore never
        // returned.
        r->required(u"id", entry.id);
        r->required(u"version", entry.version);
        r->required(u"date", entry.date);
        r->required(u"kind", entry.kind);
        r->optional(u"label", entry.label);
        r->optional(u"build", entry.build);
        QList<QString> changes;
        r->required(u"changes", changes);
        entry.changes = changes;
        if (r->error())
            return std::unexpected(*r->error());
        return entry;
    }
};

namespace {

std::unexpected<FileError> corrupt(const QString& detail)
{
    return std::unexpected(FileError::make(FileError::Code::corruptFile, QStringLiteral("ReleaseLedger.json"), detail));
}

/// Every fault of one platform's history, or none.
std::optional<QString> historyFault(const AppReleaseCatalog& catalog, const QString& platform)
{
    // The checks stop at the first fault, so the returned text names one problem even when there
    // are several. A missing platform and an empty list count as the same fault, which also makes
    // first() valid below.
    const auto history = catalog.histories.constFind(platform);
    if (history == catalog.histories.constEnd() || history->isEmpty())
        return QStringLiteral("no history for ") + platform;
    const AppReleaseCatalog::Entry& first = history->first();
    if (!first.isCurrent())
        return platform + QStringLiteral(": the first entry is not current");
    const auto current = catalog.currentVersions.constFind(platform);
    if (current == catalog.currentVersions.constEnd() || *current != first.version)
        return platform + QStringLiteral(": the current version differs from the first entry");
    // `build` is optional, and an empty optional never equals a number, so the current entry must
    // carry a build even though the codec lets entries omit it.
    if (first.build != catalog.buildNumber)
        return platform + QStringLiteral(": the current build differs from buildNumber");
    QSet<QString> ids;
    QSet<QString> releasedVersions;
    for (const AppReleaseCatalog::Entry& entry : *history) {
        if (ids.contains(entry.id))
            return platform + QStringLiteral(": duplicate id ") + entry.id;
        ids.insert(entry.id);
        // Development entries need a unique id but may repeat a version. Two development entries
        // and one released entry, all "2.0", pass; two released "2.0" entries fail.
        if (entry.isDevelopment())
            continue;
        if (releasedVersions.contains(entry.version))
            return platform + QStringLiteral(": duplicate version ") + entry.version;
        releasedVersions.insert(entry.version);
    }
    return std::nullopt;
}

} // namespace

std::expected<AppReleaseCatalog, FileError> AppReleaseCatalog::decode(const QByteArray& json,
                                                                      const QStringList& platforms)
{
    const Decoded<QJsonValue> value = parseJson(json);
    if (!value)
        return corrupt(value.error().describe());
    auto r = JsonReader::open(*value, QString());
    if (!r)
        return corrupt(r.error().describe());
    AppReleaseCatalog catalog;
    r->required(u"schemaVersion", catalog.schemaVersion);
    r->required(u"buildNumber", catalog.buildNumber);
    r->required(u"currentVersions", catalog.currentVersions);
    r->required(u"histories", catalog.histories);
    if (r->error())
        return corrupt(r->error()->describe());
    // Schema 1 is the only one accepted, and the build number must be at least 1.
    if (catalog.schemaVersion != 1 || catalog.buildNumber <= 0)
        return corrupt(QStringLiteral("unsupported schemaVersion or buildNumber"));
    // Only the listed platforms are checked. Other histories must still decode but may, for
    // example, lack a current entry.
    for (const QString& platform : platforms) {
        if (const std::optional<QString> fault = historyFault(catalog, platform))
            return corrupt(*fault);
    }
    return catalog;
}

const std::optional<AppReleaseCatalog>& AppReleaseCatalog::shared()
{
    static std::optional<AppReleaseCatalog> catalog;
    static std::once_flag once;
    // A failed load returns normally, so the flag counts as used and the catalog stays empty for
    // the rest of the process, with no retry. Nothing writes to it after this call, so the
    // returned reference can be read without a lock.
    std::call_once(once, [] {
        // Must run before the file is opened: until the resources of a static library are
        // registered, the ":/" path does not resolve.
        registerReleaseResources();
        QFile file(QString::fromLatin1(kReleaseLedgerResource));
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = file.readAll();
        // readAll() does not report failure itself, so a read that broke off is caught here before
        // its bytes are decoded.
        if (file.error() != QFileDevice::NoError)
            return;
        if (auto decoded = decode(bytes, {QString::fromLatin1(kPlatform)}))
            catalog = std::move(*decoded);
    });
    return catalog;
}

QList<AppReleaseCatalog::Entry> AppReleaseCatalog::sharedHistory()
{
    const std::optional<AppReleaseCatalog>& catalog = shared();
    if (!catalog)
        return {};
    return catalog->histories.value(QString::fromLatin1(kPlatform));
}

QString AppReleaseCatalog::Entry::displayDate(const QString& localeIdentifier) const
{
    // Exactly four, two and two ASCII digits: the lenient ISO parsers accept more.
    const auto digits = [&](qsizetype from, qsizetype count) -> std::optional<int> {
        int n = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const QChar c = date.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            // Builds the number digit by digit: "2025" gives 2, 20, 202, 2025. At most four digits
            // are read, so it cannot overflow.
            n = n * 10 + (c.unicode() - '0');
        }
        return n;
    };
    // The length test must come before any call to digits(), which indexes the text without
    // checking bounds. In "2025-03-09" the hyphens sit at 4 and 7, and the parts start at 0, 5 and
    // 8.
    if (date.size() != 10 || date.at(4) != QLatin1Char('-') || date.at(7) != QLatin1Char('-'))
        return date;
    const auto year = digits(0, 4);
    const auto month = digits(5, 2);
    const auto day = digits(8, 2);
    if (!year || !month || !day)
        return date;
    const QDate parsed(*year, *month, *day);
    // Rejects well-formed text that names no real day, such as "2025-02-30", which is then shown
    // as written.
    if (!parsed.isValid())
        return date;
    // Midnight UTC is also formatted in UTC, so the day cannot shift. In a zone five hours behind,
    // 2025-03-09 would otherwise show as 8 March.
    const Date at = Date::fromDateTime(QDateTime(parsed, QTime(0, 0), QTimeZone::utc()));
    return formatInAppLanguage(at, DateTextStyle::abbreviated, TimeTextStyle::omitted,
                               DateTextLocale{localeIdentifier, QByteArrayLiteral("UTC")});
}

} // namespace pinwharf
