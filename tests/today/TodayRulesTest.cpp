/*
 * Checks the wording, icon and sizing rules of the today page by calling plain functions on small
 * in-memory values and comparing the results with fixed expectations. Notes and focus sessions
 * come from the shared builders, and noteWith shapes a note by source kind, attachment types and
 * article import. Tests whose result is app text create a PinnedLanguage first, because the
 * wording follows the saved app language; it has to stay alive until the last check. Day rules get
 * their moments as Shanghai wall-clock times together with that zone, so day boundaries do not
 * move with the machine that runs them.
 */
#include "TodayTestSupport.h"

#include "model/NoteArticleImport.h"
#include "ui/today/TodayDayContent.h"
#include "ui/today/TodayTexts.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// Attachment ids start at 900, clear of the low numbers used for notes. Only the id and the type
// are set, which is enough for rules that look at the content type.
NoteAttachment attachmentOfType(const QString& type, int n = 0)
{
    NoteAttachment attachment;
    attachment.id = numberedID(900 + n);
    attachment.contentType = type;
    return attachment;
}

// The nested optional keeps three states apart. Leaving import out means the note has no article
// import, an engaged outer value holding an empty inner one means an import whose platform is
// unknown, and a platform value means an import from that platform.
NoteRecord noteWith(MemorySourceKind kind, const QStringList& types, std::optional<std::optional<NoteArticlePlatform>> import = {})
{
    NoteRecord note = todayNote(1, Date(0));
    note.sourceKind = kind;
    int n = 0;
    // The counter gives each attachment its own id and the list order is kept, so a case can put
    // audio before or after a picture.
    for (const QString& type : types)
        note.attachments.push_back(attachmentOfType(type, n++));
    // Tests the outer optional only. An empty platform still creates the import, which is what the
    // "import without platform" case relies on.
    if (import) {
        NoteArticleImport article;
        article.platform = *import;
        note.articleImport = article;
    }
    return note;
}

} // namespace

TEST(TodayRows, KindLabelsAndNodeSymbols)
{
    PinnedLanguage language(QStringLiteral("zh-Hans"));
    struct Case {
        const char* name;
        NoteRecord note;
        std::optional<QString> label;
        QString symbol;
    };
    const QString image = QStringLiteral("image/png");
    // The rows fix the precedence. An article import wins over pictures, and audio wins over a
    // picture in the same note. Label and symbol are decided separately: a screenshot with
    // pictures takes the picture label but keeps its viewfinder symbol. Image types match in any
    // letter case, while audio types must be lower case, so "Audio/mp4" counts as plain text here.
    const Case cases[] = {
        {"csdn article with images", noteWith(MemorySourceKind::text, {image}, NoteArticlePlatform::csdn),
         QStringLiteral("CSDN 文章"), QStringLiteral("link")},
        {"import without platform", noteWith(MemorySourceKind::text, {}, std::optional<NoteArticlePlatform>()),
         QStringLiteral("网页内容"), QStringLiteral("link")},
        {"screenshot with images", noteWith(MemorySourceKind::screenshot, {image}), QStringLiteral("图片"),
         QStringLiteral("viewfinder")},
        {"text with images", noteWith(MemorySourceKind::text, {image}), QStringLiteral("图片"), QStringLiteral("photo")},
        {"capital image type", noteWith(MemorySourceKind::text, {QStringLiteral("IMAGE/PNG")}), QStringLiteral("图片"),
         QStringLiteral("photo")},
        {"capitalised audio type is not audio", noteWith(MemorySourceKind::text, {QStringLiteral("Audio/mp4")}),
         std::nullopt, QStringLiteral("note.text")},
        {"audio attachment", noteWith(MemorySourceKind::text, {QStringLiteral("audio/mp4"), image}),
         QStringLiteral("语音"), QStringLiteral("waveform")},
        {"voice source", noteWith(MemorySourceKind::voice, {}), QStringLiteral("语音"), QStringLiteral("waveform")},
        {"plain text", noteWith(MemorySourceKind::text, {}), std::nullopt, QStringLiteral("note.text")},
    };
    for (const Case& c : cases) {
        // Adds the row name to the failure output, since both checks below are shared by the whole
        // table.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(todayKindLabel(c.note), c.label);
        EXPECT_EQ(todayNodeSymbol(c.note), c.symbol);
    }
    // A voice source does not stand in for an audio attachment: the lookup goes by content type
    // alone, and the capital A makes it miss.
    EXPECT_FALSE(todayAudioAttachment(noteWith(MemorySourceKind::voice, {QStringLiteral("Audio/mp4")})));
}

TEST(TodayRows, TitlesAndPreviews)
{
    PinnedLanguage language(QStringLiteral("zh-Hans"));
    NoteRecord blank = todayNote(1, Date(0));
    // The title is set after todayNote has run, because that builder replaces an empty title with
    // a numbered one. A title made only of white space counts as missing and gives the untitled
    // text.
    blank.title = QStringLiteral(" \n\t ");
    EXPECT_EQ(todayNoteTitle(blank), QStringLiteral("未命名随手记"));

    const QString title = QStringLiteral("买菜");
    // A preview leaves out the first line when it repeats the title, so the row does not show the
    // same words twice. The comparison ignores surrounding spaces, and blank lines left over
    // afterwards give an empty preview.
    EXPECT_EQ(todayPreviewText(QStringLiteral("买菜\n"), title), QString());
    EXPECT_EQ(todayPreviewText(QStringLiteral("买菜\n西红柿\n鸡蛋"), title), QStringLiteral("西红柿\n鸡蛋"));
    EXPECT_EQ(todayPreviewText(QStringLiteral(" 买菜 \n\n\n"), title), QString());
    // The title is dropped only as the first line. Here it is the second, so the text stays whole.
    EXPECT_EQ(todayPreviewText(QStringLiteral("别的开头\n买菜"), title), QStringLiteral("别的开头\n买菜"));
    EXPECT_EQ(todayPreviewText(QString(), title), QString());
}

TEST(TodayRows, FocusDurationsAndIntervals)
{
    PinnedLanguage language(QStringLiteral("zh-Hans"));
    // Seconds are cut down to whole minutes and never show less than one: 119 gives 1 minute, and
    // so do 30, -300 and NaN. Hours are not folded into days, so 25 * 3600 + 120 reads 25 hours 2
    // minutes, and a full hour drops the minute part.
    const std::pair<double, const char*> durations[] = {
        {30, "1 分钟"}, {119, "1 分钟"}, {59 * 60, "59 分钟"}, {60 * 60, "1 小时"}, {61 * 60, "1 小时 1 分钟"},
        {-300, "1 分钟"}, {25 * 3600 + 120, "25 小时 2 分钟"}, {std::nan(""), "1 分钟"},
    };
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(todayFocusDurationText(seconds), QString::fromUtf8(text)) << seconds;

    const Date start = shanghaiAt(2026, 3, 10, 9, 5);
    // 1500 seconds are 25 minutes, which takes 09:05 to 09:30.
    const ReminderTimerSession done = focusSession(1, start, start + 1500);
    EXPECT_EQ(todayFocusIntervalText(done, false), QStringLiteral("09:05 – 09:30"));
    // The flag overrides a recorded end, so a finished session can still read as in progress. A
    // session without an end reads that way even when the flag is false.
    EXPECT_EQ(todayFocusIntervalText(done, true), QStringLiteral("09:05 · 进行中"));
    const ReminderTimerSession open = focusSession(2, start, std::nullopt);
    EXPECT_EQ(todayFocusIntervalText(open, false), QStringLiteral("09:05 · 进行中"));
    // An open session is measured up to the moment passed in, here 600 seconds after its start.
    EXPECT_EQ(todayFocusElapsedSeconds(open, start + 600), 600);
}

TEST(TodayRows, ThumbnailSizesWaveformAndVoiceLength)
{
    // A single picture gets a wider box than one of several: 216 against 176, at the same height
    // of 156.
    const QSizeF one = todayStripBounds(1);
    EXPECT_EQ(one, QSizeF(216, 156));
    EXPECT_EQ(todayStripBounds(3), QSizeF(176, 156));
    // The picture is scaled to fit the box with its proportions kept. The factors are 216 / 4000 =
    // 0.054 and 156 / 3000 = 0.052; the smaller one wins and gives 208 x 156.
    EXPECT_EQ(todayThumbnailDisplaySize(one, QSizeF(4000, 3000)), QSizeF(208, 156));
    // Extreme shapes are held to a minimum side. 100 x 2000 scales by 0.078 to a width of 7.8,
    // which is raised to 64; in the next check 2000 x 10 scales by 0.108 to a height of 1.08,
    // raised to 48.
    EXPECT_EQ(todayThumbnailDisplaySize(one, QSizeF(100, 2000)), QSizeF(64, 156));
    EXPECT_EQ(todayThumbnailDisplaySize(one, QSizeF(2000, 10)), QSizeF(216, 48));
    // Without a known size the thumbnail is 176 x 116. A size with a zero side is treated the same
    // way, and the result is still capped by the box, hence 120 x 116 below.
    EXPECT_EQ(todayThumbnailDisplaySize(one, std::nullopt), QSizeF(176, 116));
    EXPECT_EQ(todayThumbnailDisplaySize(QSizeF(120, 156), QSizeF(0, 10)), QSizeF(120, 116));

    // Bytes 00 01 02 … 0F: bar i = 5 + ((i % 16) XOR (37 i mod 256)) % 14.
    const QUuid id = QUuid::fromRfc4122(QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
    // For i = 1 the formula gives 1 XOR 37 = 36, 36 % 14 = 8 and so 13. At i = 16 the id bytes
    // start again with 0, while 37 * 16 mod 256 = 80 gives 80 % 14 = 10 and so 15. Heights
    // therefore lie between 5 and 18, and the same id draws the same wave again.
    const std::array<int, kTodayWaveformBars> expected{5,  13, 7,  15, 9,  11, 11, 9,  9, 17, 13,
                                                        7,  13, 17, 13, 13, 15, 9,  17, 11, 5, 17};
    EXPECT_EQ(todayWaveformBars(id), expected);

    // Lengths are rounded to the nearest second with a floor of one: 75.4 becomes 75, 0.3 would
    // round to 0 but shows 0:01, and 59.5 becomes 60 and carries into the minutes. Zero, a missing
    // length and infinity give no text, so callers must handle the empty optional.
    EXPECT_EQ(todayVoiceDurationText(75.4), QStringLiteral("1:15"));
    EXPECT_EQ(todayVoiceDurationText(0.3), QStringLiteral("0:01"));
    EXPECT_EQ(todayVoiceDurationText(59.5), QStringLiteral("1:00"));
    EXPECT_EQ(todayVoiceDurationText(0), std::nullopt);
    EXPECT_EQ(todayVoiceDurationText(std::nullopt), std::nullopt);
    EXPECT_EQ(todayVoiceDurationText(INFINITY), std::nullopt);
}

// ---- Labels -----------------------------------------------------------------------------------------

TEST(TodayLabels, ReminderHintBeatsTheAIHint)
{
    PinnedLanguage language(QStringLiteral("zh-Hans"));
    NoteReminderSuggestion reminder;
    reminder.title = QStringLiteral("交房租");
    NoteAIActionSuggestion action;
    action.title = QStringLiteral("整理清单");
    // A reminder wins when both suggestions are present, and its title is used as long as
    // displayText is not set. The parentheses around the expected hint keep the commas inside its
    // braces from splitting the macro arguments.
    EXPECT_EQ(TodayHint::forSuggestions(reminder, action),
              (TodayHint{QStringLiteral("可以加提醒：交房租"), QStringLiteral("bell")}));
    reminder.displayText = QStringLiteral("明天交房租");
    EXPECT_EQ(TodayHint::forSuggestions(reminder, std::nullopt)->text, QStringLiteral("可以加提醒：明天交房租"));
    EXPECT_EQ(TodayHint::forSuggestions(std::nullopt, action),
              (TodayHint{QStringLiteral("AI 识别到能办：整理清单"), QStringLiteral("sparkles")}));
    EXPECT_EQ(TodayHint::forSuggestions(std::nullopt, std::nullopt), std::nullopt);
}

TEST(TodayLabels, PastDayTitles)
{
    PinnedLanguage language(QStringLiteral("zh-Hans"));
    const Date newYear = shanghaiAt(2026, 1, 1, 9);
    // Days are compared by calendar and not by elapsed time: the two moments are about nine hours
    // apart, yet midnight lies between them. The next check shows that a day in another year
    // carries its year, which same-year days leave out.
    EXPECT_EQ(pastDayTitle(shanghaiAt(2025, 12, 31, 23, 59), newYear, shanghai()), QStringLiteral("昨天"));
    EXPECT_EQ(pastDayTitle(shanghaiAt(2025, 12, 30, 8), newYear, shanghai()), QStringLiteral("2025年12月30日星期二"));
    EXPECT_EQ(pastDayTitle(shanghaiAt(2026, 3, 8, 8), shanghaiAt(2026, 3, 10, 8), shanghai()),
              QStringLiteral("3月8日星期日"));
    // A moment on the same day as the reference gets its plain date, with no special wording.
    EXPECT_EQ(pastDayTitle(shanghaiAt(2026, 3, 10, 8), shanghaiAt(2026, 3, 10, 9), shanghai()),
              QStringLiteral("3月10日星期二"));
}

TEST(TodayLabels, CollectionTagsRepeatTintsAndKeepTheEarliestCollection)
{
    QList<DailyTopicCollection> collections;
    for (int c = 1; c <= 5; ++c) {
        DailyTopicCollection collection;
        collection.id = QStringLiteral("t%1").arg(c);
        collection.title = QStringLiteral("合集 %1").arg(c);
        collection.noteIDs = {numberedID(c)};
        collections.push_back(collection);
    }
    // Note 1 now sits in the first and the third collection. The first one in list order must keep
    // it, so the map still has five entries, one for each of notes 1 to 5.
    collections[2].noteIDs.insert(numberedID(1));
    collections[3].inferredNoteIDs = {numberedID(9)}; // inferred-only ids are not members
    const auto tags = collectionTags(collections, {Qt::red, Qt::green, Qt::blue});
    EXPECT_EQ(tags.size(), 5);
    EXPECT_EQ(tags.value(numberedID(1)).title, QStringLiteral("合集 1"));
    // Tints repeat after the third collection. The fourth has index 3, and 3 % 3 = 0 gives red;
    // the fifth has index 4 and gives green.
    EXPECT_EQ(tags.value(numberedID(4)).tint, QColor(Qt::red));
    EXPECT_EQ(tags.value(numberedID(5)).tint, QColor(Qt::green));
    EXPECT_FALSE(tags.contains(numberedID(9)));
}

// ---- Greeting and date line --------------------------------------------------------------------------

TEST(TodayHeader, GreetingByHour)
{
    PinnedLanguage language(QStringLiteral("zh-Hans"));
    // The hours sit on both sides of each change: morning runs from 5 to 10, noon 11 to 12,
    // afternoon 13 to 17, evening 18 to 22, and late night from 23 across midnight to 4.
    const std::pair<int, const char*> hours[] = {{10, "早上好"}, {11, "中午好"}, {12, "中午好"}, {13, "下午好"},
                                                 {17, "下午好"}, {18, "晚上好"}, {22, "晚上好"}, {23, "夜深了"},
                                                 {4, "夜深了"},  {5, "早上好"},  {0, "夜深了"}};
    for (const auto& [hour, text] : hours)
        EXPECT_EQ(todayGreeting(hour, {}), QString::fromUtf8(text)) << hour;
    // The name is trimmed before it is joined on. One made only of spaces counts as no name, so no
    // comma is left hanging.
    EXPECT_EQ(todayGreeting(9, QStringLiteral("  小林\n")), QStringLiteral("早上好，小林"));
    EXPECT_EQ(todayGreeting(9, QStringLiteral("   ")), QStringLiteral("早上好"));
}

TEST(TodayHeader, DateLineWithAndWithoutWeather)
{
    PinnedLanguage language(QStringLiteral("zh-Hans"));
    const QString header = todayDateHeader(shanghaiAt(2026, 3, 10, 9), QByteArrayLiteral("Asia/Shanghai"));
    EXPECT_EQ(header, QStringLiteral("3月10日星期二"));
    // The template takes the date first and the weather second. Passing it in lets the visible
    // line and the spoken one differ in their separator.
    const QString line = QStringLiteral("%@ · %@");
    const QString spoken = QStringLiteral("%@，%@");
    EXPECT_EQ(todayDateLine(header, true, QStringLiteral("晴 21°"), line), QStringLiteral("3月10日星期二 · 晴 21°"));
    EXPECT_EQ(todayDateLine(header, true, QStringLiteral("晴，21 度"), spoken),
              QStringLiteral("3月10日星期二，晴，21 度"));
    // The date stands alone, without a trailing separator, when the flag is off or when the
    // weather text is empty or absent.
    EXPECT_EQ(todayDateLine(header, false, QStringLiteral("晴 21°"), line), header);
    EXPECT_EQ(todayDateLine(header, true, QString(), line), header);
    EXPECT_EQ(todayDateLine(header, true, std::nullopt, line), header);
}

TEST(TodayHeader, EnglishAppLanguageGivesAnEnglishDate)
{
    PinnedLanguage language(QStringLiteral("en"));
    const QString header = todayDateHeader(shanghaiAt(2026, 3, 10, 9), QByteArrayLiteral("Asia/Shanghai"));
    // Only the parts of the date are checked, which leaves their order and punctuation to the
    // locale data. The year must stay out.
    EXPECT_TRUE(header.contains(QStringLiteral("Tuesday"))) << header.toStdString();
    EXPECT_TRUE(header.contains(QStringLiteral("March 10"))) << header.toStdString();
    EXPECT_FALSE(header.contains(QStringLiteral("2026")));
    EXPECT_EQ(todayGreeting(9, QStringLiteral("Lin")), QStringLiteral("Good morning, Lin"));
}
