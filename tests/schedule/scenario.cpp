/*
 * Turns a Scenario into its two printed forms and reads the one-line form back. Fixed tables,
 * looked up by action kind or indexed by enum value, hold each spelling, so the writers and the
 * parser share one vocabulary. ParseScenario cuts the text at semicolons into sections, at colons
 * into fields and at commas into actions, and fills a local Scenario that reaches the caller only
 * when everything was understood. Whatever ScenarioText leaves out must equal the default that the
 * parser starts from, or a scenario would not survive the round trip.
 */
#include "scenario.h"

#include <cstdlib>
#include <sstream>

namespace orvel_schedule {

namespace {

// One action's spellings. bArg says whether a number belongs to it: the writers then print nArg,
// and the parser demands digits after the word, or nothing at all when it is false.
struct Word {
    ActionKind kind;
    const char* text;   // in ScenarioText
    const char* maker;  // in ScenarioRow
    bool bArg;
};

// Searched by kind or by text, never indexed, so the order of rows is free; a new ActionKind needs
// a row here before it can be printed.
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
    {ActionKind::kBlock, "block", "Block", false},
};

const Word& WordOf(ActionKind kind) {
    for (const Word& word : kWords) {
        if (word.kind == kind) {
            return word;
        }
    }
    std::abort();  // every kind has a word
}

// Indexed by the value of Filed, so the order must follow that enum; ParseScenario's loop bound of
// 3 must grow with it.
const char* const kFiledTexts[] = {"live", "pending", "unfiled"};
const char* const kFiledMakers[] = {"Live", "Pending", "Unfiled"};

// By HostCall: the text of a script's call, and the maker of its row (of a script after the
// effect; a push's calls have makers for one before it, too).
const char* const kCallTexts[] = {"online", "https", "log", "atoi", "config"};
// Indexed by HostCall like the texts above, so both arrays must keep the enum's order.
const char* const kCallMakers[] = {"InOnlineConfCall", "InHttpsCall", "InLogCall",
                                   "InStringToIntCall", "InConfigCall"};
// Indexed by Refused. The entry for kNone only fills slot 0: ScenarioText writes no section for
// it, and ParseScenario searches from 1.
const char* const kRefusedTexts[] = {"none", "push", "request"};
const char* const kRefusedMakers[] = {"Refused::kNone", "Refused::kPushHandler",
                                      "Refused::kRequestHandler"};

// Keeps empty parts between separators, and gives no parts at all for an empty text.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    // getline reports no empty part after a final separator. Without this, "T:" would yield one
    // field instead of two, and a thread without actions could not be read back.
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

// A whole decimal number into n.
bool ParseNumber(const std::string& text, int& n) {
    // Six digits at most keep atoi within int, the largest being 999999. Signs and spaces are
    // refused, and n is left alone on failure.
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    n = std::atoi(text.c_str());
    return true;
}

// Tries each word as a prefix and the remainder as its argument: "push12" leaves "12", so nArg
// becomes 12, while "stop1" fails because stop takes none. On failure action may have been
// overwritten.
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
    // A stray comma, as in "push1,", gives an empty part, which matches no word and fails the
    // whole list.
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
        // The row already holds its opening brace, so a size above 1 means that an action precedes
        // this one: "{Push(1), Stop()}".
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

// The name is not written, since ParseScenario takes the text itself as the name.
std::string ScenarioText(const Scenario& scenario) {
    std::string text;
    auto section = [&text](const std::string& part) { text += (text.empty() ? "" : ";") + part; };
    for (const std::vector<Action>& actions : scenario.threads) {
        section("T:" + ActionsText(actions));
    }
    for (const ListenerPlan& plan : scenario.listeners) {
        // Call 1 is ListenerPlan's default, so only another call is written, as in "live@2".
        section("L:" + std::string(kFiledTexts[static_cast<int>(plan.filed)]) +
                (plan.nReactAt == 1 ? "" : "@" + std::to_string(plan.nReactAt)) + ":" +
                ActionsText(plan.reaction));
    }
    for (const HostScript& script : scenario.host) {
        section("H:" + std::string(script.bBeforeEffect ? "pre" : "") +
                kCallTexts[static_cast<int>(script.call)] + std::to_string(script.nPush) + ":" +
                ActionsText(script.actions));
    }
    if (scenario.transmitter.refused != Refused::kNone) {
        section("R:" + std::string(kRefusedTexts[static_cast<int>(scenario.transmitter.refused)]) +
                (scenario.transmitter.bFreesRefused ? ":freed" : ":kept"));
    }
    // Any negative bound is written as "all" and comes back as kAll.
    section("B:" + (scenario.nPreemptionBound < 0 ? std::string("all")
                                                  : std::to_string(scenario.nPreemptionBound)));
    return text;
}

bool ParseScenario(const std::string& text, Scenario& scenario) {
    Scenario parsed = Scenario::Named(text);
    // Sections may come in any order. T, L and H sections append, so their order among themselves
    // is kept; a repeated R or B replaces the earlier one.
    for (const std::string& section : Split(text, ';')) {
        const std::vector<std::string> fields = Split(section, ':');
        if (fields.size() == 2 && fields[0] == "T") {
            parsed.threads.emplace_back();
            if (!ParseActions(fields[1], parsed.threads.back())) {
                return false;
            }
        } else if (fields.size() == 3 && fields[0] == "L") {
            ListenerPlan plan{Filed::kLive, {}};
            const size_t at = fields[1].find('@');
            // Without an '@' the position is npos, and substr then takes the whole field.
            const std::string filedText = fields[1].substr(0, at);
            bool bKnown = false;
            for (int filed = 0; filed < 3; ++filed) {
                if (filedText == kFiledTexts[filed]) {
                    plan.filed = static_cast<Filed>(filed);
                    bKnown = true;
                }
            }
            // Calls are counted from 1, so "live@0" is refused, as is "live@" with no number.
            if (!bKnown || !ParseActions(fields[2], plan.reaction) ||
                (at != std::string::npos &&
                 (!ParseNumber(fields[1].substr(at + 1), plan.nReactAt) || plan.nReactAt < 1))) {
                return false;
            }
            parsed.listeners.push_back(plan);
        } else if (fields.size() == 3 && fields[0] == "H") {
            HostScript script{0, HostCall::kOnlineConf, {}};
            // No call's text begins with "pre", so the prefix is unambiguous: "prehttps2" is https
            // of push 2, before its effect.
            script.bBeforeEffect = fields[1].compare(0, 3, "pre") == 0;
            const std::string call = fields[1].substr(script.bBeforeEffect ? 3 : 0);
            bool bKnown = false;
            for (int kind = 0; kind < 5 && !bKnown; ++kind) {
                const std::string prefix = kCallTexts[kind];
                if (call.compare(0, prefix.size(), prefix) == 0 &&
                    ParseNumber(call.substr(prefix.size()), script.nPush)) {
                    script.call = static_cast<HostCall>(kind);
                    bKnown = true;
                }
            }
            // Only a push's calls have an effect to come before, so "prelog1" is refused;
            // ScenarioRow relies on the same rule.
            if (!bKnown || (script.bBeforeEffect && !IsPushCall(script.call)) ||
                !ParseActions(fields[2], script.actions)) {
                return false;
            }
            parsed.host.push_back(script);
        } else if (fields.size() == 3 && fields[0] == "R") {
            bool bKnown = false;
            for (int refused = 1; refused < 3; ++refused) {
                if (fields[1] == kRefusedTexts[refused]) {
                    parsed.transmitter.refused = static_cast<Refused>(refused);
                    bKnown = true;
                }
            }
            if (!bKnown || (fields[2] != "freed" && fields[2] != "kept")) {
                return false;
            }
            parsed.transmitter.bFreesRefused = fields[2] == "freed";
        } else if (fields.size() == 2 && fields[0] == "B") {
            if (fields[1] == "all") {
                // Also the default when there is no B section.
                parsed.nPreemptionBound = kAll;
            } else if (!ParseNumber(fields[1], parsed.nPreemptionBound)) {
                return false;
            }
        } else {
            return false;
        }
    }
    // Threads are the one mandatory part.
    if (parsed.threads.empty()) {
        return false;
    }
    scenario = parsed;
    return true;
}

// Writes only the setters whose values differ from the defaults, besides the bound and the
// threads. The name goes between the quotes unescaped.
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
            // An empty reaction uses the maker's default argument, giving "Live()"; otherwise the
            // row reads like "Live({Restart()}).AtCall(2)".
            row << (i == 0 ? "" : ", ") << kFiledMakers[static_cast<int>(plan.filed)] << "("
                << (plan.reaction.empty() ? "" : ActionsRow(plan.reaction)) << ")"
                << (plan.nReactAt == 1 ? "" : ".AtCall(" + std::to_string(plan.nReactAt) + ")");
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
            // Two makers exist for scripts before the effect, so every such call other than
            // kOnlineConf is taken as kHttps.
            row << (i == 0 ? "" : ", ")
                << (script.bBeforeEffect
                        ? (script.call == HostCall::kOnlineConf ? "BeforeOnlineConfEffect"
                                                                : "BeforeHttpsEffect")
                        : kCallMakers[static_cast<int>(script.call)])
                << "(" << script.nPush << ", " << ActionsRow(script.actions) << ")";
        }
        row << "})";
    }
    if (scenario.transmitter.refused != Refused::kNone) {
        // Refusing frees at once by default, so only the kept case needs its second argument.
        row << "\n        .Refusing("
            << kRefusedMakers[static_cast<int>(scenario.transmitter.refused)]
            << (scenario.transmitter.bFreesRefused ? "" : ", false") << ")";
    }
    row << ",";
    return row.str();
}

}  // namespace orvel_schedule
