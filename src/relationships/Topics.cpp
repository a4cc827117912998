#include "relationships/Topics.h"
#include "platform/Characters.h"

#include <QtCore/QStringList>

#include <unicode/normalizer2.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace pinwharf {

namespace {

constexpr qsizetype kTopicCharacters = 40;

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Full-width and half-width variants become their ordinary forms; other compatibility mappings
// (circled digits, ligatures, superscripts) are not width differences and stay.
icu::UnicodeString foldWidth(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    icu::UnicodeString out;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        const auto type = static_cast<UDecompositionType>(u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE));
        icu::UnicodeString mapped;
        if (U_SUCCESS(status) && (type == U_DT_WIDE || type == U_DT_NARROW) && nfkd->getDecomposition(c, mapped))
            out.append(mapped);
        else
            out.append(c);
    }
    return out;
}

// Canonical decomposition without its non-spacing marks, recomposed.
icu::UnicodeString foldDiacritics(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString decomposed = nfd->normalize(text, status);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) != U_NON_SPACING_MARK)
            stripped.append(c);
    }
    icu::UnicodeString recomposed = nfc->normalize(stripped, status);
    return U_SUCCESS(status) ? recomposed : text;
}

} // namespace

QString normalizeTopic(const QString& topic)
{
    const QString composed = topic.normalized(QString::NormalizationForm_C);
    QStringList pieces;
    QString current;
    for (const QChar ch : composed) {
        if (ch.isSpace()) {
            if (!current.isEmpty())
                pieces.append(std::exchange(current, QString()));
        } else {
            current.append(ch);
        }
    }
    if (!current.isEmpty())
        pieces.append(current);
    return firstCharacters(pieces.join(u' '), kTopicCharacters);
}

QString topicKey(const QString& topic)
{
    const QString normalized = normalizeTopic(topic);
    if (normalized.isEmpty())
        return {};
    icu::UnicodeString text = foldDiacritics(foldWidth(toIcu(normalized)));
    text.foldCase();
    text.toLower(icu::Locale::getRoot());
    return fromIcu(text);
}

} // namespace pinwharf
