/*
 * Turns one line of JSON text into a HostCommand, or into a fixed reason for refusing it.
 * Interpret has CJsonLine split the line into members, sorts these into one slot per known name,
 * checks which slots are filled together, and only then looks at the kind of the command's value.
 * The command is written after its last check, so a refused line leaves the caller's command as it
 * was. ParseId does the number check for listener ids and can be used alone.
 */
#include "lineInterpreter.h"

#include <limits>

#include "jsonLine.h"

namespace {

const char kDeliver[] = "deliver";
const char kBody[] = "body";
const char kGetSwitch[] = "get_switch";
const char kAddListener[] = "add_listener";
const char kRemoveListener[] = "remove_listener";

using Member = CJsonLine::Member;
using Kind = CJsonLine::Kind;

bool Fail(std::string& error, const char* reason) {
    error = reason;
    return false;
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

    // The slots point into json's member list, so they are valid only while json lives and reads
    // nothing else.
    const Member* pDeliver = nullptr;
    const Member* pBody = nullptr;
    const Member* pGetSwitch = nullptr;
    const Member* pAddListener = nullptr;
    const Member* pRemoveListener = nullptr;
    for (const Member& member : json.Members()) {
        const Member** ppSlot = nullptr;
        if (member.name == kDeliver) {
            ppSlot = &pDeliver;
        } else if (member.name == kBody) {
            ppSlot = &pBody;
        } else if (member.name == kGetSwitch) {
            ppSlot = &pGetSwitch;
        } else if (member.name == kAddListener) {
            ppSlot = &pAddListener;
        } else if (member.name == kRemoveListener) {
            ppSlot = &pRemoveListener;
        } else {
            return Fail(error, "unknown member");
        }
        // A filled slot means the name came before; refusing it keeps a later value from silently
        // replacing an earlier one.
        if (*ppSlot != nullptr) {
            return Fail(error, "repeated member");
        }
        *ppSlot = &member;
    }

    const int nCommands = (pDeliver != nullptr) + (pGetSwitch != nullptr) +
                          (pAddListener != nullptr) + (pRemoveListener != nullptr);
    if (nCommands == 0) {
        return Fail(error, "no command");
    }
    if (nCommands > 1) {
        return Fail(error, "more than one command");
    }
    // Comes after the count, so a line with only a body is reported as "no command"; this catches
    // a body beside another command.
    if (pBody != nullptr && pDeliver == nullptr) {
        return Fail(error, "body belongs to deliver");
    }

    if (pDeliver != nullptr) {
        if (pDeliver->kind != Kind::kString) {
            return Fail(error, "deliver needs a string type");
        }
        if (pBody == nullptr) {
            return Fail(error, "deliver needs a body");
        }
        command.kind = HostCommand::Kind::kDeliver;
        command.text = pDeliver->text;
        // The reader leaves text empty for these three literals, so their spelling is supplied
        // here. The literal null and the string "null" therefore give the same body.
        switch (pBody->kind) {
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
                command.body = pBody->text;
                break;
        }
        return true;
    }
    if (pGetSwitch != nullptr) {
        if (pGetSwitch->kind != Kind::kString) {
            return Fail(error, "get_switch needs a string key");
        }
        command.kind = HostCommand::Kind::kGetSwitch;
        command.text = pGetSwitch->text;
        return true;
    }
    if (pAddListener != nullptr) {
        if (pAddListener->kind != Kind::kString) {
            return Fail(error, "add_listener needs a string name");
        }
        command.kind = HostCommand::Kind::kAddListener;
        command.text = pAddListener->text;
        return true;
    }
    // Exactly one command slot is filled and the other three have returned, so pRemoveListener is
    // not null here.
    unsigned long id = 0;
    if (pRemoveListener->kind != Kind::kNumber || !ParseId(pRemoveListener->text, id)) {
        return Fail(error,
                    "remove_listener needs a whole number id from 0 to 18446744073709551615");
    }
    command.kind = HostCommand::Kind::kRemoveListener;
    command.id = id;
    return true;
}
