// Pictures of the AI cards, written for people to look at and read back where the layout fixes a colour,
// a place or a text.
#include "NotesAIFixture.h"

#include "support/PictureProbe.h"

#include "ui/design/PageBackground.h"
#include "ui/notes/ai/AIActionSuggestionCard.h"
#include "ui/notes/ai/NoKeywordResultsPanel.h"
#include "ui/notes/ai/ReminderSuggestionCard.h"
#include "ui/notes/ai/PendingReminderReviewButton.h"
#include "ui/notes/ai/ReminderSuggestionConfirmationSheet.h"

#include <QtWidgets/QDateEdit>
#include <QtWidgets/QTimeEdit>

#include <QtCore/QDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf::test {
namespace {

// The environment variable wins over the directory compiled in through the macro of the same name,
// so a single run can send its pictures elsewhere without a rebuild. The macro has to expand to a
// string literal.
QString screenshotDir()
{
    const QString dir = qEnvironmentVariableIsSet("PINWHARF_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("PINWHARF_SCREENSHOT_DIR")
                            : QStringLiteral(PINWHARF_SCREENSHOT_DIR);
    // mkpath also creates missing parents and succeeds when the directory is already there.
    // QImage::save creates no directories, so without this the first picture written to a new
    // place would fail.
    QDir().mkpath(dir);
    return dir;
}

/// Writes the picture of `widget` and hands it back for probing.
QImage save(QWidget& widget, const QString& name)
{
    // RGB32 carries no alpha, so the probes compare plain opaque colours. The tests index the
    // picture with widget coordinates, which relies on one widget unit being one image pixel.
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
    // cannot be used in a function that returns a QImage.
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    return image;
}

/// `widget`'s rectangle in `ancestor`'s coordinates.
QRect rectIn(const QWidget* widget, const QWidget* ancestor)
{
    // `ancestor` must really be a parent of `widget`, directly or further up, as mapTo demands.
    // The result means something only once the layout has run, which for a Stage is after
    // finish().
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

/// A piece of page in the given scheme with `content` laid out on it.
class Stage : public QWidget {
public:
    // Sets up the page but shows nothing yet. A test then takes bare() while the page is empty,
    // adds its card to `layout`, calls finish(), and only after that saves and measures.
    Stage(ColorScheme scheme, QSize size)
    {
        // Set on the stage itself, so that children created or added later inherit the scheme's
        // colours from their parent.
        setPalette(designPalette(scheme));
        // A widget that is not shown yet gets its resize event only when it is about to be shown,
        // so resizeEvent does not run here, before `background` has been assigned.
        resize(size);
        background = new PageBackground(this);
        background->resize(size);
        background->lower();
        layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(10);
        // Lets show() lay out the widgets and make isVisible() true for them without a window
        // appearing on the screen.
        setAttribute(Qt::WA_DontShowOnScreen);
    }
    /// The page alone, before anything is laid on it.
    QImage bare() { return grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The background is not part of the layout, so it has to follow the stage's size by hand.
    void resizeEvent(QResizeEvent*) override { background->resize(size()); }
    // Call this once, after the last widget is added. The stretch takes the spare height, so the
    // content keeps to the top, and a widget added later would land beneath it. Showing and
    // processing events settles the geometry that the tests read.
    void finish()
    {
        layout->addStretch(1);
        show();
        QCoreApplication::processEvents();
    }
    PageBackground* background;
    QVBoxLayout* layout;
};

// Light adds nothing, so the same card gives "reminder-card" and "reminder-card-dark". The tests
// use it in their trace messages too.
const char* suffix(ColorScheme scheme) { return scheme == ColorScheme::dark ? "-dark" : ""; }

class CardPictures : public NotesAIFixture {};

// Builds a fresh panel for each state in both schemes and checks it twice: through its widgets,
// and through the pixels of the picture. The one note's title has nothing in common with the words
// searched for.
TEST_F(CardPictures, NoKeywordResultsPanel)
{
    openPage({note(QStringLiteral("周报"))});
    model->setSearchText(QStringLiteral("海边旅行"));
    finishKeywordSearch();
    // What is expected beneath the caption. A disabled button still counts as shown, which is why
    // it is kept apart from `none`.
    enum class Accessory { button, disabledButton, progress, none };
    struct State {
        const char* name;
        bool profiles;
        bool searching;
        bool didRun;
        std::optional<QString> message;
        QString caption;
        Accessory accessory;
    };
    const QString offer = QStringLiteral("可以让 AI 按含义继续查找。");
    const QString failure = QStringLiteral("AI 搜索暂不可用：还没有配置 AI 服务，请先在设置中填写。");
    // The last two rows have the same flags and differ only in the message. With none, the
    // finished search gets the "no match" caption and no accessory; with one, the message itself
    // becomes the caption and the button comes back for another try.
    const State states[] = {
        {"offer", true, false, false, std::nullopt, offer, Accessory::button},
        {"disabled", false, false, false, std::nullopt, offer, Accessory::disabledButton},
        {"searching", true, true, false, std::nullopt, offer, Accessory::progress},
        {"no-match", true, false, true, std::nullopt, QStringLiteral("AI 也没有找到足够相关的随手记。"), Accessory::none},
        {"failed", true, false, true, failure, failure, Accessory::button},
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const State& s : states) {
            SCOPED_TRACE(std::string(s.name) + suffix(scheme));
            // Host and model outlive the pass, so every input is set each time. Otherwise the
            // message of "failed", the last light state, would still be there for the first dark
            // one.
            host->profiles = s.profiles;
            model->setAISearching(s.searching);
            model->setAISearchDidRun(s.didRun);
            model->setAISearchMessage(s.message);
            Stage stage(scheme, {300, 230});
            // Has to be taken before the panel is added: it is the empty page against which the
            // ink is found further down.
            const QImage page = stage.bare();
            auto* panel = new NoKeywordResultsPanel(cards->search(), &stage);
            stage.layout->addWidget(panel);
            stage.finish();
            const QImage image =
                save(stage, QStringLiteral("search-panel-%1%2").arg(QLatin1String(s.name), QLatin1String(suffix(scheme))));

            // The caption and the one accessory of the state.
            EXPECT_EQ(panel->captionLabel()->text(), s.caption);
            EXPECT_EQ(panel->searchButton()->isVisible(),
                      s.accessory == Accessory::button || s.accessory == Accessory::disabledButton);
            // This holds for hidden buttons as well: while searching, and after a search without a
            // match, the button is out of sight but must still be enabled.
            EXPECT_EQ(panel->searchButton()->isEnabled(), s.accessory != Accessory::disabledButton);
            EXPECT_EQ(panel->progressIndicator()->isVisible(), s.accessory == Accessory::progress);

            // Symbol, title, caption and accessory stand 10 apart, each centred on the panel; the title is
            // "未找到关键词结果".
            QList<QWidget*> shown;
            // Only direct children count, so that parts inside an accessory are not taken for rows
            // of their own.
            for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (w->isVisible())
                    shown << w;
            // findChildren follows the order of the child list, not the place on the page, so the
            // rows are sorted from top to bottom.
            std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
            // Fatal, because the lines below index the second and third entries.
            ASSERT_EQ(shown.size(), s.accessory == Accessory::none ? 3 : 4);
            auto* title = qobject_cast<QLabel*>(shown[1]);
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->text(), QStringLiteral("未找到关键词结果"));
            EXPECT_EQ(shown[2], panel->captionLabel());
            // QRect::center() gives a whole pixel, so half is added to reach that pixel's middle.
            // For three pixels starting at 0 it gives 1, and 1.5 is also what left + width / 2.0
            // yields for the ink.
            const qreal centre = rectIn(panel, &stage).center().x() + 0.5;
            for (qsizetype i = 0; i < shown.size(); ++i) {
                SCOPED_TRACE(i);
                if (i > 0) {
                    EXPECT_EQ(shown[i]->y() - (shown[i - 1]->y() + shown[i - 1]->height()), 10);
                }
                // Measures what is painted instead of the widget's rectangle: a label as wide as
                // the panel would be centred even if its text stood to one side.
                const QRect ink = test::inkBounds(image, page, rectIn(shown[i], &stage), 24);
                ASSERT_FALSE(ink.isEmpty());
                EXPECT_NEAR(ink.left() + ink.width() / 2.0, centre, 3);
            }

            // The enabled button is filled with the accent colour; disabled it is not.
            const QRect button = rectIn(panel->searchButton(), &stage);
            const int accent = test::countNear(image, button, AppColor::appAccent(), 2);
            if (s.accessory == Accessory::button) {
                // A third is enough because the label and the smoothed edges are not in the plain
                // accent colour. A button of 120 by 30 has 3600 pixels and needs more than 1200.
                EXPECT_GT(accent, button.width() * button.height() / 3);
            } else if (s.accessory == Accessory::disabledButton) {
                EXPECT_EQ(accent, 0);
            }
        }
    }
}

TEST_F(CardPictures, AIActionCard)
{
    NoteRecord n = note(QStringLiteral("购物"), QStringLiteral("买牛奶 面包 鸡蛋"));
    // The check of the shown detail below expects the start of this text, so the two have to
    // change together.
    n.pendingAIActionSuggestion =
        NoteAIActionSuggestion{QStringLiteral("把购物清单按超市区域分组整理，方便一次买齐"), QStringLiteral("sig-1")};
    openPage({n});
    const QColor accent = AppColor::appAccent();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const bool running : {false, true}) {
            SCOPED_TRACE(std::string(running ? "running" : "idle") + suffix(scheme));
            model->setExecutingAIAction(running);
            Stage stage(scheme, {520, 110});
            // Taken before the margins change, which does no harm: an empty layout paints nothing.
            const QImage page = stage.bare();
            stage.layout->setContentsMargins(16, 12, 16, 8);
            auto* card = new AIActionSuggestionCard(cards->action(), &stage);
            stage.layout->addWidget(card);
            stage.finish();
            const QImage image = save(stage, QStringLiteral("ai-action-card%1%2")
                                                 .arg(QLatin1String(running ? "-running" : ""), QLatin1String(suffix(scheme))));

            // The button: a faint accent fill in a rectangle with corners of radius 6, so its very corners show
            // the page.
            const QRect box = rectIn(card->actionButton(), &stage);
            // Four pixels in at half height is clear of the rounded corners and still short of the
            // content, which is looked for from 11 pixels on.
            const QPoint inside(box.left() + 4, box.center().y());
            // The expected colour is mixed from the page pixel at the same point, so the check
            // does not depend on the page being one even colour.
            EXPECT_TRUE(test::colorNear(image.pixelColor(inside), test::composite(withOpacity(accent, 0.08), page.pixelColor(inside)), 2));
            // The top right corner is left out because the close button covers it.
            for (const QPoint corner : {box.topLeft(), box.bottomLeft(), box.bottomRight()})
                EXPECT_TRUE(test::colorNear(image.pixelColor(corner), page.pixelColor(corner), 3)) << corner.x() << "," << corner.y();

            // The sparkles and "AI 识别到能办" in the accent colour at the leading end; at the trailing end the play
            // symbol, or the progress indicator while the action runs (the button is then disabled).
            const QRect leading(box.left() + 11, box.top(), 16 + 8 + 40, box.height());
            // Starts 33 pixels before the right edge and is 24 wide: with box.right() at 500 it
            // covers columns 467 to 490.
            const QRect trailing(box.right() - 11 - 22, box.top() + 8, 24, box.height() - 16);
            EXPECT_GT(test::countNear(image, leading, accent, 30), 20);
            // One comparison for both states: idle needs more than 20 pixels near the accent
            // colour here, running allows at most 20.
            EXPECT_EQ(test::countNear(image, trailing, accent, 30) > 20, !running);
            EXPECT_EQ(card->actionButton()->progressIndicator()->isVisible(), running);
            EXPECT_EQ(card->actionButton()->isEnabled(), !running);
            EXPECT_TRUE(card->actionButton()->shownDetail().startsWith(QStringLiteral("点击执行：把购物清单")));

            // The close button lies over the top-trailing corner and stays usable while the action runs.
            const QRect close = rectIn(card->closeButton(), &stage);
            EXPECT_TRUE(close.contains(QPoint(box.right() - 2, box.top() + 2)));
            EXPECT_TRUE(card->closeButton()->isEnabled());
            EXPECT_FALSE(test::inkBounds(image, page, close, 40).isEmpty());
        }
    }
    // The last pass leaves the flag on, so it is put back before the test ends.
    model->setExecutingAIAction(false);
}

TEST_F(CardPictures, ReminderCardAndSheet)
{
    openPage({note(QStringLiteral("周会"), QStringLiteral("记得明天下午3点开周会，带上季度数据"))});
    const QColor accent = AppColor::appAccent();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(suffix(scheme));
        Stage stage(scheme, {520, 100});
        const QImage page = stage.bare();
        stage.layout->setContentsMargins(24, 12, 24, 8);
        auto* card = new ReminderSuggestionCard(cards->reminder(), &stage);
        stage.layout->addWidget(card);
        stage.finish();
        const QImage image = save(stage, QStringLiteral("reminder-card%1").arg(QLatin1String(suffix(scheme))));

        // The time found in the text is the headline; the detail offers the reminder's title.
        ASSERT_TRUE(card->suggestion());
        EXPECT_EQ(card->suggestion()->displayText, QStringLiteral("明天 下午3点"));
        EXPECT_TRUE(card->shownDetail().startsWith(QStringLiteral("点击添加：")));

        // The card is the regular material in a rectangle with corners of radius 8: its corners show the
        // page; the calendar symbol and the headline lead in the accent colour, the plus symbol trails.
        const QRect box = rectIn(card, &stage);
        const QColor material = schemeColors(scheme).regularMaterial;
        const QPoint inside(box.left() + 4, box.center().y());
        EXPECT_TRUE(test::colorNear(image.pixelColor(inside), test::composite(material, page.pixelColor(inside)), 1));
        // Nothing overlaps this card, so all four corners can be checked.
        for (const QPoint corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
            EXPECT_TRUE(test::colorNear(image.pixelColor(corner), page.pixelColor(corner), 3)) << corner.x() << "," << corner.y();
        const QRect leading(box.left() + 12, box.top(), 16 + 8 + 40, box.height());
        const QRect trailing(box.right() - 12 - 22, box.top(), 24, box.height());
        EXPECT_GT(test::countNear(image, leading, accent, 30), 20);
        EXPECT_GT(test::countNear(image, trailing, accent, 30), 20);
    }

    ASSERT_TRUE(cards->reminder().suggestion());
    // Built from the same suggestion that the cards above displayed. Only the light scheme is
    // drawn here; the next test draws the sheet in both.
    ReminderSuggestionConfirmationSheet sheet(*cards->reminder().suggestion(), {}, clock);
    sheet.setPalette(designPalette(ColorScheme::light));
    sheet.setAttribute(Qt::WA_DontShowOnScreen);
    sheet.show();
    QCoreApplication::processEvents();
    save(sheet, QStringLiteral("reminder-confirmation-sheet"));

    // Headed "确认提醒"; the suggestion has a time, so the due date starts switched on, showing that time;
    // "取消" and then "添加提醒" on one row.
    bool headed = false;
    for (QLabel* label : sheet.findChildren<QLabel*>())
        headed = headed || (label->text() == QStringLiteral("确认提醒") && label->isVisible());
    EXPECT_TRUE(headed);
    EXPECT_TRUE(sheet.dueDateSwitch()->isChecked());
    EXPECT_TRUE(sheet.dateEdit()->isVisible());
    EXPECT_TRUE(sheet.timeEdit()->isVisible());
    ASSERT_TRUE(sheet.suggestion().dueDate);
    const QDateTime suggested = sheet.suggestion().dueDate->value().toDateTime();
    EXPECT_EQ(sheet.dateEdit()->date(), suggested.date());
    // Rebuilt from hour and minute, so that seconds in the suggestion do not count: 15:00:20 would
    // be compared as 15:00.
    EXPECT_EQ(sheet.timeEdit()->time(), QTime(suggested.time().hour(), suggested.time().minute()));
    const QRect cancel = rectIn(sheet.cancelButton(), &sheet), confirm = rectIn(sheet.confirmButton(), &sheet);
    EXPECT_EQ(sheet.cancelButton()->text(), QStringLiteral("取消"));
    EXPECT_EQ(sheet.confirmButton()->text(), QStringLiteral("添加提醒"));
    EXPECT_LT(cancel.right(), confirm.left());
    EXPECT_EQ(cancel.center().y(), confirm.center().y());
}

// Mostly pictures for the eye, with long texts to show how they wrap. Beyond that it checks only
// that the popover opens and that sheet and popover keep their fixed widths.
TEST_F(CardPictures, ConfirmationSheetOnAndOffAndTheStepsPopover)
{
    NoteReminderSuggestion suggestion;
    suggestion.title = QStringLiteral("周五下午三点前把季度报告发给王经理，并抄送财务部的李老师确认预算数字");
    suggestion.displayText = suggestion.title;
    // A fixed instant, so the due date in the picture does not move with the day of the run.
    suggestion.dueDate = FiniteDate(Date::fromUnixSeconds(1678345200));
    NoteRecord n = note(QStringLiteral("搬家"), QStringLiteral("下周搬家"));
    MemoryAnalysis analysis;
    analysis.state = MemoryAnalysisState::review;
    for (const QString& title : {QStringLiteral("联系搬家公司，确认周六上午的时间和报价"), QStringLiteral("打包书和冬天的衣服"),
                                 QStringLiteral("退掉旧宽带"), QStringLiteral("把新地址告诉快递和银行")}) {
        ReminderStep step;
        step.title = title;
        // Gives a mix of ticks by length: the titles of more than eight characters are ticked,
        // which leaves only the third, with five, unticked.
        step.isSelected = title.size() > 8;
        analysis.steps.append(step);
    }
    n.analysis = analysis;
    openPage({n});
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const bool on : {true, false}) {
            ReminderSuggestionConfirmationSheet sheet(suggestion, {}, clock);
            sheet.setPalette(designPalette(scheme));
            sheet.setAttribute(Qt::WA_DontShowOnScreen);
            // Switched before the sheet is shown, so it is laid out without the due date from the
            // start.
            if (!on)
                sheet.dueDateSwitch()->setChecked(false);
            sheet.show();
            QCoreApplication::processEvents();
            save(sheet, QStringLiteral("confirmation-sheet-%1%2").arg(on ? u"on"_qs : u"off"_qs, QString::fromLatin1(suffix(scheme))));
            EXPECT_EQ(sheet.width(), ReminderSuggestionConfirmationSheet::kWidth);
        }
        Stage stage(scheme, {360, 60});
        // Declared after the stage on purpose. The layout makes the stage its parent, and a parent
        // deletes its children; as the later local, the button is destroyed first and leaves the
        // stage in time.
        PendingReminderReviewButton button(*store, n.id, host);
        stage.layout->addWidget(&button, 0, Qt::AlignLeft);
        stage.finish();
        button.click();
        ASSERT_TRUE(button.popover());
        // The popover is there only after the click, so its palette cannot be set any earlier.
        button.popover()->setPalette(designPalette(scheme));
        button.popover()->setAttribute(Qt::WA_DontShowOnScreen);
        QCoreApplication::processEvents();
        save(*button.popover(), QStringLiteral("steps-popover%1").arg(QString::fromLatin1(suffix(scheme))));
        EXPECT_EQ(button.popover()->width(), PendingReminderReviewButton::kPopoverWidth);
        button.setPopoverShown(false);
    }
}

} // namespace
} // namespace pinwharf::test
