#pragma once

// The main() of a benchmark that needs widgets: the offscreen platform
// unless the caller names another, one QApplication for the whole run, then
// every registered benchmark.

#include <QApplication>
#include <benchmark/benchmark.h>
#include <functional>

namespace GuiBench {
// setUp runs once the application exists, before the first benchmark.
inline int run(int argc, char **argv, const std::function<void()> &setUp = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (setUp)
        setUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace GuiBench
