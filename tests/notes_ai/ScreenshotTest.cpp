// Writes pictures of the AI cards for people to look at.
#include "NotesAIFixture.h"

#include "ui/design/PageBackground.h"
#include "ui/notes/ai/AIActionSuggestionCard.h"
#include "ui/notes/ai/NoKeywordResultsPanel.h"
#include "ui/notes/ai/ReminderSuggestionCard.h"
#include "ui/notes/ai/ReminderSuggestionConfirmationSheet.h"

#include <QtCore/QDir>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf::test {
namespace {

QString screenshotDir()
{
    const QString dir = qEnvironmentVariableIsSet("PINWHARF_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("PINWHARF_SCREENSHOT_DIR")
                            : QStringLiteral(PINWHARF_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return dir;
}

void save(QWidget& widget, const QString& name)
{
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

/// A piece of page in the given scheme with `content` laid out on it.
class Stage : public QWidget {
public:
    Stage(ColorScheme scheme, QSize size)
    {
        setPalette(designPalette(scheme));
        resize(size);
        background = new MacPageBackground(this);
        background->resize(size);
        background->lower();
        layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(10);
        setAttribute(Qt::WA_DontShowOnScreen);
    }
    void resizeEvent(QResizeEvent*) override { background->resize(size()); }
    void finish()
    {
        layout->addStretch(1);
        show();
        QCoreApplication::processEvents();
    }
    MacPageBackground* background;
    QVBoxLayout* layout;
};

const char* suffix(ColorScheme scheme) { return scheme == ColorScheme::dark ? "-dark" : ""; }

class CardPictures : public NotesAIFixture {};

TEST_F(CardPictures, NoKeywordResultsPanel)
{
    openPage({note(QStringLiteral("周报"))});
    model->setSearchText(QStringLiteral("海边旅行"));
    finishKeywordSearch();
    struct State {
        const char* name;
        bool profiles;
        bool searching;
        bool didRun;
        std::optional<QString> message;
    };
    const State states[] = {
        {"offer", true, false, false, std::nullopt},
        {"disabled", false, false, false, std::nullopt},
        {"searching", true, true, false, std::nullopt},
        {"no-match", true, false, true, std::nullopt},
        {"failed", true, false, true, QStringLiteral("AI 搜索暂不可用：还没有配置 AI 服务，请先在设置中填写。")},
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const State& s : states) {
            host->profiles = s.profiles;
            model->setAISearching(s.searching);
            model->setAISearchDidRun(s.didRun);
            model->setAISearchMessage(s.message);
            Stage stage(scheme, {300, 230});
            stage.layout->addWidget(new NoKeywordResultsPanel(cards->search(), &stage));
            stage.finish();
            save(stage, QStringLiteral("search-panel-%1%2").arg(QLatin1String(s.name), QLatin1String(suffix(scheme))));
        }
    }
}

TEST_F(CardPictures, AIActionCard)
{
    NoteRecord n = note(QStringLiteral("购物"), QStringLiteral("买牛奶 面包 鸡蛋"));
    n.pendingAIActionSuggestion =
        NoteAIActionSuggestion{QStringLiteral("把购物清单按超市区域分组整理，方便一次买齐"), QStringLiteral("sig-1")};
    openPage({n});
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const bool running : {false, true}) {
            model->setExecutingAIAction(running);
            Stage stage(scheme, {520, 110});
            stage.layout->setContentsMargins(16, 12, 16, 8);
            stage.layout->addWidget(new AIActionSuggestionCard(cards->action(), &stage));
            stage.finish();
            save(stage, QStringLiteral("ai-action-card%1%2")
                            .arg(QLatin1String(running ? "-running" : ""), QLatin1String(suffix(scheme))));
        }
    }
    model->setExecutingAIAction(false);
}

TEST_F(CardPictures, ReminderCardAndSheet)
{
    openPage({note(QStringLiteral("周会"), QStringLiteral("记得明天下午3点开周会，带上季度数据"))});
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Stage stage(scheme, {520, 100});
        stage.layout->setContentsMargins(24, 12, 24, 8);
        stage.layout->addWidget(new ReminderSuggestionCard(cards->reminder(), &stage));
        stage.finish();
        save(stage, QStringLiteral("reminder-card%1").arg(QLatin1String(suffix(scheme))));
    }
    ASSERT_TRUE(cards->reminder().suggestion());
    ReminderSuggestionConfirmationSheet sheet(*cards->reminder().suggestion(), {}, clock);
    sheet.setPalette(designPalette(ColorScheme::light));
    sheet.setAttribute(Qt::WA_DontShowOnScreen);
    sheet.show();
    QCoreApplication::processEvents();
    save(sheet, QStringLiteral("reminder-confirmation-sheet"));
}

} // namespace
} // namespace pinwharf::test
