/*
 * Records from a live audio source through the recorder that makeAudioRecorder returns, then
 * examines the file from outside with ffprobe and stat. The target file is created empty and
 * private before recording, so the closing mode check shows that writing into it left its
 * permissions alone. The signal spies are attached before record() so that an early failure is not
 * missed.
 */
#include "capture/AudioRecorder.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtTest/QSignalSpy>

#include <sys/stat.h>

namespace pinwharf::test {
namespace {

/// The first audio stream and the format as ffprobe reads them.
QJsonObject probe(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"),
                                              QStringLiteral("json"), QStringLiteral("-show_streams"),
                                              QStringLiteral("-show_format"), path});
    // EXPECT, because ASSERT needs a void function. If ffprobe cannot start or runs past 30 s, the
    // parse gives an empty object and the caller's checks fail on missing values.
    EXPECT_TRUE(ffprobe.waitForFinished(30'000));
    const QJsonObject out = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    QJsonObject stream = out.value(u"streams").toArray().first().toObject();
    // The container's duration gets its own key, so a duration that the stream itself reports is
    // not overwritten.
    stream.insert(u"format_duration", out.value(u"format").toObject().value(u"duration"));
    return stream;
}

// The wrapper's PulseAudio daemon offers a sine source as the default source.
TEST(RealRecordingTest, RecordsAacIntoTheGivenPrivateFile)
{
    const QString folder = privateCacheDirectory();
    ASSERT_TRUE(preparePrivateFolder(folder));
    const QString path = folder + QStringLiteral("/Pinwharf-RECORDING.m4a");
    ASSERT_TRUE(writeNewFileExclusively(path, {}));

    std::unique_ptr<AudioRecorder> recorder = makeAudioRecorder();
    QSignalSpy progress(recorder.get(), &AudioRecorder::durationChanged);
    QSignalSpy stopped(recorder.get(), &AudioRecorder::stopped);
    QSignalSpy failed(recorder.get(), &AudioRecorder::failed);
    const std::expected<void, QString> started = recorder->record(path);
    ASSERT_TRUE(started) << started.error().toStdString();
    const auto recorded = [&] { return !progress.isEmpty() && progress.last().first().toLongLong() >= 300; };
    // Each wait ends at the next progress signal or after 10 s, so the loop stops at 300 ms
    // recorded, on a failure, or when progress stalls.
    while (!recorded() && failed.isEmpty() && progress.wait(10'000)) {
    }
    ASSERT_TRUE(failed.isEmpty()) << failed.first().first().toString().toStdString();
    ASSERT_TRUE(recorded());
    recorder->stop();
    // wait() counts only signals that arrive after it is called, so stopped has to come from the
    // event loop and not from inside stop().
    ASSERT_TRUE(stopped.wait(10'000));
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(recorder->actualLocation(), path);

    const QJsonObject stream = probe(path);
    EXPECT_EQ(stream.value(u"codec_name").toString(), u"aac"_qs);
    EXPECT_EQ(stream.value(u"sample_rate").toString(), u"44100"_qs);
    // Qt 6.4's GStreamer encoder gives the encoder no channel restriction: the source's negotiated layout.
    EXPECT_GE(stream.value(u"channels").toInt(), 1);
    EXPECT_GT(stream.value(u"format_duration").toString().toDouble(), 0.0);

    struct stat file {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &file), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so none of those
    // may be set either.
    EXPECT_EQ(file.st_mode & 07777, 0600u);
}

} // namespace
} // namespace pinwharf::test
