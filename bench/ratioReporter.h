// CRatioReporter: the display reporter of the benchmark program, which also keeps the
// figures for the goals table.
//
// It hands the reports on to the reporter of the format asked for (Google Benchmark's
// console, JSON or CSV reporter): for a repeated benchmark (--benchmark_repetitions) its
// aggregates and its fastest repetition ("_min"), else its single run. Per benchmark it
// keeps the CPU time of the fastest repetition and the medians of the counters. On a
// shared machine load from elsewhere only ever adds time, in spells of seconds that can
// cover a figure's repetitions and miss its floor's: the fastest repetition is the one
// least disturbed, for figure and floor alike, where a median moves with the spells.
// PrintSummary then sets each figure against its floor from the same run and against its
// goal, as a Markdown table; a figure or floor that reported an error instead (one not
// measured on this machine, one that differs from the module) shows that error.
//
// Not thread-safe: Google Benchmark reports from its main thread only.

#ifndef ORVEL_BENCH_RATIO_REPORTER_H_
#define ORVEL_BENCH_RATIO_REPORTER_H_

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class CRatioReporter : public benchmark::BenchmarkReporter {
public:
    // REQUIRES: pDisplay is not null.
    explicit CRatioReporter(std::unique_ptr<benchmark::BenchmarkReporter> pDisplay);

    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    // Writes the goals table for the benchmarks that ran; true when every goal among them
    // was met.
    bool PrintSummary(std::ostream& out) const;

private:
    struct Figure {
        Run fastest;  // the repetition with the least CPU time, or the single run
        std::map<std::string, double> counters;  // the median's when repeated
    };

    const Figure* Find(const std::string& name) const;
    // Why the named benchmark was not measured; empty when it was, or did not run.
    std::string Error(const char* name) const;

    const std::unique_ptr<benchmark::BenchmarkReporter> m_pDisplay;
    std::map<std::string, Figure> m_mapFigures;
    std::map<std::string, std::string> m_mapErrors;  // the benchmarks that failed, by name
};

#endif  // ORVEL_BENCH_RATIO_REPORTER_H_
