/*
 * Lays out the privacy policy view at a narrow and a wide size, then reads its texts back to check
 * language switching and the wording on feedback and sync. The layout test measures real widget
 * geometry, so it shows the view and runs the event loop first, while the other tests work on the
 * list from texts() and need no layout. The language test stores the new language before it sends
 * the LanguageChange event by hand, because the view has to find the setting when the event
 * arrives.
 */
#include "SettingsTestSupport.h"
#include "ui/settings/PrivacyPolicyView.h"
#include "ui/settings/SettingsDocumentScroll.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QPushButton>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

class PrivacyPolicyViewTest : public SettingsTest {};

TEST_F(PrivacyPolicyViewTest, ColumnKeepsItsPaddingWhenNarrowAndCentresWhenWide)
{
    PrivacyPolicyView view;
    // Lets show() trigger a real layout without putting a window on the screen.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    const int scrollBar = view.scroll()->verticalScrollBar()->sizeHint().width();
    for (const int width : {560, 1000}) {
        view.resize(width, 700);
        // Layout requests are posted events and handling one can post another, so several rounds
        // let the geometry settle before it is read.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const QWidget* column = view.scroll()->column();
        const int available = view.scroll()->viewport()->width();
        // The column fills the viewport until it reaches its maximum plus padding on both sides.
        // Beyond that it stops growing and the spare room is split between left and right.
        const int expected = std::min(available, SettingsDocumentScroll::kMaximumColumnWidth + 2 * SettingsDocumentScroll::kPadding);
        EXPECT_EQ(column->width(), expected) << width;
        EXPECT_NEAR(column->x(), (available - expected) / 2, 1) << width;
        EXPECT_LE(available, width - scrollBar + 1);
        // Every paragraph wraps inside the padded column, never wider.
        for (const QLabel* label : column->findChildren<QLabel*>()) {
            const QRect inColumn(label->mapTo(column, QPoint(0, 0)), label->size());
            EXPECT_GE(inColumn.left(), SettingsDocumentScroll::kPadding);
            EXPECT_LE(inColumn.right(), column->width() - SettingsDocumentScroll::kPadding);
            // A label lower than its text needs at this width would cut off the last lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()) - 1) << label->text().left(20).toStdString();
        }
    }
}

TEST_F(PrivacyPolicyViewTest, FollowsTheAppLanguageInEveryTable)
{
    PrivacyPolicyView view;
    const QStringList chinese = view.texts();
    ASSERT_EQ(chinese.size(), 29);
    EXPECT_EQ(chinese.first(), QStringLiteral("文珞隐私协议"));
    EXPECT_EQ(chinese.last(), QStringLiteral("Open-Meteo"));
    for (const char* language : {"en", "ja", "ko", "zh-Hant"}) {
        defaults.setValue(QStringLiteral("Pinwharf.appLanguage"), QString::fromLatin1(language));
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&view, &change);
        const QStringList shown = view.texts();
        EXPECT_EQ(shown.last(), QStringLiteral("Open-Meteo"));
        // The last text is the same in each language, so the loop stops one short: 29 texts give
        // 28 comparisons.
        int translated = 0;
        for (qsizetype i = 0; i + 1 < shown.size(); ++i)
            translated += shown[i] != chinese[i];
        // Traditional Chinese keeps a few texts as they are (the date line, "文珞官方 AI").
        EXPECT_GE(translated, QLatin1String(language) == QLatin1String("zh-Hant") ? 26 : 28) << language;
    }
    defaults.setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("en"));
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&view, &change);
    EXPECT_EQ(view.texts().first(), QStringLiteral("文珞 Privacy Policy"));
}

TEST_F(PrivacyPolicyViewTest, FeedbackAndSyncSayWhereTheDataGoesOnThisSystem)
{
    PrivacyPolicyView view;
    const QStringList texts = view.texts();
    // Relies on each body directly following its heading. For a missing heading indexOf() gives -1
    // and the first text comes back, which fails the checks for required wording.
    const auto bodyOf = [&](const QString& heading) { return texts.value(texts.indexOf(heading) + 1); };
    // Feedback goes to the user's own server, read by its administrator, and waits here while there is none.
    const QString feedback = bodyOf(QStringLiteral("反馈与建议"));
    for (const QString& said : {QStringLiteral("你所配置的云同步服务器"), QStringLiteral("管理员"), QStringLiteral("这台电脑")})
        EXPECT_TRUE(feedback.contains(said)) << said.toStdString();
    EXPECT_FALSE(feedback.contains(QStringLiteral("开发者")));
    // Everything that is synced is named.
    const QString sync = bodyOf(QStringLiteral("云同步"));
    for (const QString& synced : {QStringLiteral("随手记"), QStringLiteral("附件"), QStringLiteral("个人记忆"),
                                  QStringLiteral("专注计时"), QStringLiteral("子任务"), QStringLiteral("星图关系"),
                                  QStringLiteral("昵称和头像")})
        EXPECT_TRUE(sync.contains(synced)) << synced.toStdString();
}

} // namespace
