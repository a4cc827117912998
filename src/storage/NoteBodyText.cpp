#include "storage/NoteBodyText.h"

#include "model/Tags.h"
#include "platform/UserDefaults.h"
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"
#include "storage/DataDirectory.h"

#include <QtCore/QFileInfo>

namespace pinwharf::notebody {

QByteArray richTextData(const AttributedText& text) { return writeRtf(text); }

AttributedText decode(const QByteArray& rtf, bool* ok)
{
    if (ok)
        *ok = false;
    if (rtf.isEmpty())
        return {};
    auto text = readRtf(rtf);
    if (!text)
        return {};
    if (ok)
        *ok = true;
    return *text;
}

QString plainText(const QByteArray& rtf)
{
    if (rtf.isEmpty())
        return {};
    auto text = readRtfPlainText(rtf);
    return text ? *text : QString();
}

QStringList normalizeTags(const QStringList& tags) { return pinwharf::normalizeTags(tags); }

QStringList hashtags(const QString& text) { return pinwharf::normalizeTags(extractHashtags(text)); }

bool externalizeAttachmentData(QList<NoteRecord>& notes)
{
    bool changed = false;
    for (NoteRecord& note : notes) {
        for (NoteAttachment& attachment : note.attachments) {
            if (attachment.data.isEmpty())
                continue;
            if (attachment.storagePath && storedAttachmentFileMatches(*attachment.storagePath, attachment.data.size())) {
                attachment.data.clear();
                changed = true;
                continue;
            }
            auto stored = storeAttachmentData(attachment.data, attachment.id,
                                              QFileInfo(attachment.filename).suffix().toLower());
            if (stored) {
                attachment.storagePath = *stored;
                attachment.data.clear();
                changed = true;
            } else if (attachment.storagePath) {
                attachment.storagePath.reset();
                changed = true;
            }
        }
    }
    return changed;
}

bool readBoolDefault(const QString& key, bool fallback)
{
    return UserDefaults::standard().boolValue(key).value_or(fallback);
}

} // namespace pinwharf::notebody
