/*
 * Checks how a review section turns the entries of a range into the text, numbers and signature a
 * summary request is built from. A helper hands a list of entries to a section, prepares it and
 * returns it, so no note store, view or chat service takes part. The cases cover the ordering and
 * thinning of long ranges, the leaving out of sensitive notes, the exact wording of the digest,
 * and the signature, which has to react even to changes that the digest does not show.
 */
#include "MemoryReviewTestSupport.h"

#include "storage/RichTextSupport.h"
#include "ui/memory/review/MemoryReviewSummaryInputs.h"

namespace pinwharf::test {
namespace {

class MemoryReviewInputsTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the isolated home is in place when the language
    // is saved. The expected digests are Chinese, which is why the language is fixed.
    MemoryReviewInputsTest() { AppLanguage::save(QStringLiteral("zh-Hans")); }

    /// The week's section at Wednesday 10:00 over `entries` (newest first), unlocked.
    std::unique_ptr<MemoryReviewSectionState> week(const QList<MemoryReviewEntry>& entries,
                                                   MemoryReviewRange range = MemoryReviewRange::sevenDays)
    {
        // The section is handed a pointer to the fixture's clock, so the returned object must not
        // outlive the test.
        auto section = std::make_unique<MemoryReviewSectionState>(
            range, MemoryReviewSectionState::Environment{nullptr, nullptr, &clock, shanghaiCalendar()});
        section->setInputs(true, entries, notesOf(entries));
        // Called by hand because no view drives the section here; it has to follow setInputs(),
        // whose entries it works on.
        section->prepareSummaryInputs();
        return section;
    }

    IsolatedHome home;
    ManualClock clock{wednesday()};
};

/// `count` notes a minute apart, newest first.
QList<MemoryReviewEntry> notesBack(int count)
{
    QList<MemoryReviewEntry> entries;
    // Entry i is i + 1 minutes old: position 0 is 09:59 and position 159 is 07:20, so list order
    // and age agree.
    for (int i = 0; i < count; ++i)
        entries.append(noteEntry(i + 1, wednesday() - 60.0 * (i + 1)));
    return entries;
}

TEST_F(MemoryReviewInputsTest, LongRangesAreSampledEvenlyFromTheNewest)
{
    struct Case {
        int count;
        // Maps a position in the kept list to the position in the full list it must come from.
        // With 160 entries the last kept one, 79, comes from 158.
        std::function<int(int)> positionOf;
    };
    const Case cases[] = {
        {80, [](int i) { return i; }},
        {81, [](int i) { return i; }}, // the oldest is left out
        {160, [](int i) { return 2 * i; }},
    };
    for (const Case& c : cases) {
        const QList<MemoryReviewEntry> entries = notesBack(c.count);
        const auto section = week(entries, MemoryReviewRange::oneYear);
        const auto& kept = section->preparedSummarySourceEntries();
        // Stops the test on a wrong size, because the loop below reads 80 positions without
        // checking.
        ASSERT_EQ(kept.size(), 80) << c.count;
        for (int i = 0; i < 80; ++i)
            ASSERT_EQ(kept.at(i).id, entries.at(c.positionOf(i)).id) << c.count << " entry " << i;
    }

    // Out of order input is put newest first before sampling; equal dates keep their order.
    QList<MemoryReviewEntry> shuffled{noteEntry(1, wednesday() - 500), noteEntry(2, wednesday() - 100),
                                      memoryEntry(3, wednesday() - 500), noteEntry(4, wednesday() - 100)};
    QStringList ids;
    // Four entries are well under 80, so nothing is thinned and only the ordering shows: the two
    // at -100 first, then the two at -500, each pair in input order.
    for (const MemoryReviewEntry& e : memory_review_inputs::sampledEntries(shuffled))
        ids.append(e.id);
    EXPECT_EQ(ids, (QStringList{shuffled[1].id, shuffled[3].id, shuffled[0].id, shuffled[2].id}));
}

TEST_F(MemoryReviewInputsTest, ASensitiveNoteStaysOutOfThePromptButKeepsItsNumberAndCount)
{
    const QList<MemoryReviewEntry> entries{
        noteEntry(1, wednesday() - 60, u"午饭"_qs, u"吃了面"_qs),
        noteEntry(2, wednesday() - 120, u"工资卡"_qs, u"银行卡号 6222 0212 3456 7890 123"_qs),
        noteEntry(3, wednesday() - 180, u"复诊"_qs, u"拿到体检报告"_qs),
        noteEntry(4, wednesday() - 240, u"散步"_qs, u"走了五公里"_qs),
    };
    const auto section = week(entries);
    QStringList kept;
    for (const MemoryReviewEntry& e : section->preparedSummarySourceEntries())
        kept.append(e.title);
    // Both the bank card and the medical report are held back, leaving the first and the last
    // note.
    EXPECT_EQ(kept, (QStringList{u"午饭"_qs, u"散步"_qs}));
    const QString& digest = section->preparedSummaryDigest();
    // The count line still says four notes although only two are written out, because it describes
    // the whole range.
    EXPECT_TRUE(digest.startsWith(u"统计：0 段记忆，4 条随手记。\n内容：\n[索引 1] "_qs)) << digest.toStdString();
    EXPECT_TRUE(digest.contains(u"\n[索引 4] [随手记"_qs)) << digest.toStdString();
    EXPECT_FALSE(digest.contains(u"6222"_qs));
    // The withheld note keeps number 2, and the walk stays 4 instead of moving up to 2. Closing
    // the gap would make a cited number point at a different index row.
    EXPECT_EQ(section->indexNumberByEntryID().value(entries.at(1).id), 2);
}

TEST_F(MemoryReviewInputsTest, TheDigestOfAThreeEntryRangeReadsAsExpected)
{
    NoteRecord agentNote = userNote(1, shanghai(2025, 3, 5, 9, 30), u"  周会纪要 "_qs);
    agentNote.wasCreatedByAgent = true;
    agentNote.tags = {u"工作"_qs, u"项目"_qs};
    PersonalMemoryItem projectMemory = memoryItem(2, shanghai(2025, 3, 4, 20), u"在准备作品集"_qs, u"每周更新"_qs);
    // Provenance together with project scope is what turns this memory into an agent record with
    // the cautious evidence text.
    projectMemory.provenance = PersonalMemoryProvenance{};
    projectMemory.scope = PersonalMemoryScope::project;
    // 359 characters, then an emoji of two code points and a tail that the 360-character cut drops.
    const QString longText = QString(359, u'字') + u"👍🏽尾巴"_qs;
    NoteRecord untitled = userNote(3, shanghai(2025, 3, 3, 8, 5), u" "_qs);
    untitled.title = u" "_qs;

    const QList<MemoryReviewEntry> entries{MemoryReviewEntry::fromNote(agentNote, u"讨论了发布计划\n"_qs),
                                           MemoryReviewEntry::fromMemory(projectMemory),
                                           MemoryReviewEntry::fromNote(untitled, longText)};
    const auto section = week(entries);

    // Only notes get an index number, so the memory between them has none and the third entry is
    // 2. Titles are trimmed, a blank title becomes 随手记, and the tag part appears only where there
    // are tags.
    const QString expected =
        u"统计：1 段记忆，2 条随手记。\n内容：\n"
        "[索引 1] [Agent 记忆；证据说明：Agent 撰写的项目记录，可能不准确。仅用于描述项目背景，不能作为关于用户本人的证据。] "
        "2025年3月5日 09:30；周会纪要；讨论了发布计划；标签：工作、项目\n"
        "[Agent 记忆；证据说明：Agent 整理的项目记忆，可能不准确。仅用于描述项目背景，不能作为关于用户本人的证据。] "
        "2025年3月4日 20:00；在准备作品集；每周更新\n"
        "[索引 2] [随手记；证据说明：用户记录；是否已发生须以正文措辞为准] 2025年3月3日 08:05；随手记；"_qs +
        QString(359, u'字') + u"👍🏽"_qs;
    EXPECT_EQ(section->preparedSummaryDigest(), expected);

    // The signature reads title and detail untrimmed and counts every entry of the range.
    const QString lines =
        QStringList{entries[0].id + u"|762831000.0|  周会纪要 |讨论了发布计划|"_qs + entries[0].summaryEvidence,
                    entries[1].id + u"|762782400.0|在准备作品集|每周更新|"_qs + entries[1].summaryEvidence,
                    entries[2].id + u"|762653100.0| |"_qs + longText + u'|' + entries[2].summaryEvidence}
            .join(u'\n');
    // The key ends in the range and its entry count, here 3. Dates are seconds since the start of
    // 2001 in UTC: 09:30 in Shanghai is 01:30 UTC, giving 762831000.0. The long text goes in
    // whole, so an edit behind the 360-character cut still changes the signature.
    EXPECT_EQ(section->preparedSummarySignature(),
              contentSignature(u"memory-review-factuality-citations-v3-agent-projects-sevenDays-3"_qs, lines));
}

TEST_F(MemoryReviewInputsTest, TheSignatureFollowsTextsAndTheRangeCount)
{
    QList<MemoryReviewEntry> entries = notesBack(160);
    const QString base = week(entries, MemoryReviewRange::oneYear)->preparedSummarySignature();

    QList<MemoryReviewEntry> edited = entries;
    // Position 0 is part of the sample, so this edit reaches the prompt as well as the signature.
    edited[0].detail += u"。"_qs;
    EXPECT_NE(week(edited, MemoryReviewRange::oneYear)->preparedSummarySignature(), base);

    // One older note falls outside the sample (every second of 161 is still 0, 2, … 158) …
    QList<MemoryReviewEntry> grown = entries;
    // At 500 minutes back this is older than the other 160 notes and lands at position 160, just
    // past the last sampled one, 158.
    grown.append(noteEntry(500, wednesday() - 60.0 * 500));
    const auto grownSection = week(grown, MemoryReviewRange::oneYear);
    EXPECT_EQ(grownSection->preparedSummarySourceEntries(), week(entries, MemoryReviewRange::oneYear)->preparedSummarySourceEntries());
    // … and still changes the signature through the count.
    EXPECT_NE(grownSection->preparedSummarySignature(), base);

    // So does a note that never reaches the prompt.
    QList<MemoryReviewEntry> withSecret = entries;
    withSecret.append(noteEntry(501, wednesday() - 60.0 * 501, u"密码"_qs, u"旧的"_qs));
    // The range now holds 161 entries against 160, which is enough to tell the two signatures
    // apart.
    EXPECT_NE(week(withSecret, MemoryReviewRange::oneYear)->preparedSummarySignature(), base);
}

} // namespace
} // namespace pinwharf::test
