/*
 * Parses JSON text into a JsonValue tree by recursive descent, keeping numbers as their source
 * text and decoding strings to UTF-8. The file also provides member lookup, number conversion, a
 * converter from UTF-8 text to one byte per code point, and MatchShape. MatchShape compares a
 * parsed value against a shape document whose strings name the kinds they expect. Object members
 * keep their order, and a duplicate name is rejected while parsing.
 */
#include "tests/info/JsonValue.h"

#include <algorithm>
#include <cstdint>

namespace info::test {

namespace {

// Keeps a reference to the text and a read offset; it must not outlive the string it was given.
class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    // Fails if anything other than whitespace follows the value, so "1 2" is rejected at offset 2.
    JsonValue Document() {
        JsonValue value = Value();
        Space();
        if (at_ != text_.size()) Fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw JsonSyntaxError("offset " + std::to_string(at_) + ": " + what);
    }
    // Returns '\0' past the end, which lets callers compare without a bounds check; no case
    // accepts '\0'.
    char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    void Space() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r'))
            ++at_;
    }
    void Expect(char c) {
        // The size check stops Expect('\0') from matching the end of the text.
        if (Peek() != c || at_ >= text_.size()) Fail(std::string("expected '") + c + "'");
        ++at_;
    }
    // A literal is matched character by character with no check on what follows, so "truex" fails
    // later: Document reports text after the value, or the enclosing array or object expects a
    // separator.
    void Literal(const char* word) {
        for (const char* c = word; *c; ++c) Expect(*c);
    }

    JsonValue Value() {
        Space();
        JsonValue value;
        switch (Peek()) {
            case '{':
                value.kind = JsonValue::Object;
                ObjectBody(value);
                break;
            case '[':
                value.kind = JsonValue::Array;
                ArrayBody(value);
                break;
            case '"':
                value.kind = JsonValue::String;
                value.string = StringBody();
                break;
            case 't':
                value.kind = JsonValue::Boolean;
                value.boolean = true;
                Literal("true");
                break;
            case 'f':
                value.kind = JsonValue::Boolean;
                Literal("false");
                break;
            // null sets no kind, so it keeps the kind a fresh JsonValue has.
            case 'n': Literal("null"); break;
            default:
                // Anything else, including the end of the text, goes to NumberBody, which fails
                // with "expected a value" unless it sees '-' or a digit.
                value.kind = JsonValue::Number;
                value.number = NumberBody();
                break;
        }
        return value;
    }

    void ObjectBody(JsonValue& object) {
        Expect('{');
        Space();
        if (Peek() == '}') {
            ++at_;
            return;
        }
        for (;;) {
            Space();
            // After a comma a member name must follow, so a trailing comma as in {"a":1,} is
            // rejected here.
            if (Peek() != '"') Fail("expected a member name");
            std::string key = StringBody();
            // Checking each new key against all earlier ones costs time quadratic in the number of
            // members.
            for (const auto& member : object.members)
                if (member.first == key) Fail("duplicate member \"" + key + "\"");
            Space();
            Expect(':');
            object.members.emplace_back(std::move(key), Value());
            Space();
            if (Peek() == ',') {
                ++at_;
                continue;
            }
            Expect('}');
            return;
        }
    }

    void ArrayBody(JsonValue& array) {
        Expect('[');
        Space();
        if (Peek() == ']') {
            ++at_;
            return;
        }
        for (;;) {
            // A trailing comma as in [1,] fails inside Value because ']' cannot start a value.
            array.items.push_back(Value());
            Space();
            if (Peek() == ',') {
                ++at_;
                continue;
            }
            Expect(']');
            return;
        }
    }

    // Encodes one code point as one to four UTF-8 bytes; for example 0xE9 becomes 0xC3 then 0x80 |
    // 0x29 = 0xA9. A surrogate pair gives at most 0x10FFFF, which still fits in four bytes.
    static void AppendUtf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Reads exactly four hex digits, upper or lower case, most significant first, so "00e9" gives
    // 0xE9; reaching the end of the text fails because Peek returns '\0'.
    uint32_t Hex4() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = Peek();
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<uint32_t>(c - 'A' + 10);
            else
                Fail("bad \\u escape");
            ++at_;
        }
        return value;
    }

    // Checks one UTF-8 sequence of the raw text and copies it.
    void Utf8Sequence(std::string& out) {
        const auto lead = static_cast<unsigned char>(text_[at_]);
        // A lead byte from 0xC2 to 0xDF takes one continuation byte, 0xE0 to 0xEF two, and 0xF0 to
        // 0xF4 three. Bytes 0x80 to 0xC1 get -1, and leads above 0xF4 are caught by the explicit
        // check.
        int extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
        if (extra < 0 || lead > 0xF4) Fail("invalid UTF-8");
        out += text_[at_++];
        for (int i = 0; i < extra; ++i) {
            if (at_ >= text_.size() || (static_cast<unsigned char>(text_[at_]) & 0xC0) != 0x80) Fail("invalid UTF-8");
            out += text_[at_++];
        }
    }

    std::string StringBody() {
        Expect('"');
        std::string out;
        for (;;) {
            if (at_ >= text_.size()) Fail("unterminated string");
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return out;
            }
            // Raw bytes below 0x20 must appear escaped; a literal newline inside a string is an
            // error.
            if (c < 0x20) Fail("control character in a string");
            if (c >= 0x80) {
                Utf8Sequence(out);
                continue;
            }
            ++at_;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            // A backslash at the very end reads '\0' and falls to the default case.
            const char e = Peek();
            ++at_;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t cp = Hex4();
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        Expect('\\');
                        Expect('u');
                        const uint32_t low = Hex4();
                        if (low < 0xDC00 || low > 0xDFFF) Fail("bad surrogate pair");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        Fail("lone surrogate");
                    }
                    AppendUtf8(out, cp);
                    break;
                }
                // Stepping back makes the reported offset point at the character after the
                // backslash.
                default: --at_; Fail("bad escape");
            }
        }
    }

    // Checks the JSON number grammar and returns the matched text unchanged, for example "-1.5e3".
    // A leading zero ends the integer part, so "012" yields "0", and the '1' then fails as
    // unexpected text.
    std::string NumberBody() {
        const size_t start = at_;
        auto digits = [&] {
            const size_t from = at_;
            while (Peek() >= '0' && Peek() <= '9') ++at_;
            return at_ - from;
        };
        if (Peek() == '-') ++at_;
        if (Peek() == '0')
            ++at_;
        else if (digits() == 0)
            Fail("expected a value");
        if (Peek() == '.') {
            ++at_;
            if (digits() == 0) Fail("bad fraction");
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++at_;
            if (Peek() == '+' || Peek() == '-') ++at_;
            if (digits() == 0) Fail("bad exponent");
        }
        return text_.substr(start, at_ - start);
    }

    const std::string& text_;
    size_t at_ = 0;
};

const char* KindName(JsonValue::Kind kind) {
    // Indexed by the enum's value, so these names must follow the order of Kind's enumerators.
    static const char* const kNames[] = {"null", "boolean", "number", "string", "array", "object"};
    return kNames[kind];
}

}  // namespace

// Finds a member by a linear search and throws std::out_of_range when the key is absent.
const JsonValue& JsonValue::operator[](const std::string& key) const {
    for (const auto& member : members)
        if (member.first == key) return member.second;
    throw std::out_of_range("no member \"" + key + "\"");
}

unsigned long long JsonValue::AsNumber() const {
    // Only plain digit strings pass, so "-1", "1.0" and "1e3" are rejected; std::stoull still
    // throws for values above 2^64 - 1.
    if (kind != Number || number.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("not a non-negative integer: " + number);
    return std::stoull(number);
}

std::vector<std::string> JsonValue::Keys() const {
    std::vector<std::string> keys;
    for (const auto& member : members) keys.push_back(member.first);
    return keys;
}

// The temporary Parser lives until the end of this full expression, and the text outlives it.
JsonValue ParseJson(const std::string& text) { return Parser(text).Document(); }

// Turns text whose code points are all at most U+00FF into one byte per code point. For example,
// C3 A9 gives ((0xC3 & 0x03) << 6) | (0xA9 & 0x3F) = 0xE9; a C2 or C3 lead with no byte after it
// throws.
std::string CodePointsToBytes(const std::string& utf8) {
    std::string bytes;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            throw std::runtime_error("code point above U+00FF");
        }
    }
    return bytes;
}

// Returns the path of the first mismatch followed by a reason, or an empty string when the value
// fits the shape.
std::string MatchShape(const JsonValue& value, const JsonValue& shape, const std::string& path) {
    if (shape.kind == JsonValue::String) {
        // "number?": a number or null
        const bool nullable = !shape.string.empty() && shape.string.back() == '?';
        if (nullable && value.kind == JsonValue::Null) return "";
        // The trailing '?' is dropped before comparing, so the shape "number?" with a string value
        // gives "string instead of number?".
        if (shape.string.substr(0, shape.string.size() - (nullable ? 1 : 0)) != KindName(value.kind))
            return path + ": " + KindName(value.kind) + " instead of " + shape.string;
        return "";
    }
    // A scalar shape that is not a string needs only the same kind, since it then reaches the
    // object branch with no keys on either side.
    if (shape.kind != value.kind) return path + ": " + KindName(value.kind) + " instead of " + KindName(shape.kind);
    if (shape.kind == JsonValue::Array) {
        // Every item is checked against the shape's first item. An empty value array always
        // matches, and only a non-empty one needs the shape array to have an item.
        for (size_t i = 0; i < value.items.size(); ++i) {
            std::string difference =
                MatchShape(value.items[i], shape.items.at(0), path + "[" + std::to_string(i) + "]");
            if (!difference.empty()) return difference;
        }
        return "";
    }
    // Keys are compared as ordered lists, so the same members in a different order are a mismatch,
    // and the message lists the value's keys.
    if (value.Keys() != shape.Keys()) {
        std::string keys;
        for (const std::string& key : value.Keys()) keys += " " + key;
        return path + ": keys" + keys;
    }
    for (size_t i = 0; i < shape.members.size(); ++i) {
        std::string difference =
            MatchShape(value.members[i].second, shape.members[i].second, path + "." + shape.members[i].first);
        if (!difference.empty()) return difference;
    }
    return "";
}

}  // namespace info::test
