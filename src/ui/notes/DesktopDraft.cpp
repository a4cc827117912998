/*
 * Provides a read-only snapshot of a draft's text and works out the title a draft is saved under.
 * The title is either the one given or, for some notes, the first line of the body that has text
 * in it.
 */
#include "ui/notes/DesktopDraft.h"

#include "ai/operations/OperationText.h"
#include "platform/AppLanguage.h"
#include "platform/LineBreaks.h"
#include "ui/notes/NotesSearch.h"

namespace pinwharf {

namespace {

// Has no way to change its text after construction, so readers sharing the pointer see the same
// content.
class SnapshotStorage final : public DraftTextStorage {
public:
    explicit SnapshotStorage(AttributedText text) : m_text(std::move(text)) {}
    [[nodiscard]] AttributedText attributedText() const override { return m_text; }
    [[nodiscard]] QString string() const override { return m_text.string(); }

private:
    AttributedText m_text;
};

} // namespace

std::shared_ptr<const DraftTextStorage> DraftTextStorage::snapshot(AttributedText text)
{
    return std::make_shared<SnapshotStorage>(std::move(text));
}

QString desktopSavedTitle(const std::optional<NoteRecord>& note, const QString& body, const QString& draftTitle)
{
    // Only a text note without an analysis takes its title from the body.
    if (!note || note->sourceKind != MemorySourceKind::text || note->analysis)
        return draftTitle;
    qsizetype start = 0;
    // The bound includes the size, so an empty body gets one pass. When a line ends at the end of
    // the body, start becomes size + 1 and the loop stops.
    while (start <= body.size()) {
        qsizetype end = start;
        while (end < body.size() && !isLineBreak(body.at(end)))
            ++end;
        const QString line = trimmedNotesQuery(body.mid(start, end - start));
        if (!line.isEmpty())
            return operation_text::firstCharacters(line, 40);
        // "\r\n" is one line break.
        if (end + 1 < body.size() && body.at(end) == u'\r' && body.at(end + 1) == u'\n')
            ++end;
        // For "\r\nMilk" the first line is empty, end moves from 0 to 1 and start becomes 2, the
        // "M".
        start = end + 1;
    }
    // Reached when no line has text left after trimming, as in an empty body.
    return L(QStringLiteral("空白随手记"));
}

} // namespace pinwharf
