// Runs every file of the given folders (or the given files) through one fuzz target, in name order, so that the
// corpus and every crash once found are checked by ctest:  pinwharf-fuzz-replay NAME PATH...
#include "FuzzTarget.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace pinwharf::fuzz;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TARGET PATH...\n", argv[0]);
        return 2;
    }
    const FuzzTarget* target = findFuzzTarget(argv[1]);
    if (!target) {
        std::fprintf(stderr, "unknown fuzz target %s\n", argv[1]);
        return 2;
    }
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 2;
    prepareFuzzProcess(scratch.path());

    int count = 0;
    for (int i = 2; i < argc; ++i) {
        const QFileInfo info(QString::fromLocal8Bit(argv[i]));
        QStringList files;
        if (info.isDir()) {
            // A target without crashes yet has no crash folder: nothing to replay there.
            for (const QFileInfo& entry : QDir(info.filePath()).entryInfoList(QDir::Files, QDir::Name))
                files.push_back(entry.filePath());
        } else if (info.exists()) {
            files.push_back(info.filePath());
        }
        for (const QString& path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            const QByteArray bytes = file.readAll();
            // Named first, so that a crash says which input caused it.
            std::fprintf(stderr, "%s\n", qPrintable(path));
            // An exact-size copy, so that ASan sees a read past the end of the input.
            const std::vector<std::uint8_t> input(bytes.cbegin(), bytes.cend());
            target->fuzzOne(input.data(), input.size());
            ++count;
        }
    }
    std::fprintf(stderr, "%s: %d inputs replayed\n", target->name, count);
    return 0;
}
