/*
 * Checks the text a collection hands to an agent, mostly as one exact string built from the same
 * blocks the prompt should contain. The blocks come in a fixed order: request, instructions,
 * project reference, last progress, note IDs, with a blank line between them. Blocks that have
 * nothing to say are left out. The cases vary the collection ID, the notes, the stored handoffs
 * and the app language.
 */
#include "collections/CollectionHandoffStore.h"
#include "collections/DailyTopicCollection.h"

#include "platform/AppLanguage.h"
#include "relationships/TopicCollectionFixtures.h"

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

const QString kRequest = QStringLiteral("@文珞，请协助处理合集「读书」。");
const QString kInstructions = QStringLiteral(
    "请结合合集笔记与上次进度，梳理已经完成的事和当前卡点，给出接下来可以做的具体步骤。附上支持判断的笔记引用，再整理成一段可保存为随手记的交接摘要。");

QString projectSection(const QString& link)
{
    // Takes the finished link, so callers must pass the collection ID already percent-encoded.
    return QString(QStringLiteral("项目引用：") + link) + QStringLiteral("。我明确要保存时，请用 save_note 的 project_ref 写入这个项目，并用 project_progress 记录进度。");
}

QString sections(const QStringList& parts)
{
    return parts.join(QStringLiteral("\n\n"));
}

// Name and date stay fixed, so differences between prompts come from the ID, the notes or the
// handoffs.
DailyTopicCollection collection(const QString& id)
{
    return DailyTopicCollection{id, QStringLiteral("读书"), {}, {}, std::nullopt, Date(0)};
}

class AgentPrompt : public ::testing::Test {
protected:
    IsolatedHome home;
    CollectionHandoffStore noHandoffs;
};

TEST_F(AgentPrompt, NoNotesAndNoHandoffGiveThreeSections)
{
    EXPECT_EQ(collection("ai").makeAgentPrompt({}, noHandoffs),
              sections({kRequest, kInstructions, projectSection("penrill://project/ai")}));
}

TEST_F(AgentPrompt, DebugCollectionHasNoProjectLine)
{
    const NoteRecord note = collectionNote(1, 1);
    // An ID of this debug form gets no project block, yet the notes passed in are still listed by
    // ID.
    EXPECT_EQ(collection("__debug_ai_collection-1").makeAgentPrompt({note}, noHandoffs),
              sections({kRequest, kInstructions, "请用文珞插件按这些笔记 ID 读取原文：00000001-0000-4000-8000-000000000000"}));
}

TEST_F(AgentPrompt, ProjectLinksArePercentEncoded)
{
    struct Case {
        QString id;
        QString link;
    };
    // Colon, space and slash are escaped, while hyphen, dot, underscore and tilde stay as they
    // are. Text outside ASCII is escaped byte by byte in UTF-8: 读书 is six bytes and so gives six
    // escapes.
    for (const Case& c : {Case{"manual-collection:0A1B2C3D-0000-4000-8000-00000000000F",
                               "penrill://project/manual-collection%3A0A1B2C3D-0000-4000-8000-00000000000F"},
                          Case{"读书", "penrill://project/%E8%AF%BB%E4%B9%A6"},
                          Case{"a b/c~d_e.f", "penrill://project/a%20b%2Fc~d_e.f"}}) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(collectionProjectLink(c.id), c.link);
        EXPECT_TRUE(collection(c.id).makeAgentPrompt({}, noHandoffs).endsWith(projectSection(c.link)));
    }
}

TEST_F(AgentPrompt, ProgressAndNoteIDs)
{
    // Note 2 is passed before note 1 and the ID list keeps that order. Its handoff has a next step
    // alone, so the progress block has one line under its heading.
    NoteRecord first = collectionNote(2, 1, {{"ai", "读书"}});
    first.projectHandoff = ProjectHandoff{QString(), QString(), QStringLiteral("读第三章"), Date(5), std::nullopt};
    const NoteRecord second = collectionNote(1, 1);
    EXPECT_EQ(collection("ai").makeAgentPrompt({first, second}, noHandoffs),
              sections({kRequest, kInstructions, projectSection("penrill://project/ai"), "上次进度\n下一步 — 读第三章",
                        "请用文珞插件按这些笔记 ID 读取原文：00000002-0000-4000-8000-000000000000, "
                        "00000001-0000-4000-8000-000000000000"}));

    // The progress can come from the store with no notes at all. The empty next step gives no
    // line, so the prompt ends with the blocker.
    const CollectionHandoffStore stored({{"ai", ProjectHandoff{"读完两章", "没时间", "", Date(9), std::nullopt}}});
    EXPECT_TRUE(collection("ai").makeAgentPrompt({}, stored).endsWith("\n\n上次进度\n已完成 — 读完两章\n当前卡点 — 没时间"));
    // An entry whose three texts are empty counts as no handoff: not even the heading appears,
    // despite its date.
    const CollectionHandoffStore empty({{"ai", ProjectHandoff{"", "", "", Date(9), std::nullopt}}});
    EXPECT_EQ(collection("ai").makeAgentPrompt({}, empty), collection("ai").makeAgentPrompt({}, noHandoffs));
}

TEST_F(AgentPrompt, TheAppLanguageWritesThePromptButKeepsTheCollectionsOwnName)
{
    AppLanguage::save(QStringLiteral("en"));
    ASSERT_EQ(AppLanguage::current(), AppLanguage::english);
    // The fixed wording turns English, but the mention and the collection's name are data and stay
    // as written.
    const QString prompt = collection("ai").makeAgentPrompt({}, noHandoffs);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("@文珞, please help with the collection “读书”.\n\n"))) << prompt.toStdString();
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("Project reference: penrill://project/ai. When I clearly ask to save, "
                                               "write it to this project with save_note's project_ref, and record the "
                                               "progress with project_progress.")))
        << prompt.toStdString();
}

} // namespace
} // namespace pinwharf::test
