/*
 * Pins the signatures that tell whether a note's content, or the set of profiles behind a topic,
 * has changed. Some results are compared with fixed digests, so a change to the signed text or its
 * clean-up makes a test fail even if the code stays consistent with itself. The others vary one
 * input at a time and check whether the signature moves. Live notes and archived copies go through
 * separate overloads of makeNoteRelationshipInput, which have to agree on the same content.
 */
#include "model/NoteRecord.h"
#include "relationships/NoteRelationshipArchivedSource.h"
#include "relationships/NoteRelationshipInput.h"
#include "relationships/NoteRelationshipProfile.h"
#include "relationships/RelationshipSignatures.h"

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

// Golden digests computed once with Python's hashlib over the same texts.
constexpr auto kMeetingSignature = "0fecfdd759ed04643671f8951a95ab75a9ec5414d5f98e5c601eb9bf6e6f88b7";
constexpr auto kTwoProfilesSignature = "e933780ccea64f35ebd8027ee9abb4d4dac8bcfbd225475a5e6b2aff473e7053";
constexpr auto kEmptyTextDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The title has spaces and a line break around it on purpose: the golden digest is reached only if
// they are trimmed before signing.
NoteRecord meetingNote()
{
    NoteRecord note;
    note.title = u"  周会纪要 \n"_qs;
    note.tags = {u"工作"_qs, u"会议"_qs};
    note.syncUpdatedAt = Date(800);
    return note;
}

NoteRelationshipProfile profile(const char* id, QChar signatureDigit)
{
    NoteRelationshipProfile p;
    p.noteID = QUuid::fromString(QString::fromLatin1(id));
    p.contentSignature = QString(64, signatureDigit);
    return p;
}

TEST(RelationshipSignatures, InputSignatureMatchesTheGoldenDigest)
{
    const NoteRelationshipInput input = makeNoteRelationshipInput(meetingNote(), u"\t讨论 Q3 计划/预算  "_qs);
    EXPECT_EQ(input.title, u"周会纪要"_qs);
    EXPECT_EQ(input.content, u"讨论 Q3 计划/预算"_qs);
    EXPECT_EQ(input.contentSignature, QLatin1String(kMeetingSignature));
}

TEST(RelationshipSignatures, InputsSignOnlyTheTrimmedCutContent)
{
    NoteRecord base = meetingNote();
    // Six tags are the most an input keeps. The seventh added below is cut before signing, so it
    // changes neither the signature nor the tag count.
    base.tags = {u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs, u"6"_qs};
    NoteRecord seventh = base;
    seventh.tags.append(u"7"_qs);
    NoteRecord spaced = base;
    spaced.title += u"   "_qs;
    const QString signature = makeNoteRelationshipInput(base, u"正文"_qs).contentSignature;
    EXPECT_EQ(makeNoteRelationshipInput(seventh, u"正文"_qs).contentSignature, signature);
    EXPECT_EQ(makeNoteRelationshipInput(seventh, u"正文"_qs).tags.size(), 6);
    EXPECT_EQ(makeNoteRelationshipInput(spaced, u"正文"_qs).contentSignature, signature);
    EXPECT_NE(makeNoteRelationshipInput(base, u"正文。"_qs).contentSignature, signature);

    // A title of 161 characters keeps 160, and the cut never splits a combined character.
    NoteRecord longTitle = base;
    longTitle.title = QString(159, u'长') + u"e\u0301x"_qs;
    // The title is 159 + 3 = 162 UTF-16 units long and the expected one 161, since e and its
    // combining accent count as one character. A cut after 160 units would lose the accent.
    EXPECT_EQ(makeNoteRelationshipInput(longTitle, QString()).title, QString(159, u'长') + u"e\u0301"_qs);
    NoteRecord emptyTitle = base;
    emptyTitle.title = u"标题"_qs;
    emptyTitle.tags.clear();
    EXPECT_EQ(makeNoteRelationshipInput(emptyTitle, QString()).contentSignature,
              u"ad5af901e2e0aa17a77ef977e66fefedfca1adbbfb5b4fd952d4752ff7f6887a"_qs);
}

TEST(RelationshipSignatures, ArchivedCopySignsAsTheLiveNoteAndUsesItsDates)
{
    NoteRecord note = meetingNote();
    note.syncUpdatedAt = Date(900);
    // Three different dates are in play: 900 and 700 on the live note and 650 on the copy. The
    // signatures still have to match, so dates are no part of what is signed.
    note.preservedUpdatedAt = Date(700);
    NoteRelationshipArchivedSource source;
    source.noteID = note.id;
    // The title is copied untrimmed, so the overload for archived sources must clean it in the
    // same way as the one for live notes.
    source.title = note.title;
    source.content = u"讨论 Q3 计划/预算"_qs;
    source.tags = note.tags;
    source.updatedAt = Date(650);
    const NoteRelationshipInput live = makeNoteRelationshipInput(note, u"讨论 Q3 计划/预算"_qs);
    const NoteRelationshipInput archived = makeNoteRelationshipInput(source);
    EXPECT_EQ(live.updatedAt, Date(700)) << "the preserved date comes first";
    EXPECT_EQ(archived.updatedAt, Date(650));
    EXPECT_EQ(archived.contentSignature, live.contentSignature);
    EXPECT_EQ(archived.id, live.id);
}

TEST(RelationshipSignatures, ProfileSetSignatureIsOrderFreeAndContentBound)
{
    const NoteRelationshipProfile nine = profile("9AAAAAAA-0000-4000-8000-000000000001", u'1');
    NoteRelationshipProfile letter = profile("AAAAAAAA-0000-4000-8000-000000000002", u'2');
    EXPECT_EQ(makeProfilesSignature({letter, nine}), QLatin1String(kTwoProfilesSignature));
    EXPECT_EQ(makeProfilesSignature({nine, letter}), QLatin1String(kTwoProfilesSignature));
    // An empty set still gives a full digest and not an empty string.
    EXPECT_EQ(makeProfilesSignature({}), QLatin1String(kEmptyTextDigest));

    // Summary, topics and generation date are left out of the signature: profiling the same
    // content again keeps it, and only ids and content signatures count.
    NoteRelationshipProfile summarised = letter;
    summarised.summary = u"摘要"_qs;
    summarised.topics = {u"主题"_qs};
    summarised.generatedAt = Date(5);
    EXPECT_EQ(makeProfilesSignature({nine, summarised}), QLatin1String(kTwoProfilesSignature));
    letter.contentSignature[0] = u'3';
    const QString changed = makeProfilesSignature({nine, letter});
    EXPECT_NE(changed, QLatin1String(kTwoProfilesSignature));
    // Remembered digests are keyed by ids: the same ids with other content must not be served from memory.
    letter.contentSignature[0] = u'2';
    EXPECT_EQ(makeProfilesSignature({nine, letter}), QLatin1String(kTwoProfilesSignature));
    // Switches back to the changed content and also reverses the order, so the earlier digest has
    // to return whatever was computed in between.
    letter.contentSignature[0] = u'3';
    EXPECT_EQ(makeProfilesSignature({letter, nine}), changed);
}

} // namespace
