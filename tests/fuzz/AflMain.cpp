// The AFL++ driver (built by scripts/fuzz):  pinwharf-fuzz NAME [FILE]
// With FILE it runs that one input: how AFL runs it without persistent mode, and how a crash is replayed.
// Without FILE (persistent builds only) it loops over inputs from AFL's shared memory.
#include "FuzzTarget.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace pinwharf::fuzz;

#ifdef PINWHARF_FUZZ_PERSISTENT
__AFL_FUZZ_INIT();
#endif

namespace {

void runOne(const FuzzTarget& target, const unsigned char* data, std::size_t size)
{
    // An exact-size copy, so that ASan sees a read past the end of the input.
    const std::vector<std::uint8_t> input(data, data + size);
    target.fuzzOne(input.data(), input.size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const FuzzTarget* target = argc >= 2 ? findFuzzTarget(argv[1]) : nullptr;
    if (!target) {
        std::fprintf(stderr, "usage: %s TARGET [FILE]\n", argv[0]);
        return 2;
    }
    // scripts/fuzz gives a folder inside the run's output; it outlives the forked children.
    const QString scratch = qEnvironmentVariable("PINWHARF_FUZZ_SCRATCH",
                                                 QDir::tempPath() + QStringLiteral("/pinwharf-fuzz-scratch"));
    if (!QDir().mkpath(scratch))
        return 2;
    prepareFuzzProcess(scratch);

    if (argc >= 3) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        const QByteArray bytes = file.readAll();
        runOne(*target, reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()));
        return 0;
    }

#ifdef PINWHARF_FUZZ_PERSISTENT
    __AFL_INIT();
    const unsigned char* buffer = __AFL_FUZZ_TESTCASE_BUF;
    while (__AFL_LOOP(1000))
        runOne(*target, buffer, std::size_t(__AFL_FUZZ_TESTCASE_LEN));
    return 0;
#else
    std::fprintf(stderr, "this build reads one FILE per run\n");
    return 2;
#endif
}
