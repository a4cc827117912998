/*
 * Gives capture tests a home folder of their own, a manual clock and short builders for text,
 * image and file items. The station paths are plain strings derived from that home, and archives
 * opened here share that folder and clock.
 */
#pragma once

#include "capture/ClipboardHistoryArchive.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace pinwharf::test {

/// Real temporary folders and a manual clock for station tests.
class CaptureFixture : public ::testing::Test {
protected:
    static constexpr double kStart = 800'000'000;

    IsolatedHome home;
    ManualClock clock{Date(kStart)};
    // Must stay below `home`: members initialise in declaration order, and `index` and `files`
    // build on this one in turn.
    QString station = home.dataHome() + QStringLiteral("/pinwharf/Pinwharf");
    QString index = station + QStringLiteral("/clipboard-history.json");
    QString files = station + QStringLiteral("/clipboard-files");

    [[nodiscard]] ClipboardHistoryArchive archive() { return ClipboardHistoryArchive::inFolder(station, clock); }

    static ClipboardHistoryItem text(const QString& t, double createdAt = kStart)
    {
        ClipboardHistoryItem item;
        item.kind = ClipboardPayloadKind::text;
        item.text = t;
        item.createdAt = Date(createdAt);
        return item;
    }
    // The content type is image/png whatever the bytes are, so a test with other bytes has to set
    // it.
    static ClipboardHistoryItem image(const QByteArray& bytes, double createdAt = kStart,
                                      std::optional<QString> name = std::nullopt)
    {
        ClipboardHistoryItem item;
        item.kind = ClipboardPayloadKind::image;
        item.imageData = bytes;
        item.fileName = std::move(name);
        item.fileContentType = QStringLiteral("image/png");
        item.createdAt = Date(createdAt);
        return item;
    }
    // Only the path's last part is read here, so the file need not exist.
    static ClipboardHistoryItem fileAt(const QString& path, double createdAt = kStart)
    {
        ClipboardHistoryItem item;
        item.kind = ClipboardPayloadKind::file;
        item.filePath = path;
        item.fileName = QFileInfo(path).fileName();
        item.createdAt = Date(createdAt);
        return item;
    }
    // lstat does not follow links, so a dangling symlink counts as existing, where QFile::exists
    // would say no.
    static bool exists(const QString& path)
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    }
    static void symlinkTo(const QString& target, const QString& link)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    }
};

} // namespace pinwharf::test
