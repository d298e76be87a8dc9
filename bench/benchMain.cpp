// orvel-bench: starts the control module inside the benchmark host, runs the benchmarks
// and prints each figure against its floor and its goal. The goals decide nothing: the
// program fails only when the module cannot be started.
//
// --benchmark_format=json or csv (or BENCHMARK_FORMAT) puts Google Benchmark's report of
// that format on standard output, and the goals table goes to standard error; the console
// format, the default, prints both on standard output.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "benchHost.h"
#include "orvelControl.h"
#include "ratioReporter.h"

namespace {

// The value of --name=value (or -name=value) among the arguments, the last one winning;
// else the environment's NAME in capitals; else fallback.
std::string FlagValue(int argc, char** argv, const char* name, const char* envName,
                      const char* fallback) {
    std::string value;
    const char* env = std::getenv(envName);
    value = env != nullptr ? env : fallback;
    const std::string prefix = std::string(name) + "=";
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') {
            continue;
        }
        arg += arg[1] == '-' ? 2 : 1;
        if (std::strncmp(arg, prefix.c_str(), prefix.size()) == 0) {
            value = arg + prefix.size();
        }
    }
    return value;
}

bool IsFalse(const std::string& value) {
    return value == "false" || value == "no" || value == "0" || value == "off";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string format =
        FlagValue(argc, argv, "benchmark_format", "BENCHMARK_FORMAT", "console");
    const std::string color = FlagValue(argc, argv, "benchmark_color", "BENCHMARK_COLOR", "auto");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }

    std::unique_ptr<benchmark::BenchmarkReporter> pDisplay;
    if (format == "json") {
        pDisplay = std::make_unique<benchmark::JSONReporter>();
    } else if (format == "csv") {
// Google Benchmark marks its CSV reporter as going away but still offers the format.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        pDisplay = std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
    } else if (format == "console") {
        const bool bColor = color == "auto" ? isatty(STDOUT_FILENO) != 0 : !IsFalse(color);
        pDisplay = std::make_unique<benchmark::ConsoleReporter>(
            bColor ? benchmark::ConsoleReporter::OO_ColorTabular
                   : benchmark::ConsoleReporter::OO_Tabular);
    } else {
        std::cerr << "orvel-bench: unknown --benchmark_format '" << format << "'\n";
        return 1;
    }
    std::ostream& summaryOut = format == "console" ? std::cout : std::cerr;

    CBenchHost::Get();  // installs the log sink before the module can log
    COrvelControl* pControl = new COrvelControl();
    if (!pControl->Init("orvel-bench")) {
        std::cerr << "orvel-bench: the control module did not start\n";
        return 1;
    }

    CRatioReporter reporter(std::move(pDisplay));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool bAllMet = reporter.PrintSummary(summaryOut);
    summaryOut << (bAllMet ? "Every goal met.\n" : "Some goals NOT met.\n");

    delete pControl;
    benchmark::Shutdown();
    return 0;
}
