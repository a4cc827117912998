// Usage: pinwharf_crash_writer DATA_FOLDER
// Loads "notes.json" of the folder (none or a valid one), then adds one note per round and saves it with the
// notes writer, printing "saved <id>" once a save has completed. It runs until killed.
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/SerialQueue.h"
#include "storage/NoteArchivePersistenceCoordinator.h"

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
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
