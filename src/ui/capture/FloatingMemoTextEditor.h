#pragma once

#include "platform/Timing.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <optional>

class QWidget;

namespace pinwharf {

class FloatingMemoTextView;

/// Binds a memo text field two ways to a text and a focus flag. Typing writes the bound text at once below
/// 4000 UTF-16 units; from there a restarting 0.05 s delay writes only the last text of a burst. Leaving the
/// field writes at once; an accepted submit and `cancelPendingTextUpdate` drop what is pending. Nothing is
/// written (and nothing submitted) once `isCurrentDraft` answers false.
class FloatingMemoTextEditor : public QObject {
    Q_OBJECT
public:
    struct Binding {
        std::function<void(const QString&)> setText;
        std::function<void(bool)> setFocused;
        std::function<bool()> isCurrentDraft;
        std::function<void(const QByteArray&)> onPasteImage;
        std::function<bool(const QString&)> onSubmit;
    };

    static constexpr qsizetype kDeferredLength = 4000;
    static constexpr double kDeferredWriteSeconds = 0.05;

    /// Makes the field as a child of `parent`.
    FloatingMemoTextEditor(Binding binding, Clock& clock, QWidget* parent);
    ~FloatingMemoTextEditor() override;

    [[nodiscard]] FloatingMemoTextView* textView() const { return m_view; }

    /// The bound values changed: the field takes `text` only while nothing is pending and it differs (setting
    /// it resets the caret and the undo history); `focused` asks for the keyboard focus by a queued call.
    void update(const QString& text, bool focused);
    void cancelPendingTextUpdate();
    /// The host goes: drops the pending text and stops listening, so the field's own teardown (its focus
    /// loss) writes nothing.
    void dismantle();
    [[nodiscard]] bool hasPendingText() const { return m_pendingText.has_value(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textDidChange();
    void textDidEndEditing();
    void applyPendingText();
    [[nodiscard]] bool submitHandler(const QString& text);

    Binding m_binding;
    QPointer<FloatingMemoTextView> m_view;
    Debouncer m_pendingTextUpdate;
    std::optional<QString> m_pendingText;
};

} // namespace pinwharf
