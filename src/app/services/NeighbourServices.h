#pragma once

#include "app/AIFlowServices.h"
#include "model/ClipboardHistoryItem.h"
#include "model/PersonalMemoryProfile.h"
#include "reminders/TaskDecomposition.h"

#include <QtCore/QObject>
#include <QtCore/QSet>

#include <qcorotask.h>

namespace pinwharf {

/// The personal memory store. The default holds an empty profile that is never due and refuses nothing.
class PersonalMemoryAccess {
public:
    virtual ~PersonalMemoryAccess() = default;
    [[nodiscard]] virtual PersonalMemoryProfile profile() const { return {}; }
    /// Schema 7 or lower, no generation yet, or the last one a day ago or more.
    [[nodiscard]] virtual bool isInsightRefreshDue() const { return false; }
    [[nodiscard]] virtual QString buildMinimalPersonalContext() { return {}; }
    virtual void applyAIResult(const PersonalMemoryAIResult& /*result*/) {}
    virtual void recordDigestSignature(const QString& /*signature*/) {}
    /// Applies the memory candidates agents left in the app-group inbox.
    virtual void importAgentMemory() {}
    [[nodiscard]] virtual QCoro::Task<void> syncWithCloud();
};

/// The relationship engine's store, as far as the app model touches it: what the AI flows read and call
/// (`NoteRelationshipStoreAccess`) and the back-off reset of the settings reaction.
class RelationshipEngineAccess : public NoteRelationshipStoreAccess {
public:
    /// Lets the next pass generate at once.
    virtual void resetGenerationBackoff() {}
};

/// The account profile's cloud sync.
class ProfileSyncAccess {
public:
    virtual ~ProfileSyncAccess() = default;
    [[nodiscard]] virtual QCoro::Task<void> syncNow();
};

/// The drag-in station's history, owned by the app model for the station page, the floating panel and the
/// sidebar. The default holds no items and takes nothing.
class ClipboardHistoryService;

class ClipboardHistoryAccess : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// Newest insert first; published on the GUI thread.
    [[nodiscard]] virtual QList<ClipboardHistoryItem> items() const { return {}; }
    /// True when the station took it (a repeated text included).
    [[nodiscard]] virtual QCoro::Task<bool> insert(ClipboardHistoryItem item);
    virtual void remove(const QSet<QUuid>& /*ids*/) {}
    void remove(const QUuid& id) { remove(QSet<QUuid>{id}); }
    virtual void copyToPasteboard(const ClipboardHistoryItem& /*item*/) {}
    /// The service behind it, for the views that work on the station itself (the station page); none for
    /// the default.
    [[nodiscard]] virtual ClipboardHistoryService* service() { return nullptr; }

Q_SIGNALS:
    void itemsChanged();
};

} // namespace pinwharf
