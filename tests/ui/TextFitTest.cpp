#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"
#include "app/AppModel.h"
#include "app/SettingKey.h"
#include "platform/UserDefaults.h"
#include "ui/RegisterPages.h"
#include "ui/design/EmptyStateView.h"
#include "ui/gallery/GalleryDetailPane.h"
#include "ui/images/NoteThumbnailProvider.h"
#include "ui/memory/hub/UsageSections.h"
#include "ui/notes/NotesPage.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/list/NoteListRowDelegate.h"
#include "ui/root/MainWindow.h"
#include "ui/root/PinwharfApplication.h"
#include "ui/root/RootView.h"
#include "ui/root/SettingsWindow.h"
#include "ui/schedule/ScheduleView.h"
#include "ui/schedule/ScheduleViewState.h"
#include "ui/settings/SettingsDetailSheet.h"
#include "ui/settings/SettingsView.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QStyleOptionFrame>
#include <QtWidgets/QVBoxLayout>

#include <functional>
#include <memory>

namespace pinwharf {
namespace {

using namespace pinwharf::test;

/// The texts of labels under `root` that do not fit: a wrapped one lower than its text at its width, any
/// other narrower or lower than its text.
QStringList cutTexts(const QWidget& root)
{
    QStringList cut;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty())
            continue;
        const bool fits = label->wordWrap()
                              ? label->height() >= label->heightForWidth(label->width())
                              : label->width() >= label->sizeHint().width() && label->height() >= label->sizeHint().height();
        if (!fits)
            cut.append(label->text());
    }
    return cut;
}

/// The placeholders of empty line edits under `root` that their text area cannot show whole.
QStringList cutPlaceholders(const QWidget& root)
{
    QStringList cut;
    for (const QLineEdit* edit : root.findChildren<QLineEdit*>()) {
        if (!edit->isVisibleTo(&root) || edit->placeholderText().isEmpty() || !edit->text().isEmpty())
            continue;
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->contentsRect();
        option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        const QRect area = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                               .marginsRemoved(edit->textMargins());
        // QLineEdit keeps two pixels on each side of its text.
        if (edit->fontMetrics().horizontalAdvance(edit->placeholderText()) > area.width() - 4)
            cut.append(edit->placeholderText());
    }
    return cut;
}

/// The dates of the visible note rows the list cannot show whole.
QStringList cutRowDates(const QWidget& root)
{
    QStringList cut;
    for (const QListView* list : root.findChildren<QListView*>()) {
        const auto* delegate = qobject_cast<const NoteListRowDelegate*>(list->itemDelegate());
        if (!delegate || !list->isVisibleTo(&root))
            continue;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            if (!list->visualRect(index).intersects(list->viewport()->rect()))
                continue;
            const std::optional<NoteListRowContent> content = delegate->content(index);
            if (!content)
                continue;
            const qreal width = list->viewport()->width() - 2 * NoteListRowDelegate::kRowInset;
            const QStringList whole = delegate->dateTexts(content->updatedAt);
            const QString shown = NoteListRow::fittedDateText(*content, width, whole);
            if (!whole.contains(shown))
                cut.append(shown);
        }
    }
    return cut;
}

void settle()
{
    for (int i = 0; i < 6; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct PageCase {
    const char* page;
    std::function<QWidget*(NoteThumbnailProvider&)> make;
};

TEST(TextFitTest, NoPageCutsItsTextAtTheSmallestOrTheDefaultWidth)
{
    IsolatedHome home;
    NoteThumbnailProvider provider{[](const QByteArray&, const std::optional<QString>&, int) { return QImage(); }};
    const PageCase pages[] = {
        {"gallery detail of a short note",
         [](NoteThumbnailProvider& thumbnails) -> QWidget* {
             NoteRecord note;
             note.id = numberedID(1);
             note.title = QStringLiteral("速记：明天给妈妈打电话 call mom tomorrow");
             note.createdAt = Date(700000000);
             return new GalleryDetailPane(DesktopGalleryItem::of(note, std::nullopt, note.title),
                                          QStringLiteral("速记：明天给妈妈打电话 call mom tomorrow"), 300, {}, nullptr,
                                          &thumbnails);
         }},
        {"collections empty state",
         [](NoteThumbnailProvider&) -> QWidget* {
             return new EmptyStateView(
                 QStringLiteral("folder"), L(QStringLiteral("暂无合集")),
                 L(QStringLiteral("在随手记里选中几条，点「创建合集」；星图也会把相关的随手记自动整理成合集。")));
         }},
        {"context hub usage card", [](NoteThumbnailProvider&) -> QWidget* { return new UsageSection; }},
    };
    for (const char* language : {"zh-Hans", "en"}) {
        AppLanguage::save(QString::fromLatin1(language));
        for (const PageCase& page : pages) {
            for (const int width : {300, 420, 560, 820}) {
                SCOPED_TRACE(testing::Message() << page.page << ", " << language << ", " << width);
                QWidget host;
                auto* column = new QVBoxLayout(&host);
                column->setContentsMargins(0, 0, 0, 0);
                column->addWidget(page.make(provider));
                column->addStretch(1);
                host.resize(width, 1600);
                host.show();
                QCoreApplication::processEvents();
                EXPECT_EQ(cutTexts(host), QStringList());
            }
        }
    }
    AppLanguage::save(QStringLiteral("zh-Hans"));
    EXPECT_TRUE(waitUntil([&] { return provider.isIdle(); }));
}

/// What a page of the window shows once it is open: the widget to look at.
struct WindowPageCase {
    const char* page;
    std::function<QWidget*(PinwharfApplication&)> open;
};

TEST(TextFitTest, PagesShowTheirTextsWholeAtTheDefaultAndTheSmallestWindow)
{
    IsolatedHome home;
    registerAllPages();
    const auto tab = [](const char* name) {
        return [name](PinwharfApplication& app) -> QWidget* {
            app.mainWindow()->rootView()->setSelection(QString::fromLatin1(name));
            settle();
            return app.mainWindow();
        };
    };
    const auto scheduleIn = [](CalendarDisplayMode mode) {
        return [mode](PinwharfApplication& app) -> QWidget* {
            app.mainWindow()->rootView()->setSelection(QStringLiteral("schedule"));
            settle();
            auto* schedule = app.mainWindow()->findChild<ScheduleView*>();
            if (!schedule)
                return nullptr;
            schedule->state().setMode(mode);
            settle();
            return schedule->findChild<QLabel*>(QStringLiteral("scheduleTitle"))->parentWidget();
        };
    };
    const WindowPageCase pages[] = {
        {"notes", tab("notes")},
        {"context", tab("memory")},
        {"schedule by month", scheduleIn(CalendarDisplayMode::month)},
        {"schedule by week", scheduleIn(CalendarDisplayMode::week)},
        {"schedule by day", scheduleIn(CalendarDisplayMode::day)},
        {"merge game",
         [](PinwharfApplication& app) -> QWidget* {
             app.mainWindow()->rootView()->setSelection(QStringLiteral("notes"));
             settle();
             auto* notes = qobject_cast<NotesPage*>(app.mainWindow()->rootView()->currentPage());
             notes->model().setShowingMergeGame(true);
             settle();
             for (QDialog* dialog : notes->findChildren<QDialog*>())
                 if (dialog->isVisible())
                     return dialog;
             return nullptr;
         }},
        {"AI settings",
         [](PinwharfApplication& app) -> QWidget* {
             SettingsWindow* settings = app.settingsWindow();
             settings->setAttribute(Qt::WA_DontShowOnScreen, true);
             settings->resize(560, 600);
             settings->show();
             auto* view = qobject_cast<SettingsView*>(settings->content());
             view->setPresentedDetail(SettingsDetail::ai);
             settle();
             return view->sheet();
         }},
    };
    const QSize sizes[] = {{1180, 760}, {820, 622}};
    for (const char* language : {"zh-Hans", "en", "zh-Hant", "ja", "ko"}) {
        // The window's own setting, which it hands to the texts when it is first shown.
        UserDefaults::standard().setValue(QString::fromLatin1(SettingKeys::appLanguage), QString::fromLatin1(language));
        AppLanguage::save(QString::fromLatin1(language));
        for (const QSize& size : sizes) {
            // Opened at that size, as a window the user left there opens again.
            auto app = std::make_unique<PinwharfApplication>(PinwharfApplication::Options{.tray = false});
            MainWindow* window = app->mainWindow();
            window->setAttribute(Qt::WA_DontShowOnScreen, true);
            app->showMainWindow();
            window->resize(size);
            ASSERT_TRUE(waitUntil([&] { return app->appModel().noteStore().isDiskLoadCompleted(); }, 10000));
            settle();
            ASSERT_EQ(window->size(), size) << "the window's smallest size changed";
            for (const WindowPageCase& page : pages) {
                SCOPED_TRACE(testing::Message() << page.page << ", " << language << ", " << size.width());
                QWidget* shown = page.open(*app);
                ASSERT_NE(shown, nullptr);
                // A sheet fits inside the window it hangs over.
                if (shown->isWindow() && shown != window && shown->parentWidget() && shown->parentWidget()->window() == window) {
                    EXPECT_LE(shown->minimumWidth(), size.width());
                    EXPECT_LE(shown->minimumHeight(), size.height());
                    EXPECT_LE(shown->width(), size.width());
                    EXPECT_LE(shown->height(), size.height());
                }
                EXPECT_EQ(cutTexts(*shown).join(u'|').toStdString(), "");
                EXPECT_EQ(cutPlaceholders(*shown).join(u'|').toStdString(), "");
                EXPECT_EQ(cutRowDates(*shown).join(u'|').toStdString(), "");
                if (shown->isWindow() && shown != window)
                    shown->close();
                settle();
            }
            app.reset();
            settle();
        }
        // The tip names the button by the button's own word.
        EXPECT_TRUE(L(QStringLiteral("点击左下角“换一批”，牌桌会换一组卡片。")).contains(L(QStringLiteral("换一批"))));
    }
    UserDefaults::standard().removeValue(QString::fromLatin1(SettingKeys::appLanguage));
    AppLanguage::save(QStringLiteral("zh-Hans"));
}

} // namespace
} // namespace pinwharf
