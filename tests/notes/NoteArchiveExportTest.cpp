/*
 * Exports notes into a ZIP archive and checks the result from outside and by reading it back.
 * `writeNoteArchive` puts the files of each note first, then a readable index and last a JSON
 * manifest, while reporting progress; `NoteArchiveManifest::restoreRecords` turns the manifest and
 * a file lookup into records again. The fixture supplies two contrasting notes and a request,
 * which single tests change before exporting. Further tests cover failures, folder permissions,
 * reporting on the GUI thread, the rules for names and the decoding of imported text.
 */
#include "notes/NoteArchiveExporter.h"
#include "notes/NoteArchiveManifest.h"
#include "notes/NoteArchiveText.h"
#include "platform/AppLanguage.h"
#include "platform/richtext/AttributedText.h"
#include "storage/RichTextSupport.h"

#include "support/TestSupport.h"
#include "QtPrinters.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace pinwharf;
using Phase = NoteTransferProgress::Phase;

namespace {

// Folder names and the index show local time, so a fixed zone keeps the expected texts independent
// of the machine.
const QTimeZone kShanghai("Asia/Shanghai");

// Builds a date from local Shanghai time, which is eight hours ahead of UTC: 08:30 here appears as
// 00:30Z in the manifest.
Date shanghai(int y, int mo, int d, int h, int mi, int s = 0)
{
    return Date::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), kShanghai));
}

// May carry both bytes and a storage path. The export then prefers the stored file and uses the
// bytes only if that file cannot be found.
NoteAttachment attachment(const QString& filename, const QByteArray& data,
                          std::optional<QString> storagePath = std::nullopt)
{
    NoteAttachment a;
    a.filename = filename;
    a.contentType = QStringLiteral("image/png");
    a.data = data;
    a.storagePath = std::move(storagePath);
    return a;
}

// Waits at most a minute and returns standard output as lines without the empty ones. Pass
// `exitCode` to learn whether the tool succeeded; the lines alone do not tell.
QStringList runTool(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

/// Two notes: a pinned one with a body, tags and three attachments (inline, stored file, stored file gone),
/// and one with a decomposed title, a "/" in it, no body and nothing else.
class NoteArchiveExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        first.id = QUuid(QStringLiteral("3F2A9C1B-0000-4000-8000-000000000001"));
        first.title = QStringLiteral("周会");
        first.isPinned = true;
        first.tags = {QStringLiteral("工作"), QStringLiteral("会议")};
        first.createdAt = shanghai(2025, 3, 1, 8, 30);
        first.syncUpdatedAt = shanghai(2025, 3, 2, 19, 5);
        first.lastContentEditor.editedAt = first.syncUpdatedAt;
        // The outer blanks are deliberate: the text file must keep them, while the index trims the
        // body.
        first.richTextData = richTextData(AttributedText(QStringLiteral("  议程 https://a.com/x\n第二行  ")));
        // The three cases are bytes only, a stored file only, and a stored file that is gone with
        // bytes to fall back on. Nothing of the name "::" survives cleaning, so the archive needs
        // a substitute for it.
        first.attachments = {
            attachment(QStringLiteral("photo.jpg"), "JPEGDATA"),
            attachment(QStringLiteral("scan.png"), {}, QStringLiteral("attachments/scan.png")),
            attachment(QStringLiteral("::"), "fallback", QStringLiteral("attachments/gone.png")),
        };

        second.id = QUuid(QStringLiteral("ABCDEF12-0000-4000-8000-000000000002"));
        // "é" is written as "e" plus a combining accent. Entry names in the archive use the
        // composed form while the manifest keeps this spelling, so the two differ for this note.
        second.title = QStringLiteral("Cafe\u0301/计划");
        second.createdAt = shanghai(2024, 12, 31, 23, 59, 30);
        // Equal dates: the index then shows a creation line and no update line.
        second.syncUpdatedAt = second.createdAt;
        second.lastContentEditor.editedAt = second.createdAt;
        // Without a body there is no "正文.rtf" entry, but "正文.txt" is still written, empty.
        second.richTextData.clear();
        second.attachments.clear();

        storedFile = m_files.filePath(QStringLiteral("scan.png"));
        test::writeFile(storedFile, QByteArray(3000, 's'));

        request.notes = {first, second};
        request.exportDate = shanghai(2025, 3, 3, 12, 0);
        request.exportFolder = m_out.filePath(QStringLiteral("cache/pinwharf/Kelvo-Exports"));
        request.zone = kShanghai;
        // Stands in for the attachment store: it looks up the last part of the storage path in
        // `m_files` and returns nothing for a missing file, which is what triggers the fallback to
        // the bytes.
        request.attachmentFile = [this](const QString& storagePath) -> std::optional<QString> {
            const QString p = m_files.filePath(QFileInfo(storagePath).fileName());
            return QFileInfo::exists(p) ? std::optional(p) : std::nullopt;
        };
    }

    // `reports` may be null when a test does not care about progress. The pointer is used during
    // the call only.
    NoteArchiveExportResult exportWithProgress(QList<NoteTransferProgress>* reports = nullptr)
    {
        return writeNoteArchive(request, [reports](const NoteTransferProgress& p) {
            if (reports)
                reports->append(p);
        });
    }

    // Hidden and special files are listed too, so a partial archive under a dotted name would not
    // be overlooked.
    QStringList exportFolderFiles() const
    {
        return QDir(request.exportFolder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    NoteRecord first;
    NoteRecord second;
    QString storedFile;
    NoteArchiveExportRequest request;
    QTemporaryDir m_files;
    QTemporaryDir m_out;
};

// Creation time to the minute, title and the first eight digits of the identifier.
QString folderOfFirst() { return QStringLiteral("随手记/2025-03-01-0830-周会-3F2A9C1B"); }
// `composed` picks the spelling: true for names in the archive, false for paths in the manifest.
// The "/" of the title is replaced, otherwise it would open another folder level.
QString folderOfSecond(bool composed) {
    return QStringLiteral("随手记/2024-12-31-2359-") + (composed ? QStringLiteral("Caf\u00e9") : QStringLiteral("Cafe\u0301"))
        + QStringLiteral("_计划-ABCDEF12");
}

} // namespace

TEST_F(NoteArchiveExportTest, WritesTheLayoutInOrderAndOtherToolsAcceptIt)
{
    QList<NoteTransferProgress> reports;
    const auto result = exportWithProgress(&reports);
    ASSERT_TRUE(result) << result.error().message().toStdString();
    const QString archive = *result;
    EXPECT_EQ(QFileInfo(archive).absolutePath(), QFileInfo(request.exportFolder).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(archive).fileName().startsWith(QStringLiteral("文珞-随手记-")));
    // The prefix "文珞-随手记-" is seven characters long, so the base name from position 7 on must be a
    // UUID.
    EXPECT_TRUE(parseUuid(QFileInfo(archive).completeBaseName().mid(7)).has_value());
    // Qt's permission flags are hexadecimal digits, not octal: 0x0070 stands for the group and
    // 0x0007 for others.
    EXPECT_EQ(QFileInfo(archive).permissions() & 0x0077, 0) << "group and others get nothing";

    int exitCode = -1;
    // `unzip -t` reads each entry and compares its checksum, so a second, independent reader has
    // to agree with the format.
    runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), archive}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    const QStringList names = runTool(
        test::python3Executable(),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
                        "print('\\n'.join(z.namelist()))"),
         archive},
        &exitCode);
    EXPECT_EQ(exitCode, 0);
    // The entries of each note stay together in the order of the request. Index and manifest come
    // last.
    const QStringList expected = {
        folderOfFirst() + QStringLiteral("/正文.txt"),
        folderOfFirst() + QStringLiteral("/正文.rtf"),
        folderOfFirst() + QStringLiteral("/附件/01-photo.jpg"),
        folderOfFirst() + QStringLiteral("/附件/02-scan.png"),
        folderOfFirst() + QStringLiteral("/附件/03-附件-3"),
        folderOfSecond(true) + QStringLiteral("/正文.txt"),
        QStringLiteral("随手记索引.txt"),
        QStringLiteral("随手记元数据.json"),
    };
    EXPECT_EQ(names, expected);

    // One step per note and one per attachment: 2 + 3 = 5. The closing phase has no count and
    // reports zeros.
    const QList<NoteTransferProgress> expectedReports = {
        {Phase::processing, 1, 5}, {Phase::processing, 2, 5}, {Phase::processing, 3, 5},
        {Phase::processing, 4, 5}, {Phase::processing, 5, 5}, {Phase::finalizing, 0, 0},
    };
    EXPECT_EQ(reports, expectedReports);

    auto entries = readStoredZipEntries(test::readFile(archive));
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->value(folderOfFirst() + QStringLiteral("/正文.txt")),
              QStringLiteral("  议程 https://a.com/x\n第二行  ").toUtf8());
    // The rich text is copied byte for byte, not written anew from its text.
    EXPECT_EQ(entries->value(folderOfFirst() + QStringLiteral("/正文.rtf")), first.richTextData.bytes());
    EXPECT_EQ(entries->value(folderOfFirst() + QStringLiteral("/附件/01-photo.jpg")), QByteArray("JPEGDATA"));
    EXPECT_EQ(entries->value(folderOfFirst() + QStringLiteral("/附件/02-scan.png")), QByteArray(3000, 's'));
    // The stored file is gone, so the bytes in the record are used under the substitute name
    // "附件-3".
    EXPECT_EQ(entries->value(folderOfFirst() + QStringLiteral("/附件/03-附件-3")), QByteArray("fallback"));
    EXPECT_TRUE(entries->contains(folderOfSecond(true) + QStringLiteral("/正文.txt")));
    EXPECT_TRUE(entries->value(folderOfSecond(true) + QStringLiteral("/正文.txt")).isEmpty());

    // A blank line, twenty box-drawing dashes and another blank line stand between the parts of
    // the index.
    const QString separator = QStringLiteral("\n\n") + QString(20, QChar(0x2500)) + QStringLiteral("\n\n");
    // The index is meant for reading: it lists attachments under their original names, even "::",
    // and keeps the title as typed. The second note has neither tags, attachments nor body, so
    // only its title and creation time appear.
    const QString index = QStringLiteral("文珞随手记导出") + separator + QStringLiteral("导出时间：2025-03-03 12:00")
        + separator + QStringLiteral("共 2 条随手记") + separator
        + QStringLiteral("[置顶] 周会\n创建：2025-03-01 08:30\n更新：2025-03-02 19:05\n标签：#工作 #会议\n"
                         "附件（见导出压缩包中的当前笔记目录）：photo.jpg、scan.png、::\n\n议程 https://a.com/x\n第二行")
        + separator + QStringLiteral("Cafe\u0301/计划\n创建：2024-12-31 23:59") + QStringLiteral("\n");
    EXPECT_EQ(QString::fromUtf8(entries->value(QStringLiteral("随手记索引.txt"))), index);
}

TEST_F(NoteArchiveExportTest, ManifestKeepsComposedPathsIsoDatesAndNoBodies)
{
    const auto result = exportWithProgress();
    ASSERT_TRUE(result);
    const QByteArray bytes = readStoredZipEntries(test::readFile(*result))->value(QStringLiteral("随手记元数据.json"));
    EXPECT_TRUE(bytes.contains("\"随手记/2025-03-01-0830-周会-3F2A9C1B/正文.txt\"")) << "\"/\" is not escaped";
    EXPECT_TRUE(bytes.contains("\n    ")) << "pretty-printed";

    int exitCode = -1;
    QProcess python;
    python.start(test::python3Executable(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys\n"
                                 "def hook(pairs):\n"
                                 "    keys = [k for k, _ in pairs]\n"
                                 "    assert keys == sorted(keys), keys\n"
                                 "    return dict(pairs)\n"
                                 "json.load(sys.stdin, object_pairs_hook=hook)\n")});
    python.write(bytes);
    // `json.load` reads to the end of its input, so without closing the channel both sides would
    // wait until the timeout.
    python.closeWriteChannel();
    python.waitForFinished(60000);
    exitCode = python.exitCode();
    EXPECT_EQ(exitCode, 0) << python.readAllStandardError().toStdString();

    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    // The default of -1 makes a missing key or a value that is no number fail the comparison.
    EXPECT_EQ(root.value(QStringLiteral("formatVersion")).toInteger(-1), 1);
    EXPECT_EQ(root.value(QStringLiteral("noteCount")).toInteger(-1), 2);
    EXPECT_EQ(root.value(QStringLiteral("exportedAt")).toString(), QStringLiteral("2025-03-03T04:00:00Z"));
    const QJsonArray notes = root.value(QStringLiteral("notes")).toArray();
    ASSERT_EQ(notes.size(), 2);

    const QJsonObject a = notes.at(0).toObject();
    const QJsonObject recordA = a.value(QStringLiteral("record")).toObject();
    EXPECT_EQ(recordA.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2025-03-01T00:30:00Z"));
    EXPECT_EQ(recordA.value(QStringLiteral("updatedAt")).toString(), QStringLiteral("2025-03-02T11:05:00Z"));
    // The ISO setting has to reach nested objects as well. Had it covered the outer fields only,
    // this date would be a number.
    EXPECT_EQ(recordA.value(QStringLiteral("lastContentEditor")).toObject().value(QStringLiteral("editedAt")).type(),
              QJsonValue::String)
        << "dates nested in the record are text too";
    // Bodies and attachment bytes are already files in the archive, so the record in the manifest
    // leaves them out.
    EXPECT_EQ(recordA.value(QStringLiteral("richTextData")).toString(), QString());
    const QJsonArray recordAttachments = recordA.value(QStringLiteral("attachments")).toArray();
    ASSERT_EQ(recordAttachments.size(), 3);
    EXPECT_EQ(recordAttachments.at(0).toObject().value(QStringLiteral("data")).toString(), QString());
    // The storage path stays in the manifest and is dropped when the note is restored.
    EXPECT_EQ(recordAttachments.at(1).toObject().value(QStringLiteral("storagePath")).toString(),
              QStringLiteral("attachments/scan.png"));
    EXPECT_EQ(a.value(QStringLiteral("richTextPath")).toString(), folderOfFirst() + QStringLiteral("/正文.rtf"));
    const QJsonObject third = a.value(QStringLiteral("attachments")).toArray().at(2).toObject();
    EXPECT_EQ(third.value(QStringLiteral("filename")).toString(), QStringLiteral("::"));
    // `filename` keeps the original name and `path` the cleaned one; a restore needs both.
    EXPECT_EQ(third.value(QStringLiteral("path")).toString(), folderOfFirst() + QStringLiteral("/附件/03-附件-3"));
    EXPECT_EQ(third.value(QStringLiteral("id")).toString(), uuidString(first.attachments.at(2).id));

    const QJsonObject b = notes.at(1).toObject();
    // No key at all, rather than an empty path, tells a reader that the note has no rich text.
    EXPECT_FALSE(b.contains(QStringLiteral("richTextPath")));
    EXPECT_EQ(b.value(QStringLiteral("plainTextPath")).toString(), folderOfSecond(false) + QStringLiteral("/正文.txt"))
        << "the manifest keeps the path as composed";
}

// The manifest is written as text straight from its records: the bytes must stay those of Qt's indented
// document, which earlier backups were written with.
TEST(NoteArchiveManifest, TextIsWhatTheIndentedDocumentWrites)
{
    const auto documentText = [](const NoteArchiveManifest& m) {
        // The ISO coding is bound to this object's lifetime and must be in force while the writer
        // converts the dates below.
        const ScopedJsonDateCoding isoDates(JsonDateCoding::iso8601);
        const QJsonObject root = JsonWriter()
                                     .put(QStringLiteral("formatVersion"), m.formatVersion)
                                     .put(QStringLiteral("exportedAt"), m.exportedAt)
                                     .put(QStringLiteral("noteCount"), m.noteCount)
                                     .put(QStringLiteral("notes"), m.notes)
                                     .object();
        return QJsonDocument(root).toJson(QJsonDocument::Indented);
    };
    NoteArchiveManifest manifest;
    manifest.exportedAt = Date::fromUnixSeconds(1740800000);
    EXPECT_EQ(manifest.encode(), documentText(manifest)) << "no notes";

    // These need care in a JSON writer: quotes, a newline and a slash; a null string; and an emoji
    // followed by a lone surrogate and a control character.
    const QString texts[] = {QStringLiteral("周会 \"纪要\"\n/路径"), QString(), QString::fromUtf16(u"😀\xd83d\u0007")};
    // The conditions repeat every 2, 3 and 4 rounds and so together every 12; thirty rounds go
    // through each combination at least twice.
    for (int i = 0; i < 30; ++i) {
        NoteArchiveManifest::Note note;
        const QString& text = texts[i % 3];
        note.record.title = text;
        note.record.tags = i % 2 ? QStringList{text, QStringLiteral("工作")} : QStringList();
        // Every fourth date is far outside any calendar, so both writers must also agree on a date
        // that cannot be formatted normally.
        note.record.createdAt = Date(i % 4 == 0 ? 1e300 : 733000000.125 + i);
        note.record.collectionMemberships = QMap<QString, QString>{{text, text}};
        if (i % 3 == 1) {
            NoteAttachment stored;
            stored.storagePath = QStringLiteral("attachments/scan.png");
            // One attachment with a storage path and one with defaults only, so optional keys
            // occur both present and absent.
            note.record.attachments = {stored, NoteAttachment()};
            note.attachments = {{stored.id, text, QStringLiteral("image/png"), QStringLiteral("随手记/附件/01")}};
        }
        note.plainTextPath = QStringLiteral("随手记/") + text + QStringLiteral("/正文.txt");
        if (i % 2 == 0)
            note.richTextPath = QStringLiteral("随手记/正文.rtf");
        manifest.notes.append(note);
    }
    manifest.noteCount = int(manifest.notes.size());
    EXPECT_EQ(manifest.encode(), documentText(manifest));
}

TEST_F(NoteArchiveExportTest, ReadsBackIntoTheSameNotes)
{
    const auto result = exportWithProgress();
    ASSERT_TRUE(result);
    const auto entries = readStoredZipEntries(test::readFile(*result));
    ASSERT_TRUE(entries);
    // The import's lookup: the path as given, then its NFC form.
    const auto reader = [&](const QString& path) -> std::optional<QByteArray> {
        for (const QString& p : {path, path.normalized(QString::NormalizationForm_C)})
            if (entries->contains(p))
                return entries->value(p);
        return std::nullopt;
    };
    auto restored = NoteArchiveManifest::restoreRecords(entries->value(QStringLiteral("随手记元数据.json")), reader);
    ASSERT_TRUE(restored) << restored.error().describe().toStdString();
    EXPECT_EQ(restored->listedAttachmentCount, 3);
    ASSERT_EQ(restored->records.size(), 2);

    // A restored note equals the exported one except for the attachments: bytes from stored files
    // now lie in the record, and the storage paths are gone.
    NoteRecord expectedFirst = first;
    expectedFirst.attachments[1].data = QByteArray(3000, 's');
    for (NoteAttachment& a : expectedFirst.attachments)
        a.storagePath.reset();
    EXPECT_EQ(restored->records.at(0), expectedFirst);

    NoteRecord expectedSecond = second;
    // An empty "正文.txt" still counts as a body. It is turned into rich text with no characters, so
    // the restored data is not empty although the original was.
    expectedSecond.richTextData = richTextData(AttributedText(QString()));
    ASSERT_FALSE(expectedSecond.richTextData.isEmpty());
    EXPECT_EQ(restored->records.at(1), expectedSecond);
}

// Bytes another program wrote are no RTF: the texts say the body cannot be read, in the archive's fixed Chinese
// whatever the app language, and the bytes go into "正文.rtf" and come back from it unchanged.
TEST_F(NoteArchiveExportTest, ABodyThatIsNotRichTextIsSaidSoAndComesBackAsItWas)
{
    const test::IsolatedHome home;
    AppLanguage::save(QStringLiteral("en"));
    const QByteArray foreign("\x01\x02 written by another program");
    // This note had no body before, so the "正文.rtf" entry checked below exists only because of
    // these bytes.
    request.notes[1].richTextData = foreign;
    const auto result = exportWithProgress();
    // Set back before the first ASSERT, which would otherwise leave the test early with English
    // still saved.
    AppLanguage::save(QStringLiteral("zh-Hans"));
    ASSERT_TRUE(result);
    const auto entries = readStoredZipEntries(test::readFile(*result));
    ASSERT_TRUE(entries);
    const QString words = QStringLiteral("【这条随手记的正文无法读取（不是 RTF 格式），已原样保留】");
    EXPECT_EQ(QString::fromUtf8(entries->value(folderOfSecond(true) + QStringLiteral("/正文.txt"))), words);
    EXPECT_EQ(entries->value(folderOfSecond(true) + QStringLiteral("/正文.rtf")), foreign);
    EXPECT_TRUE(QString::fromUtf8(entries->value(QStringLiteral("随手记索引.txt"))).endsWith(QStringLiteral("\n\n") + words + QLatin1Char('\n')));

    const auto restored = NoteArchiveManifest::restoreRecords(
        entries->value(QStringLiteral("随手记元数据.json")), [&](const QString& path) -> std::optional<QByteArray> {
            const QString composed = path.normalized(QString::NormalizationForm_C);
            return entries->contains(composed) ? std::optional(entries->value(composed)) : std::nullopt;
        });
    ASSERT_TRUE(restored);
    ASSERT_EQ(restored->records.size(), 2);
    // The unreadable bytes win over the text file; the notice written there must not become the
    // body of the note.
    EXPECT_EQ(restored->records.at(1).richTextData, PackedBytes(foreign));
}

TEST_F(NoteArchiveExportTest, ANoteListWithoutNotesStillGivesIndexAndManifest)
{
    request.notes.clear();
    QList<NoteTransferProgress> reports;
    const auto result = exportWithProgress(&reports);
    ASSERT_TRUE(result);
    // With no notes the total is still one step, so the progress never shows zero of zero while
    // processing.
    EXPECT_EQ(reports, (QList<NoteTransferProgress>{{Phase::processing, 1, 1}, {Phase::finalizing, 0, 0}}));
    const auto entries = readStoredZipEntries(test::readFile(*result));
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 2);
    const QString separator = QStringLiteral("\n\n") + QString(20, QChar(0x2500)) + QStringLiteral("\n\n");
    EXPECT_EQ(QString::fromUtf8(entries->value(QStringLiteral("随手记索引.txt"))),
              QStringLiteral("文珞随手记导出") + separator + QStringLiteral("导出时间：2025-03-03 12:00") + separator
                  + QStringLiteral("共 0 条随手记\n"));
    const auto manifest = NoteArchiveManifest::decode(entries->value(QStringLiteral("随手记元数据.json")));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->noteCount, 0);
    EXPECT_TRUE(manifest->notes.isEmpty());
}

TEST_F(NoteArchiveExportTest, AFailureDeletesThePartialArchive)
{
    struct Case {
        const char* label;
        // Changes one thing in the request so that the export fails at a different point in each
        // case.
        std::function<void(NoteArchiveExportRequest&)> arrange;
        ZipArchiveError::Kind expected;
    };
    const QString fifo = m_files.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const Case cases[] = {
        {"archive too large", [](NoteArchiveExportRequest& r) { r.limits.maxArchiveBytes = 2000; },
         ZipArchiveError::Kind::archiveTooLarge},
        {"too many entries", [](NoteArchiveExportRequest& r) { r.limits.maxEntries = 7; },
         ZipArchiveError::Kind::tooManyEntries},
        {"attachment not a regular file",
         [fifo](NoteArchiveExportRequest& r) { r.attachmentFile = [fifo](const QString&) { return std::optional(fifo); }; },
         ZipArchiveError::Kind::invalidEntry},
        {"a body that cannot be unpacked",
         [](NoteArchiveExportRequest& r) {
             // The body is packed first and the context maker replaced afterwards. That order lets
             // the packing work and makes only the unpacking during the export fail.
             r.notes[0].richTextData = richTextData(AttributedText(QString(400, u'长')));
             PackedBytes::setContextMaker({nullptr, +[]() -> ZSTD_DCtx_s* { return nullptr; }});
         },
         ZipArchiveError::Kind::file},
    };
    for (const Case& c : cases) {
        NoteArchiveExportRequest saved = request;
        c.arrange(request);
        const auto result = exportWithProgress();
        // The maker is set for the whole program, so it is put back before the ASSERT below could
        // return and leave later tests unable to unpack.
        PackedBytes::setContextMaker({});
        ASSERT_FALSE(result) << c.label;
        EXPECT_EQ(result.error().kind, c.expected) << c.label;
        // The archive was already begun in these cases, so an empty folder shows that the partial
        // file was removed.
        EXPECT_TRUE(exportFolderFiles().isEmpty()) << c.label << ": " << exportFolderFiles().join(u',').toStdString();
        // Each case must start from the unchanged request, or the limits of one would decide the
        // next.
        request = saved;
    }
    request.limits.maxArchiveBytes = 2000;
    EXPECT_EQ(exportWithProgress().error().message(), QStringLiteral("导出内容过大，请分批导出。"));
}

TEST_F(NoteArchiveExportTest, ExportFolderIsPrivate)
{
    ASSERT_TRUE(exportWithProgress());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(request.exportFolder).constData(), &st), 0);
    // The mask includes the set-id and sticky bits, so those must be clear as well.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A looser folder left behind is tightened.
    ASSERT_EQ(::chmod(QFile::encodeName(request.exportFolder).constData(), 0755), 0);
    ASSERT_TRUE(prepareNoteExportFolder(request.exportFolder));
    // `lstat` describes the entry itself; `stat` would follow a link and report on the folder
    // behind it.
    ASSERT_EQ(::lstat(QFile::encodeName(request.exportFolder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A symlink in its place is refused, wherever it points.
    const QString elsewhere = m_out.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    const QString linked = m_out.filePath(QStringLiteral("linked-exports"));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(linked).constData()), 0);
    request.exportFolder = linked;
    // The target is an ordinary folder the user may write to, so it is the link itself that is
    // refused.
    EXPECT_FALSE(exportWithProgress());
    // Nothing may have been written through the link before the refusal.
    EXPECT_TRUE(QDir(elsewhere).isEmpty());

    // Only root can give a folder to another owner, so this part is skipped for ordinary users. A
    // folder that belongs to someone else must be refused even where root could write to it.
    if (::geteuid() == 0) {
        const QString foreign = m_out.filePath(QStringLiteral("foreign"));
        QDir().mkpath(foreign);
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 4242, 4242), 0);
        const auto refused = prepareNoteExportFolder(foreign);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().file.osError, EPERM);
    }
}

TEST(NoteExportFolder, LivesInThePrivateCache)
{
    test::IsolatedHome home;
    EXPECT_EQ(noteExportFolderPath(), home.cacheHome() + QStringLiteral("/pinwharf/Kelvo-Exports"));
}

TEST_F(NoteArchiveExportTest, BackgroundExportReportsOnTheGuiThreadInOrder)
{
    QObject context;
    QList<NoteTransferProgress> reports;
    bool allOnGuiThread = true;
    // `waitFor` runs an event loop until the task ends. Progress from the background has to be
    // delivered through that loop to arrive on the GUI thread.
    const auto result = QCoro::waitFor(exportNoteArchive(request, &context, [&](const NoteTransferProgress& p) {
        allOnGuiThread = allOnGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        reports.append(p);
    }));
    ASSERT_TRUE(result);
    EXPECT_TRUE(QFileInfo::exists(*result));
    EXPECT_TRUE(allOnGuiThread);
    // Five steps and the closing phase, the same as in the direct export. None may be lost or
    // still waiting when the task is done.
    ASSERT_EQ(reports.size(), 6);
    EXPECT_EQ(reports.last(), (NoteTransferProgress{Phase::finalizing, 0, 0}));
}

// ---- Names and texts ---------------------------------------------------------------------------

TEST(SafeArchiveComponent, SplitsJoinsAndFallsBack)
{
    const QString fallback = QStringLiteral("FB");
    // A separator, control or format character splits the name, the pieces are joined with one
    // "_", and a run of such characters counts once: two backslashes give "a_b". Blanks are
    // trimmed at the outer ends but kept beside a "_", as in "x _ y". If no piece is left, the
    // fallback is used. U+202E is among the splitting characters because it reverses how the rest
    // of the name is displayed.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a/b:c"), QStringLiteral("a_b_c")},
        {QStringLiteral("周报\n草稿"), QStringLiteral("周报_草稿")},
        {QStringLiteral("   "), fallback},
        {QStringLiteral("::"), fallback},
        {QString(), fallback},
        {QStringLiteral("a\\\\b"), QStringLiteral("a_b")},
        {QStringLiteral(" x / y "), QStringLiteral("x _ y")},
        {QStringLiteral("tab\there"), QStringLiteral("tab_here")},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("byte"), QStringLiteral("nul_byte")},
        {QStringLiteral("evil\u202Egnp.exe"), QStringLiteral("evil_gnp.exe")},
        {QStringLiteral("照片 😀.jpg"), QStringLiteral("照片 😀.jpg")},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(safeArchiveComponent(input, fallback), expected) << input.toStdString();
}

TEST(NoteArchiveFolderName, DateTitleCutAndIdPrefix)
{
    NoteRecord note;
    note.id = QUuid(QStringLiteral("3f2a9c1b-1111-4000-8000-000000000000"));
    // The 59 seconds must be cut off, not rounded up to 08:31.
    note.createdAt = shanghai(2025, 3, 1, 8, 30, 59);
    const QString family = QStringLiteral("👨‍👩‍👧");
    // Titles are cut to 48 characters as a reader sees them. 47 "y" and an accented "e" make 48,
    // so the accent stays with its letter although it is the 49th UTF-16 unit, and the "z" is
    // dropped. An ideographic space counts as blank, so that title gets the substitute name. The
    // identifier is given in lower case and must appear in upper case.
    const struct {
        QString title;
        QString expected;
    } cases[] = {
        {QStringLiteral("周会"), QStringLiteral("2025-03-01-0830-周会-3F2A9C1B")},
        {QStringLiteral(" \u3000 "), QStringLiteral("2025-03-01-0830-未命名随手记-3F2A9C1B")},
        {QStringLiteral("a/b:c"), QStringLiteral("2025-03-01-0830-a_b_c-3F2A9C1B")},
        {QString(60, QLatin1Char('x')), QStringLiteral("2025-03-01-0830-") + QString(48, QLatin1Char('x'))
                                             + QStringLiteral("-3F2A9C1B")},
        {QString(47, QLatin1Char('y')) + QStringLiteral("e\u0301z"),
         QStringLiteral("2025-03-01-0830-") + QString(47, QLatin1Char('y')) + QStringLiteral("e\u0301-3F2A9C1B")},
    };
    for (const auto& c : cases) {
        note.title = c.title;
        EXPECT_EQ(noteArchiveFolderName(note, kShanghai), c.expected) << c.title.toStdString();
    }
    // A zero-width joiner is a format character: it splits the family, each piece one character.
    note.title = family;
    EXPECT_EQ(noteArchiveFolderName(note, kShanghai), QStringLiteral("2025-03-01-0830-👨_👩_👧-3F2A9C1B"));
}

TEST(NoteArchivePaths, AttachmentNumbersHaveAtLeastTwoDigits)
{
    QTemporaryDir out;
    NoteRecord note;
    note.richTextData.clear();
    // More than 99 attachments, so the numbers outgrow their two digits: 01, 07, 123. Each one is
    // empty and has no stored file.
    for (int i = 0; i < 123; ++i)
        note.attachments.append(attachment(QStringLiteral("f"), {}));
    NoteArchiveExportRequest request;
    request.notes = {note};
    request.exportFolder = out.path();
    request.zone = kShanghai;
    // An empty progress function is allowed, and without storage paths the request needs no
    // `attachmentFile` either.
    const auto result = writeNoteArchive(request, {});
    ASSERT_TRUE(result);
    const auto entries = readStoredZipEntries(test::readFile(*result));
    const auto manifest = NoteArchiveManifest::decode(entries->value(QStringLiteral("随手记元数据.json")));
    ASSERT_TRUE(manifest);
    const auto& attachments = manifest->notes.at(0).attachments;
    EXPECT_TRUE(attachments.at(0).path.endsWith(QStringLiteral("/附件/01-f")));
    EXPECT_TRUE(attachments.at(6).path.endsWith(QStringLiteral("/附件/07-f")));
    EXPECT_TRUE(attachments.at(122).path.endsWith(QStringLiteral("/附件/123-f")));
    EXPECT_TRUE(entries->contains(attachments.at(122).path)) << "empty attachments are 0-byte entries";
}

TEST(ArchiveDateText, MinutesInTheGivenZone)
{
    // 1740789000 is 00:30 UTC on 1 March 2025, hence 08:30 in Shanghai.
    EXPECT_EQ(archiveDateText(Date::fromUnixSeconds(1740789000), kShanghai), QStringLiteral("2025-03-01 08:30"));
    EXPECT_EQ(archiveDateText(Date::fromUnixSeconds(1740789000), QTimeZone::utc()), QStringLiteral("2025-03-01 00:30"));
}

// ---- Manifest read side --------------------------------------------------------------------------

TEST(NoteArchiveManifestRestore, FallsBackFromRichTextToPlainTextToTheRecord)
{
    // Cleared bodies make sure that whatever text comes back was read from the files and not from
    // the record.
    NoteRecord withRtf, fromText, neither;
    withRtf.richTextData.clear();
    fromText.richTextData.clear();
    neither.richTextData.clear();
    NoteArchiveManifest manifest;
    manifest.exportedAt = Date::fromUnixSeconds(1740789000);
    manifest.noteCount = 3;
    // The first note has both files, the second lists an RTF file that the lookup does not find,
    // and the third has neither. "01-x.png" is missing as well.
    manifest.notes = {
        {withRtf, QStringLiteral("a/正文.txt"), QStringLiteral("a/正文.rtf"), {}},
        {fromText, QStringLiteral("b/正文.txt"), QStringLiteral("b/正文.rtf"),
         {{QUuid::createUuid(), QStringLiteral("x.png"), QStringLiteral("image/png"), QStringLiteral("b/附件/01-x.png")},
          {QUuid::createUuid(), QStringLiteral("y.png"), QStringLiteral("image/png"), QStringLiteral("b/附件/02-y.png")}}},
        {neither, QStringLiteral("c/正文.txt"), std::nullopt, {}},
    };
    const QHash<QString, QByteArray> files = {
        {QStringLiteral("a/正文.rtf"), "{\\rtf1 kept as is}"},
        {QStringLiteral("a/正文.txt"), "ignored"},
        {QStringLiteral("b/正文.txt"), "见 https://a.com"},
        {QStringLiteral("b/附件/02-y.png"), "Y"},
    };
    const auto restored = NoteArchiveManifest::restoreRecords(manifest.encode(), [&](const QString& p) {
        return files.contains(p) ? std::optional(files.value(p)) : std::nullopt;
    });
    ASSERT_TRUE(restored);
    // Counts the attachments the manifest names, not those found: two are listed and one is
    // restored, so a caller can tell that something is missing.
    EXPECT_EQ(restored->listedAttachmentCount, 2);
    // The RTF is taken over as bytes, and the text file beside it is not used.
    EXPECT_EQ(restored->records.at(0).richTextData.bytes(), QByteArray("{\\rtf1 kept as is}"));
    // Built from the text file, so the result must equal what the app itself produces for the same
    // text.
    EXPECT_EQ(restored->records.at(1).richTextData.bytes(), richTextData(AttributedText(QStringLiteral("见 https://a.com"))));
    EXPECT_EQ(extractPlainText(restored->records.at(1).richTextData), QStringLiteral("见 https://a.com"));
    ASSERT_EQ(restored->records.at(1).attachments.size(), 1);
    EXPECT_EQ(restored->records.at(1).attachments.at(0).filename, QStringLiteral("y.png"));
    EXPECT_EQ(restored->records.at(1).attachments.at(0).data, QByteArray("Y"));
    EXPECT_TRUE(restored->records.at(2).richTextData.isEmpty());
}

TEST(NoteArchiveManifestRestore, DatesComeBackInWholeSeconds)
{
    NoteRecord note;
    // .75 would be rounded up and .25 down. Both must simply lose their fraction, so rounding
    // instead of cutting would fail here.
    note.createdAt = Date(700000000.75);
    note.syncUpdatedAt = Date(700000001.25);
    NoteArchiveManifest manifest;
    manifest.exportedAt = Date(700000002.5);
    manifest.noteCount = 1;
    manifest.notes = {{note, QStringLiteral("p"), std::nullopt, {}}};
    const auto decoded = NoteArchiveManifest::decode(manifest.encode());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->exportedAt, Date(700000002));
    EXPECT_EQ(Date(decoded->notes.at(0).record.createdAt), Date(700000000));
    EXPECT_EQ(Date(decoded->notes.at(0).record.syncUpdatedAt), Date(700000001));
    // The thread's usual date coding is back after the manifest.
    EXPECT_EQ(currentJsonDateCoding(), JsonDateCoding::referenceSeconds);
}

TEST(NoteArchiveManifestRestore, RefusesManifestsThatLackKeysOrUseNumericDates)
{
    NoteArchiveManifest manifest;
    manifest.noteCount = 1;
    manifest.notes = {{NoteRecord(), QStringLiteral("p"), std::nullopt,
                       {{QUuid::createUuid(), QStringLiteral("f"), QStringLiteral("t"), QStringLiteral("q")}}}};
    const QJsonObject good = QJsonDocument::fromJson(manifest.encode()).object();
    const auto noFile = [](const QString&) { return std::optional<QByteArray>(); };
    // The untouched manifest has to pass even though the lookup finds no file. Each refusal below
    // is then due to the single change made.
    ASSERT_TRUE(NoteArchiveManifest::restoreRecords(manifest.encode(), noFile));

    const std::function<void(QJsonObject&)> breakers[] = {
        [](QJsonObject& o) { o.remove(QStringLiteral("formatVersion")); },
        [](QJsonObject& o) { o.remove(QStringLiteral("noteCount")); },
        [](QJsonObject& o) { o.insert(QStringLiteral("exportedAt"), 700000000.0); },
        [](QJsonObject& o) {
            // `value` and `at` return copies, so each changed level has to be put back into the
            // one above it.
            QJsonArray notes = o.value(QStringLiteral("notes")).toArray();
            QJsonObject n = notes.at(0).toObject();
            n.remove(QStringLiteral("plainTextPath"));
            notes[0] = n;
            o.insert(QStringLiteral("notes"), notes);
        },
        [](QJsonObject& o) {
            QJsonArray notes = o.value(QStringLiteral("notes")).toArray();
            QJsonObject n = notes.at(0).toObject();
            QJsonArray attachments = n.value(QStringLiteral("attachments")).toArray();
            QJsonObject a = attachments.at(0).toObject();
            a.remove(QStringLiteral("path"));
            attachments[0] = a;
            n.insert(QStringLiteral("attachments"), attachments);
            notes[0] = n;
            o.insert(QStringLiteral("notes"), notes);
        },
    };
    int i = 0;
    for (const auto& breakIt : breakers) {
        // A fresh copy for each case, so that the changes do not add up.
        QJsonObject broken = good;
        breakIt(broken);
        EXPECT_FALSE(NoteArchiveManifest::restoreRecords(QJsonDocument(broken).toJson(), noFile)) << "case " << i++;
    }
    EXPECT_FALSE(NoteArchiveManifest::restoreRecords("not json", noFile));
}

TEST(DecodeImportedText, TriesUtf8ThenTheUtf16Forms)
{
    // Lengths are given where the bytes contain zeros. UTF-8 is tried first and must be valid as a
    // whole. Otherwise UTF-16 follows, little-endian before big-endian: 00 D8 is a lone surrogate
    // in the first order and "Ø" in the second. 00 DC DC 00 has a lone surrogate either way, and
    // an odd number of bytes can never be UTF-16, so these give no text. Empty input is an empty
    // text, not a failure.
    const struct {
        const char* label;
        QByteArray bytes;
        std::optional<QString> expected;
    } cases[] = {
        {"empty", {}, QString()},
        {"UTF-8", QByteArray("中文 text"), QStringLiteral("中文 text")},
        {"UTF-8 mark dropped", QByteArray("\xEF\xBB\xBFhi"), QStringLiteral("hi")},
        {"UTF-16LE with mark", QByteArray("\xFF\xFE\x2D\x4E\x41\x00", 6), QStringLiteral("中A")},
        {"UTF-16BE with mark", QByteArray("\xFE\xFF\x4E\x2D\x00\x41", 6), QStringLiteral("中A")},
        {"UTF-16LE without mark", QByteArray("\x2D\x4E\x87\x65", 4), QStringLiteral("中文")},
        {"surrogate pair", QByteArray("\x3D\xD8\x00\xDE", 4), QStringLiteral("😀")},
        {"lone surrogate in LE, fine in BE", QByteArray("\x00\xD8", 2), QStringLiteral("\u00D8")},
        {"odd length, not UTF-8", QByteArray("\xFF\x41\x42", 3), std::nullopt},
        {"cut UTF-8 of odd length", QByteArray("a\xE4\xB8", 3), std::nullopt},
        {"lone surrogates both ways", QByteArray("\x00\xDC\xDC\x00", 4), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeImportedText(c.bytes), c.expected) << c.label;
}
