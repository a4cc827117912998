/*
 * Clicks the copy button of the agent prompt pane and reads the X11 clipboard back through xclip,
 * so the check covers what another program would receive. HTML is placed on the clipboard first;
 * after the copy the test compares the text and goes through every offered target. It then follows
 * the button label through a repeated copy, an unchanged prompt, a changed prompt and a newly
 * built pane. The label expectations are Chinese, so the app language is saved before a view is
 * built.
 */
#include "capture/Pasteboard.h"
#include "platform/AppLanguage.h"
#include "ui/collections/detail/DailyTopicAgentPromptView.h"
#include "support/TestSupport.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// Asks the clipboard owner for TARGETS, the X11 list of formats on offer, which xclip prints one
// per line.
QStringList clipboardTargets()
{
    QStringList targets;
    for (const QString& line : QString::fromUtf8(xclip({QStringLiteral("-t"), QStringLiteral("TARGETS"), QStringLiteral("-o")}))
                                   .split(u'\n', Qt::SkipEmptyParts))
        targets.append(line.trimmed());
    return targets;
}

// The prefix test also admits variants such as text/plain;charset=utf-8, while text/html matches
// none of the three conditions.
bool isTextTarget(const QString& target)
{
    static const QStringList xMeta{QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
                                   QStringLiteral("SAVE_TARGETS")};
    static const QStringList text{QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"), QStringLiteral("TEXT"),
                                  QStringLiteral("COMPOUND_TEXT")};
    return xMeta.contains(target) || text.contains(target) || target.startsWith(QStringLiteral("text/plain"));
}

} // namespace

TEST(AgentPromptClipboard, CopyPutsExactlyThePromptAsTextOnly)
{
    AppLanguage::save(QStringLiteral("zh-Hans"));
    Pasteboard board(QGuiApplication::clipboard());
    // Something richer was on the clipboard before.
    xclip({QStringLiteral("-t"), QStringLiteral("text/html"), QStringLiteral("-i")}, QByteArrayLiteral("<b>old</b>"));
    // The blank line, the indent and the trailing spaces and newline make trimming visible in the
    // comparison.
    const QString prompt = QStringLiteral("请接手「京都旅行」这个项目。\n\n  项目链接：penrill://project/x  \n");
    DailyTopicAgentPromptView view(prompt, &board);
    view.show();
    EXPECT_EQ(view.copyButton()->text(), QStringLiteral("复制"));
    view.copyButton()->click();
    EXPECT_EQ(view.copyButton()->text(), QStringLiteral("已复制"));
    EXPECT_EQ(QString::fromUtf8(xclip({QStringLiteral("-o")})), prompt);
    const QStringList targets = clipboardTargets();
    // An empty list would let the loop below pass without checking a target.
    EXPECT_FALSE(targets.isEmpty());
    for (const QString& target : targets)
        EXPECT_TRUE(isTextTarget(target)) << qPrintable(target);

    // Copying again keeps the label; a changed prompt turns it back.
    view.copyButton()->click();
    EXPECT_EQ(view.copyButton()->text(), QStringLiteral("已复制"));
    view.setPrompt(prompt);
    EXPECT_EQ(view.copyButton()->text(), QStringLiteral("已复制"));
    view.setPrompt(prompt + QStringLiteral("更新"));
    EXPECT_EQ(view.copyButton()->text(), QStringLiteral("复制"));
    // The clipboard still holds the text copied earlier, without the added suffix.
    EXPECT_EQ(QString::fromUtf8(xclip({QStringLiteral("-o")})), prompt);

    // A pane opened anew starts again.
    DailyTopicAgentPromptView reopened(prompt, &board);
    EXPECT_EQ(reopened.copyButton()->text(), QStringLiteral("复制"));
}
