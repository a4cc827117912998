#pragma once

#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/Logging.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace pinwharf {

PINWHARF_DECLARE_LOGGING_CATEGORY(lcCloudKitSync)

/// Keeps cloud payloads that cannot be read before an upload replaces them: "cloud-recovery/<record name>-<UTC
/// stamp>.json" in the data folder (folder 0700, file 0600, written atomically). Bytes already kept for that
/// record are not kept twice.
class CloudRecoveryCopies {
public:
    CloudRecoveryCopies(QString dataFolder, Clock& clock) : m_dataFolder(std::move(dataFolder)), m_clock(clock) {}

    [[nodiscard]] QString folder() const;
    /// The path of the copy holding `bytes`, written now or found from before.
    [[nodiscard]] FileResult<QString> keep(const QString& recordName, const QByteArray& bytes) const;

private:
    QString m_dataFolder;
    Clock& m_clock;
};

} // namespace pinwharf
