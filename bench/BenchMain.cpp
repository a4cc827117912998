#include "StartupTemplate.h"

#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>

#include <cstring>

int main(int argc, char** argv)
{
    // The editor benches lay text out: widgets need an application, and no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
