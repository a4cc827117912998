#pragma once

#include "ui/design/AppUpdate.h"
#include "ui/root/RootNavigation.h"

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QSet>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace pinwharf {

/// The update check as the window uses it. The default has no update source: every check answers
/// `unavailable`, and reminded updates are remembered for this run only.
class AppUpdateService : public QObject {
    Q_OBJECT
public:
    enum class CheckResultKind { available, current, unavailable };
    struct CheckResult {
        CheckResultKind kind = CheckResultKind::unavailable;
        std::optional<AppUpdate> update;
    };

    using QObject::QObject;

    /// Joins a running check; unless `force`, may answer from a recent result.
    [[nodiscard]] virtual QCoro::Task<CheckResult> checkForUpdate(bool force);
    /// The update found by the last check.
    [[nodiscard]] virtual std::optional<AppUpdate> available() const { return std::nullopt; }
    [[nodiscard]] virtual bool hasRemindedVersion(const AppUpdate& update) const;
    virtual void markReminded(const AppUpdate& update);

    /// The update offered in the window's alert.
    [[nodiscard]] const std::optional<AppUpdate>& prompt() const { return m_prompt; }
    void setPrompt(std::optional<AppUpdate> prompt);

Q_SIGNALS:
    void availableChanged();
    void promptChanged();

private:
    std::optional<AppUpdate> m_prompt;
    QSet<QString> m_reminded;
};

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
    [[nodiscard]] virtual QList<TopicCollectionSummary> currentCollections() const { return {}; }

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
