/*
 * Turns note bodies into plain text, either for all notes at once as a snapshot or for one note on
 * demand. A build takes over seed texts whose body is unchanged, decodes the rest in parallel, and
 * then fills the id list and both tables in note order. The single-note path tries the snapshot's
 * tables, then an optional cache, and decodes last. Both paths keep a body that cannot be unpacked
 * now apart from an empty one.
 */
#include "storage/ReviewSnapshot.h"

#include "platform/Parallel.h"
#include "platform/richtext/RtfReader.h"
#include "storage/RichTextSupport.h"

namespace pinwharf {

// Stops at the first character that is not white space; an empty text has none and gives false.
bool hasVisibleText(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return true;
    }
    return false;
}

ReviewedBody reviewedBody(const NoteRecord& note, const QHash<QUuid, PackedBytes>& snapshotData,
                          const QHash<QUuid, QString>& snapshotTexts, QHash<QUuid, ReviewedBody>* cache)
{
    if (note.richTextData.isEmpty())
        return {};
    const auto data = snapshotData.constFind(note.id);
    // The stored text counts only while the body it was made from equals the note's current one,
    // so an edited note falls through to decoding.
    if (data != snapshotData.cend() && *data == note.richTextData) {
        const auto text = snapshotTexts.constFind(note.id);
        // The table holds bare strings, so an empty one cannot tell a body without text from one
        // that is not RTF; decoding below settles it.
        if (text != snapshotTexts.cend() && !text->isEmpty())
            return {*text, NoteBodyReading::text};
    }
    // Entries are found by id alone, without comparing bodies, so a cache is valid only while the
    // notes it was filled from keep their bodies.
    if (cache)
        if (const auto cached = cache->constFind(note.id); cached != cache->cend())
            return *cached;
    const std::optional<QByteArray> bytes = note.richTextData.readBytes();
    // A body that may read later is not remembered as unreadable.
    if (!bytes)
        return {unreadableBodyText(NoteBodyReading::unavailableNow).text(), NoteBodyReading::unavailableNow};
    // Bytes that are not RTF are cached like readable ones, since the same bytes would give the
    // same answer.
    ReviewedBody body = readBodyText(*bytes);
    if (cache)
        cache->insert(note.id, body);
    return body;
}

ReviewedBody readBodyText(const QByteArray& bytes)
{
    // No bytes means an empty note, not a failed RTF read.
    if (bytes.isEmpty())
        return {};
    if (std::expected<QString, RtfError> text = readRtfPlainText(bytes))
        return {std::move(*text), NoteBodyReading::text};
    return {unreadableBodyText(NoteBodyReading::notRichText).text(), NoteBodyReading::notRichText};
}

LocalizedText unreadableBodyText(NoteBodyReading reading)
{
    switch (reading) {
    case NoteBodyReading::text:
        break;
    case NoteBodyReading::notRichText:
        return LocalizedText(QStringLiteral("【这条随手记的正文无法读取（不是 RTF 格式），已原样保留】"));
    case NoteBodyReading::unavailableNow:
        return LocalizedText(QStringLiteral("【这条随手记的正文暂时无法读取，请稍后再试】"));
    }
    return {};
}

ReviewSnapshot ReviewSnapshot::build(const QList<NoteRecord>& notes, const QHash<QUuid, QString>& seedTexts,
                                     const QHash<QUuid, PackedBytes>& seedData, const PlainTextExtractor& extract)
{
    ReviewSnapshot snapshot;
    snapshot.plainTextByNoteID.reserve(notes.size());
    snapshot.richTextDataByNoteID.reserve(notes.size());
    snapshot.reviewableNoteIDs.reserve(notes.size());
    // One slot per note, sized up front: the threads below write to different elements without a
    // lock. The flags are char because neighbouring std::vector<bool> bits share storage and could
    // not be written that way.
    std::vector<QString> texts(std::size_t(notes.size()));
    // Bodies that could not be unpacked now: no text is kept for them, so a later build reads them again.
    std::vector<char> unread(std::size_t(notes.size()), 0);
    std::vector<qsizetype> unseeded;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const NoteRecord& note = notes.at(i);
        const auto seedBody = seedData.constFind(note.id);
        const auto seedText = seedTexts.constFind(note.id);
        // A seed needs an entry in both tables and an equal body. A note with an empty body and no
        // seed is not queued; its text stays empty.
        if (seedBody != seedData.constEnd() && seedText != seedTexts.constEnd() && *seedBody == note.richTextData)
            texts[std::size_t(i)] = *seedText;
        else if (!note.richTextData.isEmpty())
            unseeded.push_back(i);
    }
    // The first build after a load decodes every body: shared out over the cores.
    forEachSlice(qsizetype(unseeded.size()), 128, [&](qsizetype first, qsizetype last) {
        for (qsizetype k = first; k < last; ++k) {
            const qsizetype i = unseeded[std::size_t(k)];
            QString& text = texts[std::size_t(i)];
            const std::optional<QByteArray> bytes = notes.at(i).richTextData.readBytes();
            if (!bytes) {
                unread[std::size_t(i)] = 1;
                continue;
            }
            text = extract(*bytes);
            // Kept for the session: without the slack the text grew with.
            text.squeeze();
        }
    });
    // Back on one thread, because the hashes and the id list cannot take concurrent inserts, and
    // this keeps the ids in note order.
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const NoteRecord& note = notes.at(i);
        const QString& text = texts[std::size_t(i)];
        const bool isUnread = unread[std::size_t(i)] != 0;
        // Whether an unread body is blank is unknown, so the note is listed rather than dropped.
        if (hasVisibleText(note.title) || hasVisibleText(text) || isUnread)
            snapshot.reviewableNoteIDs.push_back(note.id);
        if (isUnread)
            continue;
        // Text and body go in as a pair, so the two tables can serve as seeds for the next build.
        snapshot.plainTextByNoteID.insert(note.id, text);
        snapshot.richTextDataByNoteID.insert(note.id, note.richTextData);
    }
    return snapshot;
}

} // namespace pinwharf
