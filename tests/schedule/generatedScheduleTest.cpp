// Every small scenario of the control module, generated, under every schedule (past size 3,
// every schedule within a preemption bound), and larger ones sampled at random; a failure is
// shrunk to a smallest scenario and schedule, printed as a row for moduleScheduleTest.cpp's
// table and as a replay command.
//
// The budget, by environment variable (the defaults are smaller in the sanitizer and
// plain-mutex builds, whose schedules cost more or check less that is new):
//   ORVEL_SCHEDULE_SIZE=<n>     every scenario up to size n (default 4; 3 in those builds);
//   ORVEL_SCHEDULE_BOUND=<n>    the preemption bound past size 3 (default 1; "all" for none);
//   ORVEL_SCHEDULE_BUDGET=<n>   then sampled scenarios until n more schedules;
//   ORVEL_SCHEDULE_CAP=<n>      at most n schedules per scenario (default none; 5000 in
//                               those builds, 0 for none);
//   ORVEL_SCHEDULE_SEED=<n>     the samples' seed (default 1, printed; "random" for a new one);
//   ORVEL_SCHEDULE_FAILING=<n>  failing scenarios named beside each kind's first (default 6);
//   ORVEL_SCHEDULE_SHARD=<i>/<n> every n-th scenario from the i-th, an n-th of the budget.
// ORVEL_SCHEDULE='<scenario text>:<choices>' replays that one schedule of that scenario.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "scenario.h"
#include "scenarioGenerator.h"
#include "scenarioShrinker.h"
#include "scheduleWorld.h"

namespace orvel_schedule {
namespace {

// Every scenario up to size 4, those of size 4 within one preemption, in full, then sampled
// ones. Up to size 3 in the sanitizer and plain-mutex builds, each scenario for its first
// 5000 schedules; the sanitizer builds sample nothing after it.
#if defined(ORVEL_SCHEDULE_SANITIZED)
constexpr long kDefaultBudget = 0;
#else
constexpr long kDefaultBudget = 100000;
#endif
#if defined(ORVEL_SCHEDULE_SANITIZED) || defined(ORVEL_PLAIN_MUTEX)
constexpr int kDefaultSize = 3;
constexpr long kMaxSchedulesPerScenario = 5000;
#else
constexpr int kDefaultSize = 4;
constexpr long kMaxSchedulesPerScenario = 0;  // none: every scenario in full
#endif
// The bound past kUnboundedSize: every schedule within it.
constexpr int kUnboundedSize = 3;
constexpr int kDefaultBound = 1;
// Failures shrunk and printed, the first of each key.
constexpr size_t kMaxShrunk = 4;
constexpr int kMaxShrinkExplorations = 400;

long EnvNumber(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atol(value) : fallback;
}

struct Finding {
    Scenario scenario;
    ExploreResult result;
    long nScenariosBefore;            // scenarios explored before it, the failing one excluded
    long nSchedulesBefore;            // schedules before, of all scenarios
    std::vector<std::string> others;  // the next scenarios that failed so, some of them
    long nFailing = 1;                // scenarios that failed so
};
// Failing scenarios named beside each kind's first, unless ORVEL_SCHEDULE_FAILING says.
constexpr long kDefaultOthers = 6;

// A table row's name for a failure of key: "found_" and its words.
std::string RowName(const std::string& key) {
    std::string name = "found";
    bool bGap = true;
    for (const char c : key) {
        const bool bWord = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        const bool bUpper = c >= 'A' && c <= 'Z';
        if (bWord || bUpper) {
            if (bGap || bUpper) {
                name += '_';
            }
            name += bUpper ? static_cast<char>(c - 'A' + 'a') : c;
        }
        bGap = !bWord && !bUpper;
    }
    return name;
}

ExploreResult ExploreScenario(const Scenario& scenario) {
    static const long cap = EnvNumber("ORVEL_SCHEDULE_CAP", kMaxSchedulesPerScenario);
    return CScheduleWorld::Explore(scenario, cap > 0 ? cap : std::numeric_limits<long>::max());
}

ExploreResult ReplayScenario(const Scenario& scenario, const std::string& choices) {
    return CScheduleWorld::Replay(scenario, choices);
}

TEST(GeneratedScheduleTest, ReplaysTheScheduleThatOrvelScheduleNames) {
    const char* replay = std::getenv("ORVEL_SCHEDULE");
    Scenario scenario;
    const std::string wanted = replay != nullptr ? replay : "";
    const size_t colon = wanted.rfind(':');
    if (colon == std::string::npos || !ParseScenario(wanted.substr(0, colon), scenario)) {
        GTEST_SKIP() << "ORVEL_SCHEDULE names no generated scenario";
    }
    const ExploreResult result = ReplayScenario(scenario, wanted.substr(colon + 1));
    EXPECT_EQ("", result.strFault) << result.strReport;
    std::printf("%s\n", ScenarioRow(scenario, "replayed").c_str());
}

TEST(GeneratedScheduleTest, ExploresTheScenarioThatOrvelScheduleExploreNames) {
    const char* text = std::getenv("ORVEL_SCHEDULE_EXPLORE");
    Scenario scenario;
    if (text == nullptr || !ParseScenario(text, scenario)) {
        GTEST_SKIP() << "ORVEL_SCHEDULE_EXPLORE names no generated scenario";
    }
    const ExploreResult result = ExploreScenario(scenario);
    std::printf("%ld schedules, %ld pruned, %ld discarded\n", result.nSchedules, result.nPruned,
                result.nDiscarded);
    EXPECT_EQ("", result.strFault) << result.strReport;
}

TEST(GeneratedScheduleTest, NumberingRenamesPushesAndKeepsCallCounts) {
    // What the shrinker renumbers after taking a push away: push 3 becomes push 1, its
    // script follows it, and a script at the second log call stays at the second.
    const Scenario scenario =
        Scenario::Named("numbered")
            .WithThreads({{Push(3)}, {Request()}})
            .WithHost({InOnlineConfCall(3, {Throw()}), InLogCall(2, {Throw()})});
    const Scenario numbered = CScenarioGenerator::Numbered(scenario);
    EXPECT_EQ(1, numbered.threads[0][0].nArg);
    ASSERT_EQ(2u, numbered.host.size());
    EXPECT_EQ(1, numbered.host[0].nPush);
    EXPECT_EQ(2, numbered.host[1].nPush);
}

TEST(GeneratedScheduleTest, TheGuideListsEveryRuleOfTheGenerator) {
    // docs/testing.md names each rule by which scenarios are left out, as the table has it;
    // ctest says where the guide is.
    const char* path = std::getenv("ORVEL_TESTING_GUIDE");
    if (path == nullptr) {
        GTEST_SKIP() << "ORVEL_TESTING_GUIDE names no guide (ctest sets it)";
    }
    std::ifstream guide(path);
    ASSERT_TRUE(guide.good()) << path;
    const std::string text((std::istreambuf_iterator<char>(guide)),
                           std::istreambuf_iterator<char>());
    for (const GeneratorRule& rule : CScenarioGenerator::Rules()) {
        EXPECT_NE(std::string::npos, text.find("- " + rule.name + " (")) << rule.name;
    }
}

TEST(GeneratedScheduleTest, EverySmallScenarioKeepsTheInvariants) {
    if (std::getenv("ORVEL_SCHEDULE") != nullptr) {
        GTEST_SKIP() << "ORVEL_SCHEDULE replays one schedule";
    }
    if (std::getenv("ORVEL_SCHEDULE_SKIP_GENERATED") != nullptr) {
        GTEST_SKIP() << "the generated scenarios run as schedule_generated_<shard>";
    }
    GeneratorLimits limits;
    limits.nMaxSize = static_cast<int>(EnvNumber("ORVEL_SCHEDULE_SIZE", kDefaultSize));
    limits.nUnboundedSize = kUnboundedSize;
    const char* boundText = std::getenv("ORVEL_SCHEDULE_BOUND");
    limits.nPreemptionBound =
        boundText != nullptr && std::string(boundText) == "all"
            ? kAll
            : static_cast<int>(EnvNumber("ORVEL_SCHEDULE_BOUND", kDefaultBound));
    const long budget = EnvNumber("ORVEL_SCHEDULE_BUDGET", kDefaultBudget);
    const char* seedText = std::getenv("ORVEL_SCHEDULE_SEED");
    const unsigned long long seed =
        seedText != nullptr && std::string(seedText) == "random"
            ? static_cast<unsigned long long>(
                  std::chrono::steady_clock::now().time_since_epoch().count())
            : static_cast<unsigned long long>(EnvNumber("ORVEL_SCHEDULE_SEED", 1));

    const long maxOthers = EnvNumber("ORVEL_SCHEDULE_FAILING", kDefaultOthers);
    std::map<std::string, Finding> findings;
    std::map<std::string, long> discards;
    long nScenarios = 0;
    long nSchedules = 0;
    long nPruned = 0;
    long nDiscarded = 0;
    long nIncomplete = 0;
    std::vector<std::string> incomplete;  // the first few explored in part
    auto explore = [&](const Scenario& scenario) {
        const ExploreResult result = ExploreScenario(scenario);
        const std::string key = CScenarioShrinker::FaultKey(result);
        if (!key.empty()) {
            const auto it = findings.find(key);
            if (it == findings.end()) {
                findings.emplace(key, Finding{scenario, result, nScenarios, nSchedules, {}});
            } else if (++it->second.nFailing <= maxOthers + 1) {
                it->second.others.push_back(scenario.name + " (after " +
                                            std::to_string(nScenarios) + " scenarios, " +
                                            std::to_string(nSchedules) + " schedules)");
            }
        }
        ++nScenarios;
        nSchedules += result.nSchedules;
        nPruned += result.nPruned;
        nDiscarded += result.nDiscarded;
        if (key.empty() && !result.bComplete && ++nIncomplete <= 10) {
            incomplete.push_back(scenario.name);
        }
        for (const auto& entry : result.mapDiscards) {
            discards[entry.first] += entry.second;
        }
    };
    std::map<std::string, long> leftOut;
    const std::vector<Scenario> scenarios = CScenarioGenerator::Enumerate(limits, &leftOut);
    // ORVEL_SCHEDULE_SHARD=i/n: this run takes every n-th scenario from the i-th, and an
    // n-th of the budget, so that n runs side by side share the work.
    long shard = 0;
    long shards = 1;
    if (const char* text = std::getenv("ORVEL_SCHEDULE_SHARD")) {
        if (std::sscanf(text, "%ld/%ld", &shard, &shards) != 2 || shards < 1 || shard < 0 ||
            shard >= shards) {
            shard = 0;
            shards = 1;
        }
    }
    for (size_t i = static_cast<size_t>(shard); i < scenarios.size();
         i += static_cast<size_t>(shards)) {
        explore(scenarios[i]);
    }
    const long nEnumerated = nScenarios;
    const long nEnumeratedSchedules = nSchedules;
    const long nEnumeratedPruned = nPruned;
    std::mt19937_64 random(seed + static_cast<unsigned long long>(shard));
    while (nSchedules - nEnumeratedSchedules < budget / shards) {
        explore(CScenarioGenerator::Sample(random, limits));
    }
    const std::string bound =
        limits.nPreemptionBound < 0 || limits.nMaxSize <= kUnboundedSize
            ? std::string("with no bound")
            : "past size " + std::to_string(kUnboundedSize) + " within " +
                  std::to_string(limits.nPreemptionBound) +
                  (limits.nPreemptionBound == 1 ? " preemption" : " preemptions");
    std::printf(
        "%ld scenarios up to size %d (%s), %ld schedules and %ld pruned; then %ld sampled from "
        "seed %llu, %ld schedules; %ld explored in part (stopped at the cap of %ld schedules, 0 "
        "for none); %ld schedules discarded as ill-formed:\n",
        nEnumerated, limits.nMaxSize, bound.c_str(), nEnumeratedSchedules, nEnumeratedPruned,
        nScenarios - nEnumerated, seed, nSchedules - nEnumeratedSchedules, nIncomplete,
        EnvNumber("ORVEL_SCHEDULE_CAP", kMaxSchedulesPerScenario), nDiscarded);
    for (const auto& entry : discards) {
        std::printf("  %ld: %s\n", entry.second, entry.first.c_str());
    }
    for (const std::string& name : incomplete) {
        std::printf("  explored in part: %s\n", name.c_str());
    }
    std::printf("scenarios the generator left out, by rule:\n");
    for (const GeneratorRule& rule : CScenarioGenerator::Rules()) {
        std::printf("  %ld: %s (%s)\n", leftOut[rule.name], rule.name.c_str(),
                    rule.bIllFormed ? "ill-formed" : "adds nothing");
    }

    size_t nShrunk = 0;
    for (const auto& entry : findings) {
        const Finding& finding = entry.second;
        std::printf(
            "\n%s: in %ld scenarios, the first found after %ld scenarios and %ld schedules: %s "
            "(its %ld schedules)\n",
            entry.first.c_str(), finding.nFailing, finding.nScenariosBefore,
            finding.nSchedulesBefore, finding.scenario.name.c_str(), finding.result.nSchedules);
        for (const std::string& other : finding.others) {
            std::printf("  also %s\n", other.c_str());
        }
        if (std::getenv("ORVEL_SCHEDULE_FIRST_REPORT") != nullptr) {
            std::printf("first report:\n%s", finding.result.strReport.c_str());
        }
        if (nShrunk++ >= kMaxShrunk) {  // the rest unshrunk, as found
            std::printf("%s", finding.result.strReport.c_str());
            continue;
        }
        const Shrunk shrunk = CScenarioShrinker::Shrink(
            finding.scenario, entry.first, ExploreScenario, ReplayScenario, kMaxShrinkExplorations);
        std::printf("shrunk in %d explorations to:\n    %s\n%sreplay with ORVEL_SCHEDULE='%s:%s'\n",
                    shrunk.nExplorations,
                    ScenarioRow(shrunk.scenario, RowName(entry.first)).c_str(),
                    shrunk.result.strReport.c_str(), shrunk.scenario.name.c_str(),
                    shrunk.strSchedule.c_str());
    }
    EXPECT_TRUE(findings.empty()) << findings.size() << " kinds of failure, each shrunk above";
}

}  // namespace
}  // namespace orvel_schedule
