/*
 * Writes notes into a ZIP archive: for each note a plain text, its rich text if it has any and its
 * attachments, then an index and a manifest covering all of them. `exportNoteArchive` runs
 * `writeNoteArchive` on a worker thread and brings progress back to the calling thread;
 * `writeNoteArchive` creates the file and lets `ArchiveBuilder` fill it. The builder gathers index
 * and manifest while it adds the notes, so those two can only be written afterwards. The first
 * error stops the work and the partial archive is discarded.
 */
#include "notes/NoteArchiveExporter.h"

#include "notes/NoteArchiveManifest.h"
#include "notes/NoteArchiveText.h"
#include "storage/DataDirectory.h"
#include "storage/ReviewSnapshot.h"
#include "storage/RichTextSupport.h"
#include "platform/FileSystem.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>

#include <QCoroFuture>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pinwharf {

namespace {

const QString kNotesFolder = QStringLiteral("随手记/");

/// Why the export stopped; the partial archive is already gone.
using Step = std::expected<void, ZipArchiveError>;

// The position keeps attachments with the same name in one note apart: the third, "a.png", ends in
// "/附件/03-a.png". Two digits are a minimum, so the hundredth starts with "100-".
QString attachmentEntryPath(const QString& folderPath, int position, const QString& filename)
{
    const QString name = safeArchiveComponent(filename, QStringLiteral("附件-") + QString::number(position));
    // Concatenated, not QString::arg: a "%1" in a title must stay text.
    return folderPath + QStringLiteral("/附件/") + QStringLiteral("%1").arg(position, 2, 10, QLatin1Char('0'))
        + QLatin1Char('-') + name;
}

// Takes the note by value and empties only that copy. The body and attachment bytes have entries
// of their own in the archive, so the manifest does not carry them a second time.
NoteRecord manifestRecord(NoteRecord note)
{
    note.richTextData.clear();
    for (NoteAttachment& a : note.attachments)
        a.data.clear();
    return note;
}

// Good for one `run`, which moves the collected manifest notes out. Request, writer and progress
// handler are held by reference and must outlive the builder.
class ArchiveBuilder {
public:
    ArchiveBuilder(const NoteArchiveExportRequest& request, StreamingZipArchiveWriter& writer,
                   const NoteTransferProgressHandler& progress)
        : m_request(request), m_writer(writer), m_progress(progress),
          m_index(request.notes.size(), request.exportDate, request.zone)
    {
        m_attachmentFile = request.attachmentFile ? request.attachmentFile : existingAttachmentFileURL;
        m_manifestNotes.reserve(request.notes.size());
        // One unit per note and one per attachment: two notes with 3 and 0 attachments make 5. The
        // floor of 1 keeps the total from being zero when there are no notes.
        qsizetype units = request.notes.size();
        for (const NoteRecord& note : request.notes)
            units += note.attachments.size();
        m_total = static_cast<int>(std::max<qsizetype>(units, 1));
    }

    Step run()
    {
        // Without notes the loop reports nothing, so this gives the listener one completed
        // processing step.
        if (m_request.notes.isEmpty())
            report({NoteTransferProgress::Phase::processing, 1, 1});
        for (const NoteRecord& note : m_request.notes) {
            if (auto added = addNote(note); !added)
                return added;
        }
        report({NoteTransferProgress::Phase::finalizing, 0, 0});

        if (auto index = m_writer.addData(QStringLiteral("随手记索引.txt"), m_index.text().toUtf8(),
                                          m_request.exportDate);
            !index)
            return index;
        NoteArchiveManifest manifest;
        manifest.exportedAt = m_request.exportDate;
        // Counted before the next line moves the list away.
        manifest.noteCount = static_cast<int>(m_manifestNotes.size());
        manifest.notes = std::move(m_manifestNotes);
        if (auto written = m_writer.addData(QStringLiteral("随手记元数据.json"), manifest.encode(),
                                            m_request.exportDate);
            !written)
            return written;
        return m_writer.finish();
    }

private:
    void report(const NoteTransferProgress& p)
    {
        if (m_progress)
            m_progress(p);
    }

    // Adds one note's entries in a fixed order: text, rich text, attachments. The manifest entry
    // is appended last, so the manifest lists a note only after all its files were added.
    Step addNote(const NoteRecord& note)
    {
        const Date updated = note.displayDate();
        const QString folderPath = kNotesFolder + noteArchiveFolderName(note, m_request.zone);

        NoteArchiveManifest::Note entry;
        // Unpacked once for this note, for both of its files. A body that cannot be unpacked (for want of
        // memory) fails the export rather than going into it empty.
        const std::optional<QByteArray> unpacked = note.richTextData.readBytes();
        if (!unpacked)
            return std::unexpected(ZipArchiveError::fileError(ENOMEM, folderPath, QStringLiteral("unpack")));
        const QByteArray& richText = *unpacked;
        // Bytes that are not RTF go into "正文.rtf" as they are; the texts say so instead of reading as empty.
        const ReviewedBody body = readBodyText(richText);
        // The same text goes into "正文.txt" and the index, so an unreadable body shows the same
        // message in both.
        const QString plainText =
            body.reading == NoteBodyReading::text ? body.text : unreadableBodyText(body.reading).key();
        entry.plainTextPath = folderPath + QStringLiteral("/正文.txt");
        if (auto added = m_writer.addData(entry.plainTextPath, plainText.toUtf8(), updated); !added)
            return added;
        // An empty body gets no RTF entry, and `richTextPath` stays unset in the manifest.
        if (!richText.isEmpty()) {
            entry.richTextPath = folderPath + QStringLiteral("/正文.rtf");
            if (auto added = m_writer.addData(*entry.richTextPath, richText, updated); !added)
                return added;
        }
        m_index.appendNote(note, plainText);
        // Counts the note itself; each attachment adds one below, so the last report of the last
        // note reaches `m_total`.
        report({NoteTransferProgress::Phase::processing, ++m_completed, m_total});

        int position = 0;
        for (const NoteAttachment& attachment : note.attachments) {
            const QString path = attachmentEntryPath(folderPath, ++position, attachment.filename);
            // A file on disk is preferred; without a storage path, or when the lookup finds
            // nothing, the bytes held in the record are written.
            const std::optional<QString> file =
                attachment.storagePath ? m_attachmentFile(*attachment.storagePath) : std::nullopt;
            auto added = file ? m_writer.addFile(path, *file, updated)
                              : m_writer.addData(path, attachment.data, updated);
            if (!added)
                return added;
            entry.attachments.append({attachment.id, attachment.filename, attachment.contentType, path});
            report({NoteTransferProgress::Phase::processing, ++m_completed, m_total});
        }

        entry.record = manifestRecord(note);
        m_manifestNotes.append(std::move(entry));
        return {};
    }

    const NoteArchiveExportRequest& m_request;
    StreamingZipArchiveWriter& m_writer;
    const NoteTransferProgressHandler& m_progress;
    std::function<std::optional<QString>(const QString&)> m_attachmentFile;
    NoteArchiveIndex m_index;
    QList<NoteArchiveManifest::Note> m_manifestNotes;
    int m_completed = 0;
    int m_total = 1;
};

} // namespace

QString noteExportFolderPath()
{
    return privateCacheDirectory() + QStringLiteral("/Kelvo-Exports");
}

// Only translates the folder error into the archive's error type, so `writeNoteArchive` can pass
// it on unchanged.
std::expected<void, ZipArchiveError> prepareNoteExportFolder(const QString& folder)
{
    if (auto prepared = preparePrivateFolder(folder); !prepared)
        return std::unexpected(ZipArchiveError::fileError(prepared.error()));
    return {};
}

NoteArchiveExportResult writeNoteArchive(const NoteArchiveExportRequest& request,
                                         const NoteTransferProgressHandler& progress)
{
    const QString folder = request.exportFolder.isEmpty() ? noteExportFolderPath() : request.exportFolder;
    if (auto prepared = prepareNoteExportFolder(folder); !prepared)
        return std::unexpected(prepared.error());
    // The fresh UUID gives each export its own file, so exports sharing a folder do not overwrite
    // each other.
    const QString path =
        folder + QStringLiteral("/文珞-随手记-") + uuidString(QUuid::createUuid()) + QStringLiteral(".zip");
    auto writer = StreamingZipArchiveWriter::create(path, request.limits, request.zone);
    if (!writer)
        return std::unexpected(writer.error());

    ArchiveBuilder builder(request, **writer, progress);
    if (auto built = builder.run(); !built) {
        (*writer)->discard();
        return std::unexpected(built.error());
    }
    return path;
}

// Parameters are taken by value because the coroutine suspends while the worker runs, and a
// caller's references could end before it resumes.
QCoro::Task<NoteArchiveExportResult> exportNoteArchive(NoteArchiveExportRequest request, QObject* context,
                                                       NoteTransferProgressHandler progress)
{
    // Lives on this thread until the worker is done, so the worker's queued reports always have a receiver.
    auto relay = std::make_unique<QObject>();
    QObject* receiver = relay.get();
    const QPointer<QObject> guard(context);
    // Kept apart from `guard`, which is null both when no context was given and when the context
    // has since been destroyed; only the second case silences progress.
    const bool hasContext = context != nullptr;
    // Blocking, so the inner lambda may capture `p` by reference: the worker waits until the
    // handler has run. The calling thread must therefore keep its event loop going during the
    // export, or the worker stalls at its first report.
    NoteTransferProgressHandler report = [receiver, guard, hasContext, progress](const NoteTransferProgress& p) {
        QMetaObject::invokeMethod(
            receiver,
            [&] {
                if (progress && (!hasContext || guard))
                    progress(p);
            },
            Qt::BlockingQueuedConnection);
    };
    // Named, not a temporary inside the co_await: g++ 12 mishandles temporaries there.
    auto work = [request = std::move(request), report = std::move(report)] { return writeNoteArchive(request, report); };
    QFuture<NoteArchiveExportResult> future = QtConcurrent::run(std::move(work));
    // Suspends without blocking the thread, which leaves it free to deliver the reports; `relay`
    // stays alive in the coroutine frame meanwhile.
    NoteArchiveExportResult result = co_await future;
    co_return result;
}

} // namespace pinwharf
