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

/// A mono 16-bit WAV of a 440 Hz tone.
QByteArray toneWav(double seconds)
{
    const int rate = 22050;
    const int samples = int(rate * seconds);
    QByteArray pcm;
    QDataStream pcmOut(&pcm, QIODevice::WriteOnly);
    pcmOut.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < samples; ++i)
        pcmOut << qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + pcm.size());
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(pcm.size());
    out.writeRawData(pcm.constData(), int(pcm.size()));
    return wav;
}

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
    player.toggle(wavAttachment(1, 5.0));
    ASSERT_TRUE(waitUntil([&] { return player.playingAttachmentID() == numberedID(1); }, 10000));

    player.toggle(wavAttachment(2, 0.5));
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
