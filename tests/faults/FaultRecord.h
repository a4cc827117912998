#pragma once

#include "faults/common/StoreFiles.h"

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

namespace pinwharf::test {

/// What the driver told of its operations, and the check of a data folder (and the other stores' files) against it.
///
/// Each note and store entry the driver touched has the states the disk may hold of it: the one of its last
/// confirmed operation and, while an operation on it is unconfirmed, that operation's. A check keeps, per note, the states the disk
/// matched, so the next run of the driver (which loads that disk) starts from them.
class FaultRecord {
public:
    /// One line of the driver's output; `run` keeps sequence numbers of successive driver processes apart.
    void take(int run, const QByteArray& line);
    /// Checks every file of the data folder; answers the problems found (none: all is well). Once the driver has
    /// ended, what the disk holds is what the next driver starts from: only the states it matched are kept.
    [[nodiscard]] QStringList check(const QString& dataFolder, bool driverEnded = true);

    [[nodiscard]] qint64 confirmedCount() const { return m_confirmed; }
    [[nodiscard]] qsizetype noteCount() const { return m_allowed.size(); }
    [[nodiscard]] qsizetype entryCount() const { return m_entries.size(); }
    [[nodiscard]] const StoreFiles& storeFiles() const { return m_files; }

private:
    void confirm(const QJsonObject& fact);

    QHash<QUuid, QList<QJsonObject>> m_allowed;
    /// Entries of the other stores, by "<store>:<key>".
    QHash<QString, QList<QJsonObject>> m_entries;
    StoreFiles m_files;
    QHash<QString, QList<QJsonObject>> m_pending;
    qint64 m_confirmed = 0;
    bool m_confirmedSinceCheck = false;
};

/// The app's data folder under an $XDG_DATA_HOME.
[[nodiscard]] QString dataFolderUnder(const QString& xdgDataHome);

} // namespace pinwharf::test
