#include "platform/AppLanguage.h"
#include "platform/TextRecognizer.h"

#include "support/TestSupport.h"

#include <QtCore/QBuffer>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <thread>

using namespace pinwharf;

namespace {

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray twoLinePicture()
{
    QImage image(900, 280, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(64);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(40, 100, QStringLiteral("你好世界"));
    p.drawText(40, 220, QStringLiteral("Hello OCR 2024"));
    p.end();
    return png(image);
}

QString withoutSpaces(QString text)
{
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char('\t'));
    return text;
}

class TextRecognizerTest : public ::testing::Test {
protected:
    void SetUp() override { AppLanguage::save(QStringLiteral("zh-Hans")); }
    test::IsolatedHome home;
};

} // namespace

TEST_F(TextRecognizerTest, ReadsChineseAndEnglishLinesInOrder)
{
    const QString text = withoutSpaces(recognizeImageText(twoLinePicture()));
    ASSERT_TRUE(text.contains(QStringLiteral("你好世界"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Hello"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("2024"))) << text.toStdString();
    const QStringList lines = text.split(QLatin1Char('\n'));
    qsizetype chinese = -1, english = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(QStringLiteral("你好世界")))
            chinese = i;
        if (lines[i].contains(QStringLiteral("Hello")))
            english = i;
    }
    EXPECT_LT(chinese, english) << text.toStdString();
    EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
}

TEST_F(TextRecognizerTest, NothingReadableGivesEmptyText)
{
    QImage blank(400, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // The head of a WAV file: bytes that are no image.
    const QByteArray audio = QByteArray("RIFF\x24\x08\0\0WAVEfmt ", 16) + QByteArray(2048, '\x01');
    EXPECT_EQ(recognizeImageText({}), QString());
    EXPECT_EQ(recognizeImageText(audio), QString());
    EXPECT_EQ(recognizeImageText(png(blank)), QString());
}

TEST_F(TextRecognizerTest, SeveralThreadsAtOnceReadTheSameText)
{
    const QByteArray picture = twoLinePicture();
    const QString expected = recognizeImageText(picture);
    ASSERT_FALSE(expected.isEmpty());
    QString results[4];
    std::vector<std::thread> threads;
    for (QString& result : results)
        threads.emplace_back([&result, &picture] { result = recognizeImageText(picture); });
    for (std::thread& thread : threads)
        thread.join();
    for (const QString& result : results)
        EXPECT_EQ(result, expected);
}

TEST(TextRecognizerLanguages, PreferredInstalledLanguagesInOrder)
{
    const QSet<QString> all{u"chi_sim"_qs, u"chi_tra"_qs, u"eng"_qs, u"jpn"_qs, u"kor"_qs};
    struct Case {
        AppLanguage language;
        QSet<QString> installed;
        QString expected;
    };
    const Case cases[] = {
        {AppLanguage::simplifiedChinese, all, u"chi_sim+chi_tra+eng"_qs},
        {AppLanguage::traditionalChinese, all, u"chi_tra+chi_sim+eng"_qs},
        {AppLanguage::english, {u"eng"_qs, u"chi_tra"_qs}, u"eng+chi_tra"_qs},
        {AppLanguage::korean, all, u"kor+eng"_qs},
        {AppLanguage::japanese, {u"eng"_qs, u"chi_sim"_qs}, u"eng"_qs},
        {AppLanguage::japanese, {u"eng"_qs, u"deu"_qs}, u"eng"_qs},
        {AppLanguage::korean, {u"deu"_qs}, QString()},
        {AppLanguage::simplifiedChinese, {}, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextRecognizer::languageString(c.language, c.installed), c.expected)
            << c.language.rawValue().toStdString();
}
