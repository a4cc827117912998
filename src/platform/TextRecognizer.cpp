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

#include <map>
#include <memory>
#include <string>

namespace pinwharf {

namespace TextRecognizer {

QStringList preferredLanguages(AppLanguage resolved)
{
    switch (resolved.value()) {
    case AppLanguage::system:
    case AppLanguage::simplifiedChinese: return {QStringLiteral("chi_sim"), QStringLiteral("chi_tra"), QStringLiteral("eng")};
    case AppLanguage::traditionalChinese: return {QStringLiteral("chi_tra"), QStringLiteral("chi_sim"), QStringLiteral("eng")};
    case AppLanguage::english: return {QStringLiteral("eng"), QStringLiteral("chi_sim"), QStringLiteral("chi_tra")};
    case AppLanguage::japanese: return {QStringLiteral("jpn"), QStringLiteral("eng")};
    case AppLanguage::korean: return {QStringLiteral("kor"), QStringLiteral("eng")};
    }
    return {QStringLiteral("eng")};
}

QString languageString(AppLanguage resolved, const QSet<QString>& installed)
{
    QStringList kept;
    for (const QString& language : preferredLanguages(resolved))
        if (installed.contains(language))
            kept.append(language);
    if (!kept.isEmpty())
        return kept.join(QLatin1Char('+'));
    return installed.contains(QStringLiteral("eng")) ? QStringLiteral("eng") : QString();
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

} // namespace

QString recognizeImageText(const QByteArray& bytes)
{
    const QImage image = decodeForRecognition(bytes);
    if (image.isNull())
        return {};
    const QString folder = TextRecognizer::dataFolder();
    const QString languages = TextRecognizer::languageString(AppLanguage::current().resolved(),
                                                             TextRecognizer::installedLanguages(folder));
    if (languages.isEmpty())
        return {};
    tesseract::TessBaseAPI* engine = engineFor(folder.toStdString(), languages.toStdString());
    if (!engine)
        return {};
    engine->SetImage(image.constBits(), image.width(), image.height(), 3, int(image.bytesPerLine()));
    const int dotsPerInch = int(image.dotsPerMeterX() * 0.0254 + 0.5);
    engine->SetSourceResolution(dotsPerInch >= 70 ? dotsPerInch : 300);
    QStringList lines;
    if (engine->Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
        if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
            do {
                const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!text)
                    continue;
                QString line = QString::fromUtf8(text.get());
                while (line.endsWith(QLatin1Char('\n')))
                    line.chop(1);
                if (!line.trimmed().isEmpty())
                    lines.append(line);
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
    }
    engine->Clear();
    return lines.join(QLatin1Char('\n'));
}

} // namespace pinwharf
