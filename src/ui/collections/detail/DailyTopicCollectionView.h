#pragma once

#include "ui/collections/DailyTopicCollectionModel.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class QScrollArea;
class QSplitter;

namespace pinwharf {

class CollectionHeaderCard;
class CollectionMemoriesCard;
class CollectionNotesCard;
class CollectionRemindersCard;
class DailyTopicAgentPromptView;
class DailyTopicNoteComposer;
class Pasteboard;

/// One open collection as a small project: the header card with its progress, counts and prompt entry, then
/// the reminders, memories and notes cards in a centred column at most 920 wide; the agent prompt opens in a
/// pane at the right edge and the composer in a window-modal sheet.
class DailyTopicCollectionView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaximumContentWidth = 920;

    struct Environment {
        DailyTopicCollectionModel::Environment model;
        /// Opens a note in the notes page.
        std::function<void(const QUuid&)> onOpenNote;
        /// Default `Pasteboard::general()`.
        Pasteboard* pasteboard = nullptr;
    };

    DailyTopicCollectionView(DailyTopicCollection collection, Environment environment, QWidget* parent = nullptr);
    ~DailyTopicCollectionView() override;

    [[nodiscard]] DailyTopicCollectionModel& model() const { return *m_model; }
    [[nodiscard]] CollectionHeaderCard* headerCard() const { return m_header; }
    [[nodiscard]] CollectionRemindersCard* remindersCard() const { return m_reminders; }
    [[nodiscard]] CollectionMemoriesCard* memoriesCard() const { return m_memories; }
    [[nodiscard]] CollectionNotesCard* notesCard() const { return m_notes; }
    [[nodiscard]] QScrollArea* scrollArea() const { return m_scroll; }

    /// "Agent 提示词": a new pane each time it opens.
    void showAgentPrompt();
    void closeAgentPrompt();
    /// Null while the pane is closed.
    [[nodiscard]] DailyTopicAgentPromptView* agentPrompt() const;
    /// The add button's action.
    void showNoteComposer();
    /// Null while the sheet is closed.
    [[nodiscard]] DailyTopicNoteComposer* noteComposer() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();

    Environment m_env;
    DailyTopicCollectionModel* m_model = nullptr;
    QSplitter* m_splitter = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    CollectionHeaderCard* m_header = nullptr;
    CollectionRemindersCard* m_reminders = nullptr;
    CollectionMemoriesCard* m_memories = nullptr;
    CollectionNotesCard* m_notes = nullptr;
    QPointer<DailyTopicAgentPromptView> m_prompt;
    QPointer<DailyTopicNoteComposer> m_composer;
};

} // namespace pinwharf
