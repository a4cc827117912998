#include "relationships/Topics.h"
#include "platform/Characters.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtCore/QTextBoundaryFinder>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace pinwharf {

namespace {

constexpr qsizetype kTopicCharacters = 40;
// Bounds each thread's memo; far above the number of distinct labels a real archive holds.
constexpr qsizetype kTopicMemoLimit = 8192;

icu::UnicodeString topicsToIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString topicsFromIcu(const icu::UnicodeString& text)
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

bool isWordCodePoint(char32_t c)
{
    switch (u_charType(UChar32(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

bool hasMoreThanOneCharacter(const QString& piece)
{
    if (piece.size() < 2)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece);
    return finder.toNextBoundary() != -1 && finder.position() < piece.size();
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

QString foldCaseFully(const QString& text)
{
    icu::UnicodeString folded = topicsToIcu(text);
    folded.foldCase();
    return topicsFromIcu(folded);
}

QString foldForComparison(const QString& text)
{
    if (text.isEmpty())
        return {};
    icu::UnicodeString folded = foldDiacritics(foldWidth(topicsToIcu(text)));
    folded.foldCase();
    folded.toLower(icu::Locale::getRoot());
    return topicsFromIcu(folded);
}

QString topicKey(const QString& topic)
{
    return topicForms(topic).key;
}

TopicForms topicForms(const QString& topic)
{
    thread_local QHash<QString, TopicForms> memo;
    const auto found = memo.constFind(topic);
    if (found != memo.constEnd())
        return *found;
    if (memo.size() >= kTopicMemoLimit)
        memo.clear();
    TopicForms forms;
    forms.normalized = normalizeTopic(topic);
    forms.key = foldForComparison(forms.normalized);
    memo.insert(topic, forms);
    return forms;
}

QSet<QString> keywordTokens(const QString& text)
{
    const QString folded = foldForComparison(text);
    QSet<QString> tokens;
    QString piece;
    const auto flush = [&] {
        if (hasMoreThanOneCharacter(piece))
            tokens.insert(piece);
        piece.clear();
    };
    for (qsizetype i = 0; i < folded.size();) {
        qsizetype length = 1;
        char32_t c = folded.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < folded.size() && folded.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(folded.at(i), folded.at(i + 1));
            length = 2;
        }
        if (isWordCodePoint(c))
            piece.append(QStringView(folded).mid(i, length));
        else
            flush();
        i += length;
    }
    flush();
    return tokens;
}

} // namespace pinwharf
