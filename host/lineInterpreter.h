// CLineInterpreter: turns one input line of orvel-host into a command.
//
// A line is one JSON object with exactly one command member and nothing unknown:
//   {"deliver": TYPE, "body": BODY}   TYPE a string; BODY a string (its bytes are the body)
//                                     or any other value (its compact text is the body)
//   {"get_switch": KEY}               KEY a string
//   {"add_listener": NAME}            NAME a string
//   {"remove_listener": ID}           ID a whole number from 0 to the largest listener id
// Anything else is refused with a short fixed reason.
//
// Stateless; thread-safe.

#ifndef ORVEL_HOST_LINE_INTERPRETER_H_
#define ORVEL_HOST_LINE_INTERPRETER_H_

#include <string>

struct HostCommand {
    enum class Kind { kDeliver, kGetSwitch, kAddListener, kRemoveListener };

    Kind kind = Kind::kDeliver;
    std::string text;      // the message type, the switch key or the listener name
    std::string body;      // kDeliver only
    unsigned long id = 0;  // kRemoveListener only
};

class CLineInterpreter {
public:
    // True with command filled in; false with error set to the reason.
    static bool Interpret(const std::string& line, HostCommand& command, std::string& error);

    // The value of a JSON number's text when it is a whole number that fits an unsigned
    // long ("12", not "-1", "1.0", "1e2" or one beyond the range).
    static bool ParseId(const std::string& numberText, unsigned long& id);
};

#endif  // ORVEL_HOST_LINE_INTERPRETER_H_
