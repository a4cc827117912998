/*
 * Exercises how recomputeArchive merges a local relationship archive with another side's copy and
 * drops what no longer holds. Single characters stand for notes: the builders turn them into fixed
 * UUIDs, and a set of live ids says which notes still exist. Several tests start from an archive
 * that must come back unchanged and alter part of it to show one rule. The last test restates the
 * whole merge over plain lists, in reconciledAsLists, and requires equal results for 300 random
 * pairs of archives.
 */
#include "relationships/NoteRelationshipArchive.h"
#include "relationships/RelationshipSignatures.h"

#include "relationships/RelationshipOrderings.h"
#include "relationships/Topics.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>

using namespace pinwharf;

namespace {

// The character must be a hex digit, or the UUID comes out null. note('1') is
// 11111111-0000-4000-8000-000000000000, so ids sort in the order of their characters.
QUuid note(char c)
{
    return QUuid::fromString(QString(8, QLatin1Char(c)) + u"-0000-4000-8000-000000000000"_qs);
}

// The signature character stands for the note's content: a profile of the same note with another
// character counts as made from different text, which changes the signature of any set it belongs
// to.
NoteRelationshipProfile profile(char c, double generatedAt, QStringList topics = {}, QChar signature = u'a')
{
    NoteRelationshipProfile p;
    p.noteID = note(c);
    p.contentSignature = QString(64, signature);
    p.summary = u"摘要 "_qs + QLatin1Char(c);
    p.topics = std::move(topics);
    p.generatedAt = Date(generatedAt);
    return p;
}

// The id depends only on the two notes, so links of the same pair collide when archives merge, and
// expectations can name a link with strength and date 0.
NoteRelationship link(char a, char b, double strength, double updatedAt, const QString& topic = QString())
{
    NoteRelationship r;
    r.firstNoteID = note(a);
    r.secondNoteID = note(b);
    r.id = NoteRelationship::makeID(r.firstNoteID, r.secondNoteID);
    r.topic = topic;
    r.strength = strength;
    r.judgment = topic;
    r.updatedAt = Date(updatedAt);
    return r;
}

// The container is note F, which is in none of the live sets used here; a source is kept or
// dropped by its own note id.
NoteRelationshipArchivedSource source(char c, double archivedAt)
{
    NoteRelationshipArchivedSource s;
    s.noteID = note(c);
    s.title = u"旧"_qs;
    s.containerNoteID = note('F');
    s.archivedAt = Date(archivedAt);
    return s;
}

// The signature covers the profiles given as carriers of the topic. A preview stays valid only
// while the topic's current carriers produce the same signature.
NoteTopicPreview preview(const QList<NoteRelationshipProfile>& carriers, double generatedAt, const QString& text)
{
    return NoteTopicPreview{makeProfilesSignature(carriers), text, Date(generatedAt)};
}

// Each character of the string is one live note, so "134" gives three ids; an empty string would
// give an empty set.
QSet<QUuid> live(const char* ids)
{
    QSet<QUuid> set;
    for (const char* c = ids; *c; ++c)
        set.insert(note(*c));
    return set;
}

// Already sorted, canonical, within the limits and with nothing stale.
NoteRelationshipArchive canonicalArchive()
{
    NoteRelationshipArchive a;
    a.profiles = {profile('1', 10, {u"阅读"_qs, u"AI"_qs}), profile('2', 11, {u"阅读"_qs}), profile('3', 12, {u"AI"_qs})};
    // Both links are dated 20, later than the profiles of their notes (10 to 12), so neither
    // counts as outdated.
    a.relationships = {link('1', '2', 0.8, 20, u"阅读"_qs), link('1', '3', 0.7, 20, u"AI"_qs)};
    a.archivedSources = {source('4', 30)};
    // Note 5 has a release date but no archived source, and note 4 a source but no release date,
    // so the two entries cannot cancel each other.
    a.archivedSourceDeletionDates = {{note('5'), Date(40)}};
    a.topicPreviews = {{u"阅读"_qs, preview({a.profiles[0], a.profiles[1]}, 50, u"两篇读书笔记"_qs)}};
    a.processedMilestone = 30;
    a.updatedAt = Date(60);
    return a;
}

QStringList idsOf(const QList<NoteRelationship>& relationships)
{
    QStringList ids;
    for (const auto& r : relationships)
        ids.append(r.id);
    return ids;
}

TEST(RelationshipReconciliation, CanonicalArchiveComesBackUnchanged)
{
    const NoteRelationshipArchive archive = canonicalArchive();
    EXPECT_EQ(archive.recomputeArchive(NoteRelationshipArchive::empty(), live("1234")), archive);
    // Every date ties in this merge, and a tie keeps the local entry, so nothing may be duplicated
    // or replaced.
    EXPECT_EQ(archive.recomputeArchive(archive, live("1234")), archive) << "merging with an equal copy";
    EXPECT_EQ(NoteRelationshipArchive::canonicalizeTopics({}, archive), archive);
}

TEST(RelationshipReconciliation, DropsWhatIsNoLongerCurrent)
{
    NoteRelationshipArchive archive = canonicalArchive();
    archive.relationships.append(link('2', '3', 0.5, 11.5)); // older than note 3's profile
    archive.relationships.append(link('3', '3', 0.9, 99));   // a note with itself
    archive.relationships.append(link('2', '4', 0.9, 99));   // 4 has no profile: its date is the distant past

    // Note 2 is missing from the live set, which leaves 1-3 as the only link between two different
    // live notes.
    const NoteRelationshipArchive result = archive.recomputeArchive(NoteRelationshipArchive::empty(), live("134"));
    ASSERT_EQ(result.profiles.size(), 2) << "the deleted note's profile goes";
    EXPECT_EQ(result.profiles[1].noteID, note('3'));
    EXPECT_EQ(idsOf(result.relationships), QStringList{link('1', '3', 0, 0).id}) << "every link of note 2 goes too";
    EXPECT_TRUE(result.topicPreviews.isEmpty()) << "one note left carries the previewed topic";

    // A relationship judged exactly when the later profile was made stays.
    NoteRelationshipArchive equalDate = canonicalArchive();
    // The link's date equals the generatedAt of note 3, the later of the two profiles (11 and 12),
    // so the comparison has to include equality.
    equalDate.relationships = {link('2', '3', 0.5, 12)};
    EXPECT_EQ(equalDate.recomputeArchive(NoteRelationshipArchive::empty(), live("123")).relationships.size(), 1);
}

TEST(RelationshipReconciliation, KeepsFiveStrongestPerNoteGreedily)
{
    // There are no profiles here, so the links' date of 1 cannot be too old and the limit alone
    // decides which are kept.
    NoteRelationshipArchive archive;
    QSet<QUuid> ids = live("0");
    const char others[] = "1234567";
    const double strengths[] = {0.9, 0.8, 0.7, 0.6, 0.6, 0.5, 0.95};
    for (int i = 0; i < 7; ++i) {
        archive.relationships.append(link('0', others[i], strengths[i], 1));
        ids.insert(note(others[i]));
    }
    // Note 0 has seven links and every other note one, so only note 0 reaches the limit. Survivors
    // come back in id order, which puts the strongest link, 0-7, last.
    const NoteRelationshipArchive result = archive.recomputeArchive(NoteRelationshipArchive::empty(), ids);
    // 0.95, 0.9, 0.8, 0.7, then of the two 0.6 links the smaller id (note 4's).
    EXPECT_EQ(idsOf(result.relationships),
              (QStringList{link('0', '1', 0, 0).id, link('0', '2', 0, 0).id, link('0', '3', 0, 0).id,
                           link('0', '4', 0, 0).id, link('0', '7', 0, 0).id}));

    // Greedy: a strong link of a full note is dropped although its other note has room.
    const QList<NoteRelationship> limited = NoteRelationshipArchive::limitRelationshipsPerNote(
        {link('A', 'B', 0.9, 0), link('A', 'C', 0.8, 0), link('B', 'C', 0.7, 0), link('C', 'D', 0.6, 0)}, 2);
    // With a limit of 2, A-B and A-C fill A, then B-C brings B and C to two each. C-D finds C full
    // and is dropped, although D has no link yet.
    EXPECT_EQ(idsOf(limited), (QStringList{link('A', 'B', 0, 0).id, link('A', 'C', 0, 0).id, link('B', 'C', 0, 0).id}));
    EXPECT_TRUE(NoteRelationshipArchive::limitRelationshipsPerNote({link('A', 'B', 0.9, 0)}, 0).isEmpty());
}

TEST(RelationshipReconciliation, NewerSideWinsAndEqualDatesKeepLocal)
{
    const NoteRelationshipArchive local = canonicalArchive();
    NoteRelationshipArchive cloud;
    cloud.profiles = {profile('2', 11, {u"阅读"_qs}, u'b')};
    cloud.profiles[0].summary = u"云端同时生成"_qs;
    // Milestone and update date are each the larger of the two sides, independent of which side's
    // entries win: max(30, 60) is 60 and max(60, 59) is 60.
    cloud.processedMilestone = 60;
    cloud.updatedAt = Date(59);

    NoteRelationshipArchive result = local.recomputeArchive(cloud, live("1234"));
    EXPECT_EQ(result.profiles[1].summary, local.profiles[1].summary) << "same instant: the local profile";
    EXPECT_EQ(result.processedMilestone, 60);
    EXPECT_EQ(result.updatedAt, Date(60));

    // Now 25 beats the local 11. Link 1-2, dated 20, is older than the new profile and goes, while
    // 1-3 does not touch note 2 and stays.
    cloud.profiles[0].generatedAt = Date(25);
    result = local.recomputeArchive(cloud, live("1234"));
    EXPECT_EQ(result.profiles[1].summary, u"云端同时生成"_qs);
    EXPECT_EQ(idsOf(result.relationships), QStringList{link('1', '3', 0, 0).id})
        << "the newer profile retires the older link of its note";
    EXPECT_TRUE(result.topicPreviews.isEmpty()) << "a member was profiled again from other content";
}

TEST(RelationshipReconciliation, ReleaseDatesAgainstArchivedCopies)
{
    // A release at or after the archiving date removes the source and stays on record; an earlier
    // one is itself removed and the source kept. At most one of the two remains for a note.
    const struct {
        const char* name;
        double archivedAt;
        double released;
        bool sourceKept;
        bool releaseKept;
    } cases[] = {
        {"released when archived", 30, 30, false, true},
        {"released later", 30, 31, false, true},
        {"archived again after the release", 30, 29, true, false},
    };
    for (const auto& c : cases) {
        NoteRelationshipArchive local;
        local.archivedSources = {source('4', c.archivedAt)};
        NoteRelationshipArchive cloud;
        cloud.archivedSourceDeletionDates = {{note('4'), Date(c.released)}};
        // The source sits on one side and the release on the other, so they meet only once both
        // archives have been merged.
        const NoteRelationshipArchive result = local.recomputeArchive(cloud, live("4"));
        EXPECT_EQ(result.archivedSources.size() == 1, c.sourceKept) << c.name;
        EXPECT_EQ(result.archivedSourceDeletionDates.contains(note('4')), c.releaseKept) << c.name;
    }

    // The latest release wins; a release without a source stays on every refresh, live or not.
    NoteRelationshipArchive local;
    local.archivedSourceDeletionDates = {{note('5'), Date(10)}, {note('6'), Date(3)}};
    NoteRelationshipArchive cloud;
    cloud.archivedSourceDeletionDates = {{note('5'), Date(5)}, {note('6'), Date(7)}};
    NoteRelationshipArchive result = local.recomputeArchive(cloud, {});
    // A second pass over the result must change nothing, even with no live notes: releases are not
    // filtered by the live set.
    result = result.recomputeArchive(NoteRelationshipArchive::empty(), {});
    EXPECT_EQ(result.archivedSourceDeletionDates, (QHash<QUuid, Date>{{note('5'), Date(10)}, {note('6'), Date(7)}}));

    // A copy of a note no longer live goes, its newer copy from the other side included.
    NoteRelationshipArchive older;
    older.archivedSources = {source('4', 1)};
    NoteRelationshipArchive newer;
    newer.archivedSources = {source('4', 2)};
    // value(0) returns a default source when the list is empty, so a lost entry fails the
    // comparison and does not index out of range.
    EXPECT_EQ(older.recomputeArchive(newer, live("4")).archivedSources.value(0).archivedAt, Date(2));
    EXPECT_TRUE(older.recomputeArchive(newer, live("5")).archivedSources.isEmpty());
}

TEST(RelationshipReconciliation, OneSpellingPerTopicLocalFirst)
{
    NoteRelationshipArchive local;
    // The full-width ａｉ has the same topic key as AI, so note 1 keeps just the first spelling.
    // Spaces are trimmed and inner runs collapsed, and the blank label of note 2 disappears.
    local.profiles = {profile('1', 1, {u"AI"_qs, u"ａｉ"_qs, u"  深度   工作 "_qs}), profile('2', 1, {u"ai"_qs, u"   "_qs})};
    local.relationships = {link('1', '2', 0.9, 5, u"Ai"_qs)};
    NoteRelationshipArchive cloud;
    cloud.profiles = {profile('3', 1, {u"aI"_qs, u"Café"_qs})};
    // The key ignores case and accents. Both spellings are new to the local archive, and profiles
    // are read before relationships, so "Café" wins over "cafe".
    cloud.relationships = {link('1', '3', 0.9, 5, u"cafe"_qs)};

    const NoteRelationshipArchive result = local.recomputeArchive(cloud, live("123"));
    ASSERT_EQ(result.profiles.size(), 3);
    EXPECT_EQ(result.profiles[0].topics, (QStringList{u"AI"_qs, u"深度 工作"_qs}));
    EXPECT_EQ(result.profiles[1].topics, QStringList{u"AI"_qs});
    EXPECT_EQ(result.profiles[2].topics, (QStringList{u"AI"_qs, u"Café"_qs})) << "a new topic keeps its spelling";
    EXPECT_EQ(result.relationships[0].topic, u"AI"_qs);
    EXPECT_EQ(result.relationships[1].topic, u"Café"_qs);

    // Titles handed in win over the archive's own.
    const auto canonical = NoteRelationshipArchive::canonicalizeTopics({{u"ai"_qs, u"Ai"_qs}}, local);
    // The map goes from topic key to title. Its "Ai" replaces the archive's own first spelling
    // "AI", which would have been used otherwise.
    EXPECT_EQ(canonical.profiles[1].topics, QStringList{u"Ai"_qs});
    EXPECT_EQ(canonical.archivedSources, local.archivedSources);
}

TEST(RelationshipReconciliation, PreviewsSurviveWhileValidAndMergeByDate)
{
    const NoteRelationshipArchive local = canonicalArchive();
    const NoteTopicPreview localReading = local.topicPreviews.value(u"阅读"_qs);
    // Profiles 1 and 3 list AI. A cloud preview signed over exactly these two is valid in the
    // merged archive, where the cloud side adds no profiles of its own.
    const QList<NoteRelationshipProfile> aiCarriers{local.profiles[0], local.profiles[2]};

    // Validity is judged before dates. The stale preview is signed over note 1 alone, while notes
    // 1 and 2 carry the topic, so its date of 99 never competes with the local 50.
    const struct {
        const char* name;
        QMap<QString, NoteTopicPreview> cloudPreviews;
        QMap<QString, NoteTopicPreview> expected;
    } cases[] = {
        {"a cloud preview of another topic joins",
         {{u"ai"_qs, preview(aiCarriers, 1, u"AI"_qs)}},
         {{u"阅读"_qs, localReading}, {u"ai"_qs, preview(aiCarriers, 1, u"AI"_qs)}}},
        {"a later cloud preview wins",
         {{u"阅读"_qs, preview({local.profiles[0], local.profiles[1]}, 51, u"云端"_qs)}},
         {{u"阅读"_qs, preview({local.profiles[0], local.profiles[1]}, 51, u"云端"_qs)}}},
        {"equal dates keep the local one",
         {{u"阅读"_qs, preview({local.profiles[0], local.profiles[1]}, 50, u"云端"_qs)}},
         {{u"阅读"_qs, localReading}}},
        {"a stale cloud preview is dropped, not merged",
         {{u"阅读"_qs, preview({local.profiles[0]}, 99, u"云端"_qs)}},
         {{u"阅读"_qs, localReading}}},
    };
    for (const auto& c : cases) {
        NoteRelationshipArchive cloud;
        cloud.topicPreviews = c.cloudPreviews;
        EXPECT_EQ(local.recomputeArchive(cloud, live("1234")).topicPreviews, c.expected) << c.name;
    }

    // A new carrier of the topic changes its signature.
    NoteRelationshipArchive grown = local;
    // Note 4 is live and becomes the third carrier, so the preview signed over notes 1 and 2 no
    // longer matches.
    grown.profiles.append(profile('4', 13, {u"阅读"_qs}));
    EXPECT_TRUE(grown.recomputeArchive(NoteRelationshipArchive::empty(), live("1234")).topicPreviews.isEmpty());
}

TEST(RelationshipReconciliation, TopicCollectionsSkipEmptyKeys)
{
    NoteRelationshipArchive archive;
    // Both spellings of notes fold to one key, whose title is the first one met; the blank label
    // has an empty key and must not appear as a topic.
    archive.profiles = {profile('1', 1, {u"Notes"_qs, u"  "_qs}), profile('2', 1, {u"ＮＯＴＥＳ"_qs})};
    archive.relationships = {link('1', '2', 0.9, 1, u"Plan"_qs)};
    EXPECT_EQ(NoteRelationshipArchive::collectTopicTitles(archive),
              (QHash<QString, QString>{{u"notes"_qs, u"Notes"_qs}, {u"plan"_qs, u"Plan"_qs}}));
    // Only ids in the given set are collected, so note 1 is left out. The link's topic does not
    // appear either, although note 2 is one of its ends.
    EXPECT_EQ(NoteRelationshipArchive::collectNoteIDsByTopic(live("2"), archive),
              (QHash<QString, QSet<QUuid>>{{u"notes"_qs, live("2")}}));
}

// The reconciliation written as plainly as its rule reads, over lists: the merge by first key and strictly newer
// date, the public current test, limit and orders, and the topic spellings.
template <class T, class KeyOf, class DateOf>
QList<T> newerWinsByKey(const QList<T>& local, const QList<T>& other, KeyOf keyOf, DateOf dateOf)
{
    QList<T> merged;
    const auto held = [&](const T& entry) {
        return std::find_if(merged.begin(), merged.end(), [&](const T& m) { return keyOf(m) == keyOf(entry); });
    };
    // For a key repeated within the local list the first entry stays whatever its date: local
    // dates 1 and then 3 keep the entry dated 1.
    for (const T& entry : local)
        if (held(entry) == merged.end())
            merged.append(entry);
    for (const T& entry : other) {
        const auto found = held(entry);
        // A key the merge does not hold yet needs a date after kDistantPast, as if a missing entry
        // had exactly that date. A held key is replaced only by a strictly later one, so ties keep
        // the entry already there, in its position.
        if (found == merged.end() ? dateOf(entry) > kDistantPast : dateOf(entry) > dateOf(*found)) {
            if (found == merged.end())
                merged.append(entry);
            else
                *found = entry;
        }
    }
    return merged;
}

NoteRelationshipArchive reconciledAsLists(const NoteRelationshipArchive& local, const NoteRelationshipArchive& other,
                                          const QSet<QUuid>& valid)
{
    NoteRelationshipArchive out;
    const auto profiles = newerWinsByKey(local.profiles, other.profiles, [](const auto& p) { return p.noteID; },
                                         [](const auto& p) { return p.generatedAt; });
    // Holds every merged profile, including those of notes no longer live; the live set is passed
    // separately to the current test.
    QHash<QUuid, NoteRelationshipProfile> profilesByID;
    for (const auto& p : profiles) {
        profilesByID.insert(p.noteID, p);
        if (valid.contains(p.noteID))
            out.profiles.append(p);
    }
    sortStably(out.profiles, profileOrder);

    // Outdated links are removed before the limit is applied. The other way round they could use
    // up some of a note's five places and push out links that still hold.
    QList<NoteRelationship> current;
    for (const auto& r : newerWinsByKey(local.relationships, other.relationships, [](const auto& r) { return r.id; },
                                        [](const auto& r) { return r.updatedAt; }))
        if (NoteRelationshipArchive::isRelationshipCurrent(r, valid, profilesByID))
            current.append(r);
    out.relationships = NoteRelationshipArchive::limitRelationshipsPerNote(current, 5);
    sortStably(out.relationships, relationshipIDOrder);

    out.archivedSourceDeletionDates = local.archivedSourceDeletionDates;
    // The later release wins per note. With kDistantPast as the default, a release dated exactly
    // then is not taken over from the other side.
    for (auto it = other.archivedSourceDeletionDates.begin(); it != other.archivedSourceDeletionDates.end(); ++it)
        if (it.value() > out.archivedSourceDeletionDates.value(it.key(), kDistantPast))
            out.archivedSourceDeletionDates.insert(it.key(), it.value());
    for (const auto& s : newerWinsByKey(local.archivedSources, other.archivedSources, [](const auto& s) { return s.noteID; },
                                        [](const auto& s) { return s.archivedAt; })) {
        if (out.archivedSourceDeletionDates.contains(s.noteID)
            && out.archivedSourceDeletionDates.value(s.noteID) >= s.archivedAt)
            continue;
        // Only sources archived after their release get here, so that release is obsolete. It is
        // removed before the live check, which means that even a source about to be dropped for a
        // deleted note cancels it.
        out.archivedSourceDeletionDates.remove(s.noteID);
        if (valid.contains(s.noteID))
            out.archivedSources.append(s);
    }
    sortStably(out.archivedSources, archivedSourceOrder);
    out.processedMilestone = std::max(local.processedMilestone, other.processedMilestone);
    out.updatedAt = std::max(local.updatedAt, other.updatedAt);

    // Each key's title: the local archive's first spelling, then the merged archive's.
    QHash<QString, QString> titles = NoteRelationshipArchive::collectTopicTitles(local);
    const auto title = [&](const QString& label) {
        const QString key = topicKey(label);
        if (!key.isEmpty() && !titles.contains(key))
            titles.insert(key, normalizeTopic(label));
    };
    // The lists are already sorted here, and that order decides which spelling counts as first for
    // a key unknown to the local archive. Profiles go before relationships.
    for (const auto& p : out.profiles)
        for (const QString& label : p.topics)
            title(label);
    for (const auto& r : out.relationships)
        title(r.topic);
    // Each non-empty key has a title by now, so the lookup cannot miss. Labels with the same key
    // collapse into the position of the first.
    for (auto& p : out.profiles) {
        QStringList topics;
        QStringList keys;
        for (const QString& label : p.topics) {
            const QString key = topicKey(label);
            if (!key.isEmpty() && !keys.contains(key)) {
                keys.append(key);
                topics.append(titles.value(key));
            }
        }
        p.topics = topics;
    }
    for (auto& r : out.relationships)
        r.topic = topicKey(r.topic).isEmpty() ? normalizeTopic(r.topic) : titles.value(topicKey(r.topic));
    return out;
}

TEST(RelationshipReconciliation, MatchesTheListFormOnRandomArchives)
{
    // Few notes, dates and strengths, so that keys repeat, dates tie and notes fill up; lists in any order.
    std::mt19937 random(51);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const char notes[] = "12345678";
    const QStringList labels{u"AI"_qs, u"ai"_qs, u"ＡＩ"_qs, u" 阅读 "_qs, u"阅读"_qs, u"Café"_qs, u"cafe"_qs, u"  "_qs, u""_qs};
    const double dates[] = {-63'114'076'800.0, 1, 2, 3};
    const auto randomSide = [&] {
        NoteRelationshipArchive side;
        for (int i = pick(8); i > 0; --i) {
            QStringList topics;
            for (int t = pick(4); t > 0; --t)
                topics.append(labels[pick(int(labels.size()))]);
            side.profiles.append(profile(notes[pick(8)], dates[pick(4)], topics, pick(2) ? u'b' : u'a'));
        }
        // Up to 29 links among eight notes push many notes past five. Both ends may be the same
        // note, which covers links that must be dropped.
        for (int i = pick(30); i > 0; --i) {
            NoteRelationship r = link(notes[pick(8)], notes[pick(8)], 0.5 + 0.2 * pick(3), dates[pick(4)] + pick(2),
                                      labels[pick(int(labels.size()))]);
            // About one link in ten takes one of three ids unrelated to its notes, so links of
            // different pairs can collide on id as well.
            if (pick(10) == 0)
                r.id = u"custom-"_qs + QString::number(pick(3));
            // The counter makes links with the same id differ in content.
            r.reason = QString::number(i);
            side.relationships.append(r);
        }
        for (int i = pick(4); i > 0; --i)
            side.archivedSources.append(source(notes[pick(8)], dates[pick(4)]));
        for (int i = pick(3); i > 0; --i)
            side.archivedSourceDeletionDates.insert(note(notes[pick(8)]), Date(dates[pick(4)]));
        // About half the sides are sorted as a finished archive would be, and the rest stay in
        // random order, so the merge cannot rely on sorted input.
        if (pick(2) == 0) {
            sortStably(side.profiles, profileOrder);
            sortStably(side.relationships, relationshipIDOrder);
        }
        side.processedMilestone = pick(5);
        side.updatedAt = Date(dates[pick(4)]);
        return side;
    };
    for (int round = 0; round < 300; ++round) {
        const NoteRelationshipArchive local = randomSide();
        const NoteRelationshipArchive other = pick(3) == 0 ? NoteRelationshipArchive() : randomSide();
        QSet<QUuid> valid;
        // The string_view ends before the terminating zero; looping over the array itself would
        // also pass that zero to note().
        for (const char c : std::string_view(notes))
            if (pick(4) != 0)
                valid.insert(note(c));
        ASSERT_EQ(local.recomputeArchive(other, valid), reconciledAsLists(local, other, valid)) << "round " << round;
    }
}

} // namespace
