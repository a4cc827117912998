#include "StartupTemplate.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>

#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // `pinwharf_bench --startup-template DIR N`: the data folder bench/startup launches the app on.
    if (argc == 4 && std::strcmp(argv[1], "--startup-template") == 0)
        return pinwharf::writeStartupTemplate(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
