#include "protocol/jsonHelper.h"

#include <rapidjson/memorystream.h>

#include <cstddef>
#include <cstring>

namespace {

using rapidjson::SizeType;

// Forwards every parse event to the document being built, except that a number arrives
// as its text (the reader converts nothing) and goes in as a number value of 0.
class CNumberTypeHandler {
public:
    explicit CNumberTypeHandler(orvel_json::Document& doc) : m_doc(doc) {}

    bool Null() { return m_doc.Null(); }
    bool Bool(bool b) { return m_doc.Bool(b); }
    bool Int(int) { return m_doc.Int(0); }
    bool Uint(unsigned) { return m_doc.Int(0); }
    bool Int64(int64_t) { return m_doc.Int(0); }
    bool Uint64(uint64_t) { return m_doc.Int(0); }
    bool Double(double) { return m_doc.Int(0); }
    bool RawNumber(const char*, SizeType, bool) { return m_doc.Int(0); }
    bool String(const char* str, SizeType length, bool copy) {
        return m_doc.String(str, length, copy);
    }
    bool StartObject() { return m_doc.StartObject(); }
    bool Key(const char* str, SizeType length, bool copy) { return m_doc.Key(str, length, copy); }
    bool EndObject(SizeType memberCount) { return m_doc.EndObject(memberCount); }
    bool StartArray() { return m_doc.StartArray(); }
    bool EndArray(SizeType elementCount) { return m_doc.EndArray(elementCount); }

private:
    orvel_json::Document& m_doc;
};

// Iterative: no recursion per nesting level. Numbers as strings: no conversion, so the
// exponent arithmetic that overflows in RapidJSON 1.1.0 never runs. The grammar is the
// default one in both respects. Stop when done: the reader takes a NUL byte for the end
// of its input, so what follows the root is checked here, over the body's full length.
constexpr unsigned kBodyParseFlags = rapidjson::kParseIterativeFlag |
                                     rapidjson::kParseNumbersAsStringsFlag |
                                     rapidjson::kParseStopWhenDoneFlag;

// The UTF-8 byte-order mark, skipped only when all three bytes are there.
const char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kByteOrderMarkSize = sizeof(kByteOrderMark) - 1;

bool IsJsonWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True when text[from, size) is JSON white space alone.
bool OnlyWhiteSpaceFrom(const char* text, size_t size, size_t from) {
    for (size_t i = from; i < size; ++i) {
        if (!IsJsonWhiteSpace(text[i])) {
            return false;
        }
    }
    return true;
}

// The length of the byte-order mark at the start of text[0, size): 0 unless it is whole.
size_t MarkLength(const char* text, size_t size) {
    return size >= kByteOrderMarkSize && std::memcmp(text, kByteOrderMark, kByteOrderMarkSize) == 0
               ? kByteOrderMarkSize
               : 0;
}

// Reads text[0, size) from input, a stream over it, into doc: one value, then nothing but
// white space. A plain memory stream or an in-place one: RapidJSON's encoded stream would
// drop the bytes of a partial mark one by one.
template <unsigned kFlags, typename Stream>
bool ParseStream(Stream& input, const char* text, size_t size, orvel_json::Document& doc) {
    bool bParsed = false;
    auto generator = [&input, text, size, &bParsed](orvel_json::Document& target) {
        CNumberTypeHandler handler(target);
        // Handed its stack's allocator, the reader does not make one on the heap.
        CThrowingAllocator stackAllocator;
        orvel_json::Reader reader(&stackAllocator);
        bParsed = !reader.Parse<kFlags>(input, handler).IsError() &&
                  OnlyWhiteSpaceFrom(text, size, input.Tell());
        return bParsed;
    };
    doc.Populate(generator);
    if (!bParsed) {
        doc.SetNull();
    }
    return bParsed;
}

}  // namespace

bool CJsonHelper::ParseBody(const std::string& body, orvel_json::Document& doc) {
    const size_t mark = MarkLength(body.data(), body.size());
    const char* const text = body.data() + mark;
    const size_t size = body.size() - mark;
    rapidjson::MemoryStream input(text, size);
    return ParseStream<kBodyParseFlags>(input, text, size, doc);
}

bool CJsonHelper::ParseBodyInPlace(std::string& body, orvel_json::Document& doc) {
    const size_t mark = MarkLength(body.data(), body.size());
    // The terminating NUL of the string's buffer ends the stream as the end of a memory
    // stream does, and a NUL inside the body ends it early, as there.
    char* const text = &body[0] + mark;
    const size_t size = body.size() - mark;
    rapidjson::InsituStringStream input(text);
    return ParseStream<kBodyParseFlags | rapidjson::kParseInsituFlag>(input, text, size, doc);
}

std::string CJsonHelper::GetStringByKey(const orvel_json::Document& doc, const std::string& key) {
    if (doc.HasParseError() || doc.IsNull() || !doc.IsObject()) {
        return std::string();
    }
    const auto member = doc.FindMember(key);
    if (member == doc.MemberEnd() || !member->value.IsString()) {
        return std::string();
    }
    // The value ends at its first NUL.
    return std::string(member->value.GetString());
}
