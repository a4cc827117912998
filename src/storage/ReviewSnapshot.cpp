#include "storage/ReviewSnapshot.h"

namespace pinwharf {

bool hasVisibleText(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return true;
    }
    return false;
}

ReviewSnapshot ReviewSnapshot::build(const QList<NoteRecord>& notes, const QHash<QUuid, QString>& seedTexts,
                                     const QHash<QUuid, QByteArray>& seedData, const PlainTextExtractor& extract)
{
    ReviewSnapshot snapshot;
    snapshot.plainTextByNoteID.reserve(notes.size());
    snapshot.richTextDataByNoteID.reserve(notes.size());
    for (const NoteRecord& note : notes) {
        QString text;
        const auto seedBody = seedData.constFind(note.id);
        const auto seedText = seedTexts.constFind(note.id);
        if (seedBody != seedData.constEnd() && seedText != seedTexts.constEnd() && *seedBody == note.richTextData)
            text = *seedText;
        else if (!note.richTextData.isEmpty())
            text = extract(note.richTextData);
        if (hasVisibleText(note.title) || hasVisibleText(text))
            snapshot.reviewableNotes.push_back(note);
        snapshot.plainTextByNoteID.insert(note.id, text);
        snapshot.richTextDataByNoteID.insert(note.id, note.richTextData);
    }
    return snapshot;
}

} // namespace pinwharf
