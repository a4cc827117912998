/*
 * Runs note imports end to end against a real note store and checks the resulting counts, notes,
 * selection, attachments, progress reports and failures. Sources are built on disk in a temporary
 * folder: a backup from the exporter, a hand-made ZIP, an unpacked folder or loose files. The
 * fixture's import helper then blocks until the coroutine ends and keeps the progress reports for
 * comparison. Notes that must exist beforehand are written to the notes file before the store is
 * opened, since opening loads them. A few tests call one stage directly, such as the ZIP reader,
 * the path resolver or the final apply, to pin down its own rules.
 */
#include "notes/NoteArchiveExporter.h"
#include "notes/NoteArchiveImporter.h"
#include "notes/NoteArchiveManifest.h"
#include "storage/DataDirectory.h"
#include "storage/RichTextSupport.h"

#include "storage/NoteStoreFixture.h"
#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace pinwharf;
using Phase = NoteTransferProgress::Phase;
using Kind = NoteImportError::Kind;

namespace {

// A fixed zone for both the exporter and the ZIP writer, so that archives do not depend on the
// zone of the machine running the tests.
const QTimeZone kImportShanghai("Asia/Shanghai");
// Entry name by which a source is recognised as a backup; an archive or folder without it at its
// top is read as loose files.
const QString kManifest = QStringLiteral("随手记元数据.json");

// Leaves storagePath unset, so the bytes live only in the record. The content type is image/png
// whatever the bytes are, because the tests compare raw bytes and decode no image.
NoteAttachment inlineAttachment(const QString& filename, const QByteArray& data)
{
    NoteAttachment a;
    a.filename = filename;
    a.contentType = QStringLiteral("image/png");
    a.data = data;
    return a;
}

// One time fills the creation, sync and last-edit dates, so a test can place a note in the sorted
// list with a single number. An empty body gives empty rich text data, not the encoding of an
// empty string.
NoteRecord sampleNote(const QString& title, const QString& body, double updatedAt,
                      QList<NoteAttachment> attachments = {})
{
    NoteRecord n;
    n.title = title;
    n.richTextData = body.isEmpty() ? QByteArray() : richTextData(AttributedText(body));
    n.createdAt = Date(updatedAt);
    n.syncUpdatedAt = Date(updatedAt);
    n.lastContentEditor.editedAt = Date(updatedAt);
    n.attachments = std::move(attachments);
    return n;
}

// Keeps the order of the list, so comparing two results checks the sort as well as the membership.
QStringList ids(const QList<NoteRecord>& notes)
{
    QStringList out;
    for (const NoteRecord& n : notes)
        out.append(uuidString(n.id));
    return out;
}

// Wraps a bare kind in the failure type that an import returns, which can also hold a FileError,
// so that both sides of EXPECT_EQ have the same type.
NoteImportFailure failure(Kind kind)
{
    return NoteImportError(kind);
}

class NoteArchiveImportTest : public test::NoteStoreFixture {
protected:
    QString workPath(const QString& relative) const { return work.filePath(relative); }

    // Creates the parent folders first, so a test can name a nested path directly. Returns the
    // full path, ready to be passed to runImport.
    QString writeWorkFile(const QString& relative, const QByteArray& bytes) const
    {
        const QString path = workPath(relative);
        QDir().mkpath(QFileInfo(path).path());
        test::writeFile(path, bytes);
        return path;
    }

    // Produces a backup with the real exporter, so the import tests also check that the two sides
    // agree on the format. A failed export is recorded as a test failure and gives an empty path.
    QString exportBackup(const QList<NoteRecord>& notes)
    {
        NoteArchiveExportRequest request;
        request.notes = notes;
        request.exportDate = Date(760000000);
        request.exportFolder = workPath(QStringLiteral("exports"));
        request.zone = kImportShanghai;
        // Finds no file for any attachment, so the exported bytes have to come from
        // NoteAttachment::data.
        request.attachmentFile = [](const QString&) { return std::optional<QString>(); };
        const auto written = writeNoteArchive(request, [](const NoteTransferProgress&) {});
        EXPECT_TRUE(written.has_value());
        return written ? *written : QString();
    }

    // Unpacks a ZIP into name and bytes, so a test can drop or change entries and pack them again
    // with writeZip or lay them out with unpack. An unreadable archive records a failure and gives
    // an empty map.
    static QHash<QString, QByteArray> entriesOf(const QString& zipPath)
    {
        auto entries = readStoredZipEntries(test::readFile(zipPath));
        EXPECT_TRUE(entries.has_value());
        return entries ? *entries : QHash<QString, QByteArray>{};
    }

    /// Writes the entries into a stored ZIP, the manifest (when present) last.
    QString writeZip(const QString& relative, const QHash<QString, QByteArray>& entries) const
    {
        const QString path = workPath(relative);
        QDir().mkpath(QFileInfo(path).path());
        auto writer = StreamingZipArchiveWriter::create(path, {}, kImportShanghai);
        EXPECT_TRUE(writer.has_value());
        // QHash has no stable key order; sorting gives the same archive layout on each run.
        QStringList names = entries.keys();
        names.sort();
        // removeOne is true only when the name was present, so an archive meant to lack a manifest
        // does not gain one here.
        if (names.removeOne(kManifest))
            names.append(kManifest);
        for (const QString& name : std::as_const(names))
            EXPECT_TRUE((*writer)->addData(name, entries.value(name), Date(760000000)).has_value());
        EXPECT_TRUE((*writer)->finish().has_value());
        return path;
    }

    /// An unpacked backup, as a user's unzip tool would leave it.
    QString unpack(const QHash<QString, QByteArray>& entries, const QString& relativeFolder) const
    {
        // Entry names contain slashes, so the folder of each file is created before the file is
        // written.
        const QString folder = workPath(relativeFolder);
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
            const QString path = folder + QLatin1Char('/') + it.key();
            QDir().mkpath(QFileInfo(path).path());
            test::writeFile(path, it.value());
        }
        return folder;
    }

    // Blocks on the coroutine while the event loop keeps running. The reports and the thread flag
    // are reset first, so afterwards they describe this run alone, even when a test imports
    // several times.
    NoteImportResult<NoteImportSummary> runImport(const QStringList& paths, const NoteImportOptions& options = {})
    {
        reports.clear();
        reportsOnGuiThread = true;
        return QCoro::waitFor(importNotes(*store, paths,
                                          [this](const NoteTransferProgress& p) {
                                              // Once a single report arrives on another thread the
                                              // flag stays false, whatever the later reports do.
                                              reportsOnGuiThread = reportsOnGuiThread
                                                  && QThread::currentThread() == QCoreApplication::instance()->thread();
                                              reports.append(p);
                                          },
                                          options));
    }

    // The full sequence for a run that reaches the apply. For 3 records it is reading, then
    // processing 0/3, 1/3, 2/3 and 3/3, then finalizing: six reports.
    static QList<NoteTransferProgress> expectedReports(int records)
    {
        QList<NoteTransferProgress> out{{Phase::reading, 0, 0}};
        // The bound is inclusive because processing is reported once before the first record and
        // once after each.
        for (int i = 0; i <= records; ++i)
            out.append({Phase::processing, i, records});
        out.append({Phase::finalizing, 0, 0});
        return out;
    }

    // Holds the sources and exports of one test; QTemporaryDir deletes it together with the
    // fixture.
    QTemporaryDir work;
    QList<NoteTransferProgress> reports;
    bool reportsOnGuiThread = true;
};

} // namespace

// ---- Whole imports -----------------------------------------------------------------------------

TEST_F(NoteArchiveImportTest, TheSameBackupTwiceAddsNothingTheSecondTime)
{
    const NoteRecord existing = makeNote(QStringLiteral("已有"), 700000000);
    writeNotesFile({existing});
    open();

    // The dates put this note below the existing one and the next two above it, so the import has
    // to merge into the sorted list and not just append or prepend.
    const NoteRecord a = sampleNote(QStringLiteral("A"), QStringLiteral("甲"), 690000000,
                                    {inlineAttachment(QStringLiteral("a.png"), "AAAA")});
    const NoteRecord b = sampleNote(QStringLiteral("B"), QStringLiteral("乙"), 710000000);
    const NoteRecord c = sampleNote(QStringLiteral("C"), QStringLiteral("丙"), 705000000);
    const QString backup = exportBackup({a, b, c});

    const auto first = runImport({backup});
    ASSERT_TRUE(first.has_value());
    // The three numbers are imported, skipped and missing attachments, in that order.
    EXPECT_EQ(*first, (NoteImportSummary{3, 0, 0}));
    EXPECT_EQ(reports, expectedReports(3));
    EXPECT_TRUE(reportsOnGuiThread);
    // Newest first: 710000000, 705000000, 700000000, 690000000.
    EXPECT_EQ(ids(store->notes()), ids({b, c, existing, a}));
    // The first new note in reading order, although the sort puts it last.
    EXPECT_EQ(store->selectedNoteID(), a.id);
    const auto restoredA = store->noteByID(a.id);
    ASSERT_TRUE(restoredA);
    EXPECT_EQ(restoredA->title, QStringLiteral("A"));
    EXPECT_EQ(extractPlainText(restoredA->richTextData), QStringLiteral("甲"));
    ASSERT_EQ(restoredA->attachments.size(), 1);
    EXPECT_EQ(restoredA->attachments[0].id, a.attachments[0].id);
    EXPECT_EQ(restoredA->attachments[0].data, QByteArray("AAAA"));

    // Moves the selection off the imported note, so the second run would show if it selected
    // anything.
    store->setSelectedNoteID(existing.id);
    const QList<NoteRecord> before = store->notes();
    // Both revisions are compared after the second run: an import that adds nothing must not count
    // as a change to the store.
    const qint64 revision = store->notesRevision();
    const qint64 localRevision = store->localRevision();

    const auto second = runImport({backup});
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, (NoteImportSummary{0, 3, 0}));
    EXPECT_EQ(store->notes(), before);
    EXPECT_EQ(store->selectedNoteID(), existing.id);
    EXPECT_EQ(store->notesRevision(), revision);
    EXPECT_EQ(store->localRevision(), localRevision);
}

TEST_F(NoteArchiveImportTest, ExportedFolderIsReadThroughItsManifest)
{
    open();
    const NoteRecord a = sampleNote(QStringLiteral("Café 周报"), QStringLiteral("正文一"), 700000100,
                                    {inlineAttachment(QStringLiteral("p.png"), "PNG")});
    const NoteRecord b = sampleNote(QStringLiteral("B"), QStringLiteral("正文二"), 700000200);
    // Packing and unpacking again gives the same files as the ZIP, so this covers the folder
    // reader with the exporter's own layout.
    const QString folder = unpack(entriesOf(exportBackup({a, b})), QStringLiteral("top/backup"));
    // Chosen through a symlink: the folder is taken by its real path.
    ASSERT_TRUE(QFile::link(folder, workPath(QStringLiteral("alias"))));

    const auto summary = runImport({workPath(QStringLiteral("alias"))});
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(*summary, (NoteImportSummary{2, 0, 0}));
    // Finding the note under its exported id shows that the manifest was used, since loose text
    // files give notes with other ids.
    const auto restored = store->noteByID(a.id);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->title, a.title);
    EXPECT_EQ(Date(restored->syncUpdatedAt), Date(a.syncUpdatedAt));
    ASSERT_EQ(restored->attachments.size(), 1);
    EXPECT_EQ(restored->attachments[0].data, QByteArray("PNG"));
    EXPECT_TRUE(store->noteByID(b.id).has_value());
}

TEST_F(NoteArchiveImportTest, TheFolderAboveABackupIsScannedAsLooseFiles)
{
    open();
    // The store may already hold notes after opening, so the check below is on the difference.
    const qsizetype notesBefore = store->notes().size();
    const NoteRecord a = sampleNote(QStringLiteral("A"), QStringLiteral("正文一"), 700000100,
                                    {inlineAttachment(QStringLiteral("p.png"), "PNG")});
    const NoteRecord b = sampleNote(QStringLiteral("B"), QStringLiteral("正文二"), 700000200);
    unpack(entriesOf(exportBackup({a, b})), QStringLiteral("top/backup"));
    // This file and the two links below each lead to importable text. Had one been followed, the
    // imported count would rise above 2.
    writeWorkFile(QStringLiteral("top/.hidden.txt"), "hidden");
    writeWorkFile(QStringLiteral("elsewhere/linked.txt"), "linked");
    ASSERT_TRUE(QFile::link(workPath(QStringLiteral("elsewhere")), workPath(QStringLiteral("top/link"))));
    ASSERT_TRUE(QFile::link(workPath(QStringLiteral("elsewhere/linked.txt")), workPath(QStringLiteral("top/l.txt"))));

    const auto summary = runImport({workPath(QStringLiteral("top"))});
    ASSERT_TRUE(summary.has_value());
    // Per note "正文.rtf" and "正文.txt" have one fingerprint: the first found is added, the other skipped.
    // The manifest yields nothing as JSON, the index is never read, links and hidden files are passed over.
    EXPECT_EQ(*summary, (NoteImportSummary{2, 2, 0}));
    EXPECT_EQ(store->notes().size(), notesBefore + 2);
    QStringList bodies;
    for (const NoteRecord& n : store->notes()) {
        // A loose text file without a heading takes its title from the file name, so both notes
        // are called after the body file and differ only in their text.
        if (n.title == u"正文")
            bodies.append(extractPlainText(n.richTextData));
        // Without the manifest the exported ids are unknown, so the notes come in under new ones.
        EXPECT_NE(n.id, a.id);
        EXPECT_NE(n.id, b.id);
    }
    bodies.sort();
    EXPECT_EQ(bodies, (QStringList{"正文一", "正文二"}));
}

TEST_F(NoteArchiveImportTest, ZipWithoutManifestGivesANotePerTextEntry)
{
    open();
    // Of these eight entries only the .md, .txt and .HTML ones become notes, which also shows that
    // the extension is matched without regard to case. The index is left out at any depth shown
    // here, and JSON, nested ZIP and image entries give no note.
    const QString zip = writeZip(QStringLiteral("loose.zip"),
                                 {{QStringLiteral("b.md"), "# 标题B\n![](x.png)"},
                                  {QStringLiteral("a.txt"), "甲"},
                                  {QStringLiteral("sub/c.HTML"), "<p><b>丙</b></p>"},
                                  {QStringLiteral("随手记索引.txt"), "index"},
                                  {QStringLiteral("sub/随手记索引.txt"), "index"},
                                  {QStringLiteral("n.json"), R"([{"title":"json"}])"},
                                  {QStringLiteral("inner.zip"), "PK"},
                                  {QStringLiteral("x.png"), "PNG"}});

    // Reads the archive bytes without the store, so the raw records can be checked before
    // duplicates are sorted out and notes are merged.
    const auto read = readZipBackup(test::readFile(zip));
    ASSERT_TRUE(read.has_value());
    // Attachments are listed by a manifest, and there is none, so nothing can be counted as
    // missing later.
    EXPECT_EQ(read->listedAttachmentCount, 0);
    QStringList titles;
    for (const NoteRecord& n : read->records) {
        titles.append(n.title);
        // The image link in b.md brings no attachment although x.png is in the same archive: links
        // are not resolved inside a ZIP.
        EXPECT_TRUE(n.attachments.isEmpty());
        EXPECT_EQ(n.sourceKind, MemorySourceKind::text);
        // A loose entry has no note dates of its own, so both come from the fixture's clock.
        EXPECT_EQ(Date(n.createdAt), clock.now());
        EXPECT_EQ(Date(n.syncUpdatedAt), clock.now());
    }
    // The records follow the entry names a.txt, b.md, sub/c.HTML. The middle title comes from the
    // Markdown heading, the other two from the file names.
    EXPECT_EQ(titles, (QStringList{"a", "标题B", "c"}));

    const auto summary = runImport({zip});
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(*summary, (NoteImportSummary{3, 0, 0}));

    // One undecodable text entry fails the whole archive.
    const QString broken = writeZip(QStringLiteral("broken.zip"), {{QStringLiteral("a.txt"), "ok"},
                                                                   {QStringLiteral("dir/bad.txt"), QByteArray("\xFF\xFE\xFF", 3)}});
    // 0xFF cannot occur in UTF-8, and as UTF-16 the byte order mark FF FE is followed by half a
    // code unit, so no reading of the three bytes works.
    const auto failed = readZipBackup(test::readFile(broken));
    ASSERT_FALSE(failed.has_value());
    // The error carries the bare file name, without the folder inside the archive.
    EXPECT_EQ(failed.error(), NoteImportFailure(NoteImportError::cannotRead(QStringLiteral("bad.txt"))));
}

TEST_F(NoteArchiveImportTest, MissingAttachmentsAreCountedAndMarkdownImagesCountAsPresent)
{
    open();
    const NoteRecord p = sampleNote(QStringLiteral("P"), QStringLiteral("p"), 700000100,
                                    {inlineAttachment(QStringLiteral("1.png"), "1"), inlineAttachment(QStringLiteral("2.png"), "2"),
                                     inlineAttachment(QStringLiteral("3.png"), "3")});
    const NoteRecord q = sampleNote(QStringLiteral("Q"), QStringLiteral("q"), 700000200,
                                    {inlineAttachment(QStringLiteral("4.png"), "4"), inlineAttachment(QStringLiteral("5.png"), "5")});
    // The manifest is kept as exported, so it still lists five attachments after two of their
    // entries are removed.
    QHash<QString, QByteArray> entries = entriesOf(exportBackup({p, q}));
    QStringList attachmentEntries;
    for (const QString& name : entries.keys())
        if (name.contains(QStringLiteral("/附件/")))
            attachmentEntries.append(name);
    // Must stop the test on a mismatch, because index 4 is used below.
    ASSERT_EQ(attachmentEntries.size(), 5);
    attachmentEntries.sort();
    entries.remove(attachmentEntries[0]);
    entries.remove(attachmentEntries[4]);
    const QString zip = writeZip(QStringLiteral("partial.zip"), entries);

    const auto summary = runImport({zip});
    ASSERT_TRUE(summary.has_value());
    // Five listed less three found leaves two missing. The notes themselves are still imported.
    EXPECT_EQ(*summary, (NoteImportSummary{2, 0, 2}));
    // Only the sum is checked, so the test does not depend on which note owns the first and last
    // sorted entries.
    EXPECT_EQ(store->noteByID(p.id)->attachments.size() + store->noteByID(q.id)->attachments.size(), 3);

    // One image beside the Markdown file, one in a folder inside its own.
    const QString md = test::fixturePath(QStringLiteral("import/markdown/notes/旅行.md"));
    // Imports the same incomplete ZIP again together with a Markdown file that has two images.
    const auto withImages = runImport({zip, md});
    ASSERT_TRUE(withImages.has_value());
    // Both ZIP notes are skipped by id. The missing count is taken over the whole run: five
    // listed, three found in the ZIP and two brought by the Markdown note, so 5 - 3 - 2 = 0.
    EXPECT_EQ(*withImages, (NoteImportSummary{1, 2, 0}));
    // The import selects its first new note, and the Markdown note is the only one added.
    const auto added = store->selectedNote();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->title, QStringLiteral("旅行清单"));
    EXPECT_EQ(added->tags, QStringList{QStringLiteral("旅行")});
    // A text note with images gets this kind; the image-less text notes in the ZIP test get the
    // text kind.
    EXPECT_EQ(added->sourceKind, MemorySourceKind::screenshot);
    ASSERT_EQ(added->attachments.size(), 2);
    EXPECT_EQ(added->attachments[0].filename, QStringLiteral("beside.png"));
    EXPECT_EQ(added->attachments[1].filename, QStringLiteral("sibling.png"));
    EXPECT_EQ(added->attachments[1].data,
              test::readFile(test::fixturePath(QStringLiteral("import/markdown/notes/pics/sibling.png"))));
}

TEST_F(NoteArchiveImportTest, ABackupNeverTakesOverTheFileOfAStoredAttachment)
{
    // The files are written before the store opens, so the test has to create the folder itself.
    ASSERT_TRUE(makePrivateDirectories(dataFolder() + QStringLiteral("/attachments")));
    // Builds an attachment as the store keeps it after a save: no inline bytes, only a path
    // relative to the data folder. The path is formed from the id, so another attachment with the
    // same id and extension would aim at the same file.
    const auto stored = [&](const QByteArray& bytes) {
        NoteAttachment attachment = inlineAttachment(QStringLiteral("a.png"), QByteArray());
        attachment.storagePath = attachmentRelativePath(attachment.id, QStringLiteral("png"));
        test::writeFile(dataFolder() + QLatin1Char('/') + *attachment.storagePath, bytes);
        return attachment;
    };
    // A different attachment with its own bytes under an id that is already taken, which is the
    // collision being tested.
    const auto reusing = [](const NoteAttachment& taken, const QByteArray& bytes) {
        NoteAttachment attachment = inlineAttachment(QStringLiteral("b.png"), bytes);
        attachment.id = taken.id;
        return attachment;
    };
    NoteRecord existing = sampleNote(QStringLiteral("已有图片"), QStringLiteral("旧"), 700000000);
    existing.attachments = {stored("OLD"), stored("SAME")};
    writeNotesFile({existing});
    open();

    const NoteAttachment inBackup = inlineAttachment(QStringLiteral("c.png"), "FIRST");
    // The first attachment collides with other bytes and needs a new id; the second has the same
    // bytes as the stored file and can keep its id.
    const NoteRecord b = sampleNote(QStringLiteral("B"), QStringLiteral("乙"), 710000000,
                                    {reusing(existing.attachments[0], "NEW"), reusing(existing.attachments[1], "SAME")});
    const NoteRecord c = sampleNote(QStringLiteral("C"), QStringLiteral("丙"), 710000001, {inBackup});
    // Collides with an attachment of the same backup, which is not in the store before the import.
    const NoteRecord d = sampleNote(QStringLiteral("D"), QStringLiteral("丁"), 710000002, {reusing(inBackup, "SECOND")});
    const auto summary = runImport({exportBackup({b, c, d})});
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(*summary, (NoteImportSummary{3, 0, 0}));
    // The save writes the imported bytes into attachment files.
    advance(1);

    EXPECT_EQ(test::readFile(dataFolder() + QLatin1Char('/') + *existing.attachments[0].storagePath), QByteArray("OLD"));
    EXPECT_EQ(test::readFile(dataFolder() + QLatin1Char('/') + *existing.attachments[1].storagePath), QByteArray("SAME"));
    // Ids, names and paths of the existing attachments must be unchanged too, not only the bytes
    // on disk.
    EXPECT_EQ(store->noteByID(existing.id)->attachments, existing.attachments);
    // After the save the bytes may be inline or in a file; this reads them from either place.
    const auto bytesOf = [](const NoteAttachment& a) { return readAttachmentBytes(a.data, a.storagePath); };
    const auto restoredB = store->noteByID(b.id);
    ASSERT_TRUE(restoredB);
    ASSERT_EQ(restoredB->attachments.size(), 2);
    EXPECT_NE(restoredB->attachments[0].id, existing.attachments[0].id);
    EXPECT_EQ(bytesOf(restoredB->attachments[0]), QByteArray("NEW"));
    EXPECT_EQ(restoredB->attachments[1].id, existing.attachments[1].id) << "the same bytes under the same id stay";
    // Two notes of one backup that share an id with other bytes: the first read keeps it.
    EXPECT_EQ(store->noteByID(c.id)->attachments.value(0).id, inBackup.id);
    EXPECT_EQ(bytesOf(store->noteByID(c.id)->attachments.value(0)), QByteArray("FIRST"));
    EXPECT_NE(store->noteByID(d.id)->attachments.value(0).id, inBackup.id);
    EXPECT_EQ(bytesOf(store->noteByID(d.id)->attachments.value(0)), QByteArray("SECOND"));
}

TEST_F(NoteArchiveImportTest, AMarkdownFileTakesNoImageFromOutsideItsFolderChosenAloneOrInAFolder)
{
    open();
    writeWorkFile(QStringLiteral("home/Pictures/private.png"), "PRIVATE");
    writeWorkFile(QStringLiteral("keys/id_ed25519"), "KEY");
    // The first link climbs out of the folder, the second names a symlink in the folder that
    // points outside, and the third is an ordinary file. The targets of the first two exist, so
    // only the folder rule keeps them out.
    const QByteArray links = "![](../home/Pictures/private.png)\n![](pic.png)\n![](ok.png)\n";
    for (const QString& folder : {QStringLiteral("chosen"), QStringLiteral("scanned")}) {
        writeWorkFile(folder + QStringLiteral("/ok.png"), "OK");
        ASSERT_TRUE(QFile::link(workPath(QStringLiteral("keys/id_ed25519")), workPath(folder + QStringLiteral("/pic.png"))));
        // The text starts with the folder name so that the two notes differ. With equal text the
        // second import would be skipped as a duplicate and the count of 1 would fail.
        writeWorkFile(folder + QStringLiteral("/notes.md"), folder.toUtf8() + '\n' + links);
    }

    // The same rule has to hold on both routes: the Markdown file chosen by itself, and found
    // while scanning its folder.
    for (const QString& source : {workPath(QStringLiteral("chosen/notes.md")), workPath(QStringLiteral("scanned"))}) {
        SCOPED_TRACE(source.toStdString());
        const auto summary = runImport({source});
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->importedCount, 1);
        const auto added = store->selectedNote();
        ASSERT_TRUE(added);
        ASSERT_EQ(added->attachments.size(), 1);
        EXPECT_EQ(added->attachments[0].filename, QStringLiteral("ok.png"));
        EXPECT_EQ(added->attachments[0].data, QByteArray("OK"));
    }
}

TEST_F(NoteArchiveImportTest, DecomposedManifestPathsFindPrecomposedNames)
{
    open();
    // Both the title and the attachment name hold an accented letter, so the exported text and
    // attachment paths contain a character that can be decomposed.
    const NoteRecord note = sampleNote(QStringLiteral("Caf\u00e9"), QStringLiteral("咖啡"), 700000100,
                                       {inlineAttachment(QStringLiteral("cr\u00e8me.png"), "CREME")});
    QHash<QString, QByteArray> entries = entriesOf(exportBackup({note}));
    auto manifest = NoteArchiveManifest::decode(entries.value(kManifest));
    ASSERT_TRUE(manifest.has_value());
    // Splits a letter from its accent: U+00E9 becomes U+0065 followed by U+0301. The two forms
    // look alike but compare as different strings.
    const auto nfd = [](const QString& s) { return s.normalized(QString::NormalizationForm_D); };
    for (NoteArchiveManifest::Note& n : manifest->notes) {
        // Makes sure that the path really changes; if it did not, the test would pass without
        // testing anything.
        ASSERT_NE(nfd(n.plainTextPath), n.plainTextPath);
        n.plainTextPath = nfd(n.plainTextPath);
        n.richTextPath = nfd(*n.richTextPath);
        for (NoteArchiveManifest::Attachment& a : n.attachments)
            a.path = nfd(a.path);
    }
    // Replaces the manifest only. The entry names stay precomposed, so the paths in the manifest
    // no longer match them character for character.
    entries.insert(kManifest, manifest->encode());

    const QString zip = writeZip(QStringLiteral("nfd.zip"), entries);
    const QString folder = unpack(entries, QStringLiteral("nfd-folder"));
    // The ZIP looks names up among its entries and the folder looks them up on disk, so the
    // normalisation is checked for each.
    for (const QString& source : {zip, folder}) {
        SCOPED_TRACE(source.toStdString());
        const auto read = readImportSource(source);
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->records.size(), 1);
        EXPECT_EQ(extractPlainText(read->records[0].richTextData), QStringLiteral("咖啡"));
        ASSERT_EQ(read->records[0].attachments.size(), 1);
        EXPECT_EQ(read->records[0].attachments[0].data, QByteArray("CREME"));
    }
}

TEST_F(NoteArchiveImportTest, ManifestPathsNeverLeaveTheExportedFolder)
{
    open();
    // The files outside the backup exist, so a path that escaped would find real content and show
    // up in the note or in the missing count.
    writeWorkFile(QStringLiteral("secret.txt"), "secret");
    writeWorkFile(QStringLiteral("secret.png"), "secret");
    writeWorkFile(QStringLiteral("outside/x.png"), "secret");
    const QString folder = workPath(QStringLiteral("backup"));
    writeWorkFile(QStringLiteral("backup/sub/x.png"), "inside");
    // One link leads out of the backup and the other stays within it, to show that what counts is
    // where a link ends, not that it is a link.
    ASSERT_TRUE(QFile::link(workPath(QStringLiteral("outside")), folder + QStringLiteral("/link-out")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/sub"), folder + QStringLiteral("/link-in")));

    NoteArchiveManifest manifest;
    manifest.exportedAt = Date(760000000);
    manifest.noteCount = 1;
    NoteArchiveManifest::Note entry;
    // The record has no text of its own, so any text in the imported note would have come from one
    // of the two paths below.
    entry.record = sampleNote(QStringLiteral("逃逸"), QString(), 700000000);
    entry.plainTextPath = QStringLiteral("../secret.txt");
    // Starts inside the folder, but with the dot segments collapsed it means ../secret.txt.
    entry.richTextPath = QStringLiteral("link-out/../../secret.txt");
    // In order: a parent path, an absolute path, a backslash path, a link leading out and a link
    // leading in. Only the last one may resolve, to backup/sub/x.png.
    const QStringList paths{QStringLiteral("../secret.png"), workPath(QStringLiteral("secret.png")),
                            QStringLiteral("sub\\x.png"), QStringLiteral("link-out/x.png"),
                            QStringLiteral("link-in/x.png")};
    for (const QString& path : paths)
        entry.attachments.append({QUuid::createUuid(), QStringLiteral("x.png"), QStringLiteral("image/png"), path});
    manifest.notes = {entry};
    writeWorkFile(QStringLiteral("backup/") + kManifest, manifest.encode());

    const auto summary = runImport({folder});
    ASSERT_TRUE(summary.has_value());
    // Four of the five listed attachments are refused and count as missing; the note is imported
    // all the same.
    EXPECT_EQ(*summary, (NoteImportSummary{1, 0, 4}));
    const auto note = store->noteByID(entry.record.id);
    ASSERT_TRUE(note);
    // Refused text paths leave the note with an empty body and do not fail the import.
    EXPECT_TRUE(extractPlainText(note->richTextData).isEmpty());
    ASSERT_EQ(note->attachments.size(), 1);
    EXPECT_EQ(note->attachments[0].data, QByteArray("inside"));
}

// Checks the path rule by itself, without a store. An accepted path comes back as the real path of
// an existing file under the folder; anything else gives nullopt.
TEST(ResolveBackupRelativePath, AcceptsOnlyFilesInsideTheFolder)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    QDir().mkpath(root + QStringLiteral("/sub"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    test::writeFile(root + QStringLiteral("/sub/file.txt"), "x");
    test::writeFile(dir.filePath(QStringLiteral("out/file.txt")), "x");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("out")), root + QStringLiteral("/link-out")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/sub"), root + QStringLiteral("/link-in")));
    const auto folder = ImportFolder::open(root);
    ASSERT_TRUE(folder);
    // Built from the canonical path because the temporary folder may itself be reached through a
    // symlink, and the resolver returns real paths.
    const QString inside = folder->canonicalPath() + QStringLiteral("/sub/file.txt");

    // Dot segments are accepted as long as the result stays inside: ./sub/../sub/file.txt is fine,
    // while sub/../../out/file.txt ends beside the root. A missing file and the folder itself are
    // refused as well, since neither is a file that can be read.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"sub/file.txt", inside},
        {"./sub/../sub/file.txt", inside},
        {"link-in/file.txt", inside},
        {"", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"sub\\file.txt", std::nullopt},
        {"../out/file.txt", std::nullopt},
        {"sub/../../out/file.txt", std::nullopt},
        {"link-out/file.txt", std::nullopt},
        {"sub/missing.txt", std::nullopt},
        {".", std::nullopt},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(resolveBackupRelativePath(QString::fromUtf8(path), *folder), expected) << path;
}

TEST_F(NoteArchiveImportTest, UndecodableTextIsSkippedInAScanButFailsWhenChosen)
{
    open();
    const QList<NoteRecord> before = store->notes();
    writeWorkFile(QStringLiteral("scan/good.txt"), "好");
    // Lies in the scanned folder but is first imported by its own path, so one file shows both
    // behaviours.
    const QString bad = writeWorkFile(QStringLiteral("scan/bad.txt"), QByteArray("\xFF\xFE\xFF", 3));
    writeWorkFile(QStringLiteral("scan/broken.json"), "{");
    writeWorkFile(QStringLiteral("scan/picture.png"), "PNG");

    const auto direct = runImport({bad});
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(direct.error(), NoteImportFailure(NoteImportError::cannotRead(QStringLiteral("bad.txt"))));
    EXPECT_EQ(noteImportFailureMessage(direct.error()), QStringLiteral("无法读取文件：bad.txt"));
    // A failed import must leave the store as it was.
    EXPECT_EQ(store->notes(), before);

    const auto scanned = runImport({workPath(QStringLiteral("scan"))});
    ASSERT_TRUE(scanned.has_value());
    // Files that cannot be read in a scan are passed over silently: the skipped count stays 0,
    // because it stands for duplicates.
    EXPECT_EQ(*scanned, (NoteImportSummary{1, 0, 0}));
    EXPECT_EQ(store->selectedNote()->title, QStringLiteral("good"));
}

TEST_F(NoteArchiveImportTest, NothingImportableFailsWithNoSupportedNotes)
{
    open();
    writeWorkFile(QStringLiteral("media/a.png"), "PNG");
    writeWorkFile(QStringLiteral("media/b.pdf"), "%PDF");
    const QString empty = writeWorkFile(QStringLiteral("empty.json"), "[]");
    // Three ways to end up with no records: no paths at all, a folder without any note file, and
    // valid JSON with an empty list.
    for (const QStringList& paths : {QStringList{}, QStringList{workPath(QStringLiteral("media"))}, QStringList{empty}}) {
        const auto result = runImport(paths);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), failure(Kind::noSupportedNotes));
        EXPECT_EQ(noteImportFailureMessage(result.error()), QStringLiteral("没有找到可以导入的随手记。"));
    }
    const auto missing = runImport({workPath(QStringLiteral("no-such-file.txt"))});
    ASSERT_FALSE(missing.has_value());
    // A path that does not exist is reported as a file error, not as an absence of notes.
    EXPECT_TRUE(std::holds_alternative<FileError>(missing.error()));

    // A FIFO chosen as a note file is refused without blocking, and its message names no path.
    const QString fifo = workPath(QStringLiteral("pipe.txt"));
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto pipe = runImport({fifo});
    ASSERT_FALSE(pipe.has_value());
    EXPECT_EQ(noteImportFailureMessage(pipe.error()), QStringLiteral("无法读取文件：pipe.txt"));
}

TEST_F(NoteArchiveImportTest, ZipSizeLimitIsCheckedBeforeReading)
{
    open();
    // 200 * 1024 * 1024 bytes.
    EXPECT_EQ(NoteImportOptions{}.zipLimits.maxArchiveBytes, 209715200);

    const QString zip = exportBackup({sampleNote(QStringLiteral("Z"), QStringLiteral("z"), 700000000)});
    NoteImportOptions options;
    // The limit is set to the exact size of the file, which shows that it is inclusive. The copy
    // below is one byte longer and is refused.
    options.zipLimits.maxArchiveBytes = QFileInfo(zip).size();
    const auto atLimit = runImport({zip}, options);
    ASSERT_TRUE(atLimit.has_value());
    EXPECT_EQ(atLimit->importedCount, 1);

    const QList<NoteRecord> before = store->notes();
    const QString over = workPath(QStringLiteral("over.zip"));
    test::writeFile(over, test::readFile(zip) + QByteArray(1, '\0'));
    // Unreadable: had it been read, the error would be the file's, not the size.
    ASSERT_EQ(::chmod(QFile::encodeName(over).constData(), 0), 0);
    const auto refused = runImport({over}, options);
    ASSERT_FALSE(refused.has_value());
    // Mode bits do not stop root from reading, so the exact error is compared only for other
    // users.
    if (::geteuid() != 0) {
        EXPECT_EQ(refused.error(), failure(Kind::archiveTooLarge));
    }
    EXPECT_EQ(store->notes(), before);

    // The real limit, on a sparse file that is never read.
    const QString huge = workPath(QStringLiteral("huge.zip"));
    {
        // The enclosing block closes the file before the import looks at its size.
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the default limit. Resizing an empty file sets its length without writing
        // the content.
        ASSERT_TRUE(f.resize(209715201));
    }
    const auto tooLarge = runImport({huge});
    ASSERT_FALSE(tooLarge.has_value());
    EXPECT_EQ(tooLarge.error(), failure(Kind::archiveTooLarge));
    EXPECT_EQ(noteImportFailureMessage(tooLarge.error()), QStringLiteral("导入文件过大，或解压后的内容超过安全上限。"));
}

TEST_F(NoteArchiveImportTest, RecoveryModeRefusesAtOnceWithoutProgress)
{
    // The damaged notes file has to be in place before the store opens, so the folder is created
    // by hand.
    ASSERT_TRUE(makePrivateDirectories(dataFolder()));
    test::writeFile(notesPath(), "{ not json");
    open();
    ASSERT_EQ(store->dataHealthState(), DataHealthState::archiveCorrupted);
    const QString json = writeWorkFile(QStringLiteral("n.json"), R"([{"title":"t"}])");

    const auto result = runImport({json});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), failure(Kind::archiveRecoveryRequired));
    EXPECT_EQ(noteImportFailureMessage(result.error()),
              QStringLiteral("本地随手记文件需要先恢复，当前不会继续导入以免覆盖原数据。"));
    // Not even the reading phase is reported, so the refusal comes before any source is opened.
    // runImport has cleared the list, so nothing is left from earlier.
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(NoteArchiveImportTest, AStoreStillLoadingFailsAtTheApply)
{
    // Built by hand instead of with open(), because the store must exist without having started
    // its load.
    NoteStore::Environment env;
    env.clock = &clock;
    env.dataFolder = dataFolder();
    env.notesFileWriter = writes.writer();
    env.startLoad = false;
    store = std::make_unique<NoteStore>(std::move(env));
    const QString json = writeWorkFile(QStringLiteral("n.json"), R"([{"title":"t"}])");

    const auto result = runImport({json});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), failure(Kind::archiveRecoveryRequired));
    // The sources are read and processed in full and finalizing is reported: four reports for one
    // record. The refusal comes only when the notes are to be applied, unlike recovery mode, which
    // fails with the same kind but no reports.
    EXPECT_EQ(reports, expectedReports(1));
    EXPECT_TRUE(store->notes().isEmpty());
}

TEST_F(NoteArchiveImportTest, ATrashedNoteComesBackLiveWhileItsTrashCopyStays)
{
    const NoteRecord trashed = sampleNote(QStringLiteral("已删除"), QStringLiteral("旧文"), 699000000);
    const NoteRecord keep = makeNote(QStringLiteral("保留"), 700000000);
    writeNotesFile({trashed, keep});
    open();
    ASSERT_EQ(store->trashNotes({trashed.id}), QSet<QUuid>{trashed.id});
    settle();
    // Exports the trashed note under its old id, so the backup and the trash copy share it.
    const QString backup = exportBackup({trashed});

    const auto summary = runImport({backup});
    ASSERT_TRUE(summary.has_value());
    // A copy in the trash does not make the note a duplicate; it counts as imported.
    EXPECT_EQ(*summary, (NoteImportSummary{1, 0, 0}));
    EXPECT_TRUE(store->noteByID(trashed.id).has_value());
    // The deletion date recorded for the id must go once the note is live again.
    EXPECT_FALSE(store->deletedNoteDates().contains(trashed.id));
    const auto inTrash = [&] {
        for (const NoteTrashItem& item : store->trashItems())
            if (item.note.id == trashed.id)
                return true;
        return false;
    };
    EXPECT_TRUE(inTrash());
    // Restoring the copy would give two notes one id.
    EXPECT_FALSE(store->restoreFromTrash({trashed.id}));
    EXPECT_TRUE(inTrash());
    // The refused restore must not have added a second live note with this id.
    EXPECT_EQ(ids(store->notes()).count(uuidString(trashed.id)), 1);
}

TEST_F(NoteArchiveImportTest, DuplicatesByIdOrContentAndTheFirstReadWins)
{
    const NoteRecord existing = makeNote(QStringLiteral("已有"), 700000000);
    writeNotesFile({existing});
    open();
    const QString existingID = uuidString(existing.id);
    // Record 1 has the existing id and record 2 the existing content once its title is trimmed.
    // Record 3 is new. Record 4 has a new id but the trimmed content of record 3, and its later
    // date does not help it. Record 5 repeats the id of record 3. Record 6 is new. That makes two
    // added and four skipped. JSON dates are Unix seconds, hence the conversion for the last
    // record, which gets exactly the date of the existing note.
    const QString json = writeWorkFile(
        QStringLiteral("notes.json"),
        QStringLiteral(R"([
            {"id":"%1","title":"改过的标题","content":"不同"},
            {"title":"  已有  "},
            {"id":"11111111-1111-4111-8111-111111111111","title":"新","content":"同一段","updatedAt":600000000},
            {"id":"22222222-2222-4222-8222-222222222222","title":"新","content":" 同一段 ","updatedAt":1700000000},
            {"id":"11111111-1111-4111-8111-111111111111","title":"又一个","content":"别的"},
            {"title":"同时","content":"同一时刻","updatedAt":%2}
        ])").arg(existingID).arg(Date(700000000).unixSeconds(), 0, 'f', 0).toUtf8());

    const auto summary = runImport({json});
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(*summary, (NoteImportSummary{2, 4, 0}));
    // The record with the same id but another title is skipped, not merged, so the stored title
    // stays.
    EXPECT_EQ(store->noteByID(existing.id)->title, QStringLiteral("已有"));
    const QUuid firstNew(QStringLiteral("11111111-1111-4111-8111-111111111111"));
    EXPECT_EQ(store->noteByID(firstNew)->title, QStringLiteral("新"));
    EXPECT_EQ(store->selectedNoteID(), firstNew);
    // Stable sort: the existing note stays ahead of the new one with the same date.
    QStringList titles;
    for (const NoteRecord& n : store->notes())
        titles.append(n.title);
    EXPECT_EQ(titles, (QStringList{"已有", "同时", "新"}));
}

TEST_F(NoteArchiveImportTest, TheApplyChecksIdsAgainstTheCurrentNotes)
{
    const NoteRecord existing = makeNote(QStringLiteral("已有"), 700000000);
    writeNotesFile({existing});
    open();
    // Has the id of a live note but different content, so only the id check in the apply can
    // reject it.
    NoteRecord sameID = sampleNote(QStringLiteral("别的内容"), QStringLiteral("x"), 710000000);
    sameID.id = existing.id;
    const NoteRecord fresh = sampleNote(QStringLiteral("新"), QStringLiteral("y"), 705000000);
    // Gives the new note a recorded deletion, which the apply has to clear.
    store->setDeletedNoteDate(fresh.id, Date(650000000));

    // Filled in by hand to stand for a preparation whose accepted notes no longer fit the store,
    // as when a note with the same id appeared in the meantime.
    PreparedNoteImport prepared;
    prepared.accepted = {sameID, fresh};
    prepared.skippedCount = 2;
    prepared.missingAttachmentCount = 1;
    QList<NoteTransferProgress> seen;
    const auto summary = applyPreparedNoteImport(*store, prepared, [&](const NoteTransferProgress& p) { seen.append(p); });
    ASSERT_TRUE(summary.has_value());
    // The note rejected here is added to the two already skipped, giving 3; the missing count is
    // passed on unchanged.
    EXPECT_EQ(*summary, (NoteImportSummary{1, 3, 1}));
    // The apply reports only its own phase; reading and processing belong to the stages before it.
    EXPECT_EQ(seen, (QList<NoteTransferProgress>{{Phase::finalizing, 0, 0}}));
    EXPECT_EQ(store->noteByID(existing.id)->title, QStringLiteral("已有"));
    EXPECT_FALSE(store->deletedNoteDates().contains(fresh.id));
}
