#include "referenceBody.h"

// clang-format off
#include "protocol/json.h"
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
// clang-format on

namespace orvel_fuzz {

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
    rapidjson::MemoryStream memory(body.data(), body.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
    CReferenceRecorder recorder(*this);
    rapidjson::Reader reader;
    constexpr unsigned kFlags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    m_bParsed = !reader.Parse<kFlags>(input, recorder).IsError();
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
