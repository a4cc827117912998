#pragma once

#include "app/update/AppUpdateService.h"
#include "ui/root/RootNavigation.h"

#include <QtCore/QObject>
#include <QtCore/QPoint>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace pinwharf {

/// The floating capture panel, the menu-bar panel and the voice recorder. Every default does nothing.
class CaptureServices {
public:
    virtual ~CaptureServices() = default;
    /// Shows the floating panel near `point` (screen coordinates), or where it was last.
    virtual void showFloatingPanel(std::optional<QPoint> /*point*/) {}
    /// The floating panel's draft text.
    virtual void setFloatingDraftText(const QString& /*text*/) {}
    /// The panel under the tray item.
    virtual void showMenuBarPanel(QPoint /*point*/) {}
    /// Starts the global quick-capture shortcut (once; later calls refresh its preferences).
    virtual void startShortcutMonitor() {}
    virtual void startVoiceRecording() {}
    virtual void stopVoiceRecording() {}
};

/// Work that runs only while the window is in front: the agent-access poll and the profile's foreground
/// refresh. The defaults do nothing.
class ForegroundServices {
public:
    virtual ~ForegroundServices() = default;
    virtual void setAgentAccessForegroundActive(bool /*active*/) {}
    virtual void setProfileSyncForegroundActive(bool /*active*/) {}
};

/// The current topic collections, complete and in list order. The default has none.
class TopicCollectionSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    [[nodiscard]] virtual QList<DailyTopicCollection> currentCollections() const { return {}; }

Q_SIGNALS:
    void collectionsChanged();
};

/// The counts the sidebar shows that belong to other stores. The defaults count nothing.
class SidebarCountSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    [[nodiscard]] virtual qsizetype stationItemCount() const { return 0; }

Q_SIGNALS:
    void countsChanged();
};

} // namespace pinwharf
