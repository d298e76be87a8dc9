/*
 * Sits between Google Benchmark and a display reporter, thins out what the display shows, and
 * compares each measured figure with its floor in a Markdown table. Runs arrive through
 * ReportRuns, which files the fastest successful run and its counters under the benchmark's name,
 * and error messages under the same name in a second map. PrintSummary then walks the fixed table
 * kRows and joins figures to floors purely by those names, so it has something to print only after
 * the runs were reported. The remaining reporter calls go straight to the wrapped display.
 */
#include "ratioReporter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Decides which fields a Row must fill: kRatio needs a floor, since PrintSummary dereferences the
// floor's figure there, and kLimit needs a counter, since its value is read and formatted by
// counter name.
enum class Measure {
    kRatio,  // the figure's CPU time or counter against the floor's
    kLimit,  // a counter against a fixed number
};

// figure and floor must equal the full run name, arguments and thread count included, as in
// "BM_OnWork/10" or "BM_SwitchFloor/threads:8". A name that matches no run raises no error; its
// row is just left out of the table.
struct Row {
    const char* figure;
    const char* floor;    // the benchmark it is set against; null for kLimit
    const char* counter;  // null for CPU time per call
    Measure measure;
    double limit;  // the largest ratio (or value) allowed; 0 for a figure without a goal
};

// Every figure with its floor, in the order of the table. The reply is kept within its
// floor as a guard. A push's heap use is shown without a goal: the floor builds no
// document, and pushes come a few times a day.
const Row kRows[] = {
    {"BM_MachineInfoRequest", "BM_MachineInfoFloor", nullptr, Measure::kRatio, 1.15},
    {"BM_MachineInfoRequest", "BM_MachineInfoFloor", "alloc_count", Measure::kRatio, 2.0},
    {"BM_MachineInfoRequest", "BM_MachineInfoFloor", "peak_bytes", Measure::kRatio, 0},
    {"BM_MachineInfoRequest", nullptr, "peak_bytes", Measure::kLimit, 100 * 1024},
    {"BM_PushConfig/10", "BM_PushFloor/10", nullptr, Measure::kRatio, 0},
    {"BM_PushConfig/1000", "BM_PushFloor/1000", nullptr, Measure::kRatio, 1.15},
    {"BM_PushConfig/100000", "BM_PushFloor/100000", nullptr, Measure::kRatio, 1.15},
    {"BM_PushChanging/1000", "BM_PushChangingFloor/1000", nullptr, Measure::kRatio, 1.15},
    {"BM_PushChanging/100000", "BM_PushChangingFloor/100000", nullptr, Measure::kRatio, 1.15},
    {"BM_PushConfig/1000", "BM_PushFloor/1000", "peak_bytes", Measure::kRatio, 0},
    {"BM_PushConfig/100000", "BM_PushFloor/100000", "peak_bytes", Measure::kRatio, 0},
    {"BM_PushConfig/100000", "BM_PushFloor/100000", "alloc_count", Measure::kRatio, 0},
    {"BM_PushChanging/100000", "BM_PushChangingFloor/100000", "alloc_count", Measure::kRatio, 0},
    {"BM_LookupDuringPush", "BM_LookupDuringPushFloor", "lookup_worst_ns", Measure::kRatio, 1.5},
    {"BM_LookupDuringPush", "BM_LookupDuringPushFloor", "lookup_median_ns", Measure::kRatio, 0},
    // The utility library's mutex is a call every implementation makes: that is the floor.
    {"BM_GetSwitchByKey/threads:1", "BM_SwitchZulFloor/threads:1", nullptr, Measure::kRatio, 1.15},
    {"BM_GetSwitchByKey/threads:2", "BM_SwitchZulFloor/threads:2", nullptr, Measure::kRatio, 0},
    {"BM_GetSwitchByKey/threads:4", "BM_SwitchZulFloor/threads:4", nullptr, Measure::kRatio, 0},
    {"BM_GetSwitchByKey/threads:8", "BM_SwitchZulFloor/threads:8", nullptr, Measure::kRatio, 1.15},
    {"BM_GetSwitchByKey/threads:1", "BM_SwitchFloor/threads:1", nullptr, Measure::kRatio, 0},
    {"BM_GetSwitchByKey/threads:8", "BM_SwitchFloor/threads:8", nullptr, Measure::kRatio, 0},
    {"BM_OnWork/10", "BM_OnWorkFloor/10", nullptr, Measure::kRatio, 1.3},
    {"BM_OnWork/100", "BM_OnWorkFloor/100", nullptr, Measure::kRatio, 1.3},
    {"BM_OnWork/1000", "BM_OnWorkFloor/1000", nullptr, Measure::kRatio, 1.3},
};

// Picks the unit by size: 2500 becomes "2.50 us", 999 stays "999.0 ns".
std::string FormatTime(double ns) {
    char text[32];
    if (ns >= 1e6) {
        std::snprintf(text, sizeof(text), "%.2f ms", ns / 1e6);
    } else if (ns >= 1e3) {
        std::snprintf(text, sizeof(text), "%.2f us", ns / 1e3);
    } else {
        std::snprintf(text, sizeof(text), "%.1f ns", ns);
    }
    return text;
}

// KiB is the smallest unit, so 512 bytes read "0.5 KiB".
std::string FormatBytes(double bytes) {
    char text[32];
    if (bytes >= 1024.0 * 1024.0) {
        std::snprintf(text, sizeof(text), "%.2f MiB", bytes / (1024.0 * 1024.0));
    } else {
        std::snprintf(text, sizeof(text), "%.1f KiB", bytes / 1024.0);
    }
    return text;
}

// The length test has to come first: with a text shorter than end, the subtraction would point
// before the start of text.
bool EndsWith(const char* text, const char* end) {
    const size_t length = std::strlen(text);
    const size_t endLength = std::strlen(end);
    return length >= endLength && std::strcmp(text + length - endLength, end) == 0;
}

// A counter's value in its unit, by the counter's name.
std::string FormatCounter(const char* counter, double value) {
    if (EndsWith(counter, "_bytes")) {
        return FormatBytes(value);
    }
    if (EndsWith(counter, "_ns")) {
        return FormatTime(value);
    }
    // Counters without a unit suffix, such as "alloc_count", are printed as whole numbers.
    char text[32];
    std::snprintf(text, sizeof(text), "%.0f", value);
    return text;
}

// A run's CPU time per iteration, in nanoseconds.
double CpuNs(const benchmark::BenchmarkReporter::Run& run) {
    // The adjusted time is per iteration in the run's own unit, and the multiplier is the number
    // of such units in a second. For 2.5 in microseconds: 2.5 / 1e6 * 1e9 = 2500 ns. Runs declared
    // with different units thus become comparable.
    return run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
}

std::map<std::string, double> CountersOf(const benchmark::BenchmarkReporter::Run& run) {
    std::map<std::string, double> counters;
    for (const auto& counter : run.counters) {
        counters[counter.first] = counter.second.value;
    }
    return counters;
}

// A counter the run did not report reads as 0.
double Counter(const std::map<std::string, double>& counters, const char* name) {
    const auto it = counters.find(name);
    return it == counters.end() ? 0 : it->second;
}

}  // namespace

CRatioReporter::CRatioReporter(std::unique_ptr<benchmark::BenchmarkReporter> pDisplay)
    : m_pDisplay(std::move(pDisplay)) {}

bool CRatioReporter::ReportContext(const Context& context) {
    return m_pDisplay->ReportContext(context);
}

// Sorts runs three ways. Failed runs are recorded and shown, single iterations feed the fastest
// figure, and aggregates are shown, with the median also supplying the counters. The median step
// relies on the iterations having been filed by an earlier call.
void CRatioReporter::ReportRuns(const std::vector<Run>& runs) {
    // Google Benchmark reports a benchmark's repetitions in one call and, when it was
    // repeated, its aggregates in the next.
    std::vector<Run> shown;
    for (const Run& run : runs) {
        const std::string name = run.run_name.str();
        // A failed run never becomes a figure, so its timing cannot win as the fastest.
        if (run.error_occurred) {
            m_mapErrors[name] = run.error_message;
            shown.push_back(run);
            continue;
        }
        const auto known = m_mapFigures.find(name);
        if (run.run_type == Run::RT_Iteration) {
            // Time and counters are taken from the same run here; with repetitions, the counters
            // are later replaced by their medians while the fastest time stays.
            if (known == m_mapFigures.end() || CpuNs(run) < CpuNs(known->second.fastest)) {
                m_mapFigures[name] = Figure{run, CountersOf(run)};
            }
            // Individual repetitions are held back from the display, which gets their aggregates
            // instead.
            if (run.repetitions <= 1) {
                shown.push_back(run);
            }
            continue;
        }
        shown.push_back(run);
        if (run.aggregate_name == "median" && known != m_mapFigures.end()) {
            known->second.counters = CountersOf(run);
            // Works on a copy, because the stored run must keep its own type and name for
            // PrintSummary. The display receives the copy as one more aggregate, "min", next to
            // the median.
            Run fastest = known->second.fastest;
            fastest.run_type = Run::RT_Aggregate;
            fastest.aggregate_name = "min";
            fastest.aggregate_unit = benchmark::kTime;
            shown.push_back(fastest);
        }
    }
    // When a call brings only repetitions, all of them are held back and nothing is left to
    // forward.
    if (!shown.empty()) {
        m_pDisplay->ReportRuns(shown);
    }
}

void CRatioReporter::Finalize() { m_pDisplay->Finalize(); }

// Accepts null so that a row without a floor can be asked about in the same way; the empty string
// means no error.
std::string CRatioReporter::Error(const char* name) const {
    if (name == nullptr) {
        return std::string();
    }
    const auto it = m_mapErrors.find(name);
    return it == m_mapErrors.end() ? std::string() : it->second;
}

const CRatioReporter::Figure* CRatioReporter::Find(const std::string& name) const {
    const auto it = m_mapFigures.find(name);
    return it == m_mapFigures.end() ? nullptr : &it->second;
}

// The result covers only rows that were measured and have a goal: rows with an error, without a
// run or with limit 0 leave it unchanged.
bool CRatioReporter::PrintSummary(std::ostream& out) const {
    bool bAllMet = true;
    bool bRepeated = true;
    int nRows = 0;
    out << "\n| Figure | Measure | Value | Floor | Ratio | Goal | Met |\n"
        << "|---|---|---|---|---|---|---|\n";
    for (const Row& row : kRows) {
        const Figure* pFigure = Find(row.figure);
        const Figure* pFloor = row.floor == nullptr ? nullptr : Find(row.floor);
        std::string error = Error(row.figure);
        // The figure's own error takes precedence; the floor's is shown only when the figure has
        // none.
        if (error.empty()) {
            error = Error(row.floor);
        }
        if (!error.empty()) {
            // A figure that could not be measured is named, so that its absence shows.
            ++nRows;
            out << "| " << row.figure << " | " << (row.counter ? row.counter : "CPU time per call")
                << " | " << error << " | - | - | - | - |\n";
            continue;
        }
        // Happens when a benchmark of the row did not run, for instance because a filter excluded
        // it.
        if (pFigure == nullptr || (row.floor != nullptr && pFloor == nullptr)) {
            continue;
        }
        ++nRows;
        // One single-run figure or floor among the measured rows is enough to switch the closing
        // note to the one about single runs.
        bRepeated = bRepeated && pFigure->fastest.repetitions > 1 &&
                    (pFloor == nullptr || pFloor->fastest.repetitions > 1);
        std::string measure, value, floor = "-", ratioText = "-", goal = "-";
        double ratio = 0;
        switch (row.measure) {
            case Measure::kRatio: {
                const bool bTime = row.counter == nullptr;
                measure = bTime ? "CPU time per call" : row.counter;
                const double figureValue =
                    bTime ? CpuNs(pFigure->fastest) : Counter(pFigure->counters, row.counter);
                const double floorValue =
                    bTime ? CpuNs(pFloor->fastest) : Counter(pFloor->counters, row.counter);
                value = bTime ? FormatTime(figureValue) : FormatCounter(row.counter, figureValue);
                floor = (bTime ? FormatTime(floorValue) : FormatCounter(row.counter, floorValue)) +
                        " (" + row.floor + ")";
                // Nothing against nothing is even; something against nothing is unbounded.
                ratio =
                    floorValue > 0 ? figureValue / floorValue : (figureValue > 0 ? HUGE_VAL : 1.0);
                break;
            }
            case Measure::kLimit:
                measure = row.counter;
                // ratio carries the plain counter value here, so that the goal test below serves
                // both measures.
                ratio = Counter(pFigure->counters, row.counter);
                value = FormatCounter(row.counter, ratio);
                break;
        }
        if (row.measure != Measure::kLimit) {
            char text[32];
            std::snprintf(text, sizeof(text), "%.2fx", ratio);
            ratioText = text;
        }
        std::string met = "-";
        // A ratio may equal its limit, a fixed limit must be undercut: exactly 102400 bytes misses
        // "< 100.0 KiB". The test uses the unrounded value, so a ratio of 1.154 prints as "1.15x"
        // and still misses a goal of 1.15.
        if (row.limit > 0) {
            const bool bMet =
                row.measure == Measure::kLimit ? ratio < row.limit : ratio <= row.limit;
            bAllMet = bAllMet && bMet;
            met = bMet ? "yes" : "NO";
            if (row.measure == Measure::kLimit) {
                goal = "< " + FormatCounter(row.counter, row.limit);
            } else {
                char text[32];
                std::snprintf(text, sizeof(text), "<= %.2fx", row.limit);
                goal = text;
            }
        }
        out << "| " << row.figure << " | " << measure << " | " << value << " | " << floor << " | "
            << ratioText << " | " << goal << " | " << met << " |\n";
    }
    // Tested before bRepeated, which is still true when no row was looked at.
    if (nRows == 0) {
        out << "\nNo figure ran together with its floor.\n";
    } else if (bRepeated) {
        out << "\nTimes are the fastest of the repetitions, counters their medians.\n";
    } else {
        out << "\nFigures are single runs; pass --benchmark_repetitions=N to repeat them.\n";
    }
    return bAllMet;
}
