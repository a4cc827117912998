/*
 * Gives the clipboard write its default form and hands out a services object with every default.
 */
#include "ui/notes/NotesPageServices.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace pinwharf {

bool NotesPageServices::writePasteboardText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->clear();
    clipboard->setText(text);
    // Reading the text back is how a failed write is noticed.
    return clipboard->text() == text;
}

std::shared_ptr<NotesPageServices> NotesPageServices::defaults()
{
    return std::make_shared<NotesPageServices>();
}

} // namespace pinwharf
