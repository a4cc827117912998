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

TEST(TextRecognizerLanguages, PlansOfTheInstalledLanguages)
{
    using Plan = TextRecognizer::RecognitionPlan;
    const QSet<QString> all{u"chi_sim"_qs, u"chi_tra"_qs, u"eng"_qs, u"jpn"_qs, u"kor"_qs};
    struct Case {
        AppLanguage language;
        QSet<QString> installed;
        Plan expected;
    };
    const Case cases[] = {
        {AppLanguage::simplifiedChinese, all, {u"chi_sim+eng"_qs, {u"chi_sim+eng"_qs, u"chi_tra+eng"_qs}, u"eng+chi_sim"_qs}},
        {AppLanguage::traditionalChinese, all, {u"chi_tra+eng"_qs, {u"chi_tra+eng"_qs, u"chi_sim+eng"_qs}, u"eng+chi_tra"_qs}},
        {AppLanguage::english, all, {u"eng+chi_sim"_qs, {u"chi_sim+eng"_qs, u"chi_tra+eng"_qs}, {}}},
        {AppLanguage::korean, all, {u"kor+eng"_qs, {}, {}}},
        // One Chinese script leaves nothing to compare.
        {AppLanguage::simplifiedChinese, {u"chi_sim"_qs, u"eng"_qs}, {u"chi_sim+eng"_qs, {}, u"eng+chi_sim"_qs}},
        {AppLanguage::simplifiedChinese, {u"chi_tra"_qs}, {u"chi_tra"_qs, {}, {}}},
        {AppLanguage::english, {u"chi_tra"_qs, u"chi_sim"_qs}, {u"chi_sim"_qs, {u"chi_sim"_qs, u"chi_tra"_qs}, {}}},
        // Chinese is still read Chinese first: English first garbles it beside Latin letters.
        {AppLanguage::english, {u"chi_sim"_qs, u"eng"_qs}, {u"eng+chi_sim"_qs, {u"chi_sim+eng"_qs}, {}}},
        {AppLanguage::japanese, {u"eng"_qs, u"chi_sim"_qs}, {u"eng"_qs, {}, {}}},
        {AppLanguage::korean, {u"deu"_qs}, {}},
        {AppLanguage::simplifiedChinese, {}, {}},
    };
    for (const Case& c : cases) {
        const Plan plan = TextRecognizer::recognitionPlan(c.language, c.installed);
        EXPECT_EQ(plan.primary, c.expected.primary) << c.language.rawValue().toStdString();
        EXPECT_EQ(plan.chineseReadings, c.expected.chineseReadings) << c.language.rawValue().toStdString();
        EXPECT_EQ(plan.latinReading, c.expected.latinReading) << c.language.rawValue().toStdString();
    }
}

namespace {

QByteArray linesPicture(const QStringList& lines, const QString& family)
{
    QImage image(1100, 40 + 90 * int(lines.size()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(family);
    font.setPixelSize(40);
    p.setFont(font);
    p.setPen(Qt::black);
    for (qsizetype i = 0; i < lines.size(); ++i)
        p.drawText(30, 80 + 90 * int(i), lines[i]);
    p.end();
    return png(image);
}

} // namespace

// Tesseract's "chi_sim+chi_tra" wrote Simplified text in Traditional characters. Each picture comes back in the
// script it is written in, whichever of the three app languages reads it, and English keeps its spaces.
TEST_F(TextRecognizerTest, EachScriptComesBackAsWrittenUnderEveryChineseOrEnglishLanguage)
{
    const QString simplifiedOnly = u"点开会记带报区图书馆议"_qs;
    const QString traditionalOnly = u"點開會記帶報區圖書館議"_qs;
    struct Picture {
        const char* name;
        QByteArray bytes;
        QStringList expected;
        QString forbidden; // characters of the other script
    };
    const Picture pictures[] = {
        {"simplified",
         linesPicture({u"地点：北京市海淀区图书馆"_qs, u"明天下午三点开会，记得带报告"_qs, u"下午3点 Project review 会议室B"_qs},
                      u"Noto Sans CJK SC"_qs),
         {u"地点"_qs, u"北京市海淀区图书馆"_qs, u"明天下午三点开会"_qs, u"记得带报告"_qs, u"下午3点"_qs}, traditionalOnly},
        {"traditional", linesPicture({u"地點：臺北市大安區圖書館"_qs, u"明天下午三點開會，記得帶報告"_qs}, u"Noto Sans CJK TC"_qs),
         {u"臺北市大安區圖書館"_qs, u"明天下午三點開會"_qs, u"記得帶報告"_qs}, simplifiedOnly},
        {"english", linesPicture({u"Bring the quarterly report at 3 pm"_qs}, u"Noto Sans CJK SC"_qs),
         {u"Bring the quarterly report at 3 pm"_qs}, simplifiedOnly + traditionalOnly},
        {"mixed", linesPicture({u"下午3点 Project review 会议室B"_qs}, u"Noto Sans CJK SC"_qs),
         {u"下午3点"_qs, u"Project review"_qs, u"会议室B"_qs}, traditionalOnly},
    };
    for (const char* language : {"zh-Hans", "zh-Hant", "en"}) {
        AppLanguage::save(QString::fromLatin1(language));
        for (const Picture& picture : pictures) {
            const QString text = recognizeImageText(picture.bytes);
            SCOPED_TRACE(testing::Message() << picture.name << " under " << language << ": " << text.toStdString());
            for (const QString& words : picture.expected)
                EXPECT_TRUE(text.contains(words) || withoutSpaces(text).contains(withoutSpaces(words)))
                    << words.toStdString();
            for (const QChar c : picture.forbidden)
                EXPECT_FALSE(text.contains(c)) << QString(c).toStdString();
        }
    }
}
