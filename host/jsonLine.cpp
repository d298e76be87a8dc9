#include "jsonLine.h"

#include "hostJson.h"

#include <rapidjson/memorystream.h>

namespace {

using rapidjson::SizeType;
using Kind = CJsonLine::Kind;

// Iterative, numbers as text, no encoding validation: the default grammar otherwise.
constexpr unsigned kLineParseFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

// One JSON number, as it stands in the text: its offset and length.
struct NumberSpan {
    size_t offset;
    size_t length;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when text[begin, end) is exactly one JSON number:
// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool IsJsonNumber(const std::string& text, size_t begin, size_t end) {
    size_t i = begin;
    if (i < end && text[i] == '-') {
        ++i;
    }
    if (i >= end || !IsDigit(text[i])) {
        return false;
    }
    if (text[i] == '0') {
        ++i;
    } else {
        while (i < end && IsDigit(text[i])) {
            ++i;
        }
    }
    if (i < end && text[i] == '.') {
        ++i;
        if (i >= end || !IsDigit(text[i])) {
            return false;
        }
        while (i < end && IsDigit(text[i])) {
            ++i;
        }
    }
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (i >= end || !IsDigit(text[i])) {
            return false;
        }
        while (i < end && IsDigit(text[i])) {
            ++i;
        }
    }
    return i == end;
}

bool InNumberRun(char c) {
    return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// RapidJSON 1.1.0 refuses a number beyond a double's range (a 400-digit integer,
// 1e99999999999) even when it hands numbers over as text. So every number outside the
// strings is replaced by a 0 before the read, and its own text is put back from numbers
// when the reader reports it; the numbers come in the same order either way. A run of
// number characters that is no JSON number stays as it is, for the reader to refuse.
std::string MaskNumbers(const std::string& text, std::vector<NumberSpan>& numbers) {
    std::string masked;
    masked.reserve(text.size());
    bool bInString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (bInString) {
            masked += c;
            if (c == '\\' && i + 1 < text.size()) {
                masked += text[++i];
            } else if (c == '"') {
                bInString = false;
            }
            continue;
        }
        if (c == '"') {
            bInString = true;
        } else if (IsDigit(c) || c == '-') {
            size_t end = i;
            while (end < text.size() && InNumberRun(text[end])) {
                ++end;
            }
            if (IsJsonNumber(text, i, end)) {
                numbers.push_back(NumberSpan{i, end - i});
                masked += '0';
            } else {
                masked.append(text, i, end - i);
            }
            i = end - 1;
            continue;
        }
        masked += c;
    }
    return masked;
}

// The reader's events. Depth 0 is outside the root; a root member's value stands at
// depth 1; a compound value is written to m_writer from its start to its end. Each
// number's text is taken from the original text through numbers.
class CMemberHandler {
public:
    CMemberHandler(std::vector<CJsonLine::Member>& members, const std::string& text,
                   const std::vector<NumberSpan>& numbers)
        : m_members(members), m_text(text), m_numbers(numbers), m_writer(m_buffer) {}

    bool RootNotObject() const { return m_bRootNotObject; }

    bool Null() { return Scalar(Kind::kNull, nullptr, 0); }
    bool Bool(bool b) { return Scalar(b ? Kind::kTrue : Kind::kFalse, nullptr, 0); }
    // Only RawNumber is called under the numbers-as-text flag; the others complete the
    // handler concept.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char*, SizeType, bool) {
        if (m_nNextNumber >= m_numbers.size()) {
            return false;  // cannot happen: every number the reader sees was masked
        }
        const NumberSpan& span = m_numbers[m_nNextNumber++];
        return Scalar(Kind::kNumber, m_text.data() + span.offset,
                      static_cast<SizeType>(span.length));
    }
    bool String(const char* str, SizeType length, bool) {
        return Scalar(Kind::kString, str, length);
    }
    bool Key(const char* str, SizeType length, bool) {
        if (m_nDepth == 1) {
            m_members.emplace_back();
            m_members.back().name.assign(str, length);
            return true;
        }
        return m_writer.Key(str, length);
    }
    bool StartObject() { return Start(Kind::kObject); }
    bool EndObject(SizeType) { return End(true); }
    bool StartArray() { return Start(Kind::kArray); }
    bool EndArray(SizeType) { return End(false); }

private:
    bool Scalar(Kind kind, const char* str, SizeType length) {
        if (m_nDepth == 0) {
            m_bRootNotObject = true;
            return false;  // stops the read: the answer is known
        }
        if (m_nDepth == 1) {
            CJsonLine::Member& member = m_members.back();
            member.kind = kind;
            if (str != nullptr) {
                member.text.assign(str, length);
            }
            return true;
        }
        if (m_nDepth == 2 && m_members.back().kind == Kind::kArray) {
            CJsonLine::Member& member = m_members.back();
            if (kind == Kind::kString && member.bAllStrings) {
                member.strings.emplace_back(str, length);
            } else {
                member.bAllStrings = false;
                member.strings.clear();
            }
        }
        switch (kind) {
            case Kind::kNull:
                return m_writer.Null();
            case Kind::kFalse:
                return m_writer.Bool(false);
            case Kind::kTrue:
                return m_writer.Bool(true);
            case Kind::kNumber:
                // Writer::RawNumber would quote the text; the raw value keeps it a number.
                return m_writer.RawValue(str, length, rapidjson::kNumberType);
            default:
                return m_writer.String(str, length);
        }
    }

    bool Start(Kind kind) {
        if (m_nDepth == 0) {
            if (kind != Kind::kObject) {
                m_bRootNotObject = true;
                return false;
            }
            m_nDepth = 1;
            return true;
        }
        if (m_nDepth == 1) {
            m_members.back().kind = kind;
            m_buffer.Clear();
            m_writer.Reset(m_buffer);
        } else if (m_nDepth == 2 && m_members.back().kind == Kind::kArray) {
            m_members.back().bAllStrings = false;
            m_members.back().strings.clear();
        }
        ++m_nDepth;
        return kind == Kind::kObject ? m_writer.StartObject() : m_writer.StartArray();
    }

    bool End(bool bObject) {
        --m_nDepth;
        if (m_nDepth == 0) {
            return true;  // the root object
        }
        const bool bWritten = bObject ? m_writer.EndObject() : m_writer.EndArray();
        if (m_nDepth == 1) {
            m_members.back().text.assign(m_buffer.GetString(), m_buffer.GetSize());
        }
        return bWritten;
    }

    std::vector<CJsonLine::Member>& m_members;
    const std::string& m_text;
    const std::vector<NumberSpan>& m_numbers;
    size_t m_nNextNumber = 0;
    host_json::StringBuffer m_buffer;
    host_json::Writer m_writer;
    size_t m_nDepth = 0;
    bool m_bRootNotObject = false;
};

}  // namespace

CJsonLine::Outcome CJsonLine::Read(const std::string& text) {
    m_vecMembers.clear();
    std::vector<NumberSpan> numbers;
    const std::string masked = MaskNumbers(text, numbers);
    // A byte-order mark is passed over only when it is whole, as the module does with a
    // body; a part of one is not JSON.
    const size_t start = masked.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    rapidjson::MemoryStream input(masked.data() + start, masked.size() - start);
    CMemberHandler handler(m_vecMembers, text, numbers);
    host_json::Reader reader;
    // The reader takes a NUL byte for the end of the text; the whole text must be read.
    const bool bParsed = !reader.Parse<kLineParseFlags>(input, handler).IsError() &&
                         input.Tell() == masked.size() - start;
    if (handler.RootNotObject()) {
        m_vecMembers.clear();
        return Outcome::kNotObject;
    }
    if (!bParsed) {
        m_vecMembers.clear();
        return Outcome::kNotJson;
    }
    return Outcome::kObject;
}
