#include "lineInterpreter.h"

#include <limits>

#include "jsonLine.h"

namespace {

using Member = CJsonLine::Member;
using Kind = CJsonLine::Kind;

bool Fail(std::string& error, const char* reason) {
    error = reason;
    return false;
}

// The members of one line, each found at most once.
struct Slots {
    const Member* pDeliver = nullptr;
    const Member* pBody = nullptr;
    const Member* pGetSwitch = nullptr;
    const Member* pAddListener = nullptr;
    const Member* pRemoveListener = nullptr;
};

// A command's own checks, once the line holds it and no other command.
using CommandBuilder = bool (*)(const Slots& slots, HostCommand& command, std::string& error);

bool BuildDeliver(const Slots& slots, HostCommand& command, std::string& error) {
    if (slots.pDeliver->kind != Kind::kString) {
        return Fail(error, "deliver needs a string type");
    }
    if (slots.pBody == nullptr) {
        return Fail(error, "deliver needs a body");
    }
    command.kind = HostCommand::Kind::kDeliver;
    command.text = slots.pDeliver->text;
    switch (slots.pBody->kind) {
        case Kind::kNull:
            command.body = "null";
            break;
        case Kind::kFalse:
            command.body = "false";
            break;
        case Kind::kTrue:
            command.body = "true";
            break;
        default:  // a string's bytes, a number's text, a compound's compact text
            command.body = slots.pBody->text;
            break;
    }
    return true;
}

// A command whose one argument is a string: the switch key, the listener name.
bool BuildStringCommand(const Member& member, HostCommand::Kind kind, const char* reason,
                        HostCommand& command, std::string& error) {
    if (member.kind != Kind::kString) {
        return Fail(error, reason);
    }
    command.kind = kind;
    command.text = member.text;
    return true;
}

bool BuildGetSwitch(const Slots& slots, HostCommand& command, std::string& error) {
    return BuildStringCommand(*slots.pGetSwitch, HostCommand::Kind::kGetSwitch,
                              "get_switch needs a string key", command, error);
}

bool BuildAddListener(const Slots& slots, HostCommand& command, std::string& error) {
    return BuildStringCommand(*slots.pAddListener, HostCommand::Kind::kAddListener,
                              "add_listener needs a string name", command, error);
}

bool BuildRemoveListener(const Slots& slots, HostCommand& command, std::string& error) {
    unsigned long id = 0;
    if (slots.pRemoveListener->kind != Kind::kNumber ||
        !CLineInterpreter::ParseId(slots.pRemoveListener->text, id)) {
        return Fail(error,
                    "remove_listener needs a whole number id from 0 to 18446744073709551615");
    }
    command.kind = HostCommand::Kind::kRemoveListener;
    command.id = id;
    return true;
}

// Every member a line may hold: its name, its slot and, for a command, its builder.
struct MemberRule {
    const char* name;
    const Member* Slots::*slot;
    CommandBuilder build;
};

constexpr MemberRule kMemberRules[] = {
    {"deliver", &Slots::pDeliver, BuildDeliver},
    {"body", &Slots::pBody, nullptr},
    {"get_switch", &Slots::pGetSwitch, BuildGetSwitch},
    {"add_listener", &Slots::pAddListener, BuildAddListener},
    {"remove_listener", &Slots::pRemoveListener, BuildRemoveListener},
};

const MemberRule* FindRule(const std::string& name) {
    for (const MemberRule& rule : kMemberRules) {
        if (name == rule.name) {
            return &rule;
        }
    }
    return nullptr;
}

}  // namespace

// Builds the value digit by digit and stores it in id only at the end, so a refused text leaves id
// unchanged.
bool CLineInterpreter::ParseId(const std::string& numberText, unsigned long& id) {
    if (numberText.empty()) {
        return false;
    }
    unsigned long value = 0;
    const unsigned long max = std::numeric_limits<unsigned long>::max();
    for (const char c : numberText) {
        if (c < '0' || c > '9') {
            return false;  // a sign, a fraction or an exponent
        }
        const unsigned long digit = static_cast<unsigned long>(c - '0');
        // Tests before multiplying, because unsigned arithmetic would wrap silently. With a 64-bit
        // maximum of 18446744073709551615 and 1844674407370955161 read so far, a next digit 5
        // gives the limit 1844674407370955161 and passes, while 6 gives 1844674407370955160 and is
        // refused.
        if (value > (max - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    id = value;
    return true;
}

bool CLineInterpreter::Interpret(const std::string& line, HostCommand& command,
                                 std::string& error) {
    CJsonLine json;
    switch (json.Read(line)) {
        case CJsonLine::Outcome::kNotJson:
            return Fail(error, "line is not JSON");
        case CJsonLine::Outcome::kNotObject:
            return Fail(error, "line is not a JSON object");
        case CJsonLine::Outcome::kObject:
            break;
    }

    Slots slots;
    for (const Member& member : json.Members()) {
        const MemberRule* pRule = FindRule(member.name);
        if (pRule == nullptr) {
            return Fail(error, "unknown member");
        }
        if (slots.*pRule->slot != nullptr) {
            return Fail(error, "repeated member");
        }
        slots.*pRule->slot = &member;
    }

    const MemberRule* pCommand = nullptr;
    int nCommands = 0;
    for (const MemberRule& rule : kMemberRules) {
        if (rule.build != nullptr && slots.*rule.slot != nullptr) {
            pCommand = &rule;
            ++nCommands;
        }
    }
    if (nCommands == 0) {
        return Fail(error, "no command");
    }
    if (nCommands > 1) {
        return Fail(error, "more than one command");
    }
    if (slots.pBody != nullptr && slots.pDeliver == nullptr) {
        return Fail(error, "body belongs to deliver");
    }
    return pCommand->build(slots, command, error);
}
