// CJsonLine: the members of one JSON object given as text, read without a document.
//
// The text is read iteratively (no recursion per nesting level), without UTF-8 validation
// (string bytes stay as they are) and without converting a single number (each keeps its
// text), so that no text, however deep or however odd its numbers, can crash or hang the
// reader. For each member of the root object, in order, it gives the name and the kind
// of the value with:
//   a string        its bytes, escapes resolved (a NUL included)
//   a number        its text as written, any JSON number however long or large
//   true/false/null nothing more
//   an array or     the value written compactly (numbers as written, strings escaped as
//   an object       the module's replies escape them); for an array whose elements are
//                   all strings, also those strings
//
// Not thread-safe; one object reads one text.

#ifndef ORVEL_HOST_JSON_LINE_H_
#define ORVEL_HOST_JSON_LINE_H_

#include <string>
#include <vector>

class CJsonLine {
public:
    enum class Kind { kNull, kFalse, kTrue, kNumber, kString, kArray, kObject };
    enum class Outcome { kObject, kNotJson, kNotObject };

    struct Member {
        std::string name;
        Kind kind = Kind::kNull;
        std::string text;                  // see above; empty for true, false and null
        bool bAllStrings = true;           // arrays only: every element is a string
        std::vector<std::string> strings;  // arrays only: the elements, when bAllStrings
    };

    // Reads text whole, by its length. kObject when it is one JSON object surrounded by
    // nothing but white space; then Members() holds its members.
    Outcome Read(const std::string& text);

    const std::vector<Member>& Members() const { return m_vecMembers; }

private:
    std::vector<Member> m_vecMembers;
};

#endif  // ORVEL_HOST_JSON_LINE_H_
