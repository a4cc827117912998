#include "platform/TextRecognizer.h"

#include "platform/ImageDecoding.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

namespace pinwharf {

namespace TextRecognizer {

RecognitionPlan recognitionPlan(AppLanguage resolved, const QSet<QString>& installed)
{
    // The installed ones of `languages` joined by "+", or nothing when the first, the reading's own, is missing.
    const auto reading = [&installed](std::initializer_list<QLatin1String> languages) {
        QStringList kept;
        for (const QLatin1String language : languages) {
            if (installed.contains(language))
                kept.append(language);
            else if (kept.isEmpty())
                return QString();
        }
        return kept.join(QLatin1Char('+'));
    };
    const QString simplified = reading({QLatin1String("chi_sim"), QLatin1String("eng")});
    const QString traditional = reading({QLatin1String("chi_tra"), QLatin1String("eng")});
    RecognitionPlan plan;
    switch (resolved.value()) {
    case AppLanguage::system:
    case AppLanguage::simplifiedChinese:
        plan = {simplified, {simplified, traditional}, reading({QLatin1String("eng"), QLatin1String("chi_sim")})};
        break;
    case AppLanguage::traditionalChinese:
        plan = {traditional, {traditional, simplified}, reading({QLatin1String("eng"), QLatin1String("chi_tra")})};
        break;
    case AppLanguage::english: {
        const QString latin = reading({QLatin1String("eng"), QLatin1String("chi_sim")});
        plan = {latin, {simplified, traditional}, latin};
        break;
    }
    case AppLanguage::japanese: plan.primary = reading({QLatin1String("jpn"), QLatin1String("eng")}); break;
    case AppLanguage::korean: plan.primary = reading({QLatin1String("kor"), QLatin1String("eng")}); break;
    }
    plan.chineseReadings.removeAll(QString());
    if (plan.primary.isEmpty()) {
        const QString english = installed.contains(QStringLiteral("eng")) ? QStringLiteral("eng") : QString();
        for (const QString& fallback : plan.chineseReadings + QStringList{plan.latinReading, english})
            if (plan.primary.isEmpty())
                plan.primary = fallback;
    }
    // Nothing to compare or to read again when that reading is the primary one.
    if (plan.chineseReadings == QStringList{plan.primary})
        plan.chineseReadings.clear();
    if (plan.latinReading == plan.primary)
        plan.latinReading.clear();
    return plan;
}

QString dataFolder()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty()) {
        const QString nested = QDir(prefix).filePath(QStringLiteral("tessdata"));
        return QFileInfo(nested).isDir() ? nested : prefix;
    }
    for (const char* folder : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata"})
        if (QFileInfo(QString::fromLatin1(folder)).isDir())
            return QString::fromLatin1(folder);
    return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
}

QSet<QString> installedLanguages(const QString& folder)
{
    QSet<QString> languages;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.traineddata")}, QDir::Files | QDir::Readable);
    for (const QString& file : files)
        languages.insert(file.chopped(int(qstrlen(".traineddata"))));
    return languages;
}

} // namespace TextRecognizer

namespace {

/// Image 0 at full size, as stored (no orientation applied), on white, three bytes a pixel.
QImage decodeForRecognition(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(kImageAllocationLimitMiB);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

/// One engine per thread and language string: initialising one takes about half a second.
tesseract::TessBaseAPI* engineFor(const std::string& folder, const std::string& languages)
{
    thread_local std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI>> engines;
    const std::string key = folder + '\n' + languages;
    if (const auto found = engines.find(key); found != engines.end())
        return found->second.get();
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    if (engine->Init(folder.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        return nullptr;
    // Without it, Chinese comes back with spaces between the characters.
    engine->SetVariable("preserve_interword_spaces", "1");
    engine->SetVariable("debug_file", "/dev/null");
    return engines.emplace(key, std::move(engine)).first->second.get();
}

/// What one language string read: its lines, each with its confidence and whether it holds Chinese, and the
/// mean confidence of its words.
struct Reading {
    QStringList lines;
    QList<float> lineConfidences;
    QList<bool> lineHasChinese;
    int meanConfidence = 0;
    bool hasChinese = false;
};

bool isChinese(char32_t character) { return QChar::script(character) == QChar::Script_Han; }

Reading readWith(const QImage& image, const std::string& folder, const QString& languages)
{
    Reading reading;
    tesseract::TessBaseAPI* engine = engineFor(folder, languages.toStdString());
    if (!engine)
        return reading;
    engine->SetImage(image.constBits(), image.width(), image.height(), 3, int(image.bytesPerLine()));
    const int dotsPerInch = int(image.dotsPerMeterX() * 0.0254 + 0.5);
    engine->SetSourceResolution(dotsPerInch >= 70 ? dotsPerInch : 300);
    if (engine->Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
        if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
            do {
                const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                QString line = text ? QString::fromUtf8(text.get()) : QString();
                while (line.endsWith(QLatin1Char('\n')))
                    line.chop(1);
                const QList<uint> characters = line.toUcs4();
                const bool chinese = std::ranges::any_of(characters, isChinese);
                reading.lines.append(line);
                reading.lineConfidences.append(it->Confidence(tesseract::RIL_TEXTLINE));
                reading.lineHasChinese.append(chinese);
                reading.hasChinese = reading.hasChinese || chinese;
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
        reading.meanConfidence = engine->MeanTextConf();
    }
    engine->Clear();
    return reading;
}

/// Whether `character` exists in one script only, Traditional when `traditional`, else Simplified: the other
/// script writes it differently (点 and 點). ICU's transliterators between the scripts tell; a few characters
/// that Traditional also uses for another word (后, 于) count as Simplified, which only ever keeps a reading in
/// the app language's script. One transliterator per thread, as ICU does not promise that one may be shared.
bool onlyInScript(char32_t character, bool traditional)
{
    const auto make = [](const char* id) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(
            icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    };
    thread_local const std::unique_ptr<icu::Transliterator> toTraditional = make("Hans-Hant");
    thread_local const std::unique_ptr<icu::Transliterator> toSimplified = make("Hant-Hans");
    const icu::Transliterator* toOther = traditional ? toSimplified.get() : toTraditional.get();
    if (!toOther)
        return false;
    const icu::UnicodeString original(static_cast<UChar32>(character));
    icu::UnicodeString converted(original);
    toOther->transliterate(converted);
    return converted != original;
}

/// How much surer (of 100) the other script's model must read the words of a picture as a whole. Tesseract's
/// Traditional model reads a Traditional picture ten points surer or more than the Simplified model, which
/// misreads some of its characters; on a Simplified picture, writing each character in its own form, it comes
/// within a few points of the Simplified model, now and then above it.
constexpr int kScriptConfidenceMargin = 10;

/// Whether `other`, read with the other Chinese script, is the picture's own script rather than `own`, read
/// with the language's (Traditional when `ownIsTraditional`). Each model writes its own script whatever the
/// picture shows, so the characters themselves only tell when `other` wrote some of `own`'s script anyway: the
/// picture shows them. Otherwise `other` must read the picture as a whole surer by the margin, and no line that
/// both read as Chinese less surely, so that `own` misreading one line does not hand the picture over.
bool otherScriptReadsBetter(const Reading& other, const Reading& own, bool ownIsTraditional)
{
    for (const QString& line : other.lines)
        for (const uint character : line.toUcs4())
            if (isChinese(character) && onlyInScript(character, ownIsTraditional))
                return false;
    if (other.meanConfidence < own.meanConfidence + kScriptConfidenceMargin)
        return false;
    if (other.lines.size() != own.lines.size())
        return false;
    for (qsizetype line = 0; line < own.lines.size(); ++line)
        if (own.lineHasChinese[line] && other.lineHasChinese[line]
            && other.lineConfidences[line] < own.lineConfidences[line])
            return false;
    return true;
}

QString joinedLines(const Reading& reading)
{
    QStringList lines;
    for (const QString& line : reading.lines)
        if (!line.trimmed().isEmpty())
            lines.append(line);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString recognizeImageText(const QByteArray& bytes)
{
    const QImage image = decodeForRecognition(bytes);
    if (image.isNull())
        return {};
    const QString folder = TextRecognizer::dataFolder();
    const TextRecognizer::RecognitionPlan plan = TextRecognizer::recognitionPlan(
        AppLanguage::current().resolved(), TextRecognizer::installedLanguages(folder));
    if (plan.primary.isEmpty())
        return {};
    const std::string engineFolder = folder.toStdString();
    const Reading first = readWith(image, engineFolder, plan.primary);
    if (first.hasChinese && !plan.chineseReadings.isEmpty()) {
        const QString& ownLanguages = plan.chineseReadings.constFirst();
        const Reading own = ownLanguages == plan.primary ? first : readWith(image, engineFolder, ownLanguages);
        if (plan.chineseReadings.size() < 2)
            return joinedLines(own);
        const Reading other = readWith(image, engineFolder, plan.chineseReadings.at(1));
        const bool ownIsTraditional = ownLanguages.startsWith(QLatin1String("chi_tra"));
        return joinedLines(otherScriptReadsBetter(other, own, ownIsTraditional) ? other : own);
    }
    if (!first.hasChinese && !plan.latinReading.isEmpty())
        return joinedLines(readWith(image, engineFolder, plan.latinReading));
    return joinedLines(first);
}

} // namespace pinwharf
