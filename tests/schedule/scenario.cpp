#include "scenario.h"

#include <cstdlib>
#include <sstream>

namespace orvel_schedule {

namespace {

struct Word {
    ActionKind kind;
    const char* text;   // in ScenarioText
    const char* maker;  // in ScenarioRow
    bool bArg;
};

const Word kWords[] = {
    {ActionKind::kPush, "push", "Push", true},
    {ActionKind::kOnWork, "onwork", "OnWork", false},
    {ActionKind::kFile, "file", "File", true},
    {ActionKind::kWithdraw, "withdraw", "Withdraw", true},
    {ActionKind::kReadSwitch, "read", "ReadSwitch", false},
    {ActionKind::kMachineInfo, "request", "Request", false},
    {ActionKind::kSetEvent, "set", "Set", true},
    {ActionKind::kWaitEvent, "wait", "Wait", true},
    {ActionKind::kThrow, "throw", "Throw", false},
    {ActionKind::kStop, "stop", "Stop", false},
    {ActionKind::kStart, "start", "Start", false},
    {ActionKind::kRestart, "restart", "Restart", false},
    {ActionKind::kAcquire, "acquire", "Acquire", false},
    {ActionKind::kRelease, "release", "Release", false},
};

const Word& WordOf(ActionKind kind) {
    for (const Word& word : kWords) {
        if (word.kind == kind) {
            return word;
        }
    }
    std::abort();  // every kind has a word
}

const char* const kFiledTexts[] = {"live", "pending", "unfiled"};
const char* const kFiledMakers[] = {"Live", "Pending", "Unfiled"};

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

// A whole decimal number into n.
bool ParseNumber(const std::string& text, int& n) {
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    n = std::atoi(text.c_str());
    return true;
}

bool ParseAction(const std::string& text, Action& action) {
    for (const Word& word : kWords) {
        const std::string prefix(word.text);
        if (text.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string rest = text.substr(prefix.size());
        action.kind = word.kind;
        action.nArg = 0;
        if (word.bArg ? ParseNumber(rest, action.nArg) : rest.empty()) {
            return true;
        }
    }
    return false;
}

bool ParseActions(const std::string& text, std::vector<Action>& actions) {
    actions.clear();
    if (text.empty()) {
        return true;
    }
    for (const std::string& part : Split(text, ',')) {
        Action action{};
        if (!ParseAction(part, action)) {
            return false;
        }
        actions.push_back(action);
    }
    return true;
}

std::string ActionsText(const std::vector<Action>& actions) {
    std::string text;
    for (const Action& action : actions) {
        const Word& word = WordOf(action.kind);
        text += (text.empty() ? "" : ",") + std::string(word.text) +
                (word.bArg ? std::to_string(action.nArg) : "");
    }
    return text;
}

std::string ActionsRow(const std::vector<Action>& actions) {
    std::string row = "{";
    for (const Action& action : actions) {
        const Word& word = WordOf(action.kind);
        row += (row.size() > 1 ? ", " : "") + std::string(word.maker) + "(" +
               (word.bArg ? std::to_string(action.nArg) : "") + ")";
    }
    return row + "}";
}

}  // namespace

size_t Scenario::Size() const {
    size_t size = 0;
    for (const std::vector<Action>& actions : threads) {
        size += actions.size();
    }
    for (const ListenerPlan& plan : listeners) {
        size += plan.reaction.size();
    }
    for (const HostScript& script : host) {
        size += script.actions.size();
    }
    return size;
}

std::string ScenarioText(const Scenario& scenario) {
    std::string text;
    auto section = [&text](const std::string& part) { text += (text.empty() ? "" : ";") + part; };
    for (const std::vector<Action>& actions : scenario.threads) {
        section("T:" + ActionsText(actions));
    }
    for (const ListenerPlan& plan : scenario.listeners) {
        section("L:" + std::string(kFiledTexts[static_cast<int>(plan.filed)]) + ":" +
                ActionsText(plan.reaction));
    }
    for (const HostScript& script : scenario.host) {
        section("H:" + std::string(script.bBeforeEffect ? "pre" : "") +
                std::string(script.call == HostCall::kOnlineConf ? "online" : "https") +
                std::to_string(script.nPush) + ":" + ActionsText(script.actions));
    }
    section("B:" + (scenario.nPreemptionBound < 0 ? std::string("all")
                                                  : std::to_string(scenario.nPreemptionBound)));
    return text;
}

bool ParseScenario(const std::string& text, Scenario& scenario) {
    Scenario parsed = Scenario::Named(text);
    for (const std::string& section : Split(text, ';')) {
        const std::vector<std::string> fields = Split(section, ':');
        if (fields.size() == 2 && fields[0] == "T") {
            parsed.threads.emplace_back();
            if (!ParseActions(fields[1], parsed.threads.back())) {
                return false;
            }
        } else if (fields.size() == 3 && fields[0] == "L") {
            ListenerPlan plan{Filed::kLive, {}};
            bool bKnown = false;
            for (int filed = 0; filed < 3; ++filed) {
                if (fields[1] == kFiledTexts[filed]) {
                    plan.filed = static_cast<Filed>(filed);
                    bKnown = true;
                }
            }
            if (!bKnown || !ParseActions(fields[2], plan.reaction)) {
                return false;
            }
            parsed.listeners.push_back(plan);
        } else if (fields.size() == 3 && fields[0] == "H") {
            HostScript script{0, HostCall::kOnlineConf, {}};
            script.bBeforeEffect = fields[1].compare(0, 3, "pre") == 0;
            const std::string call = fields[1].substr(script.bBeforeEffect ? 3 : 0);
            const bool bOnline = call.compare(0, 6, "online") == 0;
            const bool bHttps = call.compare(0, 5, "https") == 0;
            if ((!bOnline && !bHttps) || !ParseNumber(call.substr(bOnline ? 6 : 5), script.nPush) ||
                !ParseActions(fields[2], script.actions)) {
                return false;
            }
            script.call = bOnline ? HostCall::kOnlineConf : HostCall::kHttps;
            parsed.host.push_back(script);
        } else if (fields.size() == 2 && fields[0] == "B") {
            if (fields[1] == "all") {
                parsed.nPreemptionBound = kAll;
            } else if (!ParseNumber(fields[1], parsed.nPreemptionBound)) {
                return false;
            }
        } else {
            return false;
        }
    }
    if (parsed.threads.empty()) {
        return false;
    }
    scenario = parsed;
    return true;
}

std::string ScenarioRow(const Scenario& scenario, const std::string& name) {
    std::ostringstream row;
    row << "Scenario::Named(\"" << name << "\")\n        .WithBound("
        << (scenario.nPreemptionBound < 0 ? std::string("kAll")
                                          : std::to_string(scenario.nPreemptionBound))
        << ")";
    if (!scenario.listeners.empty()) {
        row << "\n        .WithListeners({";
        for (size_t i = 0; i < scenario.listeners.size(); ++i) {
            const ListenerPlan& plan = scenario.listeners[i];
            row << (i == 0 ? "" : ", ") << kFiledMakers[static_cast<int>(plan.filed)] << "("
                << (plan.reaction.empty() ? "" : ActionsRow(plan.reaction)) << ")";
        }
        row << "})";
    }
    row << "\n        .WithThreads({";
    for (size_t i = 0; i < scenario.threads.size(); ++i) {
        row << (i == 0 ? "" : ", ") << ActionsRow(scenario.threads[i]);
    }
    row << "})";
    if (!scenario.host.empty()) {
        row << "\n        .WithHost({";
        for (size_t i = 0; i < scenario.host.size(); ++i) {
            const HostScript& script = scenario.host[i];
            row << (i == 0 ? "" : ", ")
                << (script.bBeforeEffect
                        ? (script.call == HostCall::kOnlineConf ? "BeforeOnlineConfEffect("
                                                                : "BeforeHttpsEffect(")
                        : (script.call == HostCall::kOnlineConf ? "InOnlineConfCall("
                                                                : "InHttpsCall("))
                << script.nPush << ", " << ActionsRow(script.actions) << ")";
        }
        row << "})";
    }
    row << ",";
    return row.str();
}

}  // namespace orvel_schedule
