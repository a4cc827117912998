#pragma once

#include "capture/CaptureImages.h"
#include "capture/ItemProvider.h"
#include "model/NoteAttachment.h"
#include "platform/Clock.h"
#include "ui/motion/Motion.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QHBoxLayout;

namespace pinwharf {

class AnimatedValue;
class AppModel;
class NoteStore;
class StatusToastCenter;
class TodayText;
class TodayTextEditor;
class VoiceCaptureController;

/// The title of a quick note: the first line that has text, trimmed, cut to 40 characters; "图片随手记" when no
/// line has text. E.g. "\n\n  买牛奶 \n其余" → "买牛奶".
[[nodiscard]] QString todayComposerTitle(const QString& trimmedText);

/// The quick-entry card of the today page: a short note with up to nine pictures (pasted, dropped or picked),
/// saved with Return or the round button; the microphone starts and stops the shared voice recorder, whose
/// recording becomes a note of its own. The draft lives only in this widget.
class TodayComposer : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        /// The automatic tagging after a save; also the defaults of the three below.
        AppModel* appModel = nullptr;
        NoteStore* noteStore = nullptr;
        StatusToastCenter* toasts = nullptr;
        Clock* clock = nullptr;
        /// Default `VoiceCaptureController::shared()`.
        VoiceCaptureController* voice = nullptr;
        /// Shows the image picker and hands its result to `handleImportedFiles` (none: cancelled). Default a
        /// file dialog for images, several at once.
        std::function<void(TodayComposer&)> presentImagePicker;
        /// Reads a dropped file, on a worker thread. Default `readCapturedFile`.
        CaptureFileReader readDroppedFile;
    };

    static constexpr qsizetype kMaxImages = 9;

    explicit TodayComposer(Environment environment, QWidget* parent = nullptr);
    ~TodayComposer() override;

    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] const QList<NoteAttachment>& images() const { return m_images; }
    [[nodiscard]] bool canSave() const;
    [[nodiscard]] bool isReceivingImages() const { return m_isReceivingImages; }
    [[nodiscard]] bool isImportingImages() const { return m_isImportingImages; }
    [[nodiscard]] bool isFocused() const { return m_isFocused; }
    [[nodiscard]] bool isImageDropTargeted() const { return m_isImageDropTargeted; }
    /// The border's highlight while focused or drop-targeted: 0 … 1, animated.
    [[nodiscard]] double highlightAmount() const;
    [[nodiscard]] int editorFocusRequest() const { return m_editorFocusRequest; }
    [[nodiscard]] bool isRecording() const;

    [[nodiscard]] TodayTextEditor* editor() const { return m_editor; }
    /// "Ctrl+N" while nothing can be saved and the field is unfocused.
    [[nodiscard]] bool showsShortcutHint() const;
    [[nodiscard]] bool showsSaveButton() const;
    [[nodiscard]] QAbstractButton* saveButton() const { return m_save; }
    [[nodiscard]] QAbstractButton* imageButton() const { return m_imageButton; }
    [[nodiscard]] QAbstractButton* voiceButton() const { return m_voiceButton; }
    /// The recording row's texts ("正在录音" and the running time); empty while idle.
    [[nodiscard]] QString recordingText() const;
    [[nodiscard]] QList<QAbstractButton*> removeImageButtons() const;

    /// The page asks for the focus (Ctrl+N): every new value passes one request on to the field.
    void setFocusRequest(int request);
    /// The typed draft, as typing sets it.
    void setText(const QString& text);
    /// Saves the draft as a note (Return, the save button).
    void submit();
    /// Adds pictures up to nine in all and asks for the focus.
    void appendImages(const QList<NoteAttachment>& images);
    void removeImage(const QUuid& attachmentID);
    /// A drop of `providers`: whether it was taken. The pictures are read on a worker thread and added after.
    bool handleDrop(const QList<ItemProvider>& providers);
    /// The picker's result: the chosen files, or none when it failed or was cancelled.
    void handleImportedFiles(const std::optional<QStringList>& files);
    void toggleRecording();

    /// The chosen files as picture attachments, in order: named by the last path component, typed by the
    /// extension ("image/png" when it names no type); files that cannot be read are left out. Any thread.
    [[nodiscard]] static QList<NoteAttachment> readImageFiles(const QStringList& paths);

Q_SIGNALS:
    /// The draft, the intake, the focus or the recording changed.
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    [[nodiscard]] std::optional<QUuid> createNote(const QString& title, const QString& trimmedText);
    void raiseEditorFocusRequest();
    void setReceivingImages(bool receiving);
    void finishIntake(const QList<NoteAttachment>& images);
    void presentDefaultImagePicker();
    void refresh();
    void updateHighlight(const Motion& motion);
    void rebuildThumbnails();
    void tickRecordingTimer();

    Environment m_env;
    QString m_text;
    QList<NoteAttachment> m_images;
    bool m_isFocused = false;
    int m_editorFocusRequest = 0;
    int m_focusRequest = 0;
    bool m_isImportingImages = false;
    bool m_isReceivingImages = false;
    bool m_isImageDropTargeted = false;
    AnimatedValue* m_highlight = nullptr;
    TimerHandle m_recordingTick;

    TodayTextEditor* m_editor = nullptr;
    QWidget* m_placeholder = nullptr;
    TodayText* m_hint = nullptr;
    QAbstractButton* m_imageButton = nullptr;
    QAbstractButton* m_voiceButton = nullptr;
    QAbstractButton* m_save = nullptr;
    QWidget* m_recordingRow = nullptr;
    TodayText* m_recordingTime = nullptr;
    QWidget* m_thumbnails = nullptr;
    QHBoxLayout* m_thumbnailsLayout = nullptr;
};

} // namespace pinwharf
