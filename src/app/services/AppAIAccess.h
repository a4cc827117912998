#pragma once

#include "ai/operations/AIOperations.h"
#include "ai/service/AIServiceError.h"
#include "reminders/TaskDecomposition.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QObject>

#include <qcorotask.h>

#include <memory>

namespace pinwharf {

class AISettingsStore;

/// What the AI proposes to merge: alias → canonical tag. Nothing to merge is still a completed run.
struct TagMergeProposal {
    bool shouldMerge = false;
    QString conclusion;
    QMap<QString, QString> aliasMap;
    friend bool operator==(const TagMergeProposal&, const TagMergeProposal&) = default;
};

/// The AI requests the app model sends itself. One client is built per piece of work.
class AppAIClient {
public:
    virtual ~AppAIClient() = default;
    [[nodiscard]] virtual QCoro::Task<AIResult<PersonalMemoryAIResult>>
    extractPersonalMemory(QString notesText, QString preferences, QString memoryContext, bool includesPlayful) = 0;
    /// `tagCounts`: AI tag → number of notes carrying it.
    [[nodiscard]] virtual QCoro::Task<AIResult<TagMergeProposal>> consolidateTags(QHash<QString, qint64> tagCounts) = 0;
};

/// A built client. A plain struct rather than a bare pointer: `std::expected` of a smart pointer cannot be
/// awaited through a task with g++ 12.
struct AppAIClientRef {
    std::shared_ptr<AppAIClient> client;
    AppAIClient* operator->() const { return client.get(); }
};

/// The AI settings as the app model sees them. The default is an AI that is not configured and never changes.
class AppAISettings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// The store behind these settings, for the settings pages that edit it; none for a stand-in.
    [[nodiscard]] virtual std::shared_ptr<AISettingsStore> settingsStore() const { return {}; }
    /// Loads the configuration from the keychain; failures are the store's own business.
    [[nodiscard]] virtual QCoro::Task<void> readConfiguration();
    [[nodiscard]] virtual bool isConfigured() const { return false; }
    [[nodiscard]] virtual bool usesOfficialAI() const { return false; }
    /// The custom service's address and model as published (the official service keeps its own).
    [[nodiscard]] virtual QString baseURL() const { return {}; }
    [[nodiscard]] virtual QString model() const { return {}; }
    /// The model that answers: the official one's name, else the custom model. Names the AI as an editor.
    [[nodiscard]] virtual QString currentModelName() const { return {}; }
    /// `overnight`: the official service marks the request as an overnight one.
    [[nodiscard]] virtual QCoro::Task<AIResult<AppAIClientRef>> makeService(bool overnight);
    /// The AI operations over a fresh service value, for one piece of work of the AI flows.
    [[nodiscard]] virtual QCoro::Task<AIResult<AIOperations>> makeOperations(bool overnight);

Q_SIGNALS:
    /// The endpoint, the model or the key was assigned.
    void endpointChanged();
    /// The choice between the official and the custom service was assigned.
    void serviceChoiceChanged();
};

} // namespace pinwharf
