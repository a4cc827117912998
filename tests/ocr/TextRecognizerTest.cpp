/*
 * Draws short texts into pictures, encodes them as PNG and checks what recognizeImageText reads
 * back from the bytes. The language in force is a saved setting, not an argument, so it has to be
 * saved before a reading; the fixture does so for its tests. The choice of language models is
 * tested apart, as a function of the language and the installed set. Expectations are mostly
 * fragments, compared with spaces ignored, because a reading may vary without being wrong.
 */
#include "platform/AppLanguage.h"
#include "platform/TextRecognizer.h"

#include "support/TestSupport.h"

#include <QtCore/QBuffer>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>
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
    // In pixels, so the size does not depend on the resolution. The baselines at 100 and 220 leave
    // 120 pixels between lines of 64.
    font.setPixelSize(64);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(40, 100, QStringLiteral("你好世界"));
    p.drawText(40, 220, QStringLiteral("Hello OCR 2024"));
    p.end();
    return png(image);
}

// Drops the gaps a reading may put between characters. Line breaks stay, as the order of lines is
// judged by them.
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
    // -1 means not found. The Chinese line is known to be there, so a missing English one, or both
    // on one line, fails the comparison: 0 < -1 and 0 < 0 are false.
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
    // No bytes, bytes that do not decode and a decodable picture without text end alike. A null
    // QString equals an empty one, so these checks do not tell the two apart.
    EXPECT_EQ(recognizeImageText({}), QString());
    EXPECT_EQ(recognizeImageText(audio), QString());
    EXPECT_EQ(recognizeImageText(png(blank)), QString());
}

TEST_F(TextRecognizerTest, SeveralThreadsAtOnceReadTheSameText)
{
    const QByteArray picture = twoLinePicture();
    const QString expected = recognizeImageText(picture);
    // Without this, four failed readings would agree with an empty expectation.
    ASSERT_FALSE(expected.isEmpty());
    // A slot per thread, so no two write the same string; they are read only after the joins.
    QString results[4];
    std::vector<std::thread> threads;
    for (QString& result : results)
        threads.emplace_back([&result, &picture] { result = recognizeImageText(picture); });
    for (std::thread& thread : threads)
        thread.join();
    for (const QString& result : results)
        EXPECT_EQ(result, expected);
}

// Needs no fixture: the language and the installed set are passed in, so neither saved settings
// nor the machine's models matter.
TEST(TextRecognizerLanguages, PlansOfTheInstalledLanguages)
{
    using Plan = TextRecognizer::RecognitionPlan;
    const QSet<QString> all{u"chi_sim"_qs, u"chi_tra"_qs, u"eng"_qs, u"jpn"_qs, u"kor"_qs};
    struct Case {
        AppLanguage language;
        QSet<QString> installed;
        Plan expected;
    };
    // Simplified Chinese with everything installed has chi_sim+eng as primary, both scripts to
    // compare, and eng+chi_sim as the Latin reading. English has no separate Latin reading, its
    // primary already starting with eng. When the wanted script's model is missing the other
    // stands in, as chi_tra alone does for Simplified; Korean with only deu gets an empty plan.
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

/// `lines` in `family` at `points` (the image's own 96 dpi), one under the other, on a white `size` picture.
QByteArray notice(const QStringList& lines, const QString& family, int points, QSize size = {900, 260})
{
    QImage image(size, QImage::Format_RGB32);
    // 96 / 0.0254 is about 3780 dots per metre. Set before the painter and the metrics are made,
    // since both turn points into pixels by it: 48 points become 48 * 96 / 72 = 64 pixels.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(family);
    font.setPointSize(points);
    p.setFont(font);
    p.setPen(Qt::black);
    // Measured for the image; without the second argument the screen's resolution would decide.
    const QFontMetrics metrics(font, &image);
    int top = 30;
    for (const QString& line : lines) {
        // drawText wants the baseline, which lies one ascent below the line's top. Nothing wraps:
        // text beyond `size` is cut off.
        p.drawText(30, top + metrics.ascent(), line);
        top += metrics.height() + 20;
    }
    p.end();
    return png(image);
}

/// WenQuanYi Zen Hei, which the tests' own font setup leaves out so that other pictures keep their fallbacks:
/// added to this process alone.
QString zenHei()
{
    // Loaded once per process. A file that cannot be loaded gives id -1, for which there are no
    // families, and so an empty name for the caller to test.
    static const int id = QFontDatabase::addApplicationFont(u"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"_qs);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.contains(u"WenQuanYi Zen Hei"_qs) ? u"WenQuanYi Zen Hei"_qs : QString();
}

} // namespace

// Each model writes its own script whatever the picture shows, and the one of the other script often reads the
// picture more surely in places. A Simplified picture comes back Simplified under the Simplified language
// whatever its layout, a Traditional one Traditional under the Traditional language; a Traditional picture that
// the Simplified model plainly misreads keeps its script under the Simplified language too.
TEST_F(TextRecognizerTest, ChineseComesBackInTheLanguagesScriptUnlessThePictureIsPlainlyTheOther)
{
    // The same fourteen characters in both scripts, in the same order. Only characters whose forms
    // differ belong here, since a single forbidden one in the reading fails a case.
    const QString simplifiedOnly = u"点区图书馆请于归还阅议会记带"_qs;
    const QString traditionalOnly = u"點區圖書館請於歸還閱議會記帶"_qs;
    // The variable hides the function of the same name, hence the `::`.
    const QString zenHei = ::zenHei();
    ASSERT_FALSE(zenHei.isEmpty()) << "fonts-wqy-zenhei is not installed";
    const QStringList simplifiedNotice{u"地点：北京市海淀区图书馆"_qs, u"请于周三前归还借阅的书籍"_qs};
    const QByteArray traditionalNotice =
        notice({u"地點：臺北市大安區圖書館"_qs, u"請於週三前歸還借閱的書籍"_qs}, u"Noto Sans CJK TC"_qs, 48, {1100, 260});
    const QByteArray digitsAndEnglish =
        notice({u"下午3点 Project review 会议室B"_qs, u"明天带2份报告 to Room 301"_qs}, zenHei, 36);
    const QByteArray english = notice({u"Bring the quarterly report at 3 pm"_qs}, zenHei, 36);
    struct Case {
        const char* name;
        const char* language;
        QByteArray bytes;
        QStringList expected;
        QString forbidden; // characters of the other script
    };
    // The Traditional notice is read under both Chinese languages and must stay Traditional in
    // each. The English picture forbids both sets, as none of these characters may be read into
    // it.
    const Case cases[] = {
        {"notice 44pt", "zh-Hans", notice(simplifiedNotice, zenHei, 44),
         {u"地点"_qs, u"图书馆"_qs, u"请于周三前"_qs, u"借阅的书籍"_qs}, traditionalOnly},
        {"notice 48pt", "zh-Hans", notice(simplifiedNotice, zenHei, 48),
         {u"地点"_qs, u"图书馆"_qs, u"请于周三前归还借阅的书籍"_qs}, traditionalOnly},
        {"notice 28pt", "zh-Hans", notice(simplifiedNotice, u"Noto Sans CJK SC"_qs, 28),
         {u"北京市海淀区图书馆"_qs, u"请于周三前"_qs}, traditionalOnly},
        // The Simplified model misreads its first line: the Traditional one reads the picture surer as a whole.
        {"misread line", "zh-Hans",
         notice({u"今天的天气很好，适合出门散步"_qs, u"晚饭后记得给妈妈打电话"_qs}, u"Noto Sans CJK SC"_qs, 44, {1100, 260}),
         {u"后记得给妈妈打电话"_qs}, traditionalOnly + u"氣適飯後記給媽電話"_qs},
        {"digits and English", "zh-Hans", digitsAndEnglish,
         {u"下午3点"_qs, u"Project review"_qs, u"会议室B"_qs, u"Room 301"_qs}, traditionalOnly},
        {"digits and English", "en", digitsAndEnglish, {u"下午3点"_qs, u"Project review"_qs, u"会议室B"_qs, u"Room 301"_qs},
         traditionalOnly},
        {"traditional notice", "zh-Hans", traditionalNotice, {u"臺北市大安區圖書館"_qs, u"請於週三前歸還借閱"_qs},
         simplifiedOnly},
        {"english", "zh-Hans", english, {u"Bring the quarterly report at 3 pm"_qs}, simplifiedOnly + traditionalOnly},
        {"traditional notice", "zh-Hant", traditionalNotice, {u"臺北市大安區圖書館"_qs, u"請於週三前歸還借閱"_qs},
         simplifiedOnly},
        {"traditional reminder", "zh-Hant",
         notice({u"明天下午三點開會，記得帶報告"_qs, u"會議室在圖書館二樓東側"_qs}, zenHei, 36),
         {u"明天下午三點開會"_qs, u"記得帶報告"_qs, u"圖書館"_qs}, simplifiedOnly},
        {"english", "zh-Hant", english, {u"Bring the quarterly report at 3 pm"_qs}, simplifiedOnly + traditionalOnly},
    };
    for (const Case& c : cases) {
        AppLanguage::save(QString::fromLatin1(c.language));
        const QString text = recognizeImageText(c.bytes);
        // Names repeat among the cases, so the trace gives the language too; it is attached to
        // failures up to the end of this pass.
        SCOPED_TRACE(testing::Message() << c.name << " under " << c.language << ": " << text.toStdString());
        for (const QString& words : c.expected)
            EXPECT_TRUE(text.contains(words) || withoutSpaces(text).contains(withoutSpaces(words))) << words.toStdString();
        // One QChar at a time, which works because these characters each fit in one UTF-16 unit.
        for (const QChar character : c.forbidden)
            EXPECT_FALSE(text.contains(character)) << QString(character).toStdString();
    }
}
