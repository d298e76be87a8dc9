#include "referenceBody.h"

// clang-format off
#include "protocol/json.h"
#include <rapidjson/memorystream.h>
// clang-format on

#include <algorithm>
#include <cstddef>

namespace orvel_fuzz {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

namespace {

constexpr size_t kByteOrderMarkSize = 3;

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A byte that can be part of a literal (true, false, null) or a number.
bool IsScalarByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
           c == '-' || c == '.';
}

// Where the value that starts at text[from] ends, found without a JSON reader: a string
// at its first unescaped quotation mark, an object or array at the bracket that brings
// the bracket count back to zero (strings inside skipped whole), anything else at the
// first byte that cannot belong to a literal or a number. npos when nothing there ends.
// It checks no grammar; the reader does that on the bytes it delimits.
size_t ValueEnd(const std::string& text, size_t from) {
    const size_t size = text.size();
    if (from >= size) {
        return std::string::npos;
    }
    const char first = text[from];
    if (first != '{' && first != '[' && first != '"') {
        size_t i = from;
        while (i < size && IsScalarByte(text[i])) {
            ++i;
        }
        return i == from ? std::string::npos : i;
    }
    size_t depth = 0;
    size_t i = from;
    while (i < size) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < size && text[i] != '"'; ++i) {
                if (text[i] == '\\') {
                    ++i;  // the escaped byte, a quotation mark included
                }
            }
            if (i >= size) {
                return std::string::npos;
            }
            ++i;
            if (depth == 0) {
                return i;
            }
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) {
                return i + 1;
            }
        }
        ++i;
    }
    return std::string::npos;
}

}  // namespace

bool StartsWithByteOrderMark(const std::string& text) {
    return text.compare(0, kByteOrderMarkSize, kByteOrderMark) == 0;
}

std::string PartialByteOrderMark(size_t n) {
    static const char* const kParts[] = {"\xEF", "\xEF\xBB", "\xBB\xBF", "\xBF", "\xBB"};
    return kParts[n % (sizeof(kParts) / sizeof(kParts[0]))];
}

// Builds a CReferenceBody from the reader's events. The depth is the number of containers
// open when an event arrives: 0 for the root value, 1 inside the root, 2 inside a member's
// value.
class CReferenceRecorder
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CReferenceRecorder> {
public:
    explicit CReferenceRecorder(CReferenceBody& body) : m_body(body) {}

    bool Null() { return Value(JsonType::kNull, nullptr, 0); }
    bool Bool(bool) { return Value(JsonType::kBool, nullptr, 0); }
    bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
        return Value(JsonType::kNumber, str, length);
    }
    bool String(const char* str, rapidjson::SizeType length, bool) {
        return Value(JsonType::kString, str, length);
    }
    bool StartObject() {
        Value(JsonType::kObject, nullptr, 0);
        ++m_nDepth;
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        --m_nDepth;
        return true;
    }
    bool StartArray() {
        Value(JsonType::kArray, nullptr, 0);
        ++m_nDepth;
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        --m_nDepth;
        return true;
    }
    bool Key(const char* str, rapidjson::SizeType length, bool) {
        const std::string name(str, length);
        AddText(name);
        if (m_body.m_rootType != JsonType::kObject) {
            return true;
        }
        if (m_nDepth == 1) {
            m_body.m_vecMembers.emplace_back();
            m_body.m_vecMembers.back().name = name;
        } else if (m_nDepth == 2) {
            // Only an object value of a root member has keys at this depth.
            m_body.m_vecMembers.back().members.emplace_back();
            m_body.m_vecMembers.back().members.back().name = name;
        }
        return true;
    }

private:
    bool Value(JsonType type, const char* str, rapidjson::SizeType length) {
        std::string text;
        if (str != nullptr) {
            text.assign(str, length);
        }
        if (type == JsonType::kString) {
            AddText(text);
        }
        if (m_nDepth == 0) {
            m_body.m_rootType = type;
            return true;
        }
        if (m_body.m_rootType != JsonType::kObject) {
            return true;
        }
        ReferenceMember* pMember = nullptr;
        if (m_nDepth == 1) {
            pMember = &m_body.m_vecMembers.back();
        } else if (m_nDepth == 2) {
            ReferenceMember& parent = m_body.m_vecMembers.back();
            if (parent.type == JsonType::kArray) {
                parent.members.emplace_back();  // an element: no name
            }
            pMember = &parent.members.back();
        }
        if (pMember != nullptr) {
            pMember->type = type;
            pMember->value = text;
        }
        return true;
    }

    void AddText(const std::string& text) {
        if (m_body.m_setTexts.size() + 2 <= CReferenceBody::kMaxTexts) {
            m_body.m_setTexts.insert(text);
            m_body.m_setTexts.insert(CReferenceBody::CutAtNul(text));
        }
    }

    CReferenceBody& m_body;
    int m_nDepth = 0;
};

CReferenceBody::CReferenceBody(const std::string& body) {
    // The framing, by the body's length: a whole mark, white space, the root's bytes, and
    // nothing after them but white space.
    size_t start = StartsWithByteOrderMark(body) ? kByteOrderMarkSize : 0;
    while (start < body.size() && IsWhiteSpace(body[start])) {
        ++start;
    }
    const size_t end = ValueEnd(body, start);
    bool bFramed = end != std::string::npos;
    for (size_t i = bFramed ? end : body.size(); i < body.size(); ++i) {
        bFramed = bFramed && IsWhiteSpace(body[i]);
    }

    // The root's bytes alone go to the reader, through a plain stream that skips no mark.
    // A rejected body is read as well, for the texts it holds.
    const std::string root =
        body.substr(std::min(start, body.size()), bFramed ? end - start : std::string::npos);
    rapidjson::MemoryStream input(root.data(), root.size());
    CReferenceRecorder recorder(*this);
    rapidjson::Reader reader;
    constexpr unsigned kFlags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    const bool bRead = !reader.Parse<kFlags>(input, recorder).IsError();
    // The reader takes a NUL for the end of its input: it must have read every byte.
    m_bParsed = bFramed && bRead && input.Tell() == root.size();
}

const ReferenceMember* CReferenceBody::FirstMember(const std::string& name) const {
    for (const ReferenceMember& member : m_vecMembers) {
        if (member.name == name) {
            return &member;
        }
    }
    return nullptr;
}

std::string CReferenceBody::CutAtNul(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

}  // namespace orvel_fuzz
