#include "jsonLine.h"

#include "protocol/json.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>

namespace {

using rapidjson::SizeType;
using Kind = CJsonLine::Kind;

// Iterative, numbers as text, no encoding validation: the default grammar otherwise.
constexpr unsigned kLineParseFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

// The reader's events. Depth 0 is outside the root; a root member's value stands at
// depth 1; a compound value is written to m_writer from its start to its end.
class CMemberHandler {
public:
    explicit CMemberHandler(std::vector<CJsonLine::Member>& members)
        : m_members(members), m_writer(m_buffer) {}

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
    bool RawNumber(const char* str, SizeType length, bool) {
        return Scalar(Kind::kNumber, str, length);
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
    rapidjson::StringBuffer m_buffer;
    rapidjson::Writer<rapidjson::StringBuffer> m_writer;
    size_t m_nDepth = 0;
    bool m_bRootNotObject = false;
};

}  // namespace

CJsonLine::Outcome CJsonLine::Read(const std::string& text) {
    m_vecMembers.clear();
    rapidjson::MemoryStream memory(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
    CMemberHandler handler(m_vecMembers);
    rapidjson::Reader reader;
    const bool bParsed = !reader.Parse<kLineParseFlags>(input, handler).IsError();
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
