#include "platform/AppLanguage.h"
#include "storage/NoteStore.h"
#include "app/AppModel.h"
#include "app/NoteChangeRefusal.h"
#include "app/SettingKey.h"
#include "platform/LocalizedText.h"
#include "platform/UserDefaults.h"
#include "ui/RegisterPages.h"
#include "ui/design/EmptyStateView.h"
#include "ui/design/StatusToastOverlay.h"
#include "ui/gallery/GalleryDetailPane.h"
#include "ui/images/NoteThumbnailProvider.h"
#include "ui/memory/hub/UsageSections.h"
#include "ui/notes/NoteListColumn.h"
#include "ui/notes/NotesPage.h"
#include "ui/notes/NotesViewModel.h"
#include "ui/notes/ai/ReminderSuggestionCard.h"
#include "ui/notes/editor/AIInkRevealView.h"
#include "ui/notes/editor/EditorFormatBar.h"
#include "ui/notes/inspector/NoteInspector.h"
#include "ui/notes/list/NoteListRowDelegate.h"
#include "ui/root/MainWindow.h"
#include "ui/root/PinwharfApplication.h"
#include "ui/root/RootView.h"
#include "ui/root/SettingsWindow.h"
#include "ui/schedule/MonthCalendarView.h"
#include "ui/schedule/ScheduleView.h"
#include "ui/schedule/ScheduleViewState.h"
#include "ui/settings/AgentAccessSettingsPage.h"
#include "ui/settings/SettingsDetailSheet.h"
#include "ui/settings/SettingsView.h"
#include "ui/today/TodayContentLoader.h"
#include "ui/today/TodayText.h"
#include "ui/today/TodayView.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDirIterator>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyleOptionFrame>
#include <QtWidgets/QVBoxLayout>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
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

/// The today texts under `root` lower than their lines at their width.
QStringList cutTodayTexts(const QWidget& root)
{
    QStringList cut;
    for (const TodayText* text : root.findChildren<TodayText*>()) {
        if (!text->isVisibleTo(&root) || text->text().isEmpty())
            continue;
        const int needed = text->hasHeightForWidth() ? text->heightForWidth(text->width()) : text->sizeHint().height();
        if (text->height() < needed)
            cut.append(text->text());
    }
    return cut;
}

/// What the notes list's selection footer under `root` cannot show: an item that another one covers or that lies
/// past the footer's edge, or a labelled button narrower than its label.
QStringList cutSelectionFooter(const QWidget& root)
{
    QStringList cut;
    for (const NoteListColumn* column : root.findChildren<NoteListColumn*>()) {
        const QWidget* bar = column->batchBar();
        if (!bar || !bar->isVisibleTo(&root))
            continue;
        QList<const QWidget*> items;
        for (const QWidget* item : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (item->isVisibleTo(bar) && item->width() > 1 && item->height() > 1)
                items.append(item);
        const auto name = [](const QWidget* w) {
            const auto* button = qobject_cast<const QAbstractButton*>(w);
            return button && !button->text().isEmpty() ? button->text() : w->accessibleName();
        };
        for (qsizetype i = 0; i < items.size(); ++i) {
            for (qsizetype j = i + 1; j < items.size(); ++j)
                if (items[i]->geometry().intersects(items[j]->geometry()))
                    cut.append(name(items[i]) + QStringLiteral(" × ") + name(items[j]));
            const auto* tool = qobject_cast<const QToolButton*>(items[i]);
            if (tool && tool->toolButtonStyle() != Qt::ToolButtonIconOnly && tool->width() < tool->sizeHint().width())
                cut.append(tool->text());
            if (!bar->rect().contains(items[i]->geometry()))
                cut.append(name(items[i]));
        }
    }
    return cut;
}

/// The AI results under `root` that the window's toast covers, by their text.
QStringList revealsUnderTheToast(const QWidget& root)
{
    QStringList covered;
    const StatusToastOverlay* toasts = StatusToastOverlay::inWindow(root.window());
    if (!toasts || !toasts->currentLabel())
        return covered;
    const QRect capsule = toasts->capsuleGeometryInHost();
    const QRect toast(toasts->parentWidget()->mapToGlobal(capsule.topLeft()), capsule.size());
    for (const AIInkRevealView* card : root.findChildren<AIInkRevealView*>()) {
        if (!card->isVisibleTo(&root))
            continue;
        const QRect own = card->rect().marginsRemoved(AIInkRevealView::shadowMargins());
        if (QRect(card->mapToGlobal(own.topLeft()), own.size()).intersects(toast))
            covered.append(card->accessibleName());
    }
    return covered;
}

/// Whether `rect` of `widget` is in sight as the window shows it now: nothing it lies in, up to its window, cuts it.
bool liesInSight(const QWidget& widget, QRect rect)
{
    for (const QWidget* w = &widget;; w = w->parentWidget()) {
        if (!w->rect().contains(rect))
            return false;
        if (w->isWindow())
            return true;
        rect.translate(w->pos());
    }
}

/// Whether `rect` of `widget` can be brought into view: each scroll area it lies in that shows a scroll bar is
/// scrolled to it (one without bars hides what lies past its edge), and then nothing it lies in, up to its window,
/// cuts it.
bool canBeShown(QWidget& widget, const QRect& rect)
{
    for (QWidget* w = widget.parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(&widget)
            || (!area->horizontalScrollBar()->isVisible() && !area->verticalScrollBar()->isVisible()))
            continue;
        const QRect inArea(widget.mapTo(area->widget(), rect.topLeft()), rect.size());
        area->ensureVisible(inArea.center().x(), inArea.center().y(), rect.width() / 2 + 1, rect.height() / 2 + 1);
    }
    return liesInSight(widget, rect);
}

/// The agent-access failures under `root` that show up out of sight: the line with what goes with it.
QStringList unseenAgentErrors(const QWidget& root)
{
    QStringList unseen;
    for (const AgentAccessSettingsPage* page : root.findChildren<AgentAccessSettingsPage*>()) {
        const QWidget& row = *page->errorLabel()->parentWidget();
        if (page->errorLabel()->isVisibleTo(&root) && !liesInSight(row, row.rect()))
            unseen.append(page->errorLabel()->text());
    }
    return unseen;
}

/// The buttons under `root` that cannot be brought into view whole, by name.
QStringList unreachableButtons(const QWidget& root)
{
    QStringList cut;
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&root) && !canBeShown(*button, button->rect()))
            cut.append(button->accessibleName().isEmpty() ? button->text() : button->accessibleName());
    return cut;
}

/// What the note inspectors under `root` do not show whole: a painted text they cut, or a label that cannot be
/// brought into sight in the panel.
QStringList cutInspectorTexts(const QWidget& root)
{
    QStringList cut;
    for (const NoteInspector* inspector : root.findChildren<NoteInspector*>()) {
        if (!inspector->isVisibleTo(&root))
            continue;
        cut.append(inspector->cutTexts());
        for (QLabel* label : inspector->findChildren<QLabel*>())
            if (label->isVisibleTo(inspector) && !canBeShown(*label, label->rect()))
                cut.append(label->text());
    }
    return cut;
}

/// What the month grids under `root` (or `root` itself) cannot show: a day's cell that cannot be brought into
/// view, an event line that shows none of its title.
QStringList cutMonthCells(QWidget& root)
{
    QList<MonthCalendarView*> grids;
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.append(&root);
    for (QWidget* widget : widgets)
        if (auto* grid = dynamic_cast<MonthCalendarView*>(widget))
            grids.append(grid);
    QStringList cut;
    for (MonthCalendarView* grid : grids) {
        const MonthCalendarView::Frames& frames = grid->frames();
        for (qsizetype i = 0; i < frames.cells.size(); ++i) {
            const MonthCalendarView::CellFrame& cell = frames.cells[i];
            if (!canBeShown(*grid, cell.cell.toAlignedRect().adjusted(0, 0, -1, -1)))
                cut.append(QStringLiteral("cell %1").arg(i));
            for (qsizetype line = 0; line < cell.eventLines.size(); ++line) {
                const QString shown = grid->eventLineText(i, line);
                if (!shown.contains(cell.content.events[line].title.left(1)))
                    cut.append(shown);
            }
        }
    }
    return cut;
}

/// The rows of `image` that hold ink, as a span [first, last]; none for a clear image.
std::optional<std::pair<int, int>> inkRows(const QImage& image)
{
    std::optional<std::pair<int, int>> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) {
                rows = std::pair(rows ? rows->first : y, y);
                break;
            }
    return rows;
}

/// The lines of the reminder suggestion cards under `root` whose glyphs reach past the box they are drawn in
/// or past the card: each line is drawn alone, unclipped, where the card puts it.
QStringList cutSuggestionCardLines(const QWidget& root)
{
    QStringList cut;
    for (const ReminderSuggestionCard* card : root.findChildren<ReminderSuggestionCard*>()) {
        if (!card->isVisibleTo(&root))
            continue;
        const SuggestionCardLabel label = card->label();
        const SuggestionCardLabel::TextFrames frames = label.textFrames(QRectF(card->rect()));
        const struct {
            QString text;
            QFont font;
            QRectF frame;
        } lines[] = {{label.headline, SuggestionCardLabel::headlineFont(), frames.headline},
                     {card->shownDetail(), SuggestionCardLabel::detailFont(), frames.detail}};
        for (const auto& line : lines) {
            QImage image(card->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setFont(line.font);
            p.setPen(Qt::black);
            p.drawText(line.frame, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip, line.text);
            p.end();
            const auto rows = inkRows(image);
            if (rows && (rows->first < line.frame.top() || rows->second >= std::ceil(line.frame.bottom())
                         || rows->second >= card->height()))
                cut.append(line.text);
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

/// The texts the app shows word for word as toasts, as its sources name them ("….show(L(QStringLiteral("…")))").
QStringList literalToastKeys()
{
    QStringList keys;
    const QRegularExpression shown(QStringLiteral(R"re(show\(L\(QStringLiteral\("([^"]+)"\)\))re"));
    QDirIterator files(qEnvironmentVariable("PINWHARF_SOURCE_DIR") + QStringLiteral("/src"), {QStringLiteral("*.cpp")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch& match : shown.globalMatch(source))
            if (!keys.contains(match.captured(1)))
                keys.append(match.captured(1));
    }
    return keys;
}

/// Whether the capsule shows `message` whole: its lines hold every character of it (the breaks aside).
bool showsWhole(const StatusToastLabel& label, const QString& message)
{
    const auto letters = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
    return letters(label.displayedLines().join(QString())) == letters(message);
}

// The capsule of a toast holds two lines at most: every toast says all it has to say in them, in every language.
TEST(TextFitTest, ToastsSayTheirWholeMessageInTwoLines)
{
    const QStringList literal = literalToastKeys();
    ASSERT_GT(literal.size(), 10) << "the sources name their toasts another way now";
    for (const char* language : {"zh-Hans", "en", "zh-Hant", "ja", "ko"}) {
        AppLanguage::save(QString::fromLatin1(language));
        QStringList messages;
        for (const QString& key : literal)
            messages.append(L(key).replace(QStringLiteral("%lld"), QStringLiteral("12")));
        // The recovery mode's reasons, and the refusals told of a body that cannot be read.
        for (const char* reason : {"无法读取本地随手记文件", "文件内容不完整或已损坏",
                                   "同一随手记的重复副本无法存入“Recovery”文件夹", "未知错误"})
            messages.append(LocalizedText::withLocalizedArgs(QStringLiteral("本地随手记文件读取失败，原文件已保留：%@"),
                                                             {QString::fromUtf8(reason)})
                                .text());
        messages.append(unreadableNoteBodyMessage());
        for (const QString& message : messages) {
            StatusToastLabel label({QUuid::createUuid(), message, {}}, {});
            label.layoutFor(StatusToastLabel::kMaxWidth);
            EXPECT_TRUE(showsWhole(label, message))
                << language << ": " << qPrintable(message) << " shown as " << qPrintable(label.displayedLines().join(u'|'));
        }
        // The one toast with an undo button beside its words.
        const QString moved = L(QStringLiteral("已移到最近删除"));
        StatusToastLabel undoable({QUuid::createUuid(), moved, [] {}}, {});
        undoable.layoutFor(StatusToastLabel::kMaxWidth);
        EXPECT_TRUE(showsWhole(undoable, moved)) << language;
    }
    AppLanguage::save(QStringLiteral("zh-Hans"));
}

/// The settings window at its smallest with the sheet of `detail` open.
SettingsView* settingsSheet(PinwharfApplication& app, SettingsDetail detail)
{
    SettingsWindow* settings = app.settingsWindow();
    settings->setAttribute(Qt::WA_DontShowOnScreen, true);
    settings->resize(560, 600);
    settings->show();
    auto* view = qobject_cast<SettingsView*>(settings->content());
    view->setPresentedDetail(detail);
    settle();
    return view;
}

/// The notes page of the window, shown.
NotesPage* openNotesPage(PinwharfApplication& app)
{
    app.mainWindow()->rootView()->setSelection(QStringLiteral("notes"));
    settle();
    return qobject_cast<NotesPage*>(app.mainWindow()->rootView()->currentPage());
}

/// The note titled `title`, made with `body` the first time a window of the table asks for it.
std::optional<QUuid> noteTitled(NoteStore& store, const QString& title, const QString& body)
{
    for (const NoteRecord& n : store.notes())
        if (n.title == title)
            return n.id;
    return store.createNote(title, body);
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
        {"today with a collection to keep going",
         [](PinwharfApplication& app) -> QWidget* {
             NoteStore& store = app.appModel().noteStore();
             const QString longTitle = QStringLiteral("周末把书架整理一下，旧书捐给社区图书角，顺便把照片备份到移动硬盘");
             const bool made = std::ranges::any_of(store.notes(), [&](const NoteRecord& n) { return n.title == longTitle; });
             if (!made) {
                 // The newest member's title is the card's line under its title: both are two lines long in the
                 // side column.
                 const QString shoppingTitle = QStringLiteral("买菜：西红柿、鸡蛋、葱、豆腐，再看看有没有新鲜的草莓和蓝莓");
                 const std::optional<QUuid> shopping = store.createNote(shoppingTitle, shoppingTitle);
                 const std::optional<QUuid> shelf = store.createNote(longTitle, longTitle);
                 if (!shopping || !shelf || !store.createManualCollection(QStringLiteral("周末"), {*shopping, *shelf}))
                     return nullptr;
             }
             app.mainWindow()->rootView()->setSelection(QStringLiteral("today"));
             settle();
             auto* today = app.mainWindow()->findChild<TodayView*>();
             if (!today)
                 return nullptr;
             waitUntil([&] { return !store.isReviewRebuildPending() && today->loader().isCurrent(); });
             settle();
             return today;
         }},
        {"note opened from today",
         [](PinwharfApplication& app) -> QWidget* {
             app.mainWindow()->rootView()->setSelection(QStringLiteral("today"));
             settle();
             NoteStore& store = app.appModel().noteStore();
             const std::optional<QUuid> id = store.createNote(QStringLiteral("周末计划"), QStringLiteral("周末计划\n买菜，整理书架"));
             if (!id)
                 return nullptr;
             store.requestOpenNote(*id, NoteOpenOrigin::today);
             settle();
             for (EditorFormatBar* bar : app.mainWindow()->findChildren<EditorFormatBar*>())
                 if (bar->isVisible())
                     return bar;
             return nullptr;
         }},
        {"schedule's month grid with events",
         [](PinwharfApplication& app) -> QWidget* {
             app.mainWindow()->rootView()->setSelection(QStringLiteral("schedule"));
             settle();
             auto* schedule = app.mainWindow()->findChild<ScheduleView*>();
             if (!schedule)
                 return nullptr;
             schedule->state().setMode(CalendarDisplayMode::month);
             waitUntil([&] { return !schedule->state().isLoading(); });
             settle();
             MonthCalendarView* grid = nullptr;
             for (QWidget* widget : schedule->findChildren<QWidget*>())
                 if (auto* month = dynamic_cast<MonthCalendarView*>(widget))
                     grid = month;
             if (!grid)
                 return nullptr;
             // A timed event on every day of the first and the last week.
             MonthCalendarValues values = grid->values();
             const QList<Date> days = monthGridDays(values.anchorDate, values.calendar);
             for (qsizetype i = 0; i < days.size(); ++i) {
                 if (i >= 7 && i < days.size() - 7)
                     continue;
                 CalendarEventSummary event;
                 event.id = QString::number(i);
                 event.title = QStringLiteral("周会 Team sync");
                 event.startDate = days[i] + 9.5 * 3600;
                 event.endDate = days[i] + 10.5 * 3600;
                 values.events.append(event);
             }
             grid->setValues(values);
             settle();
             return schedule;
         }},
        {"notes with a date suggestion",
         [](PinwharfApplication& app) -> QWidget* {
             app.mainWindow()->rootView()->setSelection(QStringLiteral("notes"));
             settle();
             NoteStore& store = app.appModel().noteStore();
             // Chinese and Latin on one line, with descenders: the card's own words in each language.
             const QString text = QStringLiteral("明天下午3点开会 Quarterly sync: pgy 季度复盘");
             const std::optional<QUuid> id = noteTitled(store, text, text);
             if (!id)
                 return nullptr;
             store.setSelectedNoteID(*id);
             settle();
             waitUntil([&] {
                 for (ReminderSuggestionCard* card : app.mainWindow()->findChildren<ReminderSuggestionCard*>())
                     if (card->isVisible())
                         return true;
                 return false;
             });
             for (ReminderSuggestionCard* card : app.mainWindow()->findChildren<ReminderSuggestionCard*>())
                 if (card->isVisible())
                     return app.mainWindow();
             return nullptr;
         }},
        {"agent access with a failure",
         [](PinwharfApplication& app) -> QWidget* {
             SettingsView* view = settingsSheet(app, SettingsDetail::agentAccess);
             auto* page = view->sheet() ? view->sheet()->findChild<AgentAccessSettingsPage*>() : nullptr;
             if (!page)
                 return nullptr;
             // This build names no agent-access service: asking for a token fails.
             page->issueButton()->click();
             if (!waitUntil([&] { return page->errorLabel()->isVisibleTo(page); }, 10000))
                 return nullptr;
             settle();
             return view->sheet();
         }},
        {"merge game",
         [](PinwharfApplication& app) -> QWidget* {
             NotesPage* notes = openNotesPage(app);
             if (!notes)
                 return nullptr;
             notes->model().setShowingMergeGame(true);
             settle();
             for (QDialog* dialog : notes->findChildren<QDialog*>())
                 if (dialog->isVisible())
                     return dialog;
             return nullptr;
         }},
        {"AI settings",
         [](PinwharfApplication& app) -> QWidget* { return settingsSheet(app, SettingsDetail::ai)->sheet(); }},
        {"notes with an AI result and its toast",
         [](PinwharfApplication& app) -> QWidget* {
             NotesPage* notes = openNotesPage(app);
             if (!notes)
                 return nullptr;
             // As the AI action ends: its toast, and the card that reveals what it wrote.
             app.appModel().toasts().show(L(QStringLiteral("AI 已补充到随手记。")));
             notes->model().setAIInkReveal(AIInkReveal{QUuid::createUuid(),
                                                       QStringLiteral("1. 先列出要买的东西\n2. 按超市的分区排好顺序\n3. 带上购物袋")});
             waitUntil([&] {
                 const auto* card = notes->findChild<AIInkRevealView*>();
                 // Within a point of its resting place.
                 return card && card->presence() > 0.995;
             });
             app.mainWindow()->toastOverlay()->finishTransitions();
             settle();
             return app.mainWindow();
         }},
        {"notes while picking notes",
         [](PinwharfApplication& app) -> QWidget* {
             NotesPage* notes = openNotesPage(app);
             if (!notes)
                 return nullptr;
             // A count of two digits in the footer, beside "取消全选".
             NoteStore& store = app.appModel().noteStore();
             while (store.notes().size() < 12)
                 if (!store.createNote(QStringLiteral("挑选 %1").arg(store.notes().size()), QStringLiteral("正文")))
                     return nullptr;
             settle();
             notes->model().setSelectingNotes(true);
             for (const NoteRecord& n : store.notes())
                 notes->model().toggleNoteSelection(n.id);
             waitUntil([&] { return notes->listColumn()->batchBarOpacity() >= 1; });
             settle();
             return app.mainWindow();
         }},
        // Last: the inspector stays open.
        {"notes with the inspector of a note in no collection and without tags",
         [](PinwharfApplication& app) -> QWidget* {
             NotesPage* notes = openNotesPage(app);
             if (!notes)
                 return nullptr;
             NoteStore& store = app.appModel().noteStore();
             const std::optional<QUuid> id =
                 noteTitled(store, QStringLiteral("周末计划"), QStringLiteral("周末计划\n买菜，整理书架"));
             if (!id)
                 return nullptr;
             store.setSelectedNoteID(*id);
             notes->model().setShowsNoteInspector(true);
             waitUntil([&] { return notes->inspectorPresence() >= 1; });
             settle();
             auto* inspector = notes->findChild<NoteInspector*>();
             return inspector && inspector->isVisible() ? app.mainWindow() : nullptr;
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
                EXPECT_EQ(cutTodayTexts(*shown).join(u'|').toStdString(), "");
                EXPECT_EQ(unreachableButtons(*shown).join(u'|').toStdString(), "");
                EXPECT_EQ(cutMonthCells(*shown).join(u'|').toStdString(), "");
                EXPECT_EQ(cutSuggestionCardLines(*shown).join(u'|').toStdString(), "");
                EXPECT_EQ(unseenAgentErrors(*shown).join(u'|').toStdString(), "");
                EXPECT_EQ(cutSelectionFooter(*shown).join(u'|').toStdString(), "");
                EXPECT_EQ(revealsUnderTheToast(*shown).join(u'|').toStdString(), "");
                EXPECT_EQ(cutInspectorTexts(*shown).join(u'|').toStdString(), "");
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
