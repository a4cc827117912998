/*
 * Checks how two kinds of AI result behave as values: a task decomposition and a personal memory
 * result must compare, hash and sit in a QSet consistently. The helpers return the same content on
 * every call, apart from the step title passed in, so when a test changes one field, that field
 * alone explains the difference. The last test pins the raw strings of the memory enumerations and
 * their order.
 */
#include "reminders/TaskDecomposition.h"

#include <QtCore/QSet>

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

ReminderStep step(const char* title)
{
    ReminderStep s;
    // A fixed id makes steps differ by title alone; a new id per call could make two equal-looking
    // lists unequal.
    s.id = QUuid::fromString(QStringLiteral("{6F1C2D9E-2A57-4B8C-9F11-0D3E4A5B6C7D}"));
    s.title = QString::fromUtf8(title);
    return s;
}

PersonalMemoryAIResult::MemoryItem item()
{
    PersonalMemoryAIResult::MemoryItem m;
    m.category = PersonalMemoryAIResult::Category::recentState;
    m.formation = PersonalMemoryAIResult::Formation::inferred;
    m.statement = QStringLiteral("在准备考试");
    m.confidence = 0.8;
    m.sourceNoteIDs = {QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000001}"))};
    return m;
}

TEST(TaskDecompositionResult, StepsCompareInOrder)
{
    const TaskDecompositionResult ab{{step("a"), step("b")}, Date(10)};
    const TaskDecompositionResult ba{{step("b"), step("a")}, Date(10)};
    const TaskDecompositionResult undated{{step("a"), step("b")}, std::nullopt};
    EXPECT_EQ(ab, (TaskDecompositionResult{{step("a"), step("b")}, Date(10)}));
    EXPECT_EQ(qHash(ab), qHash(TaskDecompositionResult{{step("a"), step("b")}, Date(10)}));
    EXPECT_NE(ab, ba);
    EXPECT_NE(ab, undated);
    // Four values go in and ab is there twice, so three remain: step order and the missing date
    // each make a distinct element.
    EXPECT_EQ((QSet<TaskDecompositionResult>{ab, ba, undated, ab}).size(), 3);
}

TEST(PersonalMemoryAIResult, ItemsCompareFieldByField)
{
    const auto base = item();
    auto negativeZero = base;
    auto positiveZero = base;
    // The two zeros compare equal although their bits differ, so a hash over the raw bytes would
    // give equal items different hashes.
    negativeZero.confidence = -0.0;
    positiveZero.confidence = 0.0;
    EXPECT_EQ(negativeZero, positiveZero);
    EXPECT_EQ(qHash(negativeZero), qHash(positiveZero));

    auto expiresToday = base;
    // Zero days must stay distinct from the default that item() leaves in place.
    expiresToday.expiresInDays = 0;
    auto otherFormation = base;
    otherFormation.formation = PersonalMemoryAIResult::Formation::observed;
    auto moreSources = base;
    // Even a null id counts, because the list grows from one entry to two.
    moreSources.sourceNoteIDs.append(QUuid());
    EXPECT_NE(base, expiresToday);
    EXPECT_NE(base, otherFormation);
    EXPECT_NE(base, moreSources);
    EXPECT_EQ((QSet<PersonalMemoryAIResult::MemoryItem>{base, expiresToday, otherFormation, moreSources, base}).size(),
              4);
}

TEST(PersonalMemoryAIResult, InsightIsOptional)
{
    const PersonalMemoryAIResult plain{QStringLiteral("s"), {item()}, std::nullopt};
    const PersonalMemoryAIResult playful{QStringLiteral("s"), {item()},
                                         PersonalMemoryAIResult::PlayfulInsight{QStringLiteral("t"), QString()}};
    // An insight whose second string is empty is still an insight, not the same as none.
    EXPECT_NE(plain, playful);
    EXPECT_EQ(playful, (PersonalMemoryAIResult{QStringLiteral("s"), {item()},
                                               PersonalMemoryAIResult::PlayfulInsight{QStringLiteral("t"), QString()}}));
    EXPECT_EQ((QSet<PersonalMemoryAIResult>{plain, playful, plain}).size(), 2);
}

TEST(PersonalMemoryAIResult, EnumerationsUseTheMemoryRawValues)
{
    QStringList categories;
    for (const auto c : allCases<PersonalMemoryAIResult::Category>())
        categories.append(enumToRaw(c));
    EXPECT_EQ(categories.join(u','), QStringLiteral("aboutMe,active,recentState,gentleReminder"));
    QStringList formations;
    for (const auto f : allCases<PersonalMemoryAIResult::Formation>())
        formations.append(enumToRaw(f));
    EXPECT_EQ(formations.join(u','), QStringLiteral("explicit,inferred,observed,gentlePrompt,device"));
}

} // namespace
