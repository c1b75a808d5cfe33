// JSON as the tests read it, parsed by nlohmann_json, which rejects anything RFC 8259 does not
// allow (trailing commas, bare control characters, leading zeros, text after the value...):
// object members in their order, numbers as their text.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace info::test {

struct JsonValue {
    enum Kind { Null, Boolean, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    std::string number;  // the literal text of a number
    std::string string;  // UTF-8
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The member of an object; throws when it is missing.
    const JsonValue& operator[](const std::string& key) const;
    const JsonValue& operator[](size_t index) const { return items.at(index); }
    unsigned long long AsNumber() const;  // a non-negative integer
    std::vector<std::string> Keys() const;
};

struct JsonSyntaxError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws JsonSyntaxError naming the byte of the first fault.
JsonValue ParseJson(const std::string& text);

// The bytes a text of code points U+0000..U+00FF stands for, one byte each; throws for a
// code point above U+00FF.
std::string CodePointsToBytes(const std::string& utf8);

// Checks value against a shape written in JSON: "string", "number", "boolean" for the
// plain types, an object with the exact keys in their order, an array whose one element
// is the shape of every item. Returns "" or the path of the first difference.
std::string MatchShape(const JsonValue& value, const JsonValue& shape, const std::string& path = "$");

}  // namespace info::test
