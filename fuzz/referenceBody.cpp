#include "referenceBody.h"

// clang-format off
#include "protocol/json.h"
#include <rapidjson/memorystream.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <cstddef>

#include "fuzzCheck.h"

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

std::vector<std::pair<std::string, bool>> MalformedVariants(const std::string& body, size_t n) {
    const std::string partial = PartialByteOrderMark(n) + body;
    return {{body + std::string(1, '\0') + "}", true},
            {partial, !StartsWithByteOrderMark(partial)}};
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

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The bytes at the start that RapidJSON's UTF-8 memory stream drops as a byte-order mark:
// each of the mark's three bytes in turn, wherever it is there.
size_t DefaultMarkLength(const std::string& text) {
    size_t length = 0;
    for (size_t i = 0; i < kByteOrderMarkSize; ++i) {
        if (length < text.size() && text[length] == kByteOrderMark[i]) {
            ++length;
        }
    }
    return length;
}

// Calls visit(i) for each byte i outside strings (their quotation marks count as inside);
// visit returns the index of the last byte it has looked at, at least i.
template <typename Visit>
void ForEachOutsideStrings(const std::string& text, Visit visit) {
    bool bInString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (bInString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                bInString = false;
            }
        } else if (c == '"') {
            bInString = true;
        } else {
            i = visit(i);
        }
    }
}

// The deepest nesting of brackets outside strings. The reader stops at its first error, so
// it never goes deeper than this count on any text.
size_t NestingDepth(const std::string& text) {
    size_t depth = 0;
    size_t deepest = 0;
    ForEachOutsideStrings(text, [&text, &depth, &deepest](size_t i) {
        const char c = text[i];
        if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
        return i;
    });
    return deepest;
}

// True when a number outside strings has a negative exponent that makes RapidJSON 1.1.0's
// conversion overflow. It adds the exponent, as it has read it, to the count of fraction
// digits in a signed int (reader.h, "int p = exp + expFrac"): undefined behaviour once the
// sum passes INT_MIN. Its reading of the exponent stops adding digits once the value
// reaches 214748364, so such a value stays below 2^31, and the fraction digits count at
// most once each. The module reads numbers as text and never converts them.
bool HasOverflowingExponent(const std::string& text) {
    bool bOverflows = false;
    ForEachOutsideStrings(text, [&text, &bOverflows](size_t i) {
        const char c = text[i];
        if (!((c == '-' || IsDigit(c)) && (i == 0 || !IsScalarByte(text[i - 1])))) {
            return i;  // no number starts here
        }
        size_t j = c == '-' ? i + 1 : i;
        while (j < text.size() && IsDigit(text[j])) {
            ++j;
        }
        long long fractionDigits = 0;
        if (j < text.size() && text[j] == '.') {
            for (++j; j < text.size() && IsDigit(text[j]); ++j) {
                ++fractionDigits;
            }
        }
        if (j + 2 < text.size() && (text[j] == 'e' || text[j] == 'E') && text[j + 1] == '-' &&
            IsDigit(text[j + 2])) {
            long long exponent = 0;
            for (j += 2; j < text.size() && IsDigit(text[j]); ++j) {
                if (exponent < 214748364) {
                    exponent = exponent * 10 + (text[j] - '0');
                }
            }
            bOverflows = bOverflows || exponent + fractionDigits > -static_cast<long long>(INT_MIN);
        }
        return std::max(i, j - 1);
    });
    return bOverflows;
}

JsonType TypeOf(const rapidjson::Value& value) {
    switch (value.GetType()) {
        case rapidjson::kNullType:
            return JsonType::kNull;
        case rapidjson::kFalseType:
        case rapidjson::kTrueType:
            return JsonType::kBool;
        case rapidjson::kObjectType:
            return JsonType::kObject;
        case rapidjson::kArrayType:
            return JsonType::kArray;
        case rapidjson::kStringType:
            return JsonType::kString;
        case rapidjson::kNumberType:
            break;
    }
    return JsonType::kNumber;
}

// A member of the default reading as the reference records one: a string's value whole,
// and the members or elements of an object or array value when bDeeper.
ReferenceMember Recorded(const std::string& name, const rapidjson::Value& value, bool bDeeper) {
    ReferenceMember member;
    member.name = name;
    member.type = TypeOf(value);
    if (value.IsString()) {
        member.value.assign(value.GetString(), value.GetStringLength());
    }
    if (bDeeper && value.IsObject()) {
        for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
            member.members.push_back(Recorded(
                std::string(it->name.GetString(), it->name.GetStringLength()), it->value, false));
        }
    }
    if (bDeeper && value.IsArray()) {
        for (auto it = value.Begin(); it != value.End(); ++it) {
            member.members.push_back(Recorded(std::string(), *it, false));
        }
    }
    return member;
}

// Equal by name, type, string value and the same for the members below; a number's text
// is not compared.
bool SameMember(const ReferenceMember& a, const ReferenceMember& b) {
    if (a.name != b.name || a.type != b.type || a.members.size() != b.members.size()) {
        return false;
    }
    if (a.type == JsonType::kString && a.value != b.value) {
        return false;
    }
    for (size_t i = 0; i < a.members.size(); ++i) {
        if (!SameMember(a.members[i], b.members[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Where the default reading legitimately differs, and why each case is left out:
// - a NUL byte: it takes the first NUL for the end of the text (the module reads the
//   whole body, by its length);
// - a partial byte-order mark at the start: its UTF-8 stream drops any of the mark's bytes
//   that stand in the mark's order, each on its own (the module skips only a whole mark);
// - nesting beyond kMaxDefaultDepth: it recurses once per level and would exhaust the
//   stack (the module's reading is iterative);
// - a number whose conversion overflows (HasOverflowingExponent): RapidJSON 1.1.0's
//   undefined behaviour, which the sanitizers of the fuzz build stop at.
// A number beyond a double's range is refused by both: the range checks run while the
// number is read, before and apart from its conversion.
bool DefaultReadingApplies(const std::string& body) {
    return body.find('\0') == std::string::npos &&
           DefaultMarkLength(body) == (StartsWithByteOrderMark(body) ? kByteOrderMarkSize : 0) &&
           NestingDepth(body) <= kMaxDefaultDepth && !HasOverflowingExponent(body);
}

void CheckDefaultReading(const std::string& body, const CReferenceBody& ref) {
    if (!DefaultReadingApplies(body)) {
        return;
    }
    rapidjson::Document doc;
    doc.Parse(body.data(), body.size());
    FUZZ_CHECK(doc.HasParseError() != ref.Parsed(), "the default reading accepts the same");
    if (!ref.Parsed()) {
        return;
    }
    FUZZ_CHECK(TypeOf(doc) == ref.RootType(), "the default reading's root type");
    if (!doc.IsObject()) {
        return;
    }
    const std::vector<ReferenceMember>& members = ref.Members();
    FUZZ_CHECK(doc.MemberCount() == members.size(), "the default reading's member count");
    size_t i = 0;
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it, ++i) {
        const ReferenceMember found = Recorded(
            std::string(it->name.GetString(), it->name.GetStringLength()), it->value, true);
        FUZZ_CHECK(SameMember(found, members[i]), "the default reading's members");
    }
}

}  // namespace orvel_fuzz
