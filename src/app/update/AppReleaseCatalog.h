#pragma once

#include "platform/FileError.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <expected>
#include <optional>

namespace pinwharf {

/// The release history the app ships as the resource "ReleaseLedger.json": per platform the current version
/// and the releases, newest first. Read-only once decoded.
struct AppReleaseCatalog {
    struct Entry {
        QString id;
        QString version;
        /// "yyyy-MM-dd".
        QString date;
        /// "current", "development", or anything else for an earlier release.
        QString kind;
        std::optional<QString> label;
        std::optional<qint64> build;
        QStringList changes;

        [[nodiscard]] bool isCurrent() const { return kind == QLatin1String("current"); }
        [[nodiscard]] bool isDevelopment() const { return kind == QLatin1String("development"); }
        /// The day in the medium date style of `localeIdentifier` (BCP 47), or `date` as written when it is
        /// not exactly "yyyy-MM-dd" of a real Gregorian day.
        [[nodiscard]] QString displayDate(const QString& localeIdentifier) const;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    qint64 schemaVersion = 0;
    qint64 buildNumber = 0;
    QMap<QString, QString> currentVersions;
    QMap<QString, QList<Entry>> histories;

    /// The platform whose history this build checks and shows.
    static constexpr char kPlatform[] = "Linux";

    /// Decodes strictly (a missing required key or a wrong type fails, other keys are ignored) and checks
    /// each of `platforms`; a failure is a `corruptFile` error.
    [[nodiscard]] static std::expected<AppReleaseCatalog, FileError> decode(const QByteArray& json,
                                                                            const QStringList& platforms);
    /// The shipped resource, read and checked once per process (thread-safe); none when it is missing,
    /// unreadable or fails, with nothing logged.
    [[nodiscard]] static const std::optional<AppReleaseCatalog>& shared();
    /// The shipped history of `kPlatform`, or empty without a catalog.
    [[nodiscard]] static QList<Entry> sharedHistory();
};

/// The path of the shipped resource.
inline constexpr char kReleaseLedgerResource[] = ":/ReleaseLedger.json";

} // namespace pinwharf
