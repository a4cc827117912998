/*
 * Checks that notes can be exported to and imported from uncompressed ZIP archives. Writer tests
 * open an archive in a temporary directory, add data or files, call finish, then compare the bytes
 * with expected fields, with what readStoredZipEntries returns, or with the output of unzip,
 * bsdtar and Python. Reader tests skip the writer: they join hand-built local entries in memory,
 * so they can produce archives the writer would refuse to make. Limits are passed in as small
 * values so that the edges can be reached cheaply, while separate tests pin the defaults.
 */
#include "notes/ZipContainer.h"

#include "support/TestSupport.h"
#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace pinwharf;
using ZipKind = ZipArchiveError::Kind;
using ImportKind = NoteImportError::Kind;

namespace {

// Passed both to the date helper and to the writer, so expected DOS times do not depend on the
// time zone of the machine that runs the tests.
const QTimeZone kZipShanghai("Asia/Shanghai");

// Takes the numbers as wall-clock time in Shanghai. A test can therefore state the same hour and
// minute it expects to find in the archive, with no conversion in between.
Date shanghaiDate(int y, int mo, int d, int h, int mi, int s)
{
    return Date::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), kZipShanghai));
}

// Appends the lowest byte first, as ZIP fields require: appendLE(out, 20, 2) gives 14 00, and the
// value 0x04034B50 in 4 bytes gives 50 4B 03 04. Bits of the value above the requested width are
// dropped silently.
void appendLE(QByteArray& out, quint64 v, int bytes)
{
    // Runs of zeros may be longer than the value; shifting a 64-bit value by 64 or more is undefined.
    for (int i = 0; i < bytes; ++i)
        out.append(i < 8 ? char((v >> (8 * i)) & 0xFF) : char(0));
}

/// A hand-made local file header (without its name), for the reader's hostile cases.
QByteArray localHeader(qsizetype nameSize, quint32 dataSize, quint16 flags = 0x0800, quint16 method = 0,
                       qsizetype extraSize = 0)
{
    // The fields below add up to the fixed 30 bytes of a local header. Tests that cut or measure
    // archives count on this size: an entry with a one-byte name and 10 bytes of data is 30 + 1 +
    // 10 = 41 bytes.
    QByteArray out;
    appendLE(out, 0x04034B50, 4);
    appendLE(out, 20, 2);
    appendLE(out, flags, 2);
    appendLE(out, method, 2);
    appendLE(out, 0, 8); // time, date, CRC: the reader ignores them
    // Compressed and uncompressed size get the same number, which holds for stored data. The cases
    // that claim method 8 keep plain bytes too, since the header alone has to decide how they are
    // refused.
    appendLE(out, dataSize, 4);
    appendLE(out, dataSize, 4);
    appendLE(out, static_cast<quint64>(nameSize), 2);
    appendLE(out, static_cast<quint64>(extraSize), 2);
    return out;
}

// Lays out header, name, extra field and data in the order the format demands, with lengths taken
// from the arguments. The header is therefore consistent with what follows it; a truncated entry
// is made by cutting the result afterwards, not by lying about a size here.
QByteArray localEntry(const QByteArray& name, const QByteArray& data, quint16 flags = 0x0800, quint16 method = 0,
                      const QByteArray& extra = {})
{
    return localHeader(name.size(), static_cast<quint32>(data.size()), flags, method, extra.size()) + name + extra
        + data;
}

// Signature plus 18 zero bytes makes the 22-byte minimum. Counts and offsets stay zero even when
// entries precede it, so a reader that accepts such an archive must be walking the local headers
// rather than trusting this record.
QByteArray endRecord()
{
    QByteArray out;
    appendLE(out, 0x06054B50, 4);
    out.append(QByteArray(18, '\0'));
    return out;
}

// Gives each test its own temporary directory, which holds the archives as well as the input
// files. Because create refuses a path that exists, a test that opens a second archive needs
// another name or must discard the first.
class ZipWriterTest : public ::testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("out.zip")) const { return m_dir.filePath(name); }

    // Returns the writer by value, so a failure is recorded with EXPECT: the ASSERT macros work
    // only in functions returning void. On failure the caller receives null.
    std::unique_ptr<StreamingZipArchiveWriter> open(ZipWriterLimits limits = {}, const QString& name = QStringLiteral("out.zip"))
    {
        auto writer = StreamingZipArchiveWriter::create(path(name), limits, kZipShanghai);
        EXPECT_TRUE(writer.has_value());
        return writer ? std::move(*writer) : nullptr;
    }

    QString writeInput(const QString& name, const QByteArray& bytes)
    {
        const QString p = m_dir.filePath(name);
        test::writeFile(p, bytes);
        return p;
    }

    // Removed with its contents when the fixture is destroyed, so the default name out.zip is free
    // again in the next test.
    QTemporaryDir m_dir;
};

} // namespace

TEST(ZipCrc, MatchesTheStandardCheckValues)
{
    EXPECT_EQ(zipCRC32(QByteArrayView()), 0u);
    // This is the published check value for CRC-32 over the nine ASCII digits; it pins polynomial,
    // bit order and final inversion together.
    EXPECT_EQ(zipCRC32(QByteArrayView("123456789")), 0xCBF43926u);
    // Continuing across chunks gives the CRC of the whole.
    EXPECT_EQ(zipCRC32(QByteArrayView("6789"), zipCRC32(QByteArrayView("12345"))), 0xCBF43926u);
}

// A DOS date packs the year since 1980, month and day into 7, 4 and 5 bits, and the time packs
// hour, minute and half seconds into 5, 6 and 5. The years that fit are 1980 to 1980 + 127 = 2107.
// An out-of-range year must not disturb the other parts: June 1975 becomes June 1980, not 1
// January 1980.
TEST(ZipDosDate, ClampsEachComponentOnItsOwn)
{
    struct Case {
        const char* label;
        Date date;
        int year, month, day, hour, minute, second;
    };
    // Second 59 is stored as 59 / 2 = 29 and decodes to 58. Unix time 0 is 08:00 in Shanghai, so
    // the expected hour of 8 proves the zone is applied before the year is clamped. A NaN date
    // still needs month 1 and day 1, because zero is not a valid month or day.
    const Case cases[] = {
        {"ordinary", shanghaiDate(2025, 3, 1, 8, 30, 0), 2025, 3, 1, 8, 30, 0},
        {"odd second rounds down", shanghaiDate(2025, 3, 1, 10, 30, 59), 2025, 3, 1, 10, 30, 58},
        {"1975 keeps the rest", shanghaiDate(1975, 6, 15, 13, 45, 20), 1980, 6, 15, 13, 45, 20},
        {"2150 becomes 2107", shanghaiDate(2150, 11, 30, 23, 59, 58), 2107, 11, 30, 23, 59, 58},
        {"local, not UTC", Date::fromUnixSeconds(0), 1980, 1, 1, 8, 0, 0},
        {"no components", Date(std::nan("")), 1980, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const DosDateTime dos = dosDateTime(c.date, kZipShanghai);
        EXPECT_EQ(dos.date >> 9, c.year - 1980) << c.label;
        EXPECT_EQ((dos.date >> 5) & 0xF, c.month) << c.label;
        EXPECT_EQ(dos.date & 0x1F, c.day) << c.label;
        EXPECT_EQ(dos.time >> 11, c.hour) << c.label;
        EXPECT_EQ((dos.time >> 5) & 0x3F, c.minute) << c.label;
        EXPECT_EQ((dos.time & 0x1F) * 2, c.second) << c.label;
    }
}

TEST(ZipLimits, ProductionValues)
{
    // The writer's byte and count limits are the largest values of unsigned 32-bit and 16-bit
    // fields, the widths the classic ZIP records offer. Raising them would need the ZIP64
    // extension. The chunk size is 1 MiB; the reader's byte limits below are 200 MiB and 500 MiB.
    const ZipWriterLimits w;
    EXPECT_EQ(w.maxArchiveBytes, 4294967295ull);
    EXPECT_EQ(w.maxEntryBytes, 4294967295ull);
    EXPECT_EQ(w.maxEntries, 65535);
    EXPECT_EQ(w.maxNameBytes, 65535);
    EXPECT_EQ(w.fileChunkBytes, 1048576);
    const ZipReaderLimits r;
    EXPECT_EQ(r.maxArchiveBytes, 209715200);
    EXPECT_EQ(r.maxTotalEntryBytes, 524288000);
    EXPECT_EQ(r.maxEntries, 10000);
}

// Builds the expected header field by field with appendLE instead of calling the writer's own
// helpers, so a mistake in those helpers cannot cancel itself out.
TEST_F(ZipWriterTest, WritesTheExactLocalHeaderOfAnEmptyEntry)
{
    auto w = open();
    ASSERT_TRUE(w->addData(QStringLiteral("a.txt"), QByteArrayView(), shanghaiDate(2025, 3, 1, 8, 30, 0)));
    ASSERT_TRUE(w->finish());
    const QByteArray bytes = test::readFile(path());
    QByteArray expected;
    appendLE(expected, 0x04034B50, 4);
    appendLE(expected, 20, 2);
    appendLE(expected, 0x0800, 2);
    appendLE(expected, 0, 2);
    appendLE(expected, (8 << 11) | (30 << 5), 2);
    appendLE(expected, ((2025 - 1980) << 9) | (3 << 5) | 1, 2);
    // An empty entry has CRC 0 and two zero sizes, so the three 4-byte fields can be written as
    // one run of 12 zeros.
    appendLE(expected, 0, 12); // CRC and both sizes
    appendLE(expected, 5, 2);
    appendLE(expected, 0, 2);
    expected += "a.txt";
    EXPECT_EQ(bytes.left(expected.size()), expected);
    // The end record closes the file: one entry, central directory right after the 35-byte local entry.
    const QByteArray tail = bytes.right(22);
    EXPECT_EQ(readUInt32LE(tail, 0), 0x06054B50u);
    // Offsets 8 and 10 hold the entry count for this disk and for the archive, 12 the size of the
    // central directory and 16 its start. A central record is 46 fixed bytes plus the name, here
    // 46 + 5 = 51, and the file ends after 35 + 51 + 22 = 108 bytes.
    EXPECT_EQ(readUInt16LE(tail, 8), 1);
    EXPECT_EQ(readUInt16LE(tail, 10), 1);
    EXPECT_EQ(readUInt32LE(tail, 12), 46u + 5u);
    EXPECT_EQ(readUInt32LE(tail, 16), 35u);
    EXPECT_EQ(bytes.size(), 35 + 51 + 22);
    // Exported notes are private, so the archive must not be readable by the group or by others,
    // whatever the umask of the test run.
    EXPECT_EQ(QFileInfo(path()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
}

TEST_F(ZipWriterTest, ReadsBackWhatWasWrittenAndOtherToolsAgree)
{
    // The size is 3,145,745 bytes. With chunks of 1000 that makes 3145 full ones and a last one of
    // 745. The shift by 9 changes the pattern from one 512-byte block to the next, so lost or
    // swapped chunks show up in the comparison.
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 131) ^ (i >> 9));
    const QString bigFile = writeInput(QStringLiteral("big.bin"), big);
    const QString emptyFile = writeInput(QStringLiteral("empty.bin"), {});

    ZipWriterLimits small;
    small.fileChunkBytes = 1000; // many chunks, a short last one
    auto w = open(small);
    const Date when = shanghaiDate(2024, 12, 31, 23, 59, 59);
    ASSERT_TRUE(w->addData(QStringLiteral("随手记/周会/正文.txt"), QByteArray("正文"), when));
    ASSERT_TRUE(w->addFile(QStringLiteral("随手记/周会/附件/01-big.bin"), bigFile, when));
    ASSERT_TRUE(w->addFile(QStringLiteral("empty.bin"), emptyFile, when));
    ASSERT_TRUE(w->addData(QStringLiteral("index.txt"), QByteArrayView("x"), when));
    ASSERT_TRUE(w->finish());
    ASSERT_TRUE(w->finish()) << "a second finish does nothing";
    EXPECT_TRUE(w->isClosed());

    // Reading back with the project's own reader is not enough, since writer and reader could
    // share a mistake. The two external tools below check the same file independently, including
    // the CRCs and, in Python's case, the central directory.
    auto entries = readStoredZipEntries(test::readFile(path()));
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries->size(), 4);
    EXPECT_EQ(entries->value(QStringLiteral("随手记/周会/正文.txt")), QByteArray("正文"));
    EXPECT_EQ(entries->value(QStringLiteral("随手记/周会/附件/01-big.bin")), big);
    // value() also returns an empty array for a missing key, so presence has to be checked
    // separately from emptiness.
    EXPECT_TRUE(entries->contains(QStringLiteral("empty.bin")));
    EXPECT_TRUE(entries->value(QStringLiteral("empty.bin")).isEmpty());

    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), path()});
    ASSERT_TRUE(unzip.waitForFinished(60000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAll().toStdString();

    QProcess python;
    // testzip returns None when the CRCs match; otherwise the assert ends the script with a
    // non-zero status. The listing covers name, size and time: 正文 is 6 bytes in UTF-8, and second
    // 59 comes back as 58.
    python.start(test::python3Executable(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "assert z.testzip() is None\n"
                                 "print('|'.join(i.filename + ':' + str(i.file_size) + ':' + str(i.date_time) "
                                 "for i in z.infolist()))\n"),
                  path()});
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
              QStringLiteral("随手记/周会/正文.txt:6:(2024, 12, 31, 23, 59, 58)|"
                             "随手记/周会/附件/01-big.bin:%1:(2024, 12, 31, 23, 59, 58)|"
                             "empty.bin:0:(2024, 12, 31, 23, 59, 58)|index.txt:1:(2024, 12, 31, 23, 59, 58)")
                  .arg(big.size()));
}

namespace {

/// What `program` prints on its standard output; fails the test when it does not end with status 0.
QString toolOutput(const QString& program, const QStringList& args)
{
    // Uses EXPECT because the function returns a value, so a failing tool is reported while the
    // test goes on with whatever was printed. Standard error is put into the message and kept out
    // of the result.
    QProcess tool;
    tool.start(program, args);
    EXPECT_TRUE(tool.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(tool.exitCode(), 0) << program.toStdString() << ": " << tool.readAllStandardError().toStdString();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace

TEST_F(ZipWriterTest, DesktopToolsListAndExtractChineseNamesAsWritten)
{
    const QList<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("随手记/2025-03-01 周会/正文.txt"), QByteArray("议程")},
        {QStringLiteral("随手记/2025-03-01 周会/附件/01-照片.jpg"), QByteArray("JPEG")},
        {QStringLiteral("随手记索引.txt"), QByteArray("索引")},
    };
    auto w = open();
    for (const auto& [name, bytes] : files)
        ASSERT_TRUE(w->addData(name, bytes, shanghaiDate(2025, 3, 1, 8, 30, 0)));
    ASSERT_TRUE(w->finish());
    const QString archive = path();

    const QString listed = toolOutput(QStringLiteral("unzip"), {QStringLiteral("-l"), archive});
    const QString unzipped = m_dir.filePath(QStringLiteral("unzip"));
    toolOutput(QStringLiteral("unzip"), {QStringLiteral("-q"), archive, QStringLiteral("-d"), unzipped});
    const QStringList tarListed = toolOutput(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), archive})
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString untarred = m_dir.filePath(QStringLiteral("bsdtar"));
    // bsdtar -C changes into a directory that must already exist, whereas unzip -d creates its
    // own.
    ASSERT_TRUE(QDir().mkpath(untarred));
    toolOutput(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), archive, QStringLiteral("-C"), untarred});
    const QStringList pythonListed =
        toolOutput(test::python3Executable(),
                   {QStringLiteral("-c"),
                    QStringLiteral("import sys, zipfile\nprint('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))"),
                    archive})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    QStringList names;
    for (const auto& [name, bytes] : files) {
        names.append(name);
        EXPECT_TRUE(listed.contains(name)) << "unzip -l: " << name.toStdString() << "\n" << listed.toStdString();
        for (const QString& folder : {unzipped, untarred}) {
            const QString extracted = QDir(folder).filePath(name);
            EXPECT_EQ(test::readFile(extracted), bytes) << extracted.toStdString();
            struct stat st {};
            // Extracting as an ordinary file is not enough: without usable mode bits in the
            // central directory a tool could leave the owner unable to open it. The mask 0711
            // takes the owner's three bits and the execute bits of group and others; the remaining
            // bits are left out of the check.
            ASSERT_EQ(::stat(QFile::encodeName(extracted).constData(), &st), 0) << extracted.toStdString();
            // The owner reads and writes it; nobody runs it.
            EXPECT_EQ(st.st_mode & 0711, 0600u) << extracted.toStdString();
        }
    }
    // Comparing lists rather than sets pins the order of addition too, and shows that no separate
    // folder entries are written. Folders appear on extraction because the names contain slashes.
    EXPECT_EQ(tarListed, names);
    EXPECT_EQ(pythonListed, names);
    EXPECT_TRUE(QFileInfo(QDir(unzipped).filePath(QStringLiteral("随手记/2025-03-01 周会/附件"))).isDir());

    // Archives of earlier versions say MS-DOS and carry no modes: the import reads them all the same.
    QByteArray old = test::readFile(archive);
    // The archive has no comment, so the end record is its last 22 bytes, and the field at offset
    // 16 in it gives the start of the central directory.
    const qsizetype centralStart = qsizetype(*readUInt32LE(old, old.size() - 22 + 16));
    // Steps over 46 fixed bytes plus the name, extra field and comment lengths found at offsets
    // 28, 30 and 32. The walk stops at the end record, whose signature differs.
    for (qsizetype at = centralStart; readUInt32LE(old, at) == 0x02014B50u;
         at += 46 + *readUInt16LE(old, at + 28) + *readUInt16LE(old, at + 30) + *readUInt16LE(old, at + 32)) {
        // The upper byte 3 names Unix as the host system and the lower byte 0x14 means format
        // version 2.0. Clearing the byte at offset 5 turns the host into MS-DOS, and offset 38
        // holds the external attributes with the file mode. Both edits keep the length, so the
        // offsets stay valid.
        EXPECT_EQ(readUInt16LE(old, at + 4), quint16(0x0314));
        old[at + 5] = 0;
        old.replace(at + 38, 4, QByteArray(4, '\0'));
    }
    const auto current = readStoredZipEntries(test::readFile(archive));
    const auto earlier = readStoredZipEntries(old);
    ASSERT_TRUE(current && earlier);
    EXPECT_EQ(*earlier, *current);
    EXPECT_EQ(current->size(), files.size());
}

// Some file systems and input methods deliver an accented letter as a base letter plus a combining
// mark. With the limit at 12 bytes this entry is accepted only if composition comes before the
// length check.
TEST_F(ZipWriterTest, StoresNamesInNfcAndCountsTheirLengthAfterComposition)
{
    const QString nfd = QStringLiteral("Cafe\u0301/e\u0301.txt");
    ZipWriterLimits limits;
    // "Café/é.txt" is 12 bytes in NFC, 14 in NFD.
    limits.maxNameBytes = 12;
    auto w = open(limits);
    ASSERT_TRUE(w->addData(nfd, QByteArrayView("x"), Date()));
    ASSERT_TRUE(w->finish());
    auto entries = readStoredZipEntries(test::readFile(path()));
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->keys(), QStringList{QStringLiteral("Caf\u00e9/\u00e9.txt")});
}

TEST_F(ZipWriterTest, NameLengthBounds)
{
    auto w = open();
    const QString longest(65535, QLatin1Char('n'));
    EXPECT_TRUE(w->addData(longest, QByteArrayView("x"), Date()));
    // Three-byte characters: 21,845 × 3 = 65,535 bytes fits, one more does not.
    EXPECT_TRUE(w->addData(QString(21845, QChar(0x4E2D)), QByteArrayView("x"), Date()));
    // A refused entry must leave no trace: the byte count and the entry list stay as they were,
    // and finish still produces a readable archive. Checking the name before writing the header is
    // what keeps later offsets right.
    const quint64 before = w->bytesWritten();
    for (const QString& bad : QStringList{longest + QLatin1Char('n'), QString()}) {
        auto r = w->addData(bad, QByteArrayView("x"), Date());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), ZipArchiveError::invalidEntry(bad));
    }
    EXPECT_EQ(w->bytesWritten(), before);
    EXPECT_EQ(w->entries().size(), 2u);
    ASSERT_TRUE(w->finish());
    auto entries = readStoredZipEntries(test::readFile(path()));
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->contains(longest));
}

// Reaching the limit is not an error in itself; the refusal comes with the fourth entry, and the
// three accepted before it can still be finished and read.
TEST_F(ZipWriterTest, TheEntryAfterTheLastAllowedOneIsRefusedAndWritesNothing)
{
    ZipWriterLimits limits;
    limits.maxEntries = 3;
    auto w = open(limits);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(w->addData(QString::number(i), QByteArrayView("x"), Date()));
    const quint64 before = w->bytesWritten();
    auto r = w->addData(QStringLiteral("3"), QByteArrayView("x"), Date());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ZipKind::tooManyEntries);
    EXPECT_EQ(w->bytesWritten(), before);
    ASSERT_TRUE(w->finish());
    EXPECT_EQ(readStoredZipEntries(test::readFile(path()))->size(), 3);
}

// Adding the entry succeeds under both limits, since its 41 bytes fit. At 109 the failure shows up
// in finish, when the central record and the end record bring the total to 110. The archive then
// stays open until discard removes the partial file.
TEST_F(ZipWriterTest, ArchiveSizeLimitCountsEveryRecord)
{
    // One entry "a" with 10 bytes takes 31 + 10; its central record 47; the end record 22: 110 in all.
    for (const quint64 limit : {110ull, 109ull}) {
        ZipWriterLimits limits;
        limits.maxArchiveBytes = limit;
        // The name includes the limit because the first archive stays on disk and create would
        // refuse to reuse its path.
        auto w = open(limits, QStringLiteral("limit-%1.zip").arg(limit));
        ASSERT_TRUE(w->addData(QStringLiteral("a"), QByteArray(10, 'z'), Date()));
        auto finished = w->finish();
        if (limit == 110) {
            EXPECT_TRUE(finished);
            EXPECT_EQ(QFileInfo(w->destinationPath()).size(), 110);
        } else {
            ASSERT_FALSE(finished);
            EXPECT_EQ(finished.error().kind, ZipKind::archiveTooLarge);
            EXPECT_EQ(finished.error().message(), QStringLiteral("导出内容过大，请分批导出。"));
            EXPECT_FALSE(w->isClosed());
            w->discard();
            EXPECT_FALSE(QFileInfo::exists(w->destinationPath()));
        }
    }
}

TEST_F(ZipWriterTest, EntrySizeLimitAppliesToDataAndFiles)
{
    ZipWriterLimits limits;
    limits.maxEntryBytes = 4;
    const QString four = writeInput(QStringLiteral("four"), "1234");
    const QString five = writeInput(QStringLiteral("five"), "12345");
    auto w = open(limits);
    EXPECT_TRUE(w->addData(QStringLiteral("d4"), QByteArrayView("1234"), Date()));
    EXPECT_TRUE(w->addFile(QStringLiteral("f4"), four, Date()));
    EXPECT_EQ(w->addData(QStringLiteral("d5"), QByteArrayView("12345"), Date()).error(),
              ZipArchiveError::invalidEntry(QStringLiteral("d5")));
    EXPECT_EQ(w->addFile(QStringLiteral("f5"), five, Date()).error(),
              ZipArchiveError::invalidEntry(QStringLiteral("f5")));
    EXPECT_EQ(w->entries().size(), 2u);
}

// The link points to a regular file, so being a link is the sole reason for its refusal. The FIFO
// has no writer: an ordinary blocking open for reading would hang the test here. A missing path is
// reported as a file error instead, which keeps system failures apart from unsuitable input.
TEST_F(ZipWriterTest, RefusesWhatIsNotARegularFile)
{
    const QString target = writeInput(QStringLiteral("target"), "secret");
    const QString link = m_dir.filePath(QStringLiteral("link"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    auto w = open();
    for (const QString& p : QStringList{m_dir.path(), link, fifo}) {
        auto r = w->addFile(QStringLiteral("x"), p, Date());
        ASSERT_FALSE(r) << p.toStdString();
        EXPECT_EQ(r.error(), ZipArchiveError::invalidEntry(QStringLiteral("x"))) << p.toStdString();
    }
    auto missing = w->addFile(QStringLiteral("x"), m_dir.filePath(QStringLiteral("missing")), Date());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ZipKind::file);
    EXPECT_EQ(w->entries().size(), 0u);
}

// The hook alters the input while addFile is at work, so the size and content seen earlier no
// longer match what is read later. Storing such a file would leave a header whose sizes or CRC
// disagree with the data.
TEST_F(ZipWriterTest, AFileThatChangesWhileItIsAddedFailsTheEntry)
{
    struct Case {
        const char* label;
        std::function<void(const QString&)> change;
    };
    const Case cases[] = {
        {"grows", [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("more");
         }},
        {"shrinks", [](const QString& p) { ASSERT_TRUE(QFile::resize(p, 3)); }},
        {"same size, other bytes", [](const QString& p) {
             // ReadWrite opens without truncating, so four bytes at the start are overwritten and
             // the length stays 5000. A size comparison cannot notice this case; the content has
             // to be compared.
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.write("XXXX");
         }},
    };
    for (const Case& c : cases) {
        const QString input = writeInput(QStringLiteral("input"), QByteArray(5000, 'a'));
        ZipWriterLimits limits;
        limits.fileChunkBytes = 1024;
        auto w = open(limits, QStringLiteral("changed.zip"));
        w->setBetweenPassesHookForTesting([&] { c.change(input); });
        auto r = w->addFile(QStringLiteral("附件"), input, Date());
        ASSERT_FALSE(r) << c.label;
        EXPECT_EQ(r.error(), ZipArchiveError::invalidEntry(QStringLiteral("附件"))) << c.label;
        // Besides removing the half-written archive, this frees the name changed.zip for the next
        // round, as create would fail on an existing file.
        w->discard();
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("changed.zip")))) << c.label;
    }
    // A file whose size the system misreports (procfs says 0) is refused too.
    auto w = open({}, QStringLiteral("proc.zip"));
    EXPECT_EQ(w->addFile(QStringLiteral("status"), QStringLiteral("/proc/self/status"), Date()).error().kind,
              ZipKind::invalidEntry);
}

TEST_F(ZipWriterTest, CreatesExclusivelyAndNeverThroughALink)
{
    const QString existing = writeInput(QStringLiteral("existing.zip"), "keep");
    auto again = StreamingZipArchiveWriter::create(existing);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, ZipKind::file);
    EXPECT_EQ(test::readFile(existing), QByteArray("keep"));

    // The link dangles on purpose. Following it would create the file elsewhere, so the absence of
    // that target proves nothing was written through the link.
    const QString target = m_dir.filePath(QStringLiteral("elsewhere"));
    const QString link = m_dir.filePath(QStringLiteral("link.zip"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_FALSE(StreamingZipArchiveWriter::create(link));
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(ZipWriterTest, ErrorMessagesAreTheFixedTexts)
{
    EXPECT_EQ(ZipArchiveError::invalidEntry(QStringLiteral("a.jpg")).message(), QStringLiteral("无法导出文件：a.jpg"));
    EXPECT_EQ(ZipArchiveError::tooManyEntries().message(), QStringLiteral("随手记数量过多，无法生成压缩包。"));
    // The message consists of the system's text for the error number; the path and the operation
    // handed to fileError do not appear in it.
    EXPECT_EQ(ZipArchiveError::fileError(ENOSPC, QStringLiteral("/x/secret-name.zip"), QStringLiteral("write")).message(),
              qt_error_string(ENOSPC));
}

// ---- Reader --------------------------------------------------------------------------------------

TEST(ZipReader, RefusesHostileAndUnsupportedArchives)
{
    struct Case {
        const char* label;
        QByteArray archive;
        ImportKind expected;
    };
    const QByteArray ok = localEntry("ok.txt", "ok");
    QByteArray badSignature = ok;
    badSignature[0] = 'X';
    // Most cases change one thing in an otherwise valid entry. With flag and method both
    // unsupported, the data descriptor decides, so the result is invalidArchive rather than the
    // compression error. Folders alone are refused because they yield no file. The name cut at 33
    // bytes leaves the 30-byte header and three of the six name bytes; "ok" loses the last of its
    // two data bytes.
    const Case cases[] = {
        {"absolute name", localEntry("/etc/x", "x"), ImportKind::invalidArchive},
        {"parent component", localEntry("a/../b", "x"), ImportKind::invalidArchive},
        {"bare parent", localEntry("..", "x"), ImportKind::invalidArchive},
        {"trailing parent", ok + localEntry("a/..", "x"), ImportKind::invalidArchive},
        {"backslash", localEntry("a\\b", "x"), ImportKind::invalidArchive},
        {"data descriptor", localEntry("a", "x", 0x0808), ImportKind::invalidArchive},
        {"data descriptor and deflate", localEntry("a", "x", 0x0808, 8), ImportKind::invalidArchive},
        {"deflated", localEntry("a", "x", 0x0800, 8), ImportKind::compressedArchiveUnsupported},
        {"only an end record", endRecord(), ImportKind::invalidArchive},
        {"only folders", localEntry("a/", {}) + localEntry("a/b/", {}) + endRecord(), ImportKind::invalidArchive},
        {"nothing", QByteArray(), ImportKind::invalidArchive},
        {"unknown signature", badSignature, ImportKind::invalidArchive},
        {"cut header", ok.left(20), ImportKind::invalidArchive},
        {"cut data", ok.left(ok.size() - 1), ImportKind::invalidArchive},
        {"cut name", localEntry("abcdef", {}).left(33), ImportKind::invalidArchive},
        {"empty name", localEntry("", "x"), ImportKind::invalidArchive},
        {"invalid UTF-8 name", localEntry("a\xff", "x"), ImportKind::invalidArchive},
        {"cut UTF-8 name", localEntry("a\xe4\xb8", "x"), ImportKind::invalidArchive},
        {"bad entry after a good one", ok + localEntry("/x", "x"), ImportKind::invalidArchive},
    };
    for (const Case& c : cases) {
        auto r = readStoredZipEntries(c.archive);
        ASSERT_FALSE(r) << c.label;
        EXPECT_EQ(r.error().kind, c.expected) << c.label;
    }
}

TEST(ZipReader, AcceptsOddButSafeNamesAndSkipsFolders)
{
    // Two dots are refused only as a complete path component, so "a..b" passes, and "a/./b" keeps
    // its spelling instead of being normalised. The extra field must be skipped for "name" to
    // yield "n" and for the next header to be found. Of two entries called "x" the later one wins.
    const QByteArray archive = localEntry("a/", {}) + localEntry("a/./b", "1") + localEntry("a..b", "2")
        + localEntry("x", "old") + localEntry("name", "n", 0x0800, 0, "EXTRA") + localEntry("x", "new") + endRecord()
        + "junk after the end record is never read";
    auto r = readStoredZipEntries(archive);
    ASSERT_TRUE(r);
    QHash<QString, QByteArray> expected{{QStringLiteral("a/./b"), "1"},
                                        {QStringLiteral("a..b"), "2"},
                                        {QStringLiteral("name"), "n"},
                                        {QStringLiteral("x"), "new"}};
    EXPECT_EQ(*r, expected);

    // Fewer than four trailing bytes end the walk.
    auto trailing = readStoredZipEntries(localEntry("t", "t") + "abc");
    ASSERT_TRUE(trailing);
    EXPECT_EQ(trailing->value(QStringLiteral("t")), QByteArray("t"));
}

TEST(ZipReader, Limits)
{
    const QByteArray entry = localEntry("a", "0123456789"); // 41 bytes, 10 of data
    ZipReaderLimits limits;

    limits.maxArchiveBytes = entry.size();
    EXPECT_TRUE(readStoredZipEntries(entry, limits));
    limits.maxArchiveBytes = entry.size() - 1;
    EXPECT_EQ(readStoredZipEntries(entry, limits).error().kind, ImportKind::archiveTooLarge);
    // Checked before parsing: even garbage of that size gets the size error.
    EXPECT_EQ(readStoredZipEntries(QByteArray(entry.size(), 'x'), limits).error().kind, ImportKind::archiveTooLarge);

    // Total of entry sizes, duplicates included.
    const QByteArray twice = entry + localEntry("a", "0123456789");
    // Restores the defaults first; the archive limit of 40 bytes set above would otherwise refuse
    // this 82-byte input before the totals are examined.
    limits = {};
    limits.maxTotalEntryBytes = 20;
    EXPECT_TRUE(readStoredZipEntries(twice, limits));
    limits.maxTotalEntryBytes = 19;
    EXPECT_EQ(readStoredZipEntries(twice, limits).error().kind, ImportKind::archiveTooLarge);

    // Count of file names; folders do not count.
    limits = {};
    limits.maxEntries = 3;
    QByteArray three = localEntry("dir/", {});
    for (const char* n : {"dir/1", "dir/2", "dir/3"})
        three += localEntry(n, "x");
    EXPECT_TRUE(readStoredZipEntries(three + localEntry("dir/sub/", {}), limits));
    EXPECT_EQ(readStoredZipEntries(three + localEntry("dir/4", "x"), limits).error().kind,
              ImportKind::archiveTooLarge);
}

// Runs with the default limits. The names differ, so the result size equals the number of entries,
// and the empty data keeps the byte limits far away: the refusal of entry 10,001 can come only
// from the count.
TEST(ZipReader, ProductionEntryCountAtItsEdge)
{
    QByteArray many;
    for (int i = 0; i < 10000; ++i)
        many += localEntry(QByteArray::number(i), {});
    auto r = readStoredZipEntries(many);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 10000);
    EXPECT_EQ(readStoredZipEntries(many + localEntry("10000", {})).error().kind, ImportKind::archiveTooLarge);
    // The byte limits are reached with small values in Limits; ProductionValues pins the real ones.
}

TEST(ZipReader, FieldReadersStopAtTheEnd)
{
    const QByteArray b("\x01\x02\x03\x04", 4);
    // Offset 2 takes the bytes 03 04 and gives 0x0403. A two-byte read at 3 or a four-byte read at
    // 1 would run one byte past the end and yields no value, as does a negative offset. Header
    // parsing can thus detect truncation from the result.
    EXPECT_EQ(readUInt16LE(b, 2), 0x0403);
    EXPECT_EQ(readUInt32LE(b, 0), 0x04030201u);
    EXPECT_FALSE(readUInt16LE(b, 3));
    EXPECT_FALSE(readUInt32LE(b, 1));
    EXPECT_FALSE(readUInt16LE(b, -1));
}

// Compares the complete texts, punctuation included, so a change of wording has to be made here as
// well.
TEST(NoteImportErrorText, ReaderCasesHaveTheirFixedMessages)
{
    EXPECT_EQ(NoteImportError{ImportKind::invalidArchive}.message(), QStringLiteral("这个 ZIP 文件不是有效的文珞备份。"));
    EXPECT_EQ(NoteImportError{ImportKind::compressedArchiveUnsupported}.message(),
              QStringLiteral("这个 ZIP 使用了暂不支持的压缩方式，请先解压后选择导出文件夹。"));
    EXPECT_EQ(NoteImportError{ImportKind::archiveTooLarge}.message(),
              QStringLiteral("导入文件过大，或解压后的内容超过安全上限。"));
}
