#include "relationships/RelationshipSignatures.h"

#include "platform/Json.h"
#include "relationships/NoteRelationshipProfile.h"
#include "relationships/RelationshipOrderings.h"

#include <QtCore/QCryptographicHash>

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
    return sha256HexOf(title + QChar(0x1F) + content + QChar(0x1F) + tags.join(QChar(0x1E)));
}

QString makeProfilesSignature(const QList<NoteRelationshipProfile>& profiles)
{
    std::vector<const NoteRelationshipProfile*> sorted;
    sorted.reserve(std::size_t(profiles.size()));
    for (const NoteRelationshipProfile& profile : profiles)
        sorted.push_back(&profile);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* a, const auto* b) { return profileOrder(*a, *b); });
    QString text;
    text.reserve(profiles.size() * 102);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0)
            text += u'\n';
        text += uuidString(sorted[i]->noteID);
        text += u':';
        text += sorted[i]->contentSignature;
    }
    return sha256HexOf(text);
}

} // namespace pinwharf
