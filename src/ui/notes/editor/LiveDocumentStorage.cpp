/*
 * Answers from the live document while there is one and from the kept copy afterwards; a repeated
 * detach returns early, so it cannot overwrite that copy.
 */
#include "ui/notes/editor/LiveDocumentStorage.h"

#include "ui/editor/RichTextDocument.h"

namespace pinwharf {

AttributedText LiveDocumentStorage::attributedText() const
{
    return m_document ? RichTextDocument::read(*m_document) : m_detachedText;
}

QString LiveDocumentStorage::string() const
{
    return m_document ? RichTextDocument::plainString(*m_document) : m_detachedText.string();
}

void LiveDocumentStorage::detach()
{
    if (!m_document)
        return;
    m_detachedText = RichTextDocument::read(*m_document);
    m_document = nullptr;
}

} // namespace pinwharf
