// CReferenceBody: what a message body holds, read apart from the control module, so that
// the fuzz targets can tell what the handlers must have done with it.
//
// The framing of the body is found by a scan of its own, by the body's length and without
// a JSON reader: a UTF-8 byte-order mark at the start is skipped only when whole, and after
// the root only JSON white space may follow (a raw NUL is no end of the body). The root's
// bytes alone are then read by RapidJSON's SAX reader with the module's grammar (the
// default one) but without a document: iteratively, so no nesting depth can exhaust the
// stack, and with numbers kept as text, so RapidJSON 1.1.0's number conversion never runs. It
// records the root's type, the members of a root object in body order, and the members (or
// elements) of those member values that are objects (or arrays) themselves. Names and strings are
// kept whole (embedded NULs included); the callers apply the cut at the first NUL.
//
// Since that reading shares the module's settings, it is checked in turn against
// RapidJSON's default reading, Document::Parse(text, length) with the default flags and
// allocator (recursive, numbers converted, the body taken up to its first NUL), wherever
// the two are meant to agree: CheckDefaultReading.
//
// Not thread-safe; a value type.

#ifndef ORVEL_FUZZ_REFERENCE_BODY_H_
#define ORVEL_FUZZ_REFERENCE_BODY_H_

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvel_fuzz {

// The UTF-8 byte-order mark, and whether text starts with all of it.
extern const char kByteOrderMark[];
bool StartsWithByteOrderMark(const std::string& text);
// One of the mark's proper parts (a prefix, a suffix or a lone byte), picked by n.
std::string PartialByteOrderMark(size_t n);

// Variants of body that every reading must refuse as a parse error: a raw NUL and more
// text after the root, and a partial mark in front (chosen by n). The flag says whether
// the variant must be refused: a partial mark that completes one the body starts with is
// whole after all.
std::vector<std::pair<std::string, bool>> MalformedVariants(const std::string& body, size_t n);

enum class JsonType { kNull, kBool, kNumber, kString, kObject, kArray };

struct ReferenceMember {
    std::string name;
    JsonType type = JsonType::kNull;
    std::string value;  // a string's value, a number's text
    // The members of an object value, or the elements of an array value (with empty
    // names), one level deep; their own members are not recorded.
    std::vector<ReferenceMember> members;
};

class CReferenceBody {
public:
    // Reads body by its length.
    explicit CReferenceBody(const std::string& body);

    // True when the body, after a whole byte-order mark if it starts with one, is one JSON
    // value surrounded by nothing but JSON white space.
    bool Parsed() const { return m_bParsed; }
    // The root's type. REQUIRES: Parsed().
    JsonType RootType() const { return m_rootType; }
    // The root object's members in body order. REQUIRES: Parsed().
    const std::vector<ReferenceMember>& Members() const { return m_vecMembers; }
    // The first root member whose name equals name over its full length, or null.
    const ReferenceMember* FirstMember(const std::string& name) const;
    // Every object member name and every string value anywhere in the body, whole and cut
    // at the first NUL, at most kMaxTexts of them: keys a faulty handler might have filed.
    const std::set<std::string>& Texts() const { return m_setTexts; }

    static constexpr size_t kMaxTexts = 256;

    // The part of text before its first NUL.
    static std::string CutAtNul(const std::string& text);

private:
    friend class CReferenceRecorder;

    bool m_bParsed = false;
    JsonType m_rootType = JsonType::kNull;
    std::vector<ReferenceMember> m_vecMembers;
    std::set<std::string> m_setTexts;
};

// Whether RapidJSON's default reading of body is meant to agree with the reference's:
// body holds no NUL byte, does not start with part of a byte-order mark, nests no deeper
// than kMaxDefaultDepth, and has no number whose conversion RapidJSON 1.1.0 gets wrong.
bool DefaultReadingApplies(const std::string& body);
constexpr size_t kMaxDefaultDepth = 1000;

// Where DefaultReadingApplies(body), checks (FUZZ_CHECK) that RapidJSON's default reading
// of body agrees with ref: accepted or refused, the root's type, and the root members
// (with the members or elements of their values) by name, type and string value, in body
// order. Number values are compared by type: the reference keeps their text only.
void CheckDefaultReading(const std::string& body, const CReferenceBody& ref);

}  // namespace orvel_fuzz

#endif  // ORVEL_FUZZ_REFERENCE_BODY_H_
