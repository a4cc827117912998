// Usage: pinwharf_crash_writer DATA_FOLDER [--share]
// Loads "notes.json" of the folder (none or a valid one), then adds one note per round and saves it with the
// notes writer, printing "saved <id>" once a save has completed. It runs until killed.
// With --share it instead appends notes to the share inbox as an outside writer does, printing "shared <id>"
// (or "shared-bad <id>" for one the app cannot decode) once it is there, and imports the inbox, round after
// round.
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/SerialQueue.h"
#include "storage/DataDirectory.h"
#include "storage/NoteArchivePersistenceCoordinator.h"
#include "storage/ShareInbox.h"

#include <QtCore/QCoreApplication>

#include <cstdio>

using namespace pinwharf;

namespace {

/// Real time, but delayed work runs at once: the loop saves back to back instead of every 0.15 s.
class ImmediateClock final : public Clock {
public:
    Date now() const override { return m_real.now(); }
    double monotonic() const override { return m_real.monotonic(); }
    TimerHandle schedule(double, QObject* context, std::function<void()> callback) override
    {
        return m_real.schedule(0, context, std::move(callback));
    }

private:
    RealClock m_real;
};

/// Appends one good note (and every third round one with "richTextData" that is not Base64) and imports.
[[noreturn]] void shareAndImport(const QString& dataFolder)
{
    const QString inbox = dataFolder + u'/' + QLatin1StringView(SharedNoteInbox::shareInboxFileName);
    if (!makePrivateDirectories(dataFolder))
        std::exit(5);
    for (int round = 0;; ++round) {
        NoteRecord good;
        good.title = QStringLiteral("shared %1").arg(round);
        good.richTextData = QByteArray(4096, 'x');
        QList<QByteArray> elements{toCompactJson(good.toJson())};
        std::optional<QUuid> bad;
        if (round % 3 == 0) {
            NoteRecord note;
            QJsonObject object = note.toJson().toObject();
            object.insert(QStringLiteral("richTextData"), QStringLiteral("not*base64"));
            elements.push_back(toCompactJson(object));
            bad = note.id;
        }
        if (!writeCoordinated(inbox, [&](const QString& path) { return SharedNoteInbox::appendRejectedElements(path, elements); }))
            std::exit(6);
        std::printf("shared %s\n", qPrintable(uuidString(good.id)));
        if (bad)
            std::printf("shared-bad %s\n", qPrintable(uuidString(*bad)));
        std::fflush(stdout);
        if (!SharedNoteInbox::importPendingNotes(dataFolder))
            std::exit(7);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    if (argc > 2 && qstrcmp(argv[2], "--share") == 0)
        shareAndImport(QString::fromLocal8Bit(argv[1]));
    const NoteArchivePaths paths = NoteArchivePaths::inFolder(QString::fromLocal8Bit(argv[1]));

    QList<NoteRecord> notes;
    if (auto bytes = readWholeFile(paths.notes)) {
        auto decoded = decodeJson<QList<NoteRecord>>(*bytes);
        if (!decoded)
            return 3;
        notes = *decoded;
    }

    ImmediateClock clock;
    SerialQueue queue(QStringLiteral("Pinwharf.note-persistence"), clock);
    auto coordinator = NoteArchivePersistenceCoordinator::create(queue, clock, paths, &app);
    coordinator->setKnownNotesFileState(NoteArchivePersistenceCoordinator::fileState(paths.notes));

    qint64 revision = 0;
    std::function<void()> round = [&] {
        NoteRecord note;
        note.title = QStringLiteral("crash %1").arg(revision);
        // A body of some size, so a kill often lands inside the write.
        note.richTextData = QByteArray(256, 'x');
        notes.prepend(note);
        NoteArchivePersistenceCoordinator::Request request{notes, {}, {}, ++revision};
        coordinator->schedule(std::move(request), [&, id = note.id](const NoteArchivePersistenceCoordinator::Result& r) {
            if (r.error)
                std::exit(4);
            std::printf("saved %s\n", qPrintable(uuidString(id)));
            std::fflush(stdout);
            round();
        });
    };
    round();
    return app.exec();
}
