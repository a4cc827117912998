#pragma once

#include "platform/KeyedTask.h"
#include "relationships/NoteRelationshipArchive.h"
#include "ui/today/TodayDayContent.h"

#include <QtCore/QObject>

#include <functional>

namespace pinwharf {

/// Keeps the today page's day content: each new key starts a computation off the GUI thread and cancels the
/// running one; a result replaces the content only while the stores' revisions still equal its key's.
class TodayContentLoader : public QObject {
    Q_OBJECT
public:
    /// What one computation reads on the GUI thread (copies; Qt's containers share their data).
    struct Inputs {
        QList<NoteRecord> notes;
        QList<QUuid> reviewableIDs;
        NoteRelationshipArchive archive;
        QList<QColor> tints;
        ZonedCalendar calendar{QByteArray("UTC")};
    };
    struct Environment {
        /// The key of the stores as they are now.
        std::function<ContentKey()> currentKey;
        std::function<Inputs()> readInputs;
        /// Default `makeDayContent`; tests hold a computation back.
        std::function<DayContent(const Inputs&, const ContentKey&, const CancellationToken&)> compute;
    };

    explicit TodayContentLoader(Environment environment, QObject* parent = nullptr);

    /// Starts a computation for the current key unless it is the one running or shown.
    void reload();
    /// Cancels the running computation (the page went away); the next `reload` starts again.
    void cancel();

    [[nodiscard]] const DayContent& content() const { return m_content; }
    [[nodiscard]] std::optional<ContentKey> contentKey() const { return m_contentKey; }
    /// The shown content is the one of the stores as they are now.
    [[nodiscard]] bool isCurrent() const { return !m_task.key() && m_contentKey == m_env.currentKey(); }

Q_SIGNALS:
    void contentChanged();

private:
    Environment m_env;
    KeyedTask m_task;
    DayContent m_content;
    std::optional<ContentKey> m_contentKey;
};

} // namespace pinwharf
