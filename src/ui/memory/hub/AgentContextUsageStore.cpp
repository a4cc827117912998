#include "ui/memory/hub/AgentContextUsageStore.h"

#include "platform/FileCoordinator.h"
#include "platform/FileSystem.h"
#include "storage/DataDirectory.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QThreadPool>

namespace pinwharf {

AgentContextUsageStore::AgentContextUsageStore(QString dataFolder, QObject* parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder))
{
}

AgentContextUsageStore& AgentContextUsageStore::shared()
{
    // Lives until the process ends; no thread or queue of its own, so nothing to stop at exit.
    static AgentContextUsageStore* store = new AgentContextUsageStore();
    return *store;
}

QList<AgentContextUsageEntry> AgentContextUsageStore::readUsageFile(const QString& path)
{
    QByteArray bytes;
    const auto locked = FileCoordinator::coordinate(path, FileCoordinator::Access::shared, [&] {
        // Agent tools write it: a FIFO in its place must not hold a pool thread for ever.
        if (auto read = readWholeFile(path))
            bytes = std::move(*read);
    });
    if (!locked || bytes.isEmpty())
        return {};
    return decodeAgentContextUsageFile(bytes);
}

QFuture<void> AgentContextUsageStore::load()
{
    const QString folder = m_dataFolder.isEmpty() ? appDataDirectoryURL() : m_dataFolder;
    const QString path = QDir(folder).filePath(QString::fromLatin1(kFileName));
    return QtConcurrent::run(QThreadPool::globalInstance(), [path] { return readUsageFile(path); })
        .then(this, [this](QList<AgentContextUsageEntry> entries) { publish(std::move(entries)); });
}

void AgentContextUsageStore::publish(QList<AgentContextUsageEntry> entries)
{
    if (entries == m_entries)
        return;
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

} // namespace pinwharf
