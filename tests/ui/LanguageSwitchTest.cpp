// A language chosen in the settings reaches every text of the open window at once: nothing on the sidebar or the
// settings pages stays in the language before.

#include "app/AppModel.h"
#include "app/SettingKey.h"
#include "cloud/CloudKitNoteSyncError.h"
#include "platform/AppLanguage.h"
#include "platform/UserDefaults.h"
#include "storage/NoteStore.h"
#include "ui/RegisterPages.h"
#include "ui/design/ProfileAvatarView.h"
#include "ui/design/SidebarProfileView.h"
#include "ui/root/MainWindow.h"
#include "ui/root/PinwharfApplication.h"
#include "ui/root/RootSidebar.h"
#include "ui/root/RootView.h"
#include "ui/settings/SettingsDetailSheet.h"
#include "ui/settings/SettingsView.h"

#include "support/TestSupport.h"
#include "ui/AppWindowSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace pinwharf::language_switch_test {
namespace {

using namespace pinwharf::test;

/// Names shown the same in every language: the app's own and each language's name in its own script.
const QStringList kNeverTranslated{QStringLiteral("文珞"), QStringLiteral("简体中文"), QStringLiteral("繁體中文"),
                                   QStringLiteral("日本語"), QStringLiteral("한국어"), QStringLiteral("English")};

bool isHan(char16_t c) { return c >= 0x3400 && c <= 0x9fff; }
bool isKana(char16_t c) { return (c >= 0x3040 && c <= 0x30ff) || (c >= 0x31f0 && c <= 0x31ff); }
bool isHangul(char16_t c) { return (c >= 0xac00 && c <= 0xd7af) || (c >= 0x1100 && c <= 0x11ff) || (c >= 0x3130 && c <= 0x318f); }

// Common characters of the interface that only one of the two Chinese scripts writes so. Japanese writes a few
// of the simplified ones too (数, 号, 写, 体, 点, 将), and many of the traditional ones.
const QString kSimplifiedOnly = QStringLiteral("设语应显记录关开导这个为们说时间务页边栏资头账态从检删选择图钟笔链网络读"
                                               "换击单类备级过还进运连问题项颜预将无请试线转输认证启动发现实简业");
const QString kSharedWithJapanese = QStringLiteral("数号写体点将");
const QString kTraditionalOnly = QStringLiteral("雲設語應顯記錄關開導數這個為們說時間務頁邊欄資頭帳號態從檢刪選擇圖鐘筆鏈網絡讀"
                                                "換擊單類備級過還進運連問題項顏預將無請試線轉輸認證啟動發現實簡業點");

/// Why `text` cannot be a text of `language`, or empty: a script the language does not write, one Chinese
/// script on the other's page, or a sentence of Latin words on a Chinese, Japanese or Korean page.
QString foreignScript(QString text, const QString& language)
{
    for (const QString& name : kNeverTranslated)
        text.remove(name);
    static const QRegularExpression latinSentence(QStringLiteral("[A-Za-z]{2,}(?:[ '’-]+[A-Za-z]{2,}){2,}"));
    const bool english = language == u"en";
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (isHangul(c) && language != u"ko")
            return QStringLiteral("Hangul");
        if (isKana(c) && language != u"ja")
            return QStringLiteral("Kana");
        if (isHan(c) && (english || language == u"ko"))
            return QStringLiteral("Han");
        if (language == u"zh-Hans" && kTraditionalOnly.contains(ch))
            return QStringLiteral("Traditional Chinese");
        if ((language == u"zh-Hant" || language == u"ja") && kSimplifiedOnly.contains(ch)
            && !(language == u"ja" && kSharedWithJapanese.contains(ch)))
            return QStringLiteral("Simplified Chinese");
    }
    if (!english && latinSentence.match(text).hasMatch())
        return QStringLiteral("English");
    return {};
}

/// Every text the visible widgets under `root` show or read out.
QStringList shownTexts(const QWidget& root)
{
    QStringList texts;
    QList<const QWidget*> widgets{&root};
    for (const QWidget* child : root.findChildren<QWidget*>())
        widgets.append(child);
    for (const QWidget* w : widgets) {
        if (w != &root && !w->isVisibleTo(&root))
            continue;
        texts << w->accessibleName() << w->toolTip();
        if (const auto* label = qobject_cast<const QLabel*>(w))
            texts << label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            texts << button->text();
        if (const auto* field = qobject_cast<const QLineEdit*>(w))
            texts << field->placeholderText();
        if (const auto* box = qobject_cast<const QComboBox*>(w))
            texts << box->currentText();
        // Painted, not held by a child label.
        if (const auto* profile = qobject_cast<const SidebarProfileView*>(w))
            texts << profile->displayName() << profile->statusText();
        if (const auto* avatar = qobject_cast<const ProfileAvatarView*>(w))
            texts << avatar->initial();
    }
    texts.removeAll(QString());
    return texts;
}

QStringList foreignTexts(const QWidget& root, const QString& language)
{
    QStringList found;
    for (const QString& text : shownTexts(root))
        if (const QString script = foreignScript(text, language); !script.isEmpty())
            found.append(QStringLiteral("%1 in \"%2\"").arg(script, text));
    found.removeDuplicates();
    return found;
}

TEST(LanguageSwitchTest, ScriptCheckTellsTheLanguagesApart)
{
    struct Case {
        const char* text;
        const char* language;
        bool foreign;
    };
    const Case cases[] = {
        {"未配置云同步服务器。", "zh-Hans", false},
        {"未配置云同步服务器。", "zh-Hant", true},
        {"未配置雲端同步伺服器。", "zh-Hans", true},
        {"設定", "ja", false},
        {"设置", "ja", true},
        {"云同步 未配置", "ko", true},
        {"클라우드 동기화", "ko", false},
        {"클라우드 동기화", "zh-Hans", true},
        {"クラウド同期", "en", true},
        {"No cloud sync server is configured.", "ja", true},
        {"API Key", "zh-Hans", false},
        {"My 文珞", "en", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!foreignScript(QString::fromUtf8(c.text), QString::fromLatin1(c.language)).isEmpty(), c.foreign)
            << c.text << " on " << c.language;
}

TEST(LanguageSwitchTest, SidebarAndSettingsFollowEveryLanguageWhileOpen)
{
    IsolatedHome home;
    registerAllPages();
    UserDefaults& defaults = UserDefaults::standard();
    const QString languageKey = QString::fromLatin1(SettingKeys::appLanguage);
    defaults.setValue(languageKey, QStringLiteral("zh-Hans"));
    AppLanguage::save(QStringLiteral("zh-Hans"));

    PinwharfApplication app(PinwharfApplication::Options{.tray = false});
    MainWindow* window = openAppWindow(app);
    ASSERT_TRUE(window);
    RootView* root = window->rootView();
    root->setSelection(QStringLiteral("settings"));
    settleWindows();
    // A status set in the first language, as a failed sync leaves it.
    app.appModel().noteStore().setCloudStatus(CloudKitNoteSyncError::unavailable().errorText());
    settleWindows();
    auto* settings = qobject_cast<SettingsView*>(root->currentPage());
    ASSERT_TRUE(settings);

    // Each page is left open while the languages change; the last switch goes back to the first language,
    // where whatever an earlier switch left behind shows.
    QList<std::optional<SettingsDetail>> pages{std::nullopt};
    for (SettingsDetail detail : allSettingsDetails())
        if (detail != SettingsDetail::releaseNotes) // the release feed's own text
            pages.append(detail);
    for (const std::optional<SettingsDetail>& page : pages) {
        SCOPED_TRACE(page ? rawValue(*page).toStdString() : std::string("settings"));
        settings->setPresentedDetail(page);
        settleWindows();
        for (const char* raw : {"en", "ja", "ko", "zh-Hant", "zh-Hans"}) {
            const QString language = QString::fromLatin1(raw);
            SCOPED_TRACE(raw);
            defaults.setValue(languageKey, language);
            settleWindows();
            ASSERT_EQ(AppLanguage::current().rawValue(), language);
            if (page) {
                ASSERT_TRUE(settings->sheet());
                EXPECT_EQ(foreignTexts(*settings->sheet(), language).join(u'\n').toStdString(), "");
            } else {
                EXPECT_EQ(foreignTexts(*root->sidebar(), language).join(u'\n').toStdString(), "");
                EXPECT_EQ(foreignTexts(*settings, language).join(u'\n').toStdString(), "");
            }
        }
    }
    settings->setPresentedDetail(std::nullopt);
    defaults.removeValue(languageKey);
    AppLanguage::save(QStringLiteral("zh-Hans"));
}

} // namespace
} // namespace pinwharf::language_switch_test
