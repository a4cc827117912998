/*
 * Forwards the note store's calls to the rich-text, tag and attachment functions of the enclosing
 * namespace, and decodes RTF note bodies. The packed overload of decode unpacks its bytes and
 * hands them to the other, which parses them and adds the links.
 */
#include "storage/NoteBodyText.h"

#include "model/Tags.h"
#include "platform/richtext/RtfReader.h"
#include "storage/RichTextSupport.h"

namespace pinwharf::notebody {

QByteArray richTextData(const AttributedText& text) { return pinwharf::richTextData(text); }

AttributedText decode(const QByteArray& rtf, bool* ok)
{
    // Starting from false covers both early returns, so an empty body reports false just like an
    // unreadable one.
    if (ok)
        *ok = false;
    if (rtf.isEmpty())
        return {};
    auto text = readRtf(rtf);
    if (!text)
        return {};
    if (ok)
        *ok = true;
    return addLinkAttributes(*text);
}

AttributedText decode(const PackedBytes& rtf, bool* ok)
{
    if (rtf.isEmpty()) {
        if (ok)
            *ok = false;
        return {};
    }
    const std::optional<QByteArray> bytes = rtf.readBytes();
    if (!bytes) {
        if (ok)
            *ok = false;
        return {};
    }
    return decode(*bytes, ok);
}

QString plainText(const QByteArray& rtf) { return extractPlainText(rtf); }

QString plainText(const PackedBytes& rtf) { return extractPlainText(rtf); }

// Without the `pinwharf::` qualifier the call would find this function itself and recurse.
QStringList normalizeTags(const QStringList& tags) { return pinwharf::normalizeTags(tags); }

QStringList hashtags(const QString& text) { return pinwharf::normalizeTags(extractHashtags(text)); }

bool externalizeAttachmentData(QList<NoteRecord>& notes) { return pinwharf::externalizeAttachmentData(notes); }

bool readBoolDefault(const QString& key, bool fallback) { return pinwharf::readBoolDefault(key, fallback); }

} // namespace pinwharf::notebody
