#pragma once

#include "model/NoteRecord.h"
#include "platform/PackedBytes.h"
#include "platform/richtext/AttributedText.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

namespace pinwharf {

class UserDefaults;

// The stateless rich-text and attachment operations every note operation shares. All are thread-safe.

/// The Boolean stored under `key` in the standard user defaults, read as a settings Boolean: a Boolean as
/// is, a number when non-zero, a text starting (after spaces) with "Y", "y", "T", "t" or a digit 1–9; any
/// other stored value is false. `fallback` when nothing is stored. Never the app-group suite.
[[nodiscard]] bool readBoolDefault(const QString& key, bool fallback);
/// The same rule over the given defaults.
[[nodiscard]] bool readBoolDefault(const UserDefaults& defaults, const QString& key, bool fallback);

/// The plain string of an RTF body: "" for empty data and for data that is not RTF. Uses the reader's
/// fast path, so it gives exactly `readRtf(data)->string()`.
[[nodiscard]] QString extractPlainText(const QByteArray& richTextData);
/// The same of a held body, unpacked for the call only.
[[nodiscard]] QString extractPlainText(const PackedBytes& richTextData);

/// A copy of `text` with a link on every web address: matches of (?i)\b(?:https?://|www\.)[^\s<>()]+ under
/// Unicode \b and \s, trimmed of trailing ".,!?;:，。！？；：）】》", "www." addresses prefixed with
/// "https://". An address counts when it parses (tolerantly) with a scheme and a host.
///   "见 www.Example.com，" → link "https://www.Example.com" on "www.Example.com" (the comma stays plain)
///   "见https://a.com" → no link (no word boundary after 见)
[[nodiscard]] AttributedText addLinkAttributes(const AttributedText& text);

/// The RTF of `text` after `addLinkAttributes`. The writer is total, so this is never empty; callers still
/// treat empty data as an encoding failure (see `editedRichTextData`).
[[nodiscard]] QByteArray richTextData(const AttributedText& text);

/// The body an edit stores: `encode(text)`, or nothing when that gave empty data while `previousBody` was
/// not empty — the caller then keeps the previous body and reports the failure instead of blanking a note.
[[nodiscard]] std::optional<QByteArray> editedRichTextData(
    const AttributedText& text, const PackedBytes& previousBody,
    const std::function<QByteArray(const AttributedText&)>& encode = richTextData);

/// 64 lowercase hex digits of SHA-256 over the UTF-8 of `first` + U+001F + `second`.
[[nodiscard]] QString contentSignature(const QString& first, const QString& second);

/// The note's automatic tags that it still carries, in the order of `automaticallyGeneratedTags`.
[[nodiscard]] QStringList remainingAutomaticTags(const NoteRecord& note);
/// The note's tags the user gave it: those not generated automatically, in order.
[[nodiscard]] QStringList userAddedTags(const NoteRecord& note);

/// The lower-cased path extension of `fileName`, else one derived from `contentType` ("image/jpeg" → "jpg",
/// any other "audio/…" → "caf"), else "".
[[nodiscard]] QString attachmentFileExtension(const QString& fileName, const QString& contentType);

/// Moves inline attachment bytes into attachment files before the notes file is written. An attachment
/// whose stored file has the same bytes just drops them; one whose id already names other bytes (another
/// attachment of `notes`, or a file of that id under any extension: a trashed note's, one left over) first
/// gets a new id (`IncomingAttachmentIDs`), whoever brought it; then it is written to its id-named file; a
/// failed write keeps the bytes inline (dropping a `storagePath` that no longer matches). Answers whether any
/// attachment changed. The only writer of attachment files: it runs under the exclusive lock of "notes.json",
/// and before writing sweeps what writes killed mid-way left in the folder.
[[nodiscard]] bool externalizeAttachmentData(QList<NoteRecord>& notes);

/// Adds the attachment files `note` names (their paths relative to the data folder) to `into`.
void collectStoragePaths(const NoteRecord& note, QSet<QString>& into);

} // namespace pinwharf
