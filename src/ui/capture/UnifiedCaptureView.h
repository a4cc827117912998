#pragma once

#include "capture/ItemProvider.h"
#include "model/ClipboardHistoryItem.h"
#include "model/NoteAttachment.h"
#include "platform/Clock.h"
#include "platform/richtext/AttributedText.h"
#include "ui/capture/CaptureFeedback.h"
#include "ui/station/ClipboardImagePreview.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QStackedWidget;

namespace pinwharf {

class AttachmentThumbnailProvider;
class ClipboardHistoryService;
class FloatingAttachmentPreview;
class ExternalCaptureDropDelegate;
class FadeMotion;
class FloatingCaptureStore;
class FloatingClipboardListView;
class FloatingMemoTextEditor;
class FloatingMemoTextView;
class NoteStore;
class StatusToastCenter;
class WharfPillSegmentedControl;

/// The capture surface of the floating panel and of the tray popup: a memo mode that turns the shared draft
/// into a note, and a station mode listing the station. In both modes the whole view takes drops into the
/// station, never into the memo. Short feedback messages say what happened and clear after 1.4 s, or when the
/// view is hidden (so does "已保存到随手记" over the emptied draft).
/// A host makes the view once and keeps it while hidden, so mode, pin state and draft survive.
class UnifiedCaptureView : public QWidget {
    Q_OBJECT
public:
    /// What the segmented control offers, in order.
    enum class Mode { memo, clipboard };

    struct Environment {
        FloatingCaptureStore* capture = nullptr;
        /// Default `NoteStore::shared()`.
        NoteStore* noteStore = nullptr;
        /// Default `StatusToastCenter::shared()`.
        StatusToastCenter* toasts = nullptr;
        /// The station the list shows and drops go to; without one, drops are refused.
        ClipboardHistoryService* clipboardHistory = nullptr;
        /// Called after a memo was saved: (note id, title, text).
        std::function<void(const QUuid&, const QString&, const QString&)> scheduleAutomaticTagging;
        /// Default `richTextData`.
        std::function<QByteArray(const AttributedText&)> richTextWriter;
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Default `AttachmentThumbnailProvider::shared()`.
        AttachmentThumbnailProvider* thumbnails = nullptr;
    };

    static constexpr int kMaxAttachments = 3;
    static constexpr qsizetype kMaxImageBytes = 20'971'520;
    static constexpr double kFeedbackSeconds = 1.4;
    static constexpr double kDropWatchdogSeconds = 0.075;

    /// `onPinnedChanged`: the panel's pin handler; without it the view has no pin button.
    explicit UnifiedCaptureView(Environment environment, std::function<void(bool)> onPinnedChanged = {},
                                QWidget* parent = nullptr);
    ~UnifiedCaptureView() override;

    [[nodiscard]] Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    [[nodiscard]] bool isPinned() const { return m_isPinned; }
    [[nodiscard]] bool isFocused() const { return m_isFocused; }
    void setFocused(bool focused);
    [[nodiscard]] bool isDropTargeted() const { return m_isDropTargeted; }
    void setDropTargeted(bool targeted);
    /// Which mouse buttons are down, for the drop watchdog. The default knows only buttons of events this
    /// application received; a host on X11 installs a pointer query.
    void setMouseButtonsProvider(std::function<Qt::MouseButtons()> provider);

    [[nodiscard]] std::optional<CaptureFeedback> feedback() const { return m_feedback; }
    void showFeedback(CaptureFeedback feedback);
    /// The transient message, else "已保存到随手记" in memo mode while the saved draft stays empty.
    [[nodiscard]] std::optional<CaptureFeedback> visibleFeedback() const;

    /// A pasted image: refused as the fourth or above 20 MiB (exactly 20 MiB is taken).
    void addImageAttachment(const QByteArray& data, const QString& fileName, const QString& contentType);
    void removeAttachment(const QUuid& id);

    /// The editor's submit: `revision` is the draft revision the editor was refreshed with.
    bool submitMemo(const QString& text, int revision);
    /// The save button and Ctrl+Return: a focused editor submits its own text, else the store's text.
    void saveFromButton();
    [[nodiscard]] bool isSaveDisabled() const;
    /// Starts the station import of an importable drop (its count is shown when it ends); false otherwise.
    bool handleDrop(const QList<ItemProvider>& providers);
    void togglePin();
    /// Opens the full-size preview of an image item; other items do nothing.
    void previewStationItem(const ClipboardHistoryItem& item);
    /// The station image shown in the preview, if any.
    [[nodiscard]] const std::optional<ClipboardHistoryItem>& previewedClipboardImage() const
    {
        return m_previewedClipboardImage;
    }
    [[nodiscard]] FloatingClipboardListView* stationList() const { return m_stationList; }
    /// The open preview sheet of a station image, if any.
    [[nodiscard]] ClipboardImagePreview* stationImagePreview() const { return m_stationImagePreview; }
    /// The draft's image previews, in draft order.
    [[nodiscard]] QList<FloatingAttachmentPreview*> attachmentPreviews() const;

    /// Saves a trimmed draft as a new note; false (with the toast) when the note store did not take it.
    bool saveMemo(const QString& text, const QList<NoteAttachment>& attachments);

    [[nodiscard]] FloatingMemoTextView* memoTextView() const;
    [[nodiscard]] FloatingMemoTextEditor* memoEditor() const { return m_editor; }
    [[nodiscard]] QAbstractButton* saveButton() const { return m_saveButton; }
    [[nodiscard]] QAbstractButton* pinButton() const { return m_pinButton; }
    [[nodiscard]] WharfPillSegmentedControl* modeControl() const { return m_modeControl; }
    /// The draft revision the editor was last refreshed with.
    [[nodiscard]] int editorRevision() const { return m_editorRevision; }
    /// The drop highlight and the memo row's message; both fade in and out.
    [[nodiscard]] QWidget* dropHighlightView() const;
    [[nodiscard]] QWidget* memoFeedbackView() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class MemoBox;
    class FeedbackLabel;
    class DropHighlight;

    void buildHeader(QLayout* column);
    QWidget* buildMemoBox();
    QWidget* buildStationPage();
    void storeTextChanged();
    void scheduleRefresh();
    void refresh();
    void updatePlaceholder();
    void refreshAttachments();
    void refreshPinButton();
    void checkDropButtons();
    void placeStationFeedback();

    Environment m_env;
    std::function<void(bool)> m_onPinnedChanged;
    std::function<Qt::MouseButtons()> m_mouseButtons;
    std::unique_ptr<ExternalCaptureDropDelegate> m_dropDelegate;

    Mode m_mode = Mode::memo;
    bool m_isPinned = true;
    bool m_isFocused = false;
    bool m_isDropTargeted = false;
    std::optional<CaptureFeedback> m_feedback;
    TimerHandle m_feedbackTask;
    TimerHandle m_dropWatchdog;
    int m_editorRevision = 0;
    bool m_refreshQueued = false;
    QHash<QUuid, FloatingAttachmentPreview*> m_attachmentPreviews;
    QPointer<ClipboardImagePreview> m_stationImagePreview;

    QAbstractButton* m_pinButton = nullptr;
    WharfPillSegmentedControl* m_modeControl = nullptr;
    QStackedWidget* m_pages = nullptr;
    MemoBox* m_memoBox = nullptr;
    FloatingMemoTextEditor* m_editor = nullptr;
    QLabel* m_placeholder = nullptr;
    QWidget* m_attachmentDivider = nullptr;
    QWidget* m_attachmentRow = nullptr;
    FeedbackLabel* m_memoFeedback = nullptr;
    QWidget* m_pasteHint = nullptr;
    QAbstractButton* m_saveButton = nullptr;
    FloatingClipboardListView* m_stationList = nullptr;
    std::optional<ClipboardHistoryItem> m_previewedClipboardImage;
    FeedbackLabel* m_stationFeedback = nullptr;
    DropHighlight* m_dropHighlight = nullptr;
    std::unique_ptr<FadeMotion> m_dropHighlightFade;
    std::unique_ptr<FadeMotion> m_memoFeedbackFade;
    std::unique_ptr<FadeMotion> m_stationFeedbackFade;
};

} // namespace pinwharf
