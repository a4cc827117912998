/*
 * Plays real audio bytes through MemoryAudioPlayer on the player from makeAudioPlayer and checks
 * how playback ends. A shared helper starts a clip, waits until it stops by itself, then compares
 * its duration and shown progress. It gets a generated WAV tone first, then the same tone encoded
 * to AAC by ffmpeg. Bytes that hold no audio must stop too, but without counting as finished.
 */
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

void playsToTheEnd(const QByteArray& bytes, const QString& contentType)
{
    MemoryAudioPlayer audio(makeAudioPlayer);
    audio.togglePlayback(bytes, contentType);
    ASSERT_TRUE(audio.isPlaying());
    // A clip that fails also stops playing, so this wait proves only that something ended;
    // didFinishPlayback() below tells the two apart.
    ASSERT_TRUE(waitUntil([&] { return !audio.isPlaying(); }, 15000)) << contentType.toStdString();
    EXPECT_TRUE(audio.didFinishPlayback()) << contentType.toStdString();
    ASSERT_TRUE(audio.duration().has_value());
    // The tone lasts one second; 0.85 to 1.15 passes, which leaves room for the padding AAC adds.
    EXPECT_NEAR(*audio.duration(), 1.0, 0.15);
    const VoicePlaybackProgress progress = voicePlaybackProgress(audio, std::nullopt);
    EXPECT_EQ(progress.fraction, 1.0);
    EXPECT_EQ(progress.elapsedText, progress.totalText);
}

TEST(AudioPlayback, AWavAndAnM4aPlayToTheEnd)
{
    const QByteArray wav = toneWav(1.0);
    playsToTheEnd(wav, QStringLiteral("audio/wav"));

    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    // A machine without ffmpeg fails the test here; it is not skipped.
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
