#include "capture/QtAudioPlayer.h"
#include "support/TestSupport.h"
#include "ui/notes/attachments/MemoryAudioPlayer.h"
#include "ui/notes/attachments/VoiceNotePlayback.h"

#include <QtCore/QDataStream>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace pinwharf::test {
namespace {

/// One second of a 440 Hz tone, 16-bit mono PCM at 44,100 Hz.
QByteArray oneSecondWav()
{
    constexpr int rate = 44100;
    QByteArray samples;
    QDataStream out(&samples, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < rate; ++i)
        out << qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
    QByteArray wav;
    QDataStream head(&wav, QIODevice::WriteOnly);
    head.setByteOrder(QDataStream::LittleEndian);
    head.writeRawData("RIFF", 4);
    head << quint32(36 + samples.size());
    head.writeRawData("WAVEfmt ", 8);
    head << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    head.writeRawData("data", 4);
    head << quint32(samples.size());
    return wav + samples;
}

void playsToTheEnd(const QByteArray& bytes, const QString& contentType)
{
    MemoryAudioPlayer audio(makeAudioPlayer);
    audio.togglePlayback(bytes, contentType);
    ASSERT_TRUE(audio.isPlaying());
    ASSERT_TRUE(waitUntil([&] { return !audio.isPlaying(); }, 15000)) << contentType.toStdString();
    EXPECT_TRUE(audio.didFinishPlayback()) << contentType.toStdString();
    ASSERT_TRUE(audio.duration().has_value());
    EXPECT_NEAR(*audio.duration(), 1.0, 0.15);
    const VoicePlaybackProgress progress = voicePlaybackProgress(audio, std::nullopt);
    EXPECT_EQ(progress.fraction, 1.0);
    EXPECT_EQ(progress.elapsedText, progress.totalText);
}

TEST(AudioPlayback, AWavAndAnM4aPlayToTheEnd)
{
    const QByteArray wav = oneSecondWav();
    playsToTheEnd(wav, QStringLiteral("audio/wav"));

    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    ASSERT_FALSE(ffmpeg.isEmpty());
    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("tone.wav")), wav);
    QProcess encode;
    encode.start(ffmpeg, {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"),
                          folder.filePath(QStringLiteral("tone.wav")), QStringLiteral("-c:a"), QStringLiteral("aac"),
                          folder.filePath(QStringLiteral("tone.m4a"))});
    ASSERT_TRUE(encode.waitForFinished(30000));
    ASSERT_EQ(encode.exitCode(), 0) << encode.readAllStandardError().toStdString();
    playsToTheEnd(readFile(folder.filePath(QStringLiteral("tone.m4a"))), QStringLiteral("audio/mp4"));
}

TEST(AudioPlayback, BytesThatAreNoAudioFailWithoutPlaying)
{
    MemoryAudioPlayer audio(makeAudioPlayer);
    audio.togglePlayback(QByteArray(4096, 'x'), QStringLiteral("audio/mp4"));
    ASSERT_TRUE(waitUntil([&] { return !audio.isPlaying(); }, 15000));
    EXPECT_FALSE(audio.didFinishPlayback());
    EXPECT_FALSE(audio.hasPlayer());
}

} // namespace
} // namespace pinwharf::test
