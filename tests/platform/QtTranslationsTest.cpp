/*
 * Checks that switching the app language also switches the texts Qt itself supplies, and that the
 * application object is told of the change. The installed translation is process-wide state, so
 * both tests end by going back to English.
 */
#include "platform/QtTranslations.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QObject>

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

/// Counts the language changes an object receives.
class LanguageChangeCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // A filter on the application object also sees events meant for other objects, so only
        // those addressed to the application are counted.
        if (watched == QCoreApplication::instance() && e->type() == QEvent::LanguageChange)
            ++count;
        // Lets the event go on to its receiver.
        return false;
    }
};

QString fileChooserLookIn() { return QCoreApplication::translate("QFileDialog", "Look in:"); }

// Korean comes up a second time after English, so a return to an earlier language is covered too.
TEST(QtTranslationsTest, QtsOwnTextsFollowTheLanguageAndEnglishIsQtsOwn)
{
    const struct {
        AppLanguage language;
        QString lookIn;
    } cases[] = {
        {AppLanguage::japanese, QStringLiteral("アドレス:")},
        {AppLanguage::korean, QStringLiteral("다음에서 찾기:")},
        {AppLanguage::simplifiedChinese, QStringLiteral("查找范围：")},
        {AppLanguage::traditionalChinese, QStringLiteral("尋找於：")},
        {AppLanguage::english, QStringLiteral("Look in:")},
        {AppLanguage::korean, QStringLiteral("다음에서 찾기:")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language.rawValue().toStdString());
        applyQtTranslations(c.language);
        EXPECT_EQ(fileChooserLookIn(), c.lookIn);
    }
    applyQtTranslations(AppLanguage::english);
    EXPECT_EQ(fileChooserLookIn(), QStringLiteral("Look in:")) << "the one installed before is gone";
}

TEST(QtTranslationsTest, ASwitchTellsTheApplication)
{
    // Starts from English so that the switch to Japanese is a real change.
    applyQtTranslations(AppLanguage::english);
    LanguageChangeCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    applyQtTranslations(AppLanguage::japanese);
    QCoreApplication::instance()->removeEventFilter(&counter);
    EXPECT_GE(counter.count, 1);
    applyQtTranslations(AppLanguage::english);
}

} // namespace
} // namespace pinwharf
