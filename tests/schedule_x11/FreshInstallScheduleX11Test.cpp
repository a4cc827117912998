// A new user's first event, clicked through on a real X display: the calendar filter and "新建日程" over
// calendar folders that hold nothing but the app's own reminders list.

#include "schedule/SchedulePageFixture.h"

#include "platform/VdirEventStore.h"
#include "ui/schedule/CalendarEventEditor.h"
#include "ui/schedule/ScheduleView.h"

#include <QtCore/QDir>
#include <QtCore/QTimeZone>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace pinwharf::test {
namespace {

void xdotool(const QStringList& arguments)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << arguments.join(u' ').toStdString();
}

/// A click of the pointer at the middle of `widget`, as a person makes it.
void clickOn(QWidget* widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

class FreshInstallScheduleX11Test : public SchedulePageFixture {
protected:
    FreshInstallScheduleX11Test()
    {
        writeFreshInstallFolders();
        useCalendarFolders();
    }

    /// The main window's part: the toolbar with the page's button above the page.
    ScheduleView& showPage()
    {
        window.resize(1100, 800);
        auto* column = new QVBoxLayout(&window);
        auto* toolbar = new QWidget(&window);
        new QHBoxLayout(toolbar);
        column->addWidget(toolbar);
        page = new ScheduleView(ScheduleView::Environment{.state = stateEnvironment(), .toolbarArea = toolbar}, &window);
        column->addWidget(page, 1);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(waitUntil([&] { return !page->state().calendars().isEmpty() && !page->state().isLoading(); }));
        // The window manager places the frame after mapping: clicks go where it ends up.
        QTest::qWait(200);
        return *page;
    }

    const QString& root = calendarFolders;
    QWidget window;
    ScheduleView* page = nullptr;
};

TEST_F(FreshInstallScheduleX11Test, TheFilterListsTheDefaultCalendarAndANewEventIsSavedIntoIt)
{
    ScheduleView& view = showPage();

    // The popup runs a loop of its own: what it shows is read, and it is closed, from inside that loop.
    QMenu* menu = view.filterMenu();
    bool shown = false;
    QStringList listed;
    const QMetaObject::Connection reading = QObject::connect(menu, &QMenu::aboutToShow, menu, [&] {
        QTimer::singleShot(200, menu, [&] {
            shown = menu->isVisible();
            for (const QAction* action : menu->actions())
                listed.append(action->text());
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            QTimer::singleShot(2000, menu, [menu] { menu->hide(); });
        });
    });
    clickOn(view.filterButton());
    ASSERT_TRUE(waitUntil([&] { return shown && !menu->isVisible(); })) << "the popup opens and closes";
    QObject::disconnect(reading);
    EXPECT_EQ(listed, QStringList{u"日历"_qs});

    clickOn(view.newEventButton());
    ASSERT_TRUE(waitUntil([&] { return view.editor() && view.editor()->isVisible(); }));
    CalendarEventEditor* editor = view.editor();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    QTest::qWait(200);
    EXPECT_EQ(editor->calendarPicker()->currentText(), u"日历"_qs);
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "no title yet";
    clickOn(editor->titleField());
    xdotool({QStringLiteral("type"), QStringLiteral("Dentist")});
    ASSERT_TRUE(waitUntil([&] { return editor->titleField()->text() == u"Dentist"_qs; }));
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    clickOn(editor->saveButton());
    ASSERT_TRUE(waitUntil([&] { return !view.editor(); }));
    ASSERT_TRUE(settled(view.state()));

    ASSERT_EQ(view.state().events().size(), 1);
    EXPECT_EQ(view.state().events().constFirst().title, u"Dentist"_qs);
    const QString calendarID = view.state().calendars().constFirst().id;
    EXPECT_EQ(readFile(root + u'/' + calendarID + u"/displayname"_qs), QByteArray("日历"));
    const QStringList files = QDir(root + u'/' + calendarID).entryList({u"*.ics"_qs}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(readFile(root + u'/' + calendarID + u'/' + files.constFirst()).contains("SUMMARY:Dentist"));

    // Another calendar program sees it: khal, with the calendar folders as its calendars.
    const QString configPath = home.root() + u"/khal.conf"_qs;
    const QByteArray config = "[calendars]\n[[local]]\npath = " + root.toUtf8() + "/*\ntype = discover\n"
                              "[sqlite]\npath = " + home.root().toUtf8() + "/khal.db\n"
                              "[locale]\nlocal_timezone = Asia/Shanghai\ndefault_timezone = Asia/Shanghai\n"
                              "timeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                              "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n";
    QFile configFile(configPath);
    ASSERT_TRUE(configFile.open(QIODevice::WriteOnly));
    configFile.write(config);
    configFile.close();
    const QDate day = view.state().events().constFirst().startDate.value().toDateTime(QTimeZone("Asia/Shanghai")).date();
    QProcess khal;
    khal.start(QStringLiteral("khal"), {u"-c"_qs, configPath, u"list"_qs, u"--format"_qs, u"{title}"_qs,
                                        day.addDays(-1).toString(Qt::ISODate), day.addDays(2).toString(Qt::ISODate)});
    ASSERT_TRUE(khal.waitForFinished(60000)) << "khal ran";
    EXPECT_EQ(khal.exitCode(), 0) << khal.readAllStandardError().constData();
    EXPECT_TRUE(khal.readAllStandardOutput().contains("Dentist"));
}

} // namespace
} // namespace pinwharf::test
