/*
 * Stands between the text field and the caller's binding, turning changes, focus moves and submits
 * into binding calls. Short text passes straight through; long text waits in m_pendingText until
 * the debouncer fires. That slot also guards the other direction, since update() leaves the field
 * alone while it is filled.
 */
#include "ui/capture/FloatingMemoTextEditor.h"

#include "ui/capture/FloatingMemoTextView.h"
#include "ui/design/DesignSystem.h"

#include <QtCore/QEvent>

namespace pinwharf {

FloatingMemoTextEditor::FloatingMemoTextEditor(Binding binding, Clock& clock, QWidget* parent)
    : QObject(parent)
    , m_binding(std::move(binding))
    , m_view(new FloatingMemoTextView(parent))
    , m_pendingTextUpdate(clock, kDeferredWriteSeconds, this)
{
    m_view->setFont(designFont(TextStyle::body));
    m_view->onPasteImage = m_binding.onPasteImage;
    // The view belongs to the parent widget, not to this object, so it may outlive the editor; a
    // submit then simply answers false.
    QPointer<FloatingMemoTextEditor> self(this);
    m_view->onSubmit = [self](const QString& text) { return self && self->submitHandler(text); };
    m_view->installEventFilter(this);
    connect(m_view, &QPlainTextEdit::textChanged, this, &FloatingMemoTextEditor::textDidChange);
}

FloatingMemoTextEditor::~FloatingMemoTextEditor()
{
    cancelPendingTextUpdate();
}

bool FloatingMemoTextEditor::submitHandler(const QString& text)
{
    if (!m_binding.isCurrentDraft() || !m_binding.onSubmit(text))
        return false;
    // Dropped only after acceptance; otherwise the delayed write would put the submitted text back
    // into the binding.
    cancelPendingTextUpdate();
    return true;
}

void FloatingMemoTextEditor::textDidChange()
{
    const QString text = m_view->text();
    if (text.size() < kDeferredLength) {
        // Text shrinking from 4000 to 3999 units must cancel first, or the older, longer text
        // would arrive after this one.
        cancelPendingTextUpdate();
        if (m_binding.isCurrentDraft())
            m_binding.setText(text);
        return;
    }
    m_pendingText = text;
    m_pendingTextUpdate.trigger([this] { applyPendingText(); });
}

void FloatingMemoTextEditor::applyPendingText()
{
    if (!m_pendingText)
        return;
    // Emptied before the binding is called, so an update() triggered from inside setText is not
    // held back by a pending text.
    const QString text = std::move(*m_pendingText);
    m_pendingText.reset();
    if (m_binding.isCurrentDraft())
        m_binding.setText(text);
}

void FloatingMemoTextEditor::cancelPendingTextUpdate()
{
    m_pendingTextUpdate.cancel();
    m_pendingText.reset();
}

void FloatingMemoTextEditor::dismantle()
{
    cancelPendingTextUpdate();
    if (!m_view)
        return;
    m_view->removeEventFilter(this);
    disconnect(m_view, nullptr, this, nullptr);
    m_view->onSubmit = {};
    m_view->onPasteImage = {};
}

void FloatingMemoTextEditor::textDidEndEditing()
{
    // Read from the field itself, so the result is the same whether or not a write was pending.
    const QString text = m_view->text();
    cancelPendingTextUpdate();
    if (m_binding.isCurrentDraft())
        m_binding.setText(text);
    m_binding.setFocused(false);
}

bool FloatingMemoTextEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view) {
        if (event->type() == QEvent::FocusIn)
            m_binding.setFocused(true);
        else if (event->type() == QEvent::FocusOut)
            textDidEndEditing();
    }
    return QObject::eventFilter(watched, event);
}

void FloatingMemoTextEditor::update(const QString& text, bool focused)
{
    if (!m_view)
        return;
    // While a write is pending the bound text is older than the field, and applying it would undo
    // the user's typing.
    if (!m_pendingText && m_view->text() != text)
        m_view->setTextSilently(text);
    if (focused && !m_view->hasFocus()) {
        QMetaObject::invokeMethod(
            m_view,
            [view = m_view] {
                if (view)
                    view->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
    }
}

} // namespace pinwharf
