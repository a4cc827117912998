#pragma once

#include "cloud/CloudKitFeedbackService.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;

namespace pinwharf {

class SettingsForm;
class SettingsSymbolFrame;
class TransferProgressIndicator;
class WharfPillSegmentedControl;

/// The full-width submit button: the paper plane and "提交反馈", or a spinner and "正在提交…" while submitting.
class FeedbackSubmitButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit FeedbackSubmitButton(QWidget* parent = nullptr);
    void setSubmitting(bool submitting);
    [[nodiscard]] bool isSubmitting() const { return m_submitting; }
    [[nodiscard]] QLabel* label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    bool m_submitting = false;
    SettingsSymbolFrame* m_symbol = nullptr;
    TransferProgressIndicator* m_spinner = nullptr;
    QLabel* m_label = nullptr;
};

/// "反馈与建议": the kind of feedback, the message and the submit button, with the last submission's result and
/// the number of submissions still kept on this computer. Showing the page, and the application becoming
/// active while it is shown, retries the queue. A submission finishes even when the page closes; its result is
/// written back only while the page exists.
class FeedbackView : public QWidget {
    Q_OBJECT
public:
    explicit FeedbackView(CloudKitFeedbackService& service, QWidget* parent = nullptr);

    [[nodiscard]] CloudKitFeedbackCategory category() const { return m_category; }
    [[nodiscard]] bool isSubmitting() const { return m_isSubmitting; }
    [[nodiscard]] const std::optional<LocalizedText>& statusMessage() const { return m_statusMessage; }
    [[nodiscard]] int pendingCount() const { return m_pendingCount; }

    [[nodiscard]] WharfPillSegmentedControl* categoryPicker() const { return m_picker; }
    [[nodiscard]] QPlainTextEdit* editor() const { return m_editor; }
    [[nodiscard]] FeedbackSubmitButton* submitButton() const { return m_submit; }
    [[nodiscard]] QLabel* statusLabel() const { return m_status; }
    [[nodiscard]] QLabel* pendingLabel() const { return m_pending; }

    /// The button's action.
    void submit();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retryPending();
    void refresh();
    void retranslate();
    void applyColors();

    CloudKitFeedbackService& m_service;
    CloudKitFeedbackCategory m_category = CloudKitFeedbackCategory::suggestion;
    bool m_isSubmitting = false;
    std::optional<LocalizedText> m_statusMessage;
    int m_pendingCount = 0;

    SettingsForm* m_form = nullptr;
    WharfPillSegmentedControl* m_picker = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    FeedbackSubmitButton* m_submit = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_pending = nullptr;
};

} // namespace pinwharf
