/*
 * Drives TodayAudioPlayer with the players that makeAudioPlayer builds, waiting in real time for
 * sound to start and end. Each test toggles a recording, waits until its id is published as
 * playing, and then waits for the empty id that means idle.
 */
#include "support/TestSupport.h"

#include "capture/QtAudioPlayer.h"
#include "ui/today/TodayAudioPlayer.h"

#include <gtest/gtest.h>

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>

#include <cmath>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

NoteAttachment wavAttachment(int n, double seconds)
{
    NoteAttachment attachment;
    attachment.id = numberedID(n);
    attachment.contentType = QStringLiteral("audio/wav");
    attachment.data = toneWav(seconds);
    return attachment;
}

} // namespace

TEST(TodayRealPlayback, SecondRecordingStopsTheFirstAndTheEndReturnsToIdle)
{
    TodayAudioPlayer player(&makeAudioPlayer);
    // Five seconds keeps this recording sounding until the second toggle, so it is stopped by that
    // toggle and not by its own end.
    player.toggle(wavAttachment(1, 5.0));
    ASSERT_TRUE(waitUntil([&] { return player.playingAttachmentID() == numberedID(1); }, 10000));

    player.toggle(wavAttachment(2, 0.5));
    // No events run in between: the toggle itself must drop the first id. Idle passes here too,
    // because the second id appears only once its sound starts.
    EXPECT_NE(player.playingAttachmentID(), numberedID(1));
    ASSERT_TRUE(waitUntil([&] { return player.playingAttachmentID() == numberedID(2); }, 10000));
    // Half a second of sound, then idle by itself.
    ASSERT_TRUE(waitUntil([&] { return !player.playingAttachmentID(); }, 10000));
}

TEST(TodayRealPlayback, RecordingInMpeg4AudioPlaysToTheEnd)
{
    NoteAttachment attachment;
    attachment.id = numberedID(3);
    attachment.contentType = QStringLiteral("audio/mp4");
    attachment.data = readFile(fixturePath(QStringLiteral("voice/tone.m4a")));
    ASSERT_FALSE(attachment.data.isEmpty());
    TodayAudioPlayer player(&makeAudioPlayer);
    player.toggle(attachment);
    ASSERT_TRUE(waitUntil([&] { return player.playingAttachmentID() == numberedID(3); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !player.playingAttachmentID(); }, 15000));
}
