#include "ratioReporter.h"

#include <cstdio>

namespace {

enum class Measure {
    kTime,          // CPU time per call against the floor's
    kTimeLessHost,  // the same, less the host_ns counter: the module's own share
    kPeak,          // peak_bytes against the floor's
    kPeakLimit,     // peak_bytes against a fixed number of bytes
    kPerListener,   // time per listener against the smaller run's
};

struct Row {
    const char* figure;
    const char* floor;  // the benchmark it is set against; null for kPeakLimit
    Measure measure;
    double limit;  // the largest ratio (or bytes) allowed; 0 for a figure without a goal
};

// Every figure with its floor, in the order of the table.
const Row kRows[] = {
    {"BM_MachineInfoRequest", "BM_MachineInfoFloor", Measure::kTime, 1.25},
    {"BM_MachineInfoRequest", nullptr, Measure::kPeakLimit, 100 * 1024},
    {"BM_PushConfig/10", "BM_PushFloor/10", Measure::kTime, 0},
    {"BM_PushConfig/1000", "BM_PushFloor/1000", Measure::kTime, 1.5},
    {"BM_PushConfig/100000", "BM_PushFloor/100000", Measure::kTime, 1.5},
    {"BM_PushConfig/1000", "BM_PushFloor/1000", Measure::kTimeLessHost, 0},
    {"BM_PushConfig/100000", "BM_PushFloor/100000", Measure::kTimeLessHost, 0},
    {"BM_PushConfig/10", "BM_PushFloor/10", Measure::kPeak, 0},
    {"BM_PushConfig/1000", "BM_PushFloor/1000", Measure::kPeak, 0},
    {"BM_PushConfig/100000", "BM_PushFloor/100000", Measure::kPeak, 1.5},
    {"BM_GetSwitchByKey", "BM_SwitchFloor", Measure::kTime, 1.3},
    {"BM_GetSwitchByKey/threads:2", "BM_SwitchFloor/threads:2", Measure::kTime, 0},
    {"BM_GetSwitchByKey/threads:4", "BM_SwitchFloor/threads:4", Measure::kTime, 0},
    {"BM_GetSwitchByKey/threads:8", "BM_SwitchFloor/threads:8", Measure::kTime, 0},
    {"BM_OnWork/100000", "BM_OnWork/1000", Measure::kPerListener, 2.0},
};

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

std::string FormatBytes(double bytes) {
    char text[32];
    if (bytes >= 1024.0 * 1024.0) {
        std::snprintf(text, sizeof(text), "%.2f MiB", bytes / (1024.0 * 1024.0));
    } else {
        std::snprintf(text, sizeof(text), "%.1f KiB", bytes / 1024.0);
    }
    return text;
}

// The number after the last '/', e.g. 1000 for "BM_OnWork/1000".
double Argument(const std::string& name) { return std::stod(name.substr(name.rfind('/') + 1)); }

double Counter(const std::map<std::string, double>& counters, const char* name) {
    const auto it = counters.find(name);
    return it == counters.end() ? 0 : it->second;
}

}  // namespace

void CRatioReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (run.error_occurred) {
            continue;
        }
        const bool bMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type == Run::RT_Aggregate && !bMedian) {
            continue;
        }
        Figure& figure = m_mapFigures[run.run_name.str()];
        if (figure.bMedian && !bMedian) {
            continue;
        }
        figure.cpuNs =
            run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        figure.counters.clear();
        for (const auto& counter : run.counters) {
            figure.counters[counter.first] = counter.second.value;
        }
        figure.bMedian = bMedian;
    }
    ConsoleReporter::ReportRuns(runs);
}

const CRatioReporter::Figure* CRatioReporter::Find(const std::string& name) const {
    const auto it = m_mapFigures.find(name);
    return it == m_mapFigures.end() ? nullptr : &it->second;
}

bool CRatioReporter::PrintSummary(std::ostream& out) const {
    bool bAllMet = true;
    bool bMedians = true;
    out << "\n| Figure | Measure | Value | Floor | Ratio | Goal | Met |\n"
        << "|---|---|---|---|---|---|---|\n";
    for (const Row& row : kRows) {
        const Figure* pFigure = Find(row.figure);
        const Figure* pFloor = row.floor == nullptr ? nullptr : Find(row.floor);
        if (pFigure == nullptr || (row.floor != nullptr && pFloor == nullptr)) {
            continue;
        }
        bMedians = bMedians && pFigure->bMedian && (pFloor == nullptr || pFloor->bMedian);
        std::string measure, value, floor, ratioText = "-", goal = "-";
        double ratio = 0;
        switch (row.measure) {
            case Measure::kTime:
                measure = "CPU time per call";
                value = FormatTime(pFigure->cpuNs);
                floor = FormatTime(pFloor->cpuNs) + " (" + row.floor + ")";
                ratio = pFigure->cpuNs / pFloor->cpuNs;
                break;
            case Measure::kTimeLessHost: {
                measure = "CPU time per call less the host's copy";
                const double own = pFigure->cpuNs - Counter(pFigure->counters, "host_ns");
                value = FormatTime(own);
                floor = FormatTime(pFloor->cpuNs) + " (" + row.floor + ")";
                ratio = own / pFloor->cpuNs;
                break;
            }
            case Measure::kPeak: {
                measure = "peak_bytes";
                const double peak = Counter(pFigure->counters, "peak_bytes");
                const double floorPeak = Counter(pFloor->counters, "peak_bytes");
                value = FormatBytes(peak);
                floor = FormatBytes(floorPeak) + " (" + row.floor + ")";
                ratio = peak / floorPeak;
                break;
            }
            case Measure::kPeakLimit:
                measure = "peak_bytes";
                value = FormatBytes(Counter(pFigure->counters, "peak_bytes"));
                floor = "-";
                ratio = Counter(pFigure->counters, "peak_bytes");
                break;
            case Measure::kPerListener: {
                measure = "CPU time per listener";
                const double each = pFigure->cpuNs / Argument(row.figure);
                const double floorEach = pFloor->cpuNs / Argument(row.floor);
                value = FormatTime(each);
                floor = FormatTime(floorEach) + " (" + row.floor + ")";
                ratio = each / floorEach;
                break;
            }
        }
        if (row.measure != Measure::kPeakLimit) {
            char text[32];
            std::snprintf(text, sizeof(text), "%.2fx", ratio);
            ratioText = text;
        }
        std::string met = "-";
        if (row.limit > 0) {
            const bool bMet =
                row.measure == Measure::kPeakLimit ? ratio < row.limit : ratio <= row.limit;
            bAllMet = bAllMet && bMet;
            met = bMet ? "yes" : "NO";
            char text[32];
            if (row.measure == Measure::kPeakLimit) {
                std::snprintf(text, sizeof(text), "< %s", FormatBytes(row.limit).c_str());
            } else {
                std::snprintf(text, sizeof(text), "<= %.2fx", row.limit);
            }
            goal = text;
        }
        out << "| " << row.figure << " | " << measure << " | " << value << " | " << floor << " | "
            << ratioText << " | " << goal << " | " << met << " |\n";
    }
    out << (bMedians ? "\nFigures are medians of the repetitions.\n"
                     : "\nFigures are single runs; pass --benchmark_repetitions=N for medians.\n");
    return bAllMet;
}
