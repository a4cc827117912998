// The share inbox drained into a small archive in a scratch folder: a failed drain leaves every file as it
// was; a successful one leaves an archive that still reads, with every note it held before.
#include "FuzzTarget.h"

#include "model/NoteRecord.h"
#include "platform/Json.h"
#include "storage/ShareInbox.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace pinwharf::fuzz::shareInbox {

namespace {

// The two ids are spelled out again in the loop of fuzzOne that looks for them, so both places
// change together. One note is plain and the other carries a queued article import.
const QByteArray kArchive =
    R"([{"id":"11111111-1111-1111-1111-111111111111","title":"旧","richTextData":"","updatedAt":700000000},)"
    R"({"id":"22222222-2222-2222-2222-222222222222","title":"b","richTextData":"","updatedAt":700000001,)"
    R"("articleImport":{"sourceURL":"https://mp.weixin.qq.com/s/Old","status":"queued","attemptCount":0}}])";

// An empty optional means the file could not be opened, which keeps an absent file apart from an
// empty one.
std::optional<QByteArray> readAllOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The file closes on return, so the bytes are written out before the drain opens the same path.
void writeAllOf(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    FUZZ_REQUIRE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_REQUIRE(file.write(bytes) == bytes.size());
}

} // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size)
{
    const QByteArray inbox(reinterpret_cast<const char*>(data), qsizetype(size));
    QDir folder(fuzzScratchFolder() + QStringLiteral("/share-inbox"));
    // Each input starts from a wiped folder, since a rejected file left by an earlier input would
    // fail the check that a failed drain makes none.
    folder.removeRecursively();
    FUZZ_REQUIRE(folder.mkpath(QStringLiteral(".")));
    const QString inboxPath = folder.filePath(QString::fromLatin1(SharedNoteInbox::shareInboxFileName));
    const QString notesPath = folder.filePath(QStringLiteral("notes.json"));
    const QString rejectedPath = folder.filePath(QString::fromLatin1(SharedNoteInbox::rejectedShareInboxFileName));
    writeAllOf(inboxPath, inbox);
    writeAllOf(notesPath, kArchive);

    const auto outcome = SharedNoteInbox::drainInbox(inboxPath, notesPath);
    const auto notesAfter = readAllOf(notesPath);
    FUZZ_REQUIRE(notesAfter.has_value());
    if (!outcome) {
        FUZZ_REQUIRE(*notesAfter == kArchive);
        FUZZ_REQUIRE(readAllOf(inboxPath) == inbox);
        FUZZ_REQUIRE(!QFile::exists(rejectedPath));
        return 0;
    }
    const auto notes = decodeJson<QList<NoteRecord>>(*notesAfter);
    FUZZ_REQUIRE(notes.has_value());
    // The inbox may add notes of its own, so the total is not checked. A count of exactly one
    // rules out both losing an old note and storing it twice.
    for (const char* id : {"11111111-1111-1111-1111-111111111111", "22222222-2222-2222-2222-222222222222"}) {
        const QUuid wanted(QLatin1StringView{id});
        FUZZ_REQUIRE(std::ranges::count_if(*notes, [&](const NoteRecord& n) { return n.id == wanted; }) == 1);
    }
    if (outcome->rejected > 0) {
        const auto rejected = readAllOf(rejectedPath);
        FUZZ_REQUIRE(rejected && parseJson(*rejected).has_value());
    }
    // A drain that succeeds with nothing merged and nothing rejected skips this check, so the
    // inbox content is left open in that case.
    if (outcome->merged || outcome->rejected > 0)
        FUZZ_REQUIRE(readAllOf(inboxPath) == QByteArray("[]"));
    return 0;
}

} // namespace pinwharf::fuzz::shareInbox
