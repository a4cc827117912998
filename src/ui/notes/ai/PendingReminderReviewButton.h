#pragma once

#include "model/ReminderRecords.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QPushButton>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace pinwharf {

class NoteStore;
class NotesAICardsHost;

/// "待确认 · N": the steps the AI split a note into, waiting for review. The popover lets the user tick the
/// steps to keep (saved on the note at once) and write them as one reminder with subtasks.
class PendingReminderReviewButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kPopoverWidth = 320;
    static constexpr int kListMaximumHeight = 224;

    PendingReminderReviewButton(NoteStore& store, QUuid noteID, std::shared_ptr<NotesAICardsHost> host,
                                QWidget* parent = nullptr);
    ~PendingReminderReviewButton() override;

    /// All steps of the note's analysis, selected or not; empty without a note or an analysis.
    [[nodiscard]] QList<ReminderStep> pendingSteps() const;
    [[nodiscard]] qsizetype selectedCount() const;
    [[nodiscard]] bool isWriting() const { return m_isWriting; }
    [[nodiscard]] std::optional<QString> writeError() const { return m_writeError; }

    /// Ticks or unticks one step on the note; refused while writing or when the analysis is not in review.
    void setStepSelected(bool selected, const QUuid& stepID);
    /// "写入提醒": writes all pending steps, with their flags; nothing while writing or with none selected.
    void writeSelectedSteps();

    /// The popover, while it is open.
    [[nodiscard]] QWidget* popover() const { return m_popover; }
    void setPopoverShown(bool shown);

Q_SIGNALS:
    /// A write ended (either way): for tests.
    void writeFinished();

private:
    void refresh();
    void rebuildPopover();

    NoteStore& m_store;
    QUuid m_noteID;
    std::shared_ptr<NotesAICardsHost> m_host;
    bool m_isWriting = false;
    std::optional<QString> m_writeError;
    QPointer<QWidget> m_popover;
    QPointer<QWidget> m_content;
    QList<QUuid> m_shownStepIDs;
    bool m_shownWriting = false;
    std::optional<QString> m_shownError;
};

} // namespace pinwharf
