/*
 * Checks the step between a note and its cloud record in both directions. On the way up,
 * attachment files are read from the attachments folder into the note and their paths removed, and
 * a note that cannot be read whole is held back. On the way down, a payload becomes a note again
 * or a reason why not, and file paths sent by another computer are dropped. A record may also be a
 * deletion marker instead of a note.
 */
#include "cloud/NoteCloudRecords.h"
#include "platform/FileSystem.h"
#include "storage/DataDirectory.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

using test::IsolatedHome;

NoteAttachment attachment(const QByteArray& data, std::optional<QString> path)
{
    NoteAttachment a;
    a.filename = QStringLiteral("a.bin");
    a.data = data;
    a.storagePath = std::move(path);
    return a;
}

TEST(NoteCloudRecordsTest, TheUploadFormCarriesAttachmentBytesInlineAndNoPaths)
{
    IsolatedHome home;
    const QString folder = attachmentsDirectoryURL();
    ASSERT_TRUE(writeFileAtomically(folder + QStringLiteral("/stored.bin"), "from file"));
    QTemporaryDir outside;
    ASSERT_TRUE(writeFileAtomically(outside.path() + QStringLiteral("/secret"), "secret"));
    // The link's name lies in the attachments folder but its target does not, so a check of the
    // path's text alone would let the file through.
    ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/secret"), folder + QStringLiteral("/link.bin")));
    // This file exists, so the path attachments/../x is refused for where it leads and not because
    // nothing is there.
    ASSERT_TRUE(writeFileAtomically(appDataDirectoryURL() + QStringLiteral("/x"), "outside the folder"));

    struct Case {
        const char* name;
        NoteAttachment attachment;
        std::optional<QByteArray> uploaded; // none: the note is left out
    };
    // Empty data and no path is a valid empty attachment and is sent; a path that yields no file
    // in the folder holds back the whole note, so the attachment does not vanish unnoticed from
    // the cloud copy.
    const QList<Case> cases = {
        {"inline bytes win, the file is not read", attachment("inline", QStringLiteral("attachments/stored.bin")), QByteArray("inline")},
        {"stored file", attachment({}, QStringLiteral("attachments/stored.bin")), QByteArray("from file")},
        {"no bytes, no path", attachment({}, std::nullopt), QByteArray()},
        {"missing file", attachment({}, QStringLiteral("attachments/none.bin")), std::nullopt},
        {"climbs out of the folder", attachment({}, QStringLiteral("attachments/../x")), std::nullopt},
        {"parent step from the data folder", attachment({}, QStringLiteral("../x")), std::nullopt},
        {"link pointing outside", attachment({}, QStringLiteral("attachments/link.bin")), std::nullopt},
    };
    for (const Case& c : cases) {
        NoteRecord note;
        note.attachments = {c.attachment};
        auto prepared = prepareNoteForUpload(note);
        if (!c.uploaded) {
            EXPECT_TRUE(std::holds_alternative<MissingAttachmentFile>(prepared)) << c.name;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<NoteRecord>(prepared)) << c.name;
        const NoteAttachment& sent = std::get<NoteRecord>(prepared).attachments.front();
        EXPECT_EQ(sent.data, *c.uploaded) << c.name;
        EXPECT_EQ(sent.storagePath, std::nullopt) << c.name;
    }

    // A body that cannot be unpacked now is not sent as no body at all.
    NoteRecord packed;
    packed.richTextData = QByteArray(400, 'r');
    ASSERT_TRUE(packed.richTextData.isPacked());
    // Makes unpacking fail by handing out no decompression context, as when memory runs out.
    PackedBytes::setContextMaker({nullptr, +[]() -> ZSTD_DCtx_s* { return nullptr; }});
    const bool refused = std::holds_alternative<UnreadableNoteBody>(prepareNoteForUpload(packed));
    // Restored before the checks, so the same note can be unpacked again below and is then
    // accepted: the refusal does not stick to the note.
    PackedBytes::setContextMaker({});
    EXPECT_TRUE(refused);
    EXPECT_TRUE(std::holds_alternative<NoteRecord>(prepareNoteForUpload(packed)));
}

TEST(NoteCloudRecordsTest, RecordsCarryTheNoteOrItsDeletion)
{
    NoteRecord note;
    note.syncUpdatedAt = Date(42);
    const CloudRecord live = makeNoteRecord(note, std::nullopt);
    EXPECT_EQ(live.recordName(), uuidString(note.id));
    // QUuid writes lower-case letters, so this pins the upper-case form used for record names.
    EXPECT_EQ(live.recordName(), live.recordName().toUpper());
    EXPECT_EQ(live.recordType(), QStringLiteral("PinwharfNote"));
    EXPECT_EQ(live.dateField(QStringLiteral("updatedAt")), Date(42));
    EXPECT_EQ(deletionDateOf(live), std::nullopt);
    EXPECT_EQ(decodeNoteRecord(live, note.id), note);

    // A marker made from the live record keeps no payload; a marker wins over a payload still present.
    const CloudRecord marker = makeDeletionRecord(note.id, Date(50), live);
    EXPECT_FALSE(marker.payload().has_value());
    EXPECT_EQ(deletionDateOf(marker), Date(50));
    // The marker's update date is the deletion's 50, not the note's 42.
    EXPECT_EQ(marker.dateField(QStringLiteral("updatedAt")), Date(50));
    CloudRecord both = live;
    both.setField(QStringLiteral("deletedAt"), Date(60));
    EXPECT_EQ(deletionDateOf(both), Date(60));
}

TEST(NoteCloudRecordsTest, UnreadableRecordsGiveAReasonAndPathsFromElsewhereAreDropped)
{
    NoteRecord note;
    note.attachments = {attachment("bytes", std::nullopt)};
    // The payload as another computer might send it: the bytes and a path that names a file here.
    CloudRecord record = makeNoteRecord(note, std::nullopt);
    QJsonObject object = note.toJson().toObject();
    QJsonArray attachments = object.value(QStringLiteral("attachments")).toArray();
    QJsonObject first = attachments.at(0).toObject();
    first.insert(QStringLiteral("storagePath"), QStringLiteral("../../etc/passwd"));
    // Qt's JSON values are copies, so the changed attachment has to be put back into the array and
    // the array into the object.
    attachments.replace(0, first);
    object.insert(QStringLiteral("attachments"), attachments);
    record.setPayload(QJsonDocument(object).toJson(QJsonDocument::Compact));
    const auto decoded = decodeNoteRecord(record, note.id);
    ASSERT_TRUE(decoded.has_value());
    // A path has meaning on the computer that wrote it; here it could name an unrelated file, so
    // the bytes alone are kept.
    EXPECT_EQ(decoded->attachments.front().storagePath, std::nullopt);
    EXPECT_EQ(decoded->attachments.front().data, QByteArray("bytes"));

    // The payload's own id has to match the id asked for, or one note could be taken for another.
    EXPECT_EQ(decodeNoteRecord(record, QUuid::createUuid()).error(), QStringLiteral("笔记 ID 与云端记录名称不一致"));
    CloudRecord empty = CloudRecord::make(QStringLiteral("PinwharfNote"), uuidString(note.id));
    EXPECT_EQ(decodeNoteRecord(empty, note.id).error(), QStringLiteral("缺少笔记数据附件"));
    CloudRecord garbage = empty;
    garbage.setPayload("{\"id\": 3");
    EXPECT_FALSE(decodeNoteRecord(garbage, note.id).has_value());
    CloudRecord huge = empty;
    huge.setPayload(QByteArray(cloudnotes::maxPayloadBytes + 1, ' '));
    EXPECT_FALSE(decodeNoteRecord(huge, note.id).has_value());

    EXPECT_EQ(noteIDOfRecordName(QStringLiteral("bogus")), std::nullopt);
    EXPECT_TRUE(isDocumentRecordName(QStringLiteral("note-relationship-archive")));
    EXPECT_TRUE(isDocumentRecordName(QStringLiteral("reminder-subtask-archive")));
    EXPECT_FALSE(isDocumentRecordName(QStringLiteral("bogus")));
}

} // namespace
} // namespace pinwharf
