#pragma once

#include "model/PersonalMemory.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>

class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace pinwharf {

class ContextHubModel;

/// One memory in full, 520 × 520: its category, statement and detail, the facts, the source notes (looked up
/// again whenever a store publishes) and "删除" behind its own confirmation. Shows the value it was opened with.
class MemoryDetailSheet : public QDialog {
    Q_OBJECT
public:
    MemoryDetailSheet(const PersonalMemoryItem& memory, const QString& sourceText, ContextHubModel& model,
                      QWidget* parent = nullptr);

    [[nodiscard]] const PersonalMemoryItem& memory() const { return m_memory; }
    /// The fact labels shown, in order.
    [[nodiscard]] QStringList factLabels() const { return m_factLabels; }
    [[nodiscard]] bool showsDetail() const { return m_showsDetail; }
    /// The source note buttons shown now.
    [[nodiscard]] QList<QPushButton*> sourceButtons() const;
    [[nodiscard]] QPushButton* deleteButton() const { return m_delete; }
    [[nodiscard]] QPushButton* doneButton() const { return m_done; }
    /// The open delete confirmation, if any.
    [[nodiscard]] QMessageBox* confirmation() const { return m_confirmation; }

Q_SIGNALS:
    /// A source note was picked; the sheet has already closed.
    void noteRequested(const QUuid& id);

private:
    void rebuildSources();
    void confirmDeletion();

    PersonalMemoryItem m_memory;
    ContextHubModel& m_model;
    QStringList m_factLabels;
    bool m_showsDetail = false;
    QVBoxLayout* m_sources = nullptr;
    QWidget* m_sourceSection = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_done = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

/// "告诉文珞一件关于你的事": a 460-wide sheet that starts from the saved preferences. "取消" (Escape) keeps
/// nothing; "保存" (Return) saves, and stays open with the draft when the store refuses.
class PreferencesEditorSheet : public QDialog {
    Q_OBJECT
public:
    PreferencesEditorSheet(ContextHubModel& model, QWidget* parent = nullptr);
    [[nodiscard]] QString draft() const;
    void setDraft(const QString& text);
    [[nodiscard]] QPushButton* saveButton() const { return m_save; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancel; }
    [[nodiscard]] QPlainTextEdit* editor() const { return m_editor; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyEditorTint();

    ContextHubModel& m_model;
    QPlainTextEdit* m_editor = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

/// The confirmation before a memory goes: "删除" (destructive) and "取消".
[[nodiscard]] QMessageBox* makeMemoryDeleteConfirmation(QWidget* parent);

} // namespace pinwharf
