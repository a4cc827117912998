/*
 * Checks playback of recorded voice notes without real audio, first at the level of
 * MemoryAudioPlayer and then through the VoiceNotePlayback row. Bytes go into togglePlayback, the
 * factory hands out a fake that records them, and the test then emits the player's signals by hand
 * to report a length, an end or an error. The results are read back through voicePlaybackProgress
 * or the row's texts. The row test also needs a file on disk and a manual clock, since the row
 * refreshes its position on a timer.
 */
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "storage/DataDirectory.h"
#include "support/TestSupport.h"
#include "ui/notes/attachments/MemoryAudioPlayer.h"
#include "ui/notes/attachments/VoiceNotePlayback.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

// Does nothing on its own: play and stop just record the call, so a test decides when
// durationChanged, finished or failed arrives by emitting it on the fake.
class FakeAudioPlayer : public AudioPlayer {
public:
    void play(const QByteArray& bytes, const QString& contentType) override
    {
        played = bytes;
        type = contentType;
    }
    void stop() override { ++stops; }
    double position() const override { return at; }
    double duration() const override { return length; }

    QByteArray played;
    QString type;
    int stops = 0;
    double at = 0;
    double length = 0;
};

/// Makes fakes and keeps track of them; a failing factory makes none.
struct FakePlayers {
    AudioPlayerFactory factory()
    {
        // The lambda holds a pointer to this FakePlayers, so the object must outlive whatever
        // keeps the factory. refuse is read at call time, which lets a test switch failure on and
        // off after the factory has been handed over.
        return [this]() -> std::unique_ptr<AudioPlayer> {
            if (refuse)
                return nullptr;
            auto player = std::make_unique<FakeAudioPlayer>();
            // Ownership leaves with the return, so a QPointer is kept: it turns null once the
            // player is destroyed instead of dangling.
            made.append(player.get());
            return player;
        };
    }
    // Null when no fake was made, and also when the newest one has been destroyed.
    FakeAudioPlayer* last() const { return made.isEmpty() ? nullptr : made.last().data(); }
    QList<QPointer<FakeAudioPlayer>> made;
    bool refuse = false;
};

const QByteArray kAudio("m4a-bytes");

TEST(PlaybackTime, RoundsAsAskedAndGrowsPastTwoMinuteDigits)
{
    // The flag chooses rounding up: 65.4 s becomes 66 s, 01:06, and without it 65 s, 01:05. Totals
    // use the first form and elapsed times the second.
    EXPECT_EQ(formatPlaybackTime(65.4, true), u"01:06"_qs);
    EXPECT_EQ(formatPlaybackTime(65.4, false), u"01:05"_qs);
    EXPECT_EQ(formatPlaybackTime(6000, false), u"100:00"_qs);
    EXPECT_EQ(formatPlaybackTime(0, false), u"00:00"_qs);
    EXPECT_EQ(formatPlaybackTime(59.999, false), u"00:59"_qs);
}

TEST(MemoryAudioPlayer, PlaysStopsAndShowsProgress)
{
    FakePlayers players;
    MemoryAudioPlayer audio(players.factory());
    // With no length from a player, the optional argument stands in for it; with neither, the
    // total shows dashes.
    EXPECT_EQ(voicePlaybackProgress(audio, std::nullopt).totalText, u"--:--"_qs);
    EXPECT_EQ(voicePlaybackProgress(audio, std::nullopt).elapsedText, u"00:00"_qs);
    EXPECT_EQ(voicePlaybackProgress(audio, 65.4).totalText, u"01:06"_qs);

    // Empty audio never reaches the factory.
    audio.togglePlayback({}, u"audio/mp4"_qs);
    EXPECT_TRUE(players.made.isEmpty());
    audio.togglePlayback(kAudio, u"audio/mp4"_qs);
    ASSERT_TRUE(players.last());
    EXPECT_TRUE(audio.isPlaying());
    EXPECT_EQ(players.last()->played, kAudio);
    EXPECT_EQ(players.last()->type, u"audio/mp4"_qs);

    // The length arrives by signal, while the position is read from the player when progress is
    // asked for. The fraction uses the unrounded values, 3.7 / 65.4, not the whole seconds shown
    // in the texts.
    Q_EMIT players.last()->durationChanged(65.4);
    players.last()->at = 3.7;
    VoicePlaybackProgress progress = voicePlaybackProgress(audio, std::nullopt);
    EXPECT_EQ(progress.elapsedText, u"00:03"_qs);
    EXPECT_EQ(progress.totalText, u"01:06"_qs);
    EXPECT_NEAR(progress.fraction, 3.7 / 65.4, 1e-9);

    // The pointer stays usable after the next toggle because a dropped player is deleted later
    // through the event queue, not at once.
    FakeAudioPlayer* first = players.last();
    // Pressing during playback stops it and makes no second player, hence one stop and still one
    // fake.
    audio.togglePlayback(kAudio, u"audio/mp4"_qs);
    EXPECT_EQ(first->stops, 1);
    EXPECT_FALSE(audio.isPlaying());
    EXPECT_FALSE(audio.hasPlayer());
    EXPECT_EQ(players.made.size(), 1);
    progress = voicePlaybackProgress(audio, std::nullopt);
    EXPECT_EQ(progress.elapsedText, u"00:00"_qs);
    EXPECT_EQ(progress.fraction, 0);
    // The length stays known after the playback.
    EXPECT_EQ(progress.totalText, u"01:06"_qs);
    audio.stop(); // nothing to stop: nothing changes
    EXPECT_FALSE(audio.isPlaying());
}

TEST(MemoryAudioPlayer, AReplacedPlayersLateReportsAreIgnored)
{
    FakePlayers players;
    MemoryAudioPlayer audio(players.factory());
    audio.togglePlayback(kAudio, {});
    // Play, stop, play: the first player has been dropped by the second toggle but still exists,
    // so it can send signals while the second one plays.
    QPointer<FakeAudioPlayer> first = players.last();
    audio.togglePlayback(kAudio, {});
    audio.togglePlayback(kAudio, {});
    ASSERT_EQ(players.made.size(), 2);
    ASSERT_TRUE(first);
    // Any of these three, if still listened to, would show below: playback would end, 99 would
    // become the length, or the current player would be dropped.
    Q_EMIT first->finished(true);
    Q_EMIT first->durationChanged(99);
    Q_EMIT first->failed();
    EXPECT_TRUE(audio.isPlaying());
    EXPECT_TRUE(audio.hasPlayer());
    EXPECT_FALSE(audio.duration().has_value());
    // No event loop runs in this test, so the pending deletion has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first); // the dropped player goes
}

TEST(MemoryAudioPlayer, EndsFinishedFailedOrWithoutAPlayer)
{
    FakePlayers players;
    MemoryAudioPlayer audio(players.factory());

    // To the end: a full bar and both times equal.
    audio.togglePlayback(kAudio, {});
    Q_EMIT players.last()->durationChanged(65.4);
    // Reading the position would give 01:05 here. A finished playback shows the full length
    // instead, so a last position just short of the end doesn't leave the bar incomplete.
    players.last()->at = 65.0;
    Q_EMIT players.last()->finished(true);
    EXPECT_FALSE(audio.isPlaying());
    EXPECT_TRUE(audio.didFinishPlayback());
    VoicePlaybackProgress progress = voicePlaybackProgress(audio, std::nullopt);
    EXPECT_EQ(progress.elapsedText, u"01:06"_qs);
    EXPECT_EQ(progress.totalText, u"01:06"_qs);
    EXPECT_EQ(progress.fraction, 1.0);

    // An error while playing: back to an empty bar.
    audio.togglePlayback(kAudio, {});
    // Starting again clears the finished state, so the bar doesn't stay full.
    EXPECT_FALSE(audio.didFinishPlayback());
    Q_EMIT players.last()->finished(false);
    EXPECT_FALSE(audio.didFinishPlayback());
    EXPECT_EQ(voicePlaybackProgress(audio, std::nullopt).fraction, 0);

    // An error before playback began: idle, the known length untouched.
    audio.togglePlayback(kAudio, {});
    EXPECT_TRUE(audio.isPlaying());
    Q_EMIT players.last()->failed();
    EXPECT_FALSE(audio.isPlaying());
    EXPECT_FALSE(audio.hasPlayer());
    EXPECT_EQ(audio.duration(), std::optional<double>(65.4));

    // No player could be made: idle, and pressing again tries again.
    players.refuse = true;
    audio.togglePlayback(kAudio, {});
    EXPECT_FALSE(audio.isPlaying());
    players.refuse = false;
    audio.togglePlayback(kAudio, {});
    EXPECT_TRUE(audio.isPlaying());
}

class VoiceRow : public ::testing::Test {
protected:
    // The clock member already exists when this body runs, and the destructor body clears the
    // shared pointer before the clock is destroyed.
    VoiceRow() { Clock::setShared(&clock); }
    ~VoiceRow() override { Clock::setShared(nullptr); }

    IsolatedHome home;
    ManualClock clock{Date(700000000)};
    FakePlayers players;
};

TEST_F(VoiceRow, ReadsTheStoredFileOnPressFollowsPlaybackAndStopsWhenItGoes)
{
    ASSERT_TRUE(makePrivateDirectories(attachmentsDirectoryURL()));
    writeFile(attachmentsDirectoryURL() + u"/REC.m4a"_qs, kAudio);
    // The path is relative to the data folder; the row has to resolve it to the file written
    // above.
    const NoteAttachment recording{QUuid::createUuid(), u"voice.m4a"_qs, u"audio/mp4"_qs, {}, u"attachments/REC.m4a"_qs};
    // 42.0 is the stored length, shown as 00:42 until the player reports 65.4 and the total turns
    // into 01:06.
    auto row = std::make_unique<VoiceNotePlayback>(recording, Date(700000000), 42.0, players.factory(), clock);
    EXPECT_EQ(row->elapsedText(), u"00:00"_qs);
    EXPECT_EQ(row->totalText(), u"00:42"_qs);
    EXPECT_EQ(row->playButton()->accessibleName(), u"播放录音"_qs);
    EXPECT_EQ(row->progressBar()->accessibleName(), u"播放进度"_qs);
    EXPECT_EQ(clock.pendingCount(), 0);

    row->playButton()->click();
    ASSERT_TRUE(players.last());
    EXPECT_EQ(players.last()->played, kAudio);
    EXPECT_EQ(row->playButton()->accessibleName(), u"停止播放"_qs);
    Q_EMIT players.last()->durationChanged(65.4);
    players.last()->at = 1.2;
    // A new position reaches the texts when the timer fires, so the clock must move after at is
    // set.
    clock.advance(0.1);
    EXPECT_EQ(row->elapsedText(), u"00:01"_qs);
    EXPECT_EQ(row->progressBar()->accessibleDescription(), u"00:01 / 01:06"_qs);
    players.last()->at = 2.5;
    clock.advance(0.1);
    EXPECT_EQ(row->elapsedText(), u"00:02"_qs);

    Q_EMIT players.last()->finished(true);
    EXPECT_EQ(row->elapsedText(), u"01:06"_qs);
    EXPECT_EQ(clock.pendingCount(), 0); // the timer runs only while playing

    row->playButton()->click();
    // Destroying the row during playback must stop the player. The player itself outlives the row
    // until its deferred deletion, so its stop count can still be read.
    QPointer<FakeAudioPlayer> playing = players.last();
    ASSERT_EQ(players.made.size(), 2);
    row.reset();
    ASSERT_TRUE(playing);
    EXPECT_EQ(playing->stops, 1);
}

} // namespace
} // namespace pinwharf::test
