/*
 * Computes the SHA-256 signatures that show whether a note's content or a set of profiles has
 * changed. A profile set is sorted by note id, looked up in a per-thread memo and digested only
 * when no remembered set matches. The memo key covers the ids alone, so the line comparison
 * decides on a hit; anything added to the digested lines has to be added to that comparison too.
 */
#include "relationships/RelationshipSignatures.h"

#include "relationships/NoteRelationshipProfile.h"
#include "relationships/RelationshipOrderings.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QHash>
#include <QtCore/QUuid>

#include <algorithm>
#include <vector>

namespace pinwharf {

namespace {

QString sha256HexOf(const QString& text)
{
    return digestHexString(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256));
}

} // namespace

QString digestHexString(const QByteArray& digest)
{
    return QString::fromLatin1(digest.toHex());
}

QString makeContentSignature(const QString& title, const QString& content, const QStringList& tags)
{
    // The separators keep the parts apart: without them title "ab" with content "c" would sign
    // like title "a" with content "bc". The order of the tags counts.
    return sha256HexOf(title + QChar(0x1F) + content + QChar(0x1F) + tags.join(QChar(0x1E)));
}

QString makeProfilesSignature(const QList<NoteRelationshipProfile>& profiles)
{
    QList<const NoteRelationshipProfile*> pointers;
    pointers.reserve(profiles.size());
    for (const NoteRelationshipProfile& profile : profiles)
        pointers.push_back(&profile);
    return makeProfilesSignatureOf(std::move(pointers));
}

namespace {

struct SignedProfileLines {
    std::vector<std::pair<QUuid, QString>> lines;
    QString signature;
};

constexpr qsizetype kProfilesSignatureMemoLimit = 2048;

// Appends the id as 32 digits with hyphens before bytes 4, 6, 8 and 10, which makes the 36
// characters of `text`.
void appendUpperUuidText(QByteArray& out, const QUuid& id)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The integer fields are split from the high byte down by shifts, so the text does not depend
    // on the machine's byte order.
    const uchar bytes[16] = {uchar(id.data1 >> 24), uchar(id.data1 >> 16), uchar(id.data1 >> 8), uchar(id.data1),
                             uchar(id.data2 >> 8),  uchar(id.data2),        uchar(id.data3 >> 8), uchar(id.data3),
                             id.data4[0],           id.data4[1],            id.data4[2],          id.data4[3],
                             id.data4[4],           id.data4[5],            id.data4[6],          id.data4[7]};
    char text[36];
    int at = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[at++] = '-';
        text[at++] = kHex[bytes[i] >> 4];
        text[at++] = kHex[bytes[i] & 0xF];
    }
    out.append(text, sizeof text);
}

QString digestProfileLines(const std::vector<std::pair<QUuid, QString>>& lines)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray line;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        line.clear();
        if (i > 0)
            line += '\n';
        appendUpperUuidText(line, lines[i].first);
        line += ':';
        line += lines[i].second.toUtf8();
        hash.addData(line);
    }
    return digestHexString(hash.result());
}

} // namespace

// Compares position by position, so `profiles` must already be sorted as the remembered lines
// were.
static bool sameProfileLines(const std::vector<std::pair<QUuid, QString>>& lines,
                      const QList<const NoteRelationshipProfile*>& profiles)
{
    if (lines.size() != std::size_t(profiles.size()))
        return false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QString& known = lines[i].second;
        const QString& signature = profiles[qsizetype(i)]->contentSignature;
        if (lines[i].first != profiles[qsizetype(i)]->noteID)
            return false;
        // Unchanged profiles share their text with the remembered line.
        if (known.constData() != signature.constData() || known.size() != signature.size())
            if (known != signature)
                return false;
    }
    return true;
}

QString makeProfilesSignatureOf(QList<const NoteRelationshipProfile*> profiles)
{
    std::stable_sort(profiles.begin(), profiles.end(),
                     [](const auto* a, const auto* b) { return profileOrder(*a, *b); });
    // Ids only: content is compared on a hit, so a cheap key is enough.
    size_t fingerprint = size_t(profiles.size());
    // Runs after the sort, so the same ids give the same key in whatever order the caller passed
    // them.
    for (const NoteRelationshipProfile* profile : profiles)
        fingerprint = qHashMulti(fingerprint, profile->noteID);

    // One key can hold several entries, such as the same ids before and after a content signature
    // changed. Being per thread, the memo needs no lock.
    thread_local QMultiHash<size_t, SignedProfileLines> memo;
    for (auto it = memo.constFind(fingerprint); it != memo.cend() && it.key() == fingerprint; ++it)
        if (sameProfileLines(it->lines, profiles))
            return it->signature;
    // Clearing everything at the limit bounds the memory; forgotten sets are simply digested
    // again.
    if (memo.size() >= kProfilesSignatureMemoLimit)
        memo.clear();
    // The memo outlives the call, so it keeps copies and not the caller's pointers.
    std::vector<std::pair<QUuid, QString>> lines;
    lines.reserve(std::size_t(profiles.size()));
    for (const NoteRelationshipProfile* profile : profiles)
        lines.emplace_back(profile->noteID, profile->contentSignature);
    QString signature = digestProfileLines(lines);
    memo.insert(fingerprint, SignedProfileLines{std::move(lines), signature});
    return signature;
}

} // namespace pinwharf
