/*
 * Runs readUntrustedFile over paths in one temporary folder and checks either the returned bytes
 * or the error code. The folder and its entries are made first, since the case table copies their
 * paths, and a single loop then judges success and refusal alike.
 */
#include "platform/UntrustedFileReader.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>

namespace pinwharf::test {
namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(UntrustedFileReader, RefusesWhatAnotherProcessCouldPlant)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("inbox.json"));
    writeBytes(file, QByteArray(10, 'x'));
    const QString link = dir.filePath(QStringLiteral("link.json"));
    ASSERT_TRUE(QFile::link(file, link));
    const QString fifo = dir.filePath(QStringLiteral("fifo.json"));
    // Nothing opens this fifo for writing, so a plain blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    struct Case {
        const char* name;
        QString path;
        qint64 cap;
        std::optional<FileError::Code> error;
    };
    // The cap is inclusive: the file holds 10 bytes, so cap 10 returns them all, while cap 9 gives
    // tooLarge and not a shortened read.
    const Case cases[] = {
        {"regular file at the cap", file, 10, std::nullopt},
        {"one byte over the cap", file, 9, FileError::Code::tooLarge},
        {"missing", dir.filePath(QStringLiteral("none.json")), 10, FileError::Code::notFound},
        {"symlink to a good file", link, 10, FileError::Code::pathRefused},
        {"fifo does not block", fifo, 10, FileError::Code::pathRefused},
        {"folder", dir.path(), 10, FileError::Code::pathRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = readUntrustedFile(c.path, c.cap);
        if (c.error) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().code, *c.error);
        } else {
            ASSERT_TRUE(read);
            EXPECT_EQ(*read, QByteArray(10, 'x'));
        }
    }
}

} // namespace
} // namespace pinwharf::test
