#pragma once

#include "model/NoteRecord.h"
#include "platform/LocalizedText.h"

#include <QtCore/QHash>

#include <functional>
#include <optional>

namespace pinwharf {

/// The background-built view of the notes: the non-blank notes and the plain text of every note.
struct ReviewSnapshot {
    /// The ids of the notes with a non-blank title or, failing that, a non-blank text; in note order.
    QList<QUuid> reviewableNoteIDs;
    /// Every note's plain text (empty for an empty body or bytes that are not RTF); a body that cannot be
    /// unpacked now has none here, nor an entry in `richTextDataByNoteID`, and counts as reviewable.
    QHash<QUuid, QString> plainTextByNoteID;
    /// The body each text was made from; a later build reuses a text while its note's body is unchanged.
    QHash<QUuid, PackedBytes> richTextDataByNoteID;

    using PlainTextExtractor = std::function<QString(const QByteArray& rtf)>;

    /// Pure; runs off the GUI thread, `extract` on several threads at once for long lists. A note whose body equals its seed data reuses its seed text.
    /// Example: seeds {A: ("x", rtfA)} and A's body still rtfA → A's text is "x" without decoding.
    [[nodiscard]] static ReviewSnapshot build(const QList<NoteRecord>& notes, const QHash<QUuid, QString>& seedTexts,
                                              const QHash<QUuid, PackedBytes>& seedData,
                                              const PlainTextExtractor& extract);
};

/// True when the text has something besides white space and line breaks.
[[nodiscard]] bool hasVisibleText(const QString& text);

/// How a reader outside the app (an agent's mirror, the context export, a backup's text) finds a note's body.
enum class NoteBodyReading {
    /// Read: its plain text, "" for an empty body.
    text,
    /// Bytes that are not RTF, written by another program: kept as they are and never shown.
    notRichText,
    /// A held body that cannot be unpacked now (no memory for it): it may read later.
    unavailableNow,
};

/// The text a reader outside the app gives for a body, and whether it could be read.
struct ReviewedBody {
    QString text;
    NoteBodyReading reading = NoteBodyReading::text;
};

/// The plain text of unpacked body bytes, or, for bytes that are not RTF, `notRichText` with its words.
[[nodiscard]] ReviewedBody readBodyText(const QByteArray& bytes);

/// A note's plain text for a reader that works on copies of the notes and of a snapshot's two tables, off the GUI
/// thread: the snapshot's text while it was made from the note's current body, else the body decoded now (kept in
/// `cache`, when given, for a reader that meets the note again). A body that cannot be read is told apart from an
/// empty one: `text` is then `unreadableBodyText` of the reason in the app language, so that no outside reader
/// passes it off as an empty note. A snapshot's "" for a non-empty body is checked again (cheap: such bodies are
/// short, or not RTF at all); a body that cannot be unpacked now is not cached.
[[nodiscard]] ReviewedBody reviewedBody(const NoteRecord& note, const QHash<QUuid, PackedBytes>& snapshotData,
                                        const QHash<QUuid, QString>& snapshotTexts,
                                        QHash<QUuid, ReviewedBody>* cache = nullptr);

/// What stands for a body that cannot be read, in brackets, so that a person or an agent tells it from the
/// note's own words: "【这条随手记的正文无法读取（不是 RTF 格式），已原样保留】" or
/// "【这条随手记的正文暂时无法读取，请稍后再试】". Empty for `text`. Its key is the fixed Chinese text.
[[nodiscard]] LocalizedText unreadableBodyText(NoteBodyReading reading);

} // namespace pinwharf
