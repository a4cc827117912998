#include "ui/notes/editor/RecognizedTextAppend.h"

#include "ui/editor/RichTextDocument.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

namespace pinwharf {
namespace {

// Length of `text` without its trailing white space and line breaks.
qsizetype trimmedEnd(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return end;
}

} // namespace

AttributedText appendingRecognizedText(const AttributedText& body, const QString& text)
{
    if (text.isEmpty())
        return body;
    const qsizetype end = trimmedEnd(body.string());
    AttributedText result = body.mid(0, int(end));
    const TextAttributes plain;
    if (end > 0)
        result.append(QStringLiteral("\n\n"), plain);
    result.append(text, plain);
    return result;
}

int appendRecognizedText(QTextDocument& document, const QString& text)
{
    const QString current = RichTextDocument::plainString(document);
    const qsizetype end = trimmedEnd(current);
    if (text.isEmpty())
        return int(current.size());
    const QTextCharFormat plainChars = RichTextDocument::charFormat(TextAttributes{});
    const QTextBlockFormat plainBlock = RichTextDocument::blockFormat(ParagraphStyle{});

    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.setPosition(int(end));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    if (cursor.hasSelection())
        cursor.removeSelectedText();
    if (end > 0) {
        // Two paragraph breaks: an empty paragraph between the body and the new text.
        cursor.insertBlock(plainBlock, plainChars);
        cursor.insertBlock(plainBlock, plainChars);
    } else {
        // Nothing left of the body: its first paragraph takes the text, without its old style.
        cursor.setBlockFormat(plainBlock);
        cursor.setBlockCharFormat(plainChars);
    }
    cursor.insertText(text, plainChars);
    cursor.endEditBlock();
    return int(end);
}

} // namespace pinwharf
