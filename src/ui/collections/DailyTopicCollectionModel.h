#pragma once

#include "ui/collections/DailyTopicCollectionContent.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <expected>
#include <functional>
#include <memory>

namespace pinwharf {

class AppModel;
class AttributedText;
class Clock;
class NoteStore;
class PersonalMemoryStore;
class StatusToastCenter;
class TopicCollectionSource;

/// The state behind one open collection, without widgets: it derives the page's content from the stores and
/// carries out the page's actions. The content is rebuilt, at most once per turn of the event loop, when the
/// notes, the memory profile, the app model's state or the collection list change; the collection itself is
/// looked up again by id, and its last value is kept once the id has gone.
class DailyTopicCollectionModel : public QObject {
    Q_OBJECT
public:
    struct Environment {
        /// Default `NoteStore::shared()`.
        NoteStore* noteStore = nullptr;
        /// Default `PersonalMemoryStore::shared()`.
        PersonalMemoryStore* memoryStore = nullptr;
        /// The reminder lists and the tagging after a save; none: no reminders, no tagging.
        AppModel* appModel = nullptr;
        /// Default: a source without collections (the page keeps the one it was opened with).
        std::shared_ptr<TopicCollectionSource> collections;
        /// Default `CollectionHandoffStore::shared()`.
        const CollectionHandoffStore* handoffs = nullptr;
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Where a refused change is told; default the app model's, none without one.
        StatusToastCenter* toasts = nullptr;
        /// The composer's rich-text writer; default `richTextData`.
        std::function<QByteArray(const AttributedText&)> encodeRichText;
    };

    DailyTopicCollectionModel(DailyTopicCollection collection, Environment environment, QObject* parent = nullptr);
    ~DailyTopicCollectionModel() override;

    [[nodiscard]] const DailyTopicCollectionContent& content() const { return m_content; }
    [[nodiscard]] const DailyTopicCollection& collection() const { return m_collection; }
    /// The text that hands the collection to an outside agent, over the current notes.
    [[nodiscard]] QString agentPrompt() const;

    /// "确认这条记忆" / "不用再提": the store records the decision; the list follows its change.
    void confirmMemory(const QUuid& id);
    void dismissMemory(const QUuid& id);
    /// "移出合集".
    void removeFromCollection(const QUuid& noteID);
    /// The composer's save: the new note's id, or the message to show (recovery mode, a failed conversion).
    /// Blank text saves nothing and gives an empty message. A saved note is tagged 45 s later.
    [[nodiscard]] std::expected<QUuid, QString> saveNote(const QString& text);

    /// Derives the content now (the page does so on its own once per turn after a change).
    void rebuild();

Q_SIGNALS:
    void contentChanged();

private:
    void scheduleRebuild();
    void refreshCollection();

    Environment m_env;
    DailyTopicCollection m_collection;
    DailyTopicCollectionContent m_content;
    bool m_rebuildPending = false;
};

} // namespace pinwharf
