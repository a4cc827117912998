/*
 * Copies a freshly issued token to the X11 clipboard and reads it back through xclip, to check
 * that it is gone 120 clock seconds later unless something else was copied meanwhile. Both tests
 * get their token from issueAndCopy and then move rig.clock by hand, so no real two minutes pass.
 */
#include "agent/AgentTestSupport.h"

#include "capture/Pasteboard.h"
#include "ui/settings/AgentAccessSettingsPage.h"

#include <QtCore/QProcess>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

class AgentTokenClipboardTest : public ::testing::Test {
protected:
    InMemoryKeychain keychain;
    AgentServiceRig rig{keychain};
    Pasteboard board{QGuiApplication::clipboard()};
    std::unique_ptr<AgentAccessSettingsPage> page;

    QString issueAndCopy()
    {
        rig.cloud->accountAvailable = false;
        page = std::make_unique<AgentAccessSettingsPage>(*rig.service, false, board, rig.clock);
        page->show();
        EXPECT_TRUE(waitUntil([&] { return rig.service->status().has_value(); }));
        page->issueButton()->click();
        EXPECT_TRUE(waitUntil([&] { return page->newToken().has_value(); }));
        page->copyTokenButton()->click();
        return page->newToken().value_or(QString());
    }
};

} // namespace

TEST_F(AgentTokenClipboardTest, TokenIsGoneAfterTwoMinutes)
{
    const QString token = issueAndCopy();
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(QString::fromUtf8(xclip({QStringLiteral("-o")})), token);
    // The boundary is exact: at 119 s the token is still there, and one more second, 120 in all,
    // empties the clipboard.
    rig.clock.advance(119.0);
    EXPECT_EQ(QString::fromUtf8(xclip({QStringLiteral("-o")})), token);
    rig.clock.advance(1.0);
    EXPECT_TRUE(xclip({QStringLiteral("-o")}).isEmpty());
}

TEST_F(AgentTokenClipboardTest, SomethingCopiedMeanwhileStays)
{
    ASSERT_FALSE(issueAndCopy().isEmpty());
    const qint64 before = board.changeCount();
    xclip({QStringLiteral("-i")}, QByteArrayLiteral("my own text"));
    // The foreign copy arrives as an event. Advancing the clock before changeCount moves could let
    // the expiry run while the board still looks unchanged.
    ASSERT_TRUE(waitUntil([&] { return board.changeCount() != before; }, 5000));
    rig.clock.advance(120.0);
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QByteArrayLiteral("my own text"));
}
