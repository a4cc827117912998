/*
 * Writes and reads ZIP archives whose entries are stored uncompressed. The writer sends each
 * entry's local header and data through one output buffer and remembers what the central directory
 * needs; finish() writes that directory, so it has to follow the last add. Offsets come from a
 * running byte count, which is why output must pass through writeBytes(). The reader takes an
 * archive held in memory, walks the local headers from the start and stops at the first central
 * directory or end record, without using the directory. Multi-byte fields are put together byte by
 * byte, so the host's byte order doesn't matter.
 */
#include "notes/ZipContainer.h"

#include "platform/AppLanguage.h"

#include <QtCore/QFile>
#include <QtCore/QStringDecoder>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pinwharf {

namespace {

constexpr quint32 kLocalHeaderSignature = 0x04034B50;
constexpr quint32 kCentralHeaderSignature = 0x02014B50;
constexpr quint32 kEndRecordSignature = 0x06054B50;
constexpr quint16 kVersion = 20;
// Unix host, 2.0. Info-ZIP's unzip reads names of an MS-DOS host through a DOS code page even when the
// UTF-8 flag is set, so Chinese names came out garbled; our own reader ignores this field.
constexpr quint16 kVersionMadeBy = (3 << 8) | kVersion;
// A regular file, rw-r--r--, in the high half, where Unix hosts keep the mode. Only files are written: the
// folders that unzip makes on the way get the user's usual mode.
constexpr quint32 kFileExternalAttributes = quint32(S_IFREG | 0644) << 16;
constexpr quint16 kUtf8NameFlag = 0x0800;
constexpr quint16 kDataDescriptorFlag = 0x0008;
// The fixed part of a local header; the name starts right after it, followed by the extra field
// and the data.
constexpr qsizetype kLocalHeaderSize = 30;
// Small records are gathered so that 10,000 notes don't cost 40,000 write calls.
constexpr qsizetype kOutputBufferBytes = 256 * 1024;

void appendUInt16LE(QByteArray& out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

// Lowest byte first: 0x04034B50 goes out as 50 4B 03 04, which begins with the letters "PK".
void appendUInt32LE(QByteArray& out, quint32 v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((v >> shift) & 0xFF));
}

void closeFileQuietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// read(2) that retries interrupted calls; -1 with errno on failure.
qint64 readSome(int fd, char* buffer, qint64 length)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, static_cast<size_t>(length));
        // A short count, or 0 at the end of the file, is passed on as it is, so callers have to
        // loop until they have what they need.
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool isUnsafeEntryName(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return true;
    // Compares whole components: "a/../b" is refused, while "a..b/c" passes.
    const auto parts = QStringView(name).split(QLatin1Char('/'));
    return std::any_of(parts.begin(), parts.end(), [](QStringView p) { return p == QLatin1String(".."); });
}

} // namespace

// ---- Errors ----------------------------------------------------------------------------------

QString ZipArchiveError::message() const
{
    switch (kind) {
    case Kind::invalidEntry:
        // The lookup gets the text with its placeholder still in it; the entry name is put in
        // afterwards.
        return L(QStringLiteral("无法导出文件：%@")).replace(QLatin1String("%@"), entryName);
    case Kind::tooManyEntries:
        return L(QStringLiteral("随手记数量过多，无法生成压缩包。"));
    case Kind::archiveTooLarge:
        return L(QStringLiteral("导出内容过大，请分批导出。"));
    case Kind::file:
        return file.osError != 0 ? qt_error_string(file.osError) : file.message();
    }
    return {};
}

// ---- CRC and DOS dates -----------------------------------------------------------------------

quint32 zipCRC32(QByteArrayView bytes, quint32 crc)
{
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
    qsizetype left = bytes.size();
    while (left > 0) {
        // zlib takes the length as a uInt, so longer input goes in steps of 1 GiB. Each step
        // continues from the previous CRC, and callers can chain chunks the same way. Empty input
        // skips the loop and returns `crc` unchanged, which also keeps a null pointer from zlib,
        // where it would reset the value.
        const uInt step = static_cast<uInt>(std::min<qsizetype>(left, 1 << 30));
        crc = static_cast<quint32>(::crc32(crc, data, step));
        data += step;
        left -= step;
    }
    return crc;
}

DosDateTime dosDateTime(Date date, const QTimeZone& zone)
{
    // The earliest moment a DOS date can hold; it stays in place when the date has no usable
    // components.
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    const double unixSeconds = std::floor(date.unixSeconds());
    // Beyond a few million years QDateTime's millisecond arithmetic overflows; such dates have no components.
    if (std::isfinite(unixSeconds) && std::fabs(unixSeconds) < 1e14) {
        const QDateTime dt = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(unixSeconds), zone);
        if (dt.isValid()) {
            year = dt.date().year();
            month = dt.date().month();
            day = dt.date().day();
            hour = dt.time().hour();
            minute = dt.time().minute();
            second = dt.time().second();
        }
    }
    // The year has seven bits counted from 1980, hence 2107 as the last. Just the year is moved:
    // 15 June 1975 becomes 15 June 1980.
    year = std::clamp(year, 1980, 2107);
    month = std::clamp(month, 1, 12);
    day = std::clamp(day, 1, 31);
    hour = std::clamp(hour, 0, 23);
    minute = std::clamp(minute, 0, 59);
    second = std::clamp(second, 0, 59);
    DosDateTime out;
    // 2025-03-01 08:30:07 gives the date (45 << 9) | (3 << 5) | 1 = 0x5A61 and the time (8 << 11)
    // | (30 << 5) | 3 = 0x43C3. Seconds are kept in steps of two, so 7 is read back as 6.
    out.date = static_cast<quint16>(((year - 1980) << 9) | (month << 5) | day);
    out.time = static_cast<quint16>((hour << 11) | (minute << 5) | (second / 2));
    return out;
}

// ---- Writer ----------------------------------------------------------------------------------

StreamingZipArchiveWriter::StreamingZipArchiveWriter(QString path, int fd, ZipWriterLimits limits, QTimeZone zone)
    : m_path(std::move(path)), m_fd(fd), m_limits(limits), m_zone(std::move(zone))
{
    m_buffer.reserve(kOutputBufferBytes);
}

std::expected<std::unique_ptr<StreamingZipArchiveWriter>, ZipArchiveError>
StreamingZipArchiveWriter::create(const QString& path, ZipWriterLimits limits, QTimeZone zone)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes the call fail when the path already exists, so an existing file is not
    // overwritten; mode 0600 gives access to the owner alone.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(ZipArchiveError::fileError(errno, path, QStringLiteral("create")));
    return std::unique_ptr<StreamingZipArchiveWriter>(
        new StreamingZipArchiveWriter(path, fd, limits, std::move(zone)));
}

StreamingZipArchiveWriter::~StreamingZipArchiveWriter()
{
    // Closes without flushing or writing the directory, and leaves the file on disk. An export
    // that is given up needs discard() to remove it.
    closeQuietly();
}

void StreamingZipArchiveWriter::closeQuietly()
{
    closeFileQuietly(m_fd);
    // The -1 makes a second close do nothing and lets writeBytes() refuse further output with
    // EBADF.
    m_fd = -1;
}

StreamingZipArchiveWriter::Result StreamingZipArchiveWriter::writeFully(QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    // write(2) may accept fewer bytes than offered, so the rest is offered again. The byte count
    // isn't touched here, because writeBytes() keeps it.
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(ZipArchiveError::fileError(errno, m_path, QStringLiteral("write")));
        }
        p += n;
        left -= n;
    }
    return {};
}

StreamingZipArchiveWriter::Result StreamingZipArchiveWriter::flushBuffer()
{
    if (m_buffer.isEmpty())
        return {};
    auto written = writeFully(m_buffer);
    // The buffer is emptied even when the write failed, although its bytes were already counted.
    // After an error the offsets no longer match the file, and the writer has to be discarded.
    m_buffer.clear();
    return written;
}

StreamingZipArchiveWriter::Result StreamingZipArchiveWriter::writeBytes(QByteArrayView bytes)
{
    if (m_fd < 0)
        return std::unexpected(ZipArchiveError::fileError(EBADF, m_path, QStringLiteral("write")));
    // m_bytesWritten includes bytes still in the buffer, so it is the archive offset of the next
    // byte. The limit is tested before anything is stored, so a refused piece changes neither
    // buffer nor count.
    if (m_bytesWritten + static_cast<quint64>(bytes.size()) > m_limits.maxArchiveBytes)
        return std::unexpected(ZipArchiveError::archiveTooLarge());
    if (m_buffer.size() + bytes.size() <= kOutputBufferBytes) {
        m_buffer.append(bytes);
    } else {
        // Older bytes must reach the file first to keep the order. With 200 KiB waiting, a 100 KiB
        // piece causes a flush and is then buffered; a 300 KiB piece causes a flush and goes
        // straight to the file.
        if (auto flushed = flushBuffer(); !flushed)
            return flushed;
        if (bytes.size() < kOutputBufferBytes) {
            m_buffer.append(bytes);
        } else if (auto written = writeFully(bytes); !written) {
            return written;
        }
    }
    m_bytesWritten += static_cast<quint64>(bytes.size());
    return {};
}

StreamingZipArchiveWriter::Result
StreamingZipArchiveWriter::writeLocalHeader(const QString& name, quint32 size, quint32 crc, Date modified)
{
    // The end record holds the number of entries in 16 bits, so maxEntries must not exceed 65535.
    if (static_cast<qsizetype>(m_entries.size()) >= m_limits.maxEntries)
        return std::unexpected(ZipArchiveError::tooManyEntries());
    // NFC gives a letter typed with a separate accent the same bytes as its composed form. The
    // length limits count UTF-8 bytes, not characters: "周" takes three.
    const QByteArray encoded = name.normalized(QString::NormalizationForm_C).toUtf8();
    if (encoded.isEmpty() || encoded.size() > m_limits.maxNameBytes || encoded.size() > 0xFFFF)
        return std::unexpected(ZipArchiveError::invalidEntry(name));

    // Taken before the header is written, because the directory must point at the header's first
    // byte. The 32-bit field is enough only while maxArchiveBytes stays within that range.
    const auto offset = static_cast<quint32>(m_bytesWritten);
    // Entries added in a row with the same date reuse the converted value and skip the time zone
    // work.
    if (!m_lastDosDate || !(m_lastDosDate->first == modified))
        m_lastDosDate = std::pair(modified, dosDateTime(modified, m_zone));
    const DosDateTime dos = m_lastDosDate->second;

    QByteArray header;
    header.reserve(kLocalHeaderSize + encoded.size());
    appendUInt32LE(header, kLocalHeaderSignature);
    appendUInt16LE(header, kVersion);
    appendUInt16LE(header, kUtf8NameFlag);
    appendUInt16LE(header, 0); // stored
    appendUInt16LE(header, dos.time);
    appendUInt16LE(header, dos.date);
    // CRC and size come ahead of the data, so callers must know both before the first data byte.
    // The size appears twice because the compressed and uncompressed lengths of a stored entry are
    // equal.
    appendUInt32LE(header, crc);
    appendUInt32LE(header, size);
    appendUInt32LE(header, size);
    appendUInt16LE(header, static_cast<quint16>(encoded.size()));
    appendUInt16LE(header, 0); // extra field
    header.append(encoded);
    if (auto written = writeBytes(header); !written)
        return written;

    // Recorded once the header is accepted but before the data follows. If the data then fails,
    // the entry remains listed, another reason to discard the writer after an error.
    m_entries.push_back(CentralEntry{encoded, crc, size, offset, dos.date, dos.time});
    return {};
}

StreamingZipArchiveWriter::Result
StreamingZipArchiveWriter::addData(const QString& name, QByteArrayView bytes, Date modified)
{
    const quint32 crc = zipCRC32(bytes);
    // Has to come before the cast to 32 bits below, which would silently shorten a larger size.
    if (static_cast<quint64>(bytes.size()) > m_limits.maxEntryBytes)
        return std::unexpected(ZipArchiveError::invalidEntry(name));
    if (auto header = writeLocalHeader(name, static_cast<quint32>(bytes.size()), crc, modified); !header)
        return header;
    return writeBytes(bytes);
}

// Reads the file twice through one descriptor, first for the CRC and then to copy it, so memory
// use stays at one chunk whatever the file size. The content must be the same in both passes,
// otherwise the entry is refused.
StreamingZipArchiveWriter::Result
StreamingZipArchiveWriter::addFile(const QString& name, const QString& filePath, Date modified)
{
    const QByteArray native = QFile::encodeName(filePath);
    // O_NONBLOCK: opening a FIFO must not hang the export; it is refused below as not a regular file.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // With O_NOFOLLOW, opening a symbolic link fails with ELOOP, which is reported as an
        // invalid entry and not as a system error.
        if (errno == ELOOP)
            return std::unexpected(ZipArchiveError::invalidEntry(name));
        return std::unexpected(ZipArchiveError::fileError(errno, filePath, QStringLiteral("open")));
    }
    // The lambda lets each early return inside it still reach the single close below.
    auto result = [&]() -> Result {
        struct stat st {};
        // Asks the open descriptor, not the path, so the file checked is the file read even if the
        // path is replaced meanwhile.
        if (::fstat(fd, &st) != 0)
            return std::unexpected(ZipArchiveError::fileError(errno, filePath, QStringLiteral("stat")));
        if (!S_ISREG(st.st_mode) || st.st_size < 0 || static_cast<quint64>(st.st_size) > m_limits.maxEntryBytes)
            return std::unexpected(ZipArchiveError::invalidEntry(name));
        const auto size = static_cast<quint64>(st.st_size);

        // First pass: the CRC for the header, which precedes the data.
        QByteArray chunk(static_cast<qsizetype>(m_limits.fileChunkBytes), Qt::Uninitialized);
        quint32 crc = 0;
        quint64 seen = 0;
        for (;;) {
            const qint64 n = readSome(fd, chunk.data(), chunk.size());
            if (n < 0)
                return std::unexpected(ZipArchiveError::fileError(errno, filePath, QStringLiteral("read")));
            if (n == 0)
                break;
            crc = zipCRC32(QByteArrayView(chunk.constData(), n), crc);
            seen += static_cast<quint64>(n);
        }
        // The file grew or shrank since fstat. Nothing has gone into the archive yet, so the
        // writer is still usable after this refusal.
        if (seen != size)
            return std::unexpected(ZipArchiveError::invalidEntry(name));

        if (auto header = writeLocalHeader(name, static_cast<quint32>(size), crc, modified); !header)
            return header;
        // Runs after the header is out and before the second read, so a change made to the file
        // here is noticed by the checks below.
        if (m_betweenPasses)
            m_betweenPasses();
        if (::lseek(fd, 0, SEEK_SET) != 0)
            return std::unexpected(ZipArchiveError::fileError(errno, filePath, QStringLiteral("seek")));

        // Second pass: exactly `size` bytes, which must give the same CRC.
        quint32 copiedCrc = 0;
        quint64 left = size;
        while (left > 0) {
            // Never asks for more than the header promised; extra data in the archive would shift
            // the position where the next header is expected.
            const qint64 want = static_cast<qint64>(std::min<quint64>(left, static_cast<quint64>(chunk.size())));
            const qint64 n = readSome(fd, chunk.data(), want);
            if (n < 0)
                return std::unexpected(ZipArchiveError::fileError(errno, filePath, QStringLiteral("read")));
            if (n == 0)
                return std::unexpected(ZipArchiveError::invalidEntry(name));
            const QByteArrayView piece(chunk.constData(), n);
            if (auto written = writeBytes(piece); !written)
                return written;
            copiedCrc = zipCRC32(piece, copiedCrc);
            left -= static_cast<quint64>(n);
        }
        // Tries to read one byte past the expected end. Data appended to the file leaves the CRC
        // of the first `size` bytes unchanged, so the CRC alone would not show it.
        char extra = 0;
        const qint64 tail = readSome(fd, &extra, 1);
        if (tail < 0)
            return std::unexpected(ZipArchiveError::fileError(errno, filePath, QStringLiteral("read")));
        if (tail > 0 || copiedCrc != crc)
            return std::unexpected(ZipArchiveError::invalidEntry(name));
        return {};
    }();
    closeFileQuietly(fd);
    return result;
}

StreamingZipArchiveWriter::Result StreamingZipArchiveWriter::finish()
{
    // Repeating a successful finish() does nothing. The flag is set at the very end, after the
    // close has succeeded.
    if (m_isClosed)
        return {};
    const quint64 start = m_bytesWritten;
    for (const CentralEntry& e : m_entries) {
        QByteArray record;
        record.reserve(46 + e.name.size());
        appendUInt32LE(record, kCentralHeaderSignature);
        appendUInt16LE(record, kVersionMadeBy);
        appendUInt16LE(record, kVersion);
        appendUInt16LE(record, kUtf8NameFlag);
        appendUInt16LE(record, 0);
        appendUInt16LE(record, e.dosTime);
        appendUInt16LE(record, e.dosDate);
        appendUInt32LE(record, e.crc);
        appendUInt32LE(record, e.size);
        appendUInt32LE(record, e.size);
        appendUInt16LE(record, static_cast<quint16>(e.name.size()));
        appendUInt16LE(record, 0); // extra
        appendUInt16LE(record, 0); // comment
        appendUInt16LE(record, 0); // disk
        appendUInt16LE(record, 0); // internal attributes
        appendUInt32LE(record, kFileExternalAttributes);
        appendUInt32LE(record, e.offset);
        record.append(e.name);
        // Directory records count towards maxArchiveBytes too, so an archive whose entries all
        // fitted can still be refused here.
        if (auto written = writeBytes(record); !written)
            return written;
    }
    QByteArray end;
    appendUInt32LE(end, kEndRecordSignature);
    appendUInt16LE(end, 0);
    appendUInt16LE(end, 0);
    appendUInt16LE(end, static_cast<quint16>(m_entries.size()));
    appendUInt16LE(end, static_cast<quint16>(m_entries.size()));
    // The directory's size must be worked out before the end record is written, as that raises the
    // count. Entries ending at 1000 and two records with 14-byte names give 2 × (46 + 14) = 120
    // bytes from offset 1000.
    appendUInt32LE(end, static_cast<quint32>(m_bytesWritten - start));
    appendUInt32LE(end, static_cast<quint32>(start));
    appendUInt16LE(end, 0);
    if (auto written = writeBytes(end); !written)
        return written;
    // The buffer must be in the file before fsync, which knows nothing of bytes still held here.
    if (auto flushed = flushBuffer(); !flushed)
        return flushed;
    if (::fsync(m_fd) != 0)
        return std::unexpected(ZipArchiveError::fileError(errno, m_path, QStringLiteral("fsync")));
    const int fd = m_fd;
    // Cleared before the close, whatever its outcome: the number may soon belong to another open
    // file, and the destructor must not close that one.
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return std::unexpected(ZipArchiveError::fileError(errno, m_path, QStringLiteral("close")));
    m_isClosed = true;
    return {};
}

void StreamingZipArchiveWriter::discard()
{
    // The path is removed in every case, so a call after a successful finish() deletes the
    // completed archive.
    closeQuietly();
    m_isClosed = true;
    m_buffer.clear();
    ::unlink(QFile::encodeName(m_path).constData());
}

// ---- Reader ----------------------------------------------------------------------------------

std::optional<quint16> readUInt16LE(QByteArrayView bytes, qint64 offset)
{
    // Subtracting from the signed size avoids overflow with a huge offset. For one byte of input
    // the bound is -1, so even offset 0 is refused.
    if (offset < 0 || offset > bytes.size() - 2)
        return std::nullopt;
    const auto* p = reinterpret_cast<const uchar*>(bytes.data()) + offset;
    return static_cast<quint16>(p[0] | (p[1] << 8));
}

std::optional<quint32> readUInt32LE(QByteArrayView bytes, qint64 offset)
{
    if (offset < 0 || offset > bytes.size() - 4)
        return std::nullopt;
    const auto* p = reinterpret_cast<const uchar*>(bytes.data()) + offset;
    // Widening to unsigned comes first, because shifting a top byte of 0x80 or more by 24 would
    // not fit an int.
    return static_cast<quint32>(p[0]) | (static_cast<quint32>(p[1]) << 8) | (static_cast<quint32>(p[2]) << 16)
        | (static_cast<quint32>(p[3]) << 24);
}

std::expected<QHash<QString, QByteArray>, NoteImportError>
readStoredZipEntries(const QByteArray& archive, const ZipReaderLimits& limits)
{
    using Kind = NoteImportError::Kind;
    const auto fail = [](Kind k) { return std::unexpected(NoteImportError{k}); };

    if (archive.size() > limits.maxArchiveBytes)
        return fail(Kind::archiveTooLarge);

    const QByteArrayView bytes(archive);
    QHash<QString, QByteArray> result;
    qint64 total = 0;
    qint64 offset = 0;
    while (bytes.size() - offset >= 4) {
        // The loop condition guarantees four bytes here, so the optional always holds a value.
        const quint32 signature = *readUInt32LE(bytes, offset);
        if (signature == kCentralHeaderSignature || signature == kEndRecordSignature)
            break;
        if (signature != kLocalHeaderSignature)
            return fail(Kind::invalidArchive);

        const auto flags = readUInt16LE(bytes, offset + 6);
        const auto method = readUInt16LE(bytes, offset + 8);
        const auto size = readUInt32LE(bytes, offset + 18);
        const auto nameLength = readUInt16LE(bytes, offset + 26);
        const auto extraLength = readUInt16LE(bytes, offset + 28);
        // The extra length is the last fixed field, so when it can be read the whole 30-byte
        // header is present.
        if (!flags || !method || !size || !nameLength || !extraLength)
            return fail(Kind::invalidArchive);
        // With this flag the real size may follow the data and the header's size may be zero, so
        // the walk could not find the next entry. It is tested before the method, so such an
        // archive counts as invalid even when it is compressed.
        if (*flags & kDataDescriptorFlag)
            return fail(Kind::invalidArchive);
        if (*method != 0)
            return fail(Kind::compressedArchiveUnsupported);

        // At offset 0 with a 5-byte name, no extra field and 10 bytes of data, the data runs from
        // 35 to 45, where the next header is expected. The sums are 64-bit, so a 32-bit size can't
        // wrap them.
        const qint64 nameStart = offset + kLocalHeaderSize;
        const qint64 dataStart = nameStart + *nameLength + *extraLength;
        const qint64 dataEnd = dataStart + *size;
        if (nameStart + *nameLength > bytes.size() || dataEnd > bytes.size())
            return fail(Kind::invalidArchive);

        // ConvertInitialBom keeps the name exactly as stored; Stateless makes a cut sequence an error.
        QStringDecoder utf8(QStringConverter::Utf8,
                            QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        const QString name = utf8.decode(bytes.sliced(nameStart, *nameLength));
        if (utf8.hasError() || name.isEmpty())
            return fail(Kind::invalidArchive);
        if (isUnsafeEntryName(name))
            return fail(Kind::invalidArchive);

        // Folder entries are left out of the result and of both limits, but the walk still steps
        // over them.
        if (!name.endsWith(QLatin1Char('/'))) {
            if (result.size() >= limits.maxEntries)
                return fail(Kind::archiveTooLarge);
            total += *size;
            if (total > limits.maxTotalEntryBytes)
                return fail(Kind::archiveTooLarge);
            // Both limits are tested before this copy is made. A repeated name replaces the
            // earlier bytes, though both sizes count towards the total.
            result.insert(name, archive.sliced(dataStart, *size));
        }
        offset = dataEnd;
    }
    // Also reached by input shorter than four bytes, and by archives that hold nothing but
    // folders.
    if (result.isEmpty())
        return fail(Kind::invalidArchive);
    return result;
}

} // namespace pinwharf
