#pragma once

#include "ui/editor/InteractiveRichTextView.h"
#include "ui/editor/RichTextEditor.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>

#include <memory>

namespace pinwharf::test {

/// The page that owns the bound text: counts what the editor writes back.
struct EditorHost {
    RevisedText value = RevisedText::make(AttributedText());
    int writes = 0;
    std::optional<QUuid> documentID = QUuid::createUuid();

    [[nodiscard]] RichTextEditor::State state()
    {
        RichTextEditor::State s;
        s.attributedText = {[this] { return value; }, [this](RevisedText t) {
                                value = std::move(t);
                                ++writes;
                            }};
        s.documentID = documentID;
        return s;
    }
    /// The host writes a new text (a new revision).
    void write(const AttributedText& text) { value = RevisedText::make(text); }
    [[nodiscard]] const AttributedText& text() const { return *value.text; }
};

/// An editor on `host`, sized and shown so that layout and hit tests work.
inline std::unique_ptr<RichTextEditor> makeEditor(EditorHost& host, const AttributedText& text)
{
    host.write(text);
    auto editor = std::make_unique<RichTextEditor>(host.state());
    editor->resize(480, 320);
    editor->show();
    return editor;
}

inline bool sendKey(QWidget* target, int key, Qt::KeyboardModifiers mods, quint32 scanCode = 0,
                    const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, mods, scanCode, 0, 0, text);
    QCoreApplication::sendEvent(target, &press);
    return press.isAccepted();
}

} // namespace pinwharf::test
