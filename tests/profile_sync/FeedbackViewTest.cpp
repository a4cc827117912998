/*
 * Drives the feedback page with typed text and mouse clicks, then reads back its labels, its
 * button and the queue. Submitting is asynchronous, so a test waits with settled() before it looks
 * at the outcome. Opening the page already retries the queue, so a fault meant for that retry is
 * set before open(). Each test declares its service before the page, so the page, which works on
 * the service, is destroyed first.
 */
#include "profile_sync/FeedbackTestSupport.h"
#include "ui/design/WharfPillSegmentedControl.h"
#include "platform/UserDefaults.h"
#include "ui/settings/FeedbackView.h"

#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

/// A service whose submissions fail with "当前无法连接反馈服务。".
class FailingFeedbackService final : public CloudKitFeedbackService {
public:
    using CloudKitFeedbackService::CloudKitFeedbackService;
    // Goes round the queue altogether, so after this failure the editor holds the only copy of the
    // text.
    QCoro::Task<std::expected<bool, CloudKitFeedbackError>> submit(QString, CloudKitFeedbackCategory) override
    {
        co_return std::unexpected(CloudKitFeedbackError{CloudKitFeedbackError::Case::unavailable, {}});
    }
};

class FeedbackPage : public FeedbackTest {
protected:
    std::unique_ptr<FeedbackView> open(CloudKitFeedbackService& service)
    {
        auto page = std::make_unique<FeedbackView>(service);
        page->resize(560, 490);
        page->show();
        return page;
    }
    static void type(FeedbackView& page, const QString& text) { page.editor()->setPlainText(text); }
    // A timeout leaves the page submitting and gives false, so callers assert the result before
    // they read any label.
    static bool settled(FeedbackView& page)
    {
        return waitUntil([&] { return !page.isSubmitting(); }, 20000);
    }
};

// Follows one text from the disabled button to the local queue. White space alone doesn't enable
// the button, and "  an idea \n" is queued as "an idea".
TEST_F(FeedbackPage, TheButtonWaitsForTextAndAnUnreachableServiceKeepsIt)
{
    auto service = feedback();
    auto page = open(*service);
    EXPECT_FALSE(page->submitButton()->isEnabled());
    EXPECT_FALSE(page->editor()->placeholderText().isEmpty());
    type(*page, u" \n "_s);
    EXPECT_FALSE(page->submitButton()->isEnabled());
    type(*page, u"  an idea \n"_s);
    ASSERT_TRUE(page->submitButton()->isEnabled());

    QTest::mouseClick(page->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(settled(*page));
    // The editor may be emptied although nothing was sent, because the queue now holds the text;
    // the status line says that it is kept on this computer.
    EXPECT_TRUE(page->editor()->toPlainText().isEmpty());
    EXPECT_EQ(page->statusLabel()->text(), u"暂时无法连接反馈服务，内容已保存在本机。"_s);
    // isVisibleTo asks whether the label would show whenever the page does, so the answer doesn't
    // depend on the window being on screen.
    EXPECT_TRUE(page->statusLabel()->isVisibleTo(page.get()));
    EXPECT_EQ(page->pendingLabel()->text(), u"还有 1 条反馈保存在本机，将在下次进入此页面时重试。"_s);
    EXPECT_TRUE(page->pendingLabel()->isVisibleTo(page.get()));
    EXPECT_EQ(messages(*service), QStringList{u"an idea"_s});
}

TEST_F(FeedbackPage, ADeliveredSubmissionThanksAndShowsNoPendingLine)
{
    auto service = feedback(u"alice"_s);
    auto page = open(*service);
    type(*page, u"thanks"_s);
    page->submit();
    // Checked before any wait: the page has to be busy by the time submit() returns, or a second
    // click could send the text twice.
    EXPECT_TRUE(page->isSubmitting());
    EXPECT_TRUE(page->submitButton()->isSubmitting());
    EXPECT_FALSE(page->submitButton()->isEnabled());
    ASSERT_TRUE(settled(*page));
    EXPECT_EQ(page->statusLabel()->text(), u"反馈已收到，谢谢。"_s);
    EXPECT_FALSE(page->pendingLabel()->isVisibleTo(page.get()));
    EXPECT_EQ(table("count(*)"), u"1"_s);
}

// Unlike a delivery that is put off, this failure stores nothing, so the text stays in the editor
// and the button is ready for another try.
TEST_F(FeedbackPage, AFailureShowsItsDescriptionAndKeepsTheText)
{
    CloudKitFeedbackService::Options options;
    options.defaults = defaults.get();
    FailingFeedbackService service(std::move(options));
    auto page = open(service);
    type(*page, u"keep me"_s);
    page->submit();
    ASSERT_TRUE(settled(*page));
    EXPECT_EQ(page->statusLabel()->text(), u"当前无法连接反馈服务。"_s);
    EXPECT_EQ(page->editor()->toPlainText(), u"keep me"_s);
    EXPECT_TRUE(page->submitButton()->isEnabled());

    // The line shown follows a language switch.
    UserDefaults::standard().setValue(u"Pinwharf.appLanguage"_s, u"en"_s);
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers before it returns, so the label can be read at once. The status has to be
    // worded anew from the failure kept, not from the text shown.
    QCoreApplication::sendEvent(page.get(), &change);
    EXPECT_EQ(page->statusLabel()->text(), u"The feedback service can't be reached right now."_s);
    // The checks since the language was set aren't fatal, so this line is reached and later tests
    // don't inherit English.
    UserDefaults::standard().removeValue(u"Pinwharf.appLanguage"_s);
}

// The opening retry writes the row but loses the answer, so the page still counts one item.
// Activation sends the same item again, and the table still ends with one row.
TEST_F(FeedbackPage, BecomingActiveWithThePageOpenDeliversTheQueue)
{
    {
        auto offline = feedback();
        ASSERT_TRUE(await(offline->submit(u"waiting"_s, CloudKitFeedbackCategory::other)));
    }
    auto service = feedback(u"alice"_s);
    losing->answersToLose = 1; // the retry of the opening page fails
    auto page = open(*service);
    ASSERT_TRUE(waitUntil([&] { return page->pendingCount() == 1; }, 20000));
    EXPECT_TRUE(page->pendingLabel()->isVisibleTo(page.get()));

    // Emitting the signal by hand tells the page of an activation without changing the
    // application's real state.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return page->pendingCount() == 0; }, 20000));
    EXPECT_FALSE(page->pendingLabel()->isVisibleTo(page.get()));
    EXPECT_EQ(table("count(*)"), u"1"_s);
}

TEST_F(FeedbackPage, TheChosenCategoryIsTheOneSentAndStaysChosen)
{
    auto service = feedback();
    auto page = open(*service);
    WharfPillSegmentedControl* picker = page->categoryPicker();
    ASSERT_EQ(picker->options().size(), 3);
    EXPECT_EQ(picker->options()[1].title, u"问题反馈"_s);
    // The click goes to the middle of the pill at index 1, the one whose title was checked above.
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->pillRect(1).center().toPoint());
    EXPECT_EQ(page->category(), CloudKitFeedbackCategory::issue);
    type(*page, u"a problem"_s);
    page->submit();
    ASSERT_TRUE(settled(*page));
    ASSERT_EQ(service->loadPendingFeedback().size(), 1);
    EXPECT_EQ(service->loadPendingFeedback()[0].category, CloudKitFeedbackCategory::issue);
    // The submission clears the text but not the choice, neither in the page nor in the picker.
    EXPECT_EQ(page->category(), CloudKitFeedbackCategory::issue);
    EXPECT_EQ(picker->selection().toString(), u"issue"_s);
}

} // namespace
} // namespace pinwharf::test
