#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace pinwharf {

struct NoteRelationshipProfile;

/// Two lower-case hexadecimal digits per byte of a digest, without separators.
[[nodiscard]] QString digestHexString(const QByteArray& digest);

/// The SHA-256 of title U+001F content U+001F the tags joined by U+001E, of values already trimmed and cut.
[[nodiscard]] QString makeContentSignature(const QString& title, const QString& content, const QStringList& tags);

/// The SHA-256 of one line "NOTE-ID:contentSignature" per profile, by upper-case note id, joined by line
/// feeds without a final one. Only membership and content count, not summaries, topics or dates; no
/// profiles sign as the empty text.
[[nodiscard]] QString makeProfilesSignature(const QList<NoteRelationshipProfile>& profiles);
/// The same over profiles held elsewhere. Digests are remembered per thread by their exact lines, since
/// collection lists re-sign the same unchanged topics after every edit.
[[nodiscard]] QString makeProfilesSignatureOf(QList<const NoteRelationshipProfile*> profiles);

} // namespace pinwharf
