// Every user-facing text goes through the lookup, which reads the language choice anew each time.
#include "platform/AppLanguage.h"
#include "platform/FileCoordinator.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>

using namespace pinwharf;

namespace {

/// Private config and data folders so a run never touches the real ones.
struct PrivateHome {
    // The member is initialised before the constructor body runs, so the folder exists when its
    // path goes into the environment. It is deleted together with this object, which therefore has
    // to live as long as the bench uses it.
    QTemporaryDir dir;
    PrivateHome()
    {
        // Environment variables hold for the whole process, so this object must be created before
        // the settings or the language choice are touched.
        qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8());
    }
};

// The language is saved and the key built before the loop, so each iteration measures one lookup
// alone.
void BM_LocalizedString(benchmark::State& state)
{
    PrivateHome home;
    AppLanguage::save(QStringLiteral("en"));
    const QString key = QStringLiteral("浏览随手记");
    for (auto _ : state)
        benchmark::DoNotOptimize(L(key));
}
BENCHMARK(BM_LocalizedString);

// The value is stored first, so the loop times reading a key that exists rather than falling back
// to a default.
void BM_UserDefaultsRead(benchmark::State& state)
{
    PrivateHome home;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setValue(QStringLiteral("Pinwharf.sync.notes.enabled"), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(defaults.boolValue(QStringLiteral("Pinwharf.sync.notes.enabled")));
}
BENCHMARK(BM_UserDefaultsRead);

// The counter grows with every iteration, so each write stores a value different from the last and
// none can be passed over as unchanged.
void BM_UserDefaultsWrite(benchmark::State& state)
{
    PrivateHome home;
    UserDefaults& defaults = UserDefaults::standard();
    qint64 i = 0;
    for (auto _ : state)
        defaults.setValue(QStringLiteral("counter"), ++i);
}
BENCHMARK(BM_UserDefaultsWrite);

// The first argument is the file size in bytes, the second picks the durability: 0 for atomic,
// anything else for crash-safe.
void BM_CoordinatedAtomicWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/notes.json");
    const QByteArray bytes(static_cast<qsizetype>(state.range(0)), 'x');
    const auto durability = state.range(1) ? WriteDurability::crashSafe : WriteDurability::atomic;
    for (auto _ : state) {
        // The write runs inside the exclusive access, so the figure includes taking and releasing
        // it.
        auto written = FileCoordinator::with(file, FileCoordinator::Access::exclusive,
                                             [&] { return writeFileAtomically(file, bytes, durability); });
        benchmark::DoNotOptimize(written);
    }
    // Lets the library report throughput, which makes the two file sizes comparable.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// The sizes are 4096 and 4,194,304 bytes. The larger one runs in both modes, so the difference
// between them is the price of crash safety.
BENCHMARK(BM_CoordinatedAtomicWrite)->Args({4 << 10, 0})->Args({4 << 20, 0})->Args({4 << 20, 1});

} // namespace
