// orvel-bench: starts the control module inside the benchmark host, runs the benchmarks
// and prints each figure against its floor and its goal. The goals decide nothing: the
// program fails only when the module cannot be started.

#include <benchmark/benchmark.h>

#include <iostream>

#include "benchHost.h"
#include "orvelControl.h"
#include "ratioReporter.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    CBenchHost::Get();  // installs the log sink before the module can log
    COrvelControl* pControl = new COrvelControl();
    if (!pControl->Init("orvel-bench")) {
        std::cerr << "orvel-bench: the control module did not start\n";
        return 1;
    }

    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool bAllMet = reporter.PrintSummary(std::cout);
    std::cout << (bAllMet ? "Every goal met.\n" : "Some goals NOT met.\n");

    delete pControl;
    benchmark::Shutdown();
    return 0;
}
