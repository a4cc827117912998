/*
 * Tracks the input method's pending text in m_preedit, updated from each event, and signals when a
 * composition starts or ends.
 */
#include "ui/editor/ComposingPlainTextEdit.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethod>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QTextDocument>

namespace pinwharf {

QString ComposingPlainTextEdit::text() const
{
    QString raw = document()->toRawText();
    for (QChar& c : raw)
        if (c == QChar(0x2029) || c == QChar(0x2028))
            c = QChar(u'\n');
    return raw;
}

void ComposingPlainTextEdit::inputMethodEvent(QInputMethodEvent* event)
{
    QPlainTextEdit::inputMethodEvent(event);
    // Taken before the update, so changes within one composition emit nothing.
    const bool had = hasMarkedText();
    m_preedit = event->preeditString();
    if (hasMarkedText() != had)
        Q_EMIT markedTextChanged(hasMarkedText());
}

void ComposingPlainTextEdit::commitComposition()
{
    // The desktop's input method commits and resets itself; without one the pending text is committed here.
    QGuiApplication::inputMethod()->commit();
    // The commit above may already have cleared m_preedit; committing again would insert the text
    // twice.
    if (!hasMarkedText())
        return;
    QInputMethodEvent commit;
    commit.setCommitString(m_preedit);
    // This event has no preedit, so handling it also clears m_preedit.
    inputMethodEvent(&commit);
}

} // namespace pinwharf
