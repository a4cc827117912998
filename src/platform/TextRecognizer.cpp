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

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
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

/// What one language string read: the lines, and per line each character with its confidence.
struct Reading {
    QStringList lines;
    QList<QList<std::pair<QString, float>>> characters;
    bool hasChinese = false;
};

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
        if (it && !it->Empty(tesseract::RIL_SYMBOL)) {
            do {
                if (reading.lines.isEmpty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                    const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                    QString line = text ? QString::fromUtf8(text.get()) : QString();
                    while (line.endsWith(QLatin1Char('\n')))
                        line.chop(1);
                    reading.lines.append(line);
                    reading.characters.emplace_back();
                }
                const std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
                if (!symbol)
                    continue;
                const QString character = QString::fromUtf8(symbol.get());
                if (!character.isEmpty() && QChar::script(character.toUcs4().constFirst()) == QChar::Script_Han)
                    reading.hasChinese = true;
                reading.characters.last().append({character, it->Confidence(tesseract::RIL_SYMBOL)});
            } while (it->Next(tesseract::RIL_SYMBOL));
        }
    }
    engine->Clear();
    return reading;
}

/// Whether `other` reads the image's script better than `own`: over the characters where the two differ, in
/// lines of as many characters, its confidence is higher on average. Each model writes its own script whatever
/// the image shows, so these are the characters the script decides, and the model of the image's script reads
/// them more surely.
bool readsBetter(const Reading& other, const Reading& own)
{
    double otherSum = 0;
    double ownSum = 0;
    qsizetype differing = 0;
    for (qsizetype line = 0; line < std::min(own.characters.size(), other.characters.size()); ++line) {
        const auto& mine = own.characters[line];
        const auto& theirs = other.characters[line];
        if (mine.size() != theirs.size())
            continue;
        for (qsizetype i = 0; i < mine.size(); ++i) {
            if (mine[i].first == theirs[i].first)
                continue;
            ownSum += mine[i].second;
            otherSum += theirs[i].second;
            ++differing;
        }
    }
    return differing > 0 && otherSum > ownSum;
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
        std::optional<Reading> best;
        for (const QString& languages : plan.chineseReadings) {
            Reading candidate = languages == plan.primary ? first : readWith(image, engineFolder, languages);
            if (!best || readsBetter(candidate, *best))
                best = std::move(candidate);
        }
        return joinedLines(*best);
    }
    if (!first.hasChinese && !plan.latinReading.isEmpty())
        return joinedLines(readWith(image, engineFolder, plan.latinReading));
    return joinedLines(first);
}

} // namespace pinwharf
