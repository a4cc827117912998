/*
 * Switches a text view between wrapping at words and breaking anywhere, depending on whether its
 * document holds an overlong word. Document changes arrive at contentsChanged, which looks at the
 * touched blocks, or rescans the whole document while breaking anywhere is on. A bulk load is
 * bracketed by beginLoading and finishLoading: the mode is chosen from the full text beforehand,
 * and changes in between are ignored.
 */
#include "ui/editor/LongWordWrapping.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QTextEdit>

namespace pinwharf {

namespace {

bool blockHoldsLongWord(const QTextBlock& block)
{
    // The length counts the block separator, so 10,000 characters of text give 10,001 and pass;
    // shorter blocks are dismissed without building their text.
    return block.length() > LongWordWrapping::kLongWordLength && LongWordWrapping::holdsLongWord(block.text());
}

bool documentHoldsLongWord(const QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (blockHoldsLongWord(block))
            return true;
    }
    return false;
}

} // namespace

LongWordWrapping::LongWordWrapping(QTextEdit* view) : QObject(view), m_view(view)
{
    m_view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    connect(m_view->document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { contentsChanged(position, added); });
    refresh();
}

bool LongWordWrapping::holdsLongWord(QStringView text)
{
    if (text.size() < kLongWordLength)
        return false;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text.data(), text.size());
    qsizetype previous = 0;
    for (qsizetype next = lines.toNextBoundary(); next >= 0; next = lines.toNextBoundary()) {
        // A boundary also falls at the end of the text, so a long last word is measured too.
        if (next - previous >= kLongWordLength)
            return true;
        previous = next;
    }
    return false;
}

void LongWordWrapping::refresh()
{
    apply(documentHoldsLongWord(*m_view->document()));
}

void LongWordWrapping::beginLoading(QStringView text)
{
    m_loading = true;
    apply(holdsLongWord(text));
}

void LongWordWrapping::finishLoading()
{
    m_loading = false;
}

void LongWordWrapping::contentsChanged(int position, int added)
{
    if (m_loading)
        return;
    if (m_breaksAnywhere) {
        // Any edit may have cut or removed the long word.
        refresh();
        return;
    }
    const QTextDocument& document = *m_view->document();
    // When the position lies past the end, this block is invalid, never matches, and the loop runs
    // to the last block.
    const QTextBlock last = document.findBlock(position + added);
    for (QTextBlock block = document.findBlock(position); block.isValid(); block = block.next()) {
        if (blockHoldsLongWord(block)) {
            apply(true);
            return;
        }
        if (block == last)
            break;
    }
}

void LongWordWrapping::apply(bool breakAnywhere)
{
    if (breakAnywhere == m_breaksAnywhere)
        return;
    m_breaksAnywhere = breakAnywhere;
    m_view->setWordWrapMode(breakAnywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
}

} // namespace pinwharf
