/*
 * Drives the agent access settings page through its widgets, with an in-memory keychain and a fake
 * server behind the real service object. A test sets up the cloud account and defaults first, then
 * calls open(), which builds the page and waits for its first load, and then issue(), which types
 * a name, clicks and waits for the answer. Checks read the widgets' text and visibility and the
 * requests that the server recorded. Some tests also save pictures on request.
 */
#include "agent/AgentTestSupport.h"

#include "capture/Pasteboard.h"
#include "ui/settings/AgentAccessSettingsPage.h"
#include "ui/settings/SettingsForm.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

class AgentAccessPageTest : public ::testing::Test {
protected:
    InMemoryKeychain keychain;
    AgentServiceRig rig{keychain};
    std::unique_ptr<AgentAccessSettingsPage> page;

    // Done in the constructor so that a test can still switch the account on before open() builds
    // the page.
    AgentAccessPageTest() { rig.cloud->accountAvailable = false; }

    // An error message ends the wait as well as a status does, so a failed first load does not run
    // into the time limit.
    void open()
    {
        page = std::make_unique<AgentAccessSettingsPage>(*rig.service, false, Pasteboard::general(), rig.clock);
        page->resize(600, 900);
        page->show();
        // The page reads the library and its status when shown.
        ASSERT_TRUE(waitUntil([&] { return rig.service->status().has_value() || rig.service->errorMessage(); }));
    }
    void issue(const QString& name)
    {
        page->nameField()->setText(name);
        // The count is taken before the click so that earlier requests do not satisfy the wait.
        // Waiting for isWorking() to end as well is needed because a request is recorded before
        // its answer has been handled. A disabled button ignores click(), so the wait would then
        // time out.
        const auto before = rig.server->requests().size();
        page->issueButton()->click();
        ASSERT_TRUE(waitUntil([&] { return rig.server->requests().size() > before && !rig.service->isWorking(); }));
    }
    /// Saves a picture for people to look at when PINWHARF_PICTURE_DIR is set.
    void picture(const QString& name)
    {
        const QByteArray dir = qgetenv("PINWHARF_PICTURE_DIR");
        // Let the layouts settle first.
        waitUntil([] { return false; }, 100);
        // Without the variable nothing is written, though the settling wait above still runs.
        if (!dir.isEmpty())
            page->grab().save(QString::fromLocal8Bit(dir) + u'/' + name + QStringLiteral(".png"));
    }
};

} // namespace

TEST(AgentAccessPageRules, ConnectionNameAndItsLimit)
{
    // Surrounding white space is trimmed, and a name with nothing left becomes "Agent".
    EXPECT_EQ(AgentAccessSettingsPage::connectionName(QStringLiteral("  \n\t ")), QStringLiteral("Agent"));
    EXPECT_EQ(AgentAccessSettingsPage::connectionName(QStringLiteral("  Claude ")), QStringLiteral("Claude"));
    // Scalars, not UTF-16 units: 64 astral characters are 128 units.
    const QString face = QString::fromUtf8("😀");
    // The limit applies to the trimmed name: 64 faces and two trailing spaces are 66 scalars as
    // typed, yet still pass.
    EXPECT_TRUE(AgentAccessSettingsPage::isNameWithinLimit(face.repeated(64) + QStringLiteral("  ")));
    EXPECT_FALSE(AgentAccessSettingsPage::isNameWithinLimit(face.repeated(65)));
    EXPECT_TRUE(AgentAccessSettingsPage::isNameWithinLimit(QStringLiteral("a").repeated(64)));
    EXPECT_FALSE(AgentAccessSettingsPage::isNameWithinLimit(QStringLiteral("a").repeated(65)));
}

TEST_F(AgentAccessPageTest, BlankNameCreatesAgentAndTheLimitDisablesTheButton)
{
    open();
    // The button follows each text change: 65 scalars disable it, and going back to 64 enables it
    // again.
    page->nameField()->setText(QString::fromUtf8("😀").repeated(65));
    EXPECT_FALSE(page->issueButton()->isEnabled());
    page->nameField()->setText(QString::fromUtf8("😀").repeated(64));
    EXPECT_TRUE(page->issueButton()->isEnabled());
    issue(QStringLiteral("   "));
    EXPECT_EQ(rig.server->requests().back().json().value(u"name").toString(), QStringLiteral("Agent"));
    ASSERT_TRUE(page->newToken());
    EXPECT_TRUE(page->copyTokenButton()->isVisibleTo(page.get()));
    EXPECT_EQ(page->nameField()->text(), QStringLiteral("   ")) << "the field keeps its text";
    // The token is never shown as text.
    for (QLabel* label : page->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(*page->newToken()));
    // Rows are found by object name and only the visible ones are counted, so a hidden row does
    // not spoil the count of one grant.
    const auto rows = page->findChildren<QWidget*>(QStringLiteral("agentGrantRow"));
    ASSERT_EQ(std::count_if(rows.begin(), rows.end(), [&](QWidget* row) { return row->isVisibleTo(page.get()); }), 1);
    picture(QStringLiteral("agent-device-granted"));
}

TEST_F(AgentAccessPageTest, PickingAnotherLibraryHidesTheCopyButtons)
{
    open();
    issue(QStringLiteral("A"));
    ASSERT_TRUE(page->copyAddressButton()->isVisibleTo(page.get()));
    const qsizetype reminders = page->libraryOptions().indexOf(AgentLibrary::reminders);
    page->libraryPicker()->setCurrentIndex(int(reminders));
    // setCurrentIndex does not emit activated, which Qt sends for a choice made by the user, so
    // the test emits it itself.
    Q_EMIT page->libraryPicker()->activated(int(reminders));
    // Checked before any waiting: the token and both copy buttons must go as soon as the choice is
    // made, not when the reminders library has answered.
    EXPECT_FALSE(page->newToken());
    EXPECT_FALSE(page->copyAddressButton()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->copyTokenButton()->isVisibleTo(page.get()));
    ASSERT_TRUE(waitUntil([&] { return rig.service->library() == AgentLibrary::reminders && !rig.service->isWorking(); }));
    EXPECT_FALSE(page->permissionPicker()->isVisibleTo(page.get()));
    EXPECT_EQ(page->syncButton()->text(), QStringLiteral("处理待写入提醒"));
    issue(QStringLiteral("R"));
    picture(QStringLiteral("agent-reminders"));
}

TEST_F(AgentAccessPageTest, ReminderSuffixOnlyWhenTheServiceCombinesGrants)
{
    open();
    EXPECT_EQ(page->permissionPicker()->itemText(1), QStringLiteral("读写"));
    // The flag reaches the page with a later answer from the server, which issue() brings about.
    // The read-only entry keeps its plain text; the other two gain the suffix.
    rig.server->supportsCombinedReminderGrants = true;
    issue(QStringLiteral("A"));
    EXPECT_EQ(page->permissionPicker()->itemText(0), QStringLiteral("只读"));
    EXPECT_EQ(page->permissionPicker()->itemText(1), QStringLiteral("读写（含创建提醒）"));
    EXPECT_EQ(page->permissionPicker()->itemText(2), QStringLiteral("读写及删除（含创建提醒）"));
}

TEST_F(AgentAccessPageTest, CloudLibraryWithNoteSyncOffAndAnError)
{
    // These three values must be in place before open(), since the choice of library at first load
    // depends on them.
    rig.cloud->accountAvailable = true;
    rig.cloud->storedToken = QStringLiteral("pinwharf_cloud_x");
    rig.defaults->setValue(AgentAccessService::kNoteSyncKey, false);
    open();
    // Sync off: the cloud library is offered but the device library is chosen.
    EXPECT_EQ(page->libraryOptions().first(), AgentLibrary::iCloud);
    EXPECT_EQ(rig.service->library(), AgentLibrary::device);
    // Index 0 is the cloud library, as checked above. The picker's current index is not changed
    // here, so the page has to go by the index that the signal carries.
    Q_EMIT page->libraryPicker()->activated(0);
    ASSERT_TRUE(waitUntil([&] { return rig.service->library() == AgentLibrary::iCloud && !rig.service->isWorking(); }));
    EXPECT_FALSE(page->issueButton()->isEnabled());
    ASSERT_TRUE(page->newGrantSection()->footerLabel());
    EXPECT_EQ(page->newGrantSection()->footerLabel()->text(),
              QStringLiteral("开启随手记同步后，可以为云同步笔记库生成新的 Token。"));
    picture(QStringLiteral("agent-cloud-sync-off"));

    rig.server->answerWith(FakeAgentService::Canned{FakeAgentService::Canned::Kind::status, 500, {}, {}});
    finishVoidTask(rig.service->refreshStatus(AgentLibrary::iCloud));
    EXPECT_TRUE(page->errorLabel()->isVisibleTo(page.get()));
    EXPECT_EQ(page->errorLabel()->text(), QStringLiteral("无法连接文珞授权服务，请稍后重试。"));
    picture(QStringLiteral("agent-error"));
}

TEST_F(AgentAccessPageTest, AFailureShownBelowWhatTheSheetShowsIsBroughtIntoView)
{
    open();
    page->resize(480, 360); // a short sheet: the form scrolls
    // The page must be idle before the failure is set up, or a leftover status read could use up
    // the 500 meant for the token request.
    ASSERT_TRUE(waitUntil([&] { return !rig.service->isWorking(); }));
    auto* form = page->findChild<SettingsForm*>();
    ASSERT_TRUE(form);
    // The service fails the request for a token.
    rig.server->answerWith(FakeAgentService::Canned{FakeAgentService::Canned::Kind::status, 500, {}, {}});
    issue(QStringLiteral("Claude"));
    QWidget* row = page->errorLabel()->parentWidget();
    ASSERT_TRUE(row->isVisibleTo(page.get()));
    // Maps the row into the viewport's coordinates, where a row scrolled out of sight lies partly
    // or wholly outside the rectangle. contains() asks for the whole row, so one that is cut off
    // at the edge does not count.
    const auto inView = [&] {
        const QRect shown(row->mapTo(form->viewport(), QPoint()), row->size());
        return form->viewport()->rect().contains(shown);
    };
    // Polled rather than checked once, because the scrolling may come after the layout has made
    // room for the row.
    EXPECT_TRUE(waitUntil(inView));
}
