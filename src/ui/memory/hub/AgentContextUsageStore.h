#pragma once

#include "ui/memory/hub/AgentContextUsage.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>

namespace pinwharf {

/// The app's read-only view of "agent-context-usage.json", which outside agent tools write into the data folder.
/// Each load reads and decodes the whole file on a worker under the shared file lock and publishes on the GUI
/// thread only when the records differ. Loads are neither cancelled nor merged: the last to finish wins.
/// Failures show as an empty list and are never logged (the file is the tools').
class AgentContextUsageStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kFileName = "agent-context-usage.json";

    /// `dataFolder` empty: `appDataDirectoryURL()` at each load.
    explicit AgentContextUsageStore(QString dataFolder = {}, QObject* parent = nullptr);

    /// Made with the first hub page and kept for the process, so rebuilding the page keeps the records.
    [[nodiscard]] static AgentContextUsageStore& shared();

    /// Newest first; empty until a load finished.
    [[nodiscard]] const QList<AgentContextUsageEntry>& entries() const { return m_entries; }

    /// Finishes once the result is published (or found unchanged) on this object's thread.
    QFuture<void> load();

    /// Reads and decodes a usage file as a load does; for the worker and the bench.
    [[nodiscard]] static QList<AgentContextUsageEntry> readUsageFile(const QString& path);

Q_SIGNALS:
    void entriesChanged();

private:
    void publish(QList<AgentContextUsageEntry> entries);

    QString m_dataFolder;
    QList<AgentContextUsageEntry> m_entries;
};

} // namespace pinwharf
