/*
 * Checks how voice pills share one playing recording through a TodayAudioPlayer, with fake players
 * whose signals the tests emit by hand. A click on a pill or a direct toggle asks the factory for
 * a new player; the recording's id is published on started() and goes away when it is stopped or
 * finishes. The handling of finished() and failed() passes through the event loop, so the tests
 * process events before they look at the outcome.
 */
#include "TodayTestSupport.h"

#include "ui/today/TodayAudioPlayer.h"
#include "ui/today/TodayVoicePill.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// Emits nothing itself: play() just keeps the bytes, and the test decides when started(),
// finished() or failed() arrives.
class FakeAudioPlayer final : public AudioPlayer {
public:
    void play(const QByteArray& bytes, const QString&) override { played = bytes; }
    void stop() override { stopped = true; }
    double position() const override { return 0; }
    double duration() const override { return 0; }
    QByteArray played;
    bool stopped = false;
};

// The default bytes are no playable recording, which is enough because the fake never decodes
// them.
NoteAttachment voice(int n, const QByteArray& bytes = QByteArrayLiteral("RIFF"))
{
    NoteAttachment attachment;
    attachment.id = numberedID(n);
    attachment.contentType = QStringLiteral("audio/wav");
    attachment.data = bytes;
    return attachment;
}

struct FakePlayers {
    // Weak pointers in order of creation. The factory's caller owns the players, so an entry that
    // has turned null shows that its player was deleted.
    QList<QPointer<FakeAudioPlayer>> made;
    // The returned function captures `this`, so a FakePlayers has to outlive the TodayAudioPlayer
    // using it; the tests declare it first for that reason.
    AudioPlayerFactory factory()
    {
        return [this] {
            auto player = std::make_unique<FakeAudioPlayer>();
            made.push_back(player.get());
            return std::unique_ptr<AudioPlayer>(std::move(player));
        };
    }
};

} // namespace

TEST(TodayAudioPlayer, PlayingIsPublishedOnceSoundStartsAndAnotherPillStopsTheFirst)
{
    FakePlayers players;
    TodayAudioPlayer shared(players.factory());
    TodayVoicePill first(voice(1), 75.4, shared);
    TodayVoicePill second(voice(2), std::nullopt, shared);

    first.playButton()->click();
    ASSERT_EQ(players.made.size(), 1);
    EXPECT_EQ(players.made[0]->played, QByteArrayLiteral("RIFF"));
    EXPECT_FALSE(first.isPlaying()); // not before the sound begins
    Q_EMIT players.made[0]->started();
    EXPECT_TRUE(first.isPlaying());
    EXPECT_EQ(first.playButton()->accessibleName(), QStringLiteral("停止播放"));

    second.playButton()->click();
    EXPECT_TRUE(players.made[0].isNull()); // the first was stopped and dropped
    ASSERT_EQ(players.made.size(), 2);
    Q_EMIT players.made[1]->started();
    EXPECT_FALSE(first.isPlaying());
    EXPECT_TRUE(second.isPlaying());

    // The end of playback returns to idle; so does a failure before the start.
    Q_EMIT players.made[1]->finished(true);
    ASSERT_TRUE(waitUntil([&] { return !shared.playingAttachmentID(); }));
    EXPECT_EQ(second.playButton()->accessibleName(), QStringLiteral("播放录音"));
    first.playButton()->click();
    Q_EMIT players.made[2]->failed();
    // started() was never emitted here, so no id was published that could be cleared; the deleted
    // player is what shows that the failure was handled.
    ASSERT_TRUE(waitUntil([&] { return players.made[2].isNull(); }));
    EXPECT_FALSE(shared.playingAttachmentID());
}

TEST(TodayAudioPlayer, ToggleOfThePlayingOneStopsAndUnreadableRecordingsStayIdle)
{
    FakePlayers players;
    TodayAudioPlayer shared(players.factory());
    shared.toggle(voice(1));
    Q_EMIT players.made[0]->started();
    shared.toggle(voice(1));
    EXPECT_FALSE(shared.playingAttachmentID());
    EXPECT_TRUE(players.made[0].isNull());

    // Empty data and no stored file; a stored path outside the attachments folder.
    NoteAttachment missing = voice(2, {});
    shared.toggle(missing);
    missing.storagePath = QStringLiteral("../notes.json");
    shared.toggle(missing);
    // Still the single player of the first toggle: neither attachment got as far as the factory.
    EXPECT_EQ(players.made.size(), 1);

    // A finish still queued from a replaced player does not stop the new one.
    shared.toggle(voice(3));
    Q_EMIT players.made.last()->started();
    // No events run before the next toggle, so the handling of this finish comes up in
    // processEvents(), when recording 4 is already playing.
    Q_EMIT players.made.last()->finished(true);
    shared.toggle(voice(4));
    Q_EMIT players.made.last()->started();
    QCoreApplication::processEvents();
    EXPECT_EQ(shared.playingAttachmentID(), numberedID(4));
}

TEST(TodayVoicePill, SameAttachmentSameBarsAndNoLengthWithoutDuration)
{
    FakePlayers players;
    TodayAudioPlayer shared(players.factory());
    TodayVoicePill withLength(voice(1), 75.4, shared);
    TodayVoicePill without(voice(1), 0.0, shared);
    // Both pills draw the same attachment, so the extra width comes from the length text; a
    // duration of 0.0 counts as none.
    EXPECT_GT(withLength.sizeHint().width(), without.sizeHint().width());
    withLength.playButton()->click();
    Q_EMIT players.made[0]->started();
    EXPECT_TRUE(withLength.isPlaying());
    EXPECT_TRUE(without.isPlaying()); // both show the same attachment
}
