/*
 * Checks the shared pieces of the design system one at a time: font selection, appearance and
 * colour scheme, the page background, the toolbar scrim, named colours, placeholder filling and
 * relative times. Most tests run a table of cases through one function, with a trace naming the
 * failing row. The painting tests render into an image and read single pixels back. The font and
 * relative-time tests change state beyond their own locals, so the first restores the application
 * font and the others hold an isolated home while they set the app language.
 */
#include "ui/design/DesignFonts.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/PageBackground.h"
#include "ui/design/RelativeTime.h"

#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>

namespace pinwharf {
namespace {

TEST(DesignFontTest, BoldTextMixingLatinAndChineseIsBoldThroughout)
{
    // The application font is shared by the whole process, so it is put back at the end for the
    // tests that follow.
    const QFont before = QApplication::font();
    installDesignFontFamilies();
    for (const QFont::Weight weight : {QFont::DemiBold, QFont::Bold}) {
        // Latin and Chinese characters can come from different faces, and the layout yields a
        // separate glyph run for each face, so the runs reveal which fonts were really used.
        QTextLayout layout(QStringLiteral("Weekly 周报 review 回顾"), designFont(TextStyle::headline, weight));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QStringList faces;
        for (const QGlyphRun& run : layout.glyphRuns())
            faces.append(run.rawFont().familyName() + u' ' + run.rawFont().styleName());
        // The Chinese face must be the Bold one for DemiBold as well as for Bold. The loop below
        // is looser: it accepts a style such as SemiBold, because that name also contains "Bold".
        EXPECT_TRUE(faces.contains(designCJKFamily() + QStringLiteral(" Bold"))) << faces.join(u',').toStdString();
        for (const QString& face : faces)
            EXPECT_TRUE(face.contains(QLatin1String("Bold"))) << face.toStdString();
    }
    QApplication::setFont(before);
}

TEST(AppAppearanceTest, ParsesOnlyTheExactRawValues)
{
    struct Case {
        const char16_t* raw;
        std::optional<AppAppearance> expected;
    };
    // Matching is exact: a capital letter, a leading space or an empty string gives no value
    // instead of a default.
    const Case cases[] = {
        {u"system", AppAppearance::system}, {u"light", AppAppearance::light}, {u"dark", AppAppearance::dark},
        {u"Dark", std::nullopt},            {u"", std::nullopt},              {u" dark", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.raw).toStdString());
        EXPECT_EQ(AppAppearance::fromRawValue(QString::fromUtf16(c.raw)), c.expected);
    }
    for (AppAppearance a : AppAppearance::allCases())
        EXPECT_EQ(AppAppearance::fromRawValue(a.rawValue()), a);
}

TEST(AppAppearanceTest, ForcedChoiceWinsAndAnythingElseFollowsTheDesktop)
{
    EXPECT_EQ(resolveColorScheme(AppAppearance::dark, ColorScheme::light), ColorScheme::dark);
    EXPECT_EQ(resolveColorScheme(AppAppearance::light, ColorScheme::dark), ColorScheme::light);
    EXPECT_EQ(resolveColorScheme(AppAppearance::system, ColorScheme::dark), ColorScheme::dark);
    // A missing choice behaves like system and takes the desktop's scheme.
    EXPECT_EQ(resolveColorScheme(std::nullopt, ColorScheme::dark), ColorScheme::dark);
}

TEST(PageBackgroundTest, GlowRadiiUseTheClampedSize)
{
    struct Case {
        QSizeF size;
        std::array<qreal, 3> radii;
    };
    // The radii follow from shares of the size: 992, 880 and 576 are 0.62, 0.55 and 0.36 of the
    // width 1600. In the small case 396.8 and 352 are the same first two shares of 640, not of
    // 300, which shows the clamp. The tall case gets its first two radii from the height: 1120 and
    // 992 are 0.7 and 0.62 of 1600.
    const Case cases[] = {
        {{1600, 1000}, {992, 880, 576}},
        {{1000, 1600}, {1120, 992, 360}},
        {{300, 200}, {396.8, 352, 320}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        const auto radii = pageBackgroundGlowRadii(c.size);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(radii[i], c.radii[i], 1e-9) << "glow " << i + 1;
    }
}

TEST(PageBackgroundTest, ReduceTransparencyDrawsOnlyTheBaseGradient)
{
    QImage plain(200, 200, QImage::Format_ARGB32);
    QImage glowing(200, 200, QImage::Format_ARGB32);
    // Each painter is destroyed at the end of its pass, so painting has finished before the pixels
    // are read.
    for (auto [image, reduce] : {std::pair{&plain, true}, std::pair{&glowing, false}}) {
        QPainter p(image);
        paintPageBackground(p, QRectF(0, 0, 200, 200), ColorScheme::light, reduce);
    }
    // Top-left corner: base top colour (252, 252, 254) alone, versus the blue glow over it.
    EXPECT_EQ(plain.pixelColor(0, 0), QColor(252, 252, 254));
    const QColor corner = glowing.pixelColor(0, 0);
    EXPECT_NE(corner, plain.pixelColor(0, 0));
    // The base colour alone gives 254 - 252 = 2, so a difference above 8 has to come from the
    // glow.
    EXPECT_GT(corner.blue() - corner.red(), 8);
    // Across a row the plain background does not vary.
    EXPECT_EQ(plain.pixelColor(10, 100), plain.pixelColor(190, 100));
}

TEST(ScrimTest, ShowsTheBandFadesOverFourteenAndStops)
{
    ToolbarScrim scrim(QColor(255, 0, 0));
    scrim.setTopInset(52);
    scrim.resize(100, 120);
    QImage image(100, 120, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; clearing it makes every alpha read below come from the
    // scrim.
    image.fill(Qt::transparent);
    // Empty render flags leave out the widget's window background, which could otherwise fill the
    // area meant to stay transparent.
    scrim.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(image.pixelColor(50, 10).alpha(), 255);
    EXPECT_EQ(image.pixelColor(50, 51).alpha(), 255);
    // The band covers rows 0 to 51 and the fade the next 14, up to row 65. Row 59 lies about
    // halfway, and the wide bounds leave the exact curve open; row 67 is past the end.
    const int mid = image.pixelColor(50, 59).alpha();
    EXPECT_GT(mid, 60);
    EXPECT_LT(mid, 200);
    EXPECT_EQ(image.pixelColor(50, 67).alpha(), 0);
    EXPECT_EQ(image.pixelColor(50, 110).alpha(), 0);
}

TEST(NamedColorsTest, CollectionTintsCycleEveryFour)
{
    // The index wraps at four, so 4 lands on entry 0, the accent, and 5 on entry 1.
    EXPECT_EQ(collectionTint(4, ColorScheme::light), AppColor::appAccent());
    EXPECT_EQ(collectionTint(5, ColorScheme::dark), collectionTintPalette(ColorScheme::dark)[1]);
    EXPECT_EQ(AppColor::appAccent(), QColor::fromRgbF(0, 0.53f, 0.5f));
}

TEST(FillPlaceholdersTest, FillsInOrderAndLeavesSurplusPlaceholders)
{
    EXPECT_EQ(fillPlaceholders(QStringLiteral("%@，%lld 条随手记"), {QStringLiteral("3月5日"), QStringLiteral("2")}),
              QStringLiteral("3月5日，2 条随手记"));
    // The inserted value is itself "%@" and must not be scanned again; the second placeholder
    // stays because no value is left for it.
    EXPECT_EQ(fillPlaceholders(QStringLiteral("a %@ b %@"), {QStringLiteral("%@")}), QStringLiteral("a %@ b %@"));
    // Positional placeholders, as translations reorder them.
    EXPECT_EQ(fillPlaceholders(QStringLiteral("%2$lld of %1$lld, %3$@"), {QStringLiteral("9"), QStringLiteral("4"), QStringLiteral("x")}),
              QStringLiteral("4 of 9, x"));
    EXPECT_EQ(fillPlaceholders(QStringLiteral("%1$lld/%2$lld"), {QStringLiteral("1")}), QStringLiteral("1/%2$lld"));
    // "%%" is a percent sign and never starts a placeholder.
    EXPECT_EQ(fillPlaceholders(QStringLiteral("关联强度 %lld%%"), {QStringLiteral("73")}), QStringLiteral("关联强度 73%"));
    // The leading "%%" is consumed as a percent sign, which leaves "@" as plain text, so the only
    // value goes to the second "%@".
    EXPECT_EQ(fillPlaceholders(QStringLiteral("%%@ %@"), {QStringLiteral("x")}), QStringLiteral("%@ x"));
}

TEST(RelativeTimeTest, FollowsTheAppLanguageNotTheDesktop)
{
    test::IsolatedHome home;
    const Date reference = Date::fromDateTime(QDateTime(QDate(2024, 5, 10), QTime(12, 0)));
    struct Case {
        const char* language;
        Date date;
        QString expected;
    };
    const Case cases[] = {
        {"en", reference + -7200, QStringLiteral("2 hours ago")},
        {"zh-Hans", reference + -7200, QStringLiteral("2小时前")},
        {"en", reference + 30, QStringLiteral("in 30 seconds")},
        {"en", reference + -3 * 86400, QStringLiteral("3 days ago")},
        {"zh-Hans", reference + -86400, QStringLiteral("1天前")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // The rows switch between English and Chinese within one process, so the formatter has to
        // pick up the current setting on each call.
        UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QString::fromLatin1(c.language));
        EXPECT_EQ(formatRelativeTime(c.date, reference), c.expected);
    }
}

TEST(RelativeTimeTest, ATimeAtOrJustAfterTheReferenceIsNow)
{
    test::IsolatedHome home;
    const Date reference = Date::fromDateTime(QDateTime(QDate(2024, 5, 10), QTime(12, 0)));
    struct Case {
        const char* language;
        QString now;
        QString secondAgo;
    };
    const Case cases[] = {
        {"zh-Hans", QStringLiteral("现在"), QStringLiteral("1秒钟前")},
        {"zh-Hant", QStringLiteral("現在"), QStringLiteral("1 秒前")},
        {"en", QStringLiteral("now"), QStringLiteral("1 second ago")},
        {"ja", QStringLiteral("今"), QStringLiteral("1 秒前")},
        {"ko", QStringLiteral("지금"), QStringLiteral("1초 전")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QString::fromLatin1(c.language));
        // Anything from 0.4 seconds before to 2 seconds after the reference reads as now. A full
        // second before already counts as past, and 30 seconds after as future.
        for (double offset : {0.0, -0.4, 0.3, 2.0})
            EXPECT_EQ(formatRelativeTime(reference + offset, reference), c.now) << offset;
        EXPECT_EQ(formatRelativeTime(reference + -1, reference), c.secondAgo);
        EXPECT_NE(formatRelativeTime(reference + 30, reference), c.now) << "half a minute ahead is the future";
    }
}

} // namespace
} // namespace pinwharf
