#include "tests/info/JsonValue.h"

#include <nlohmann/json.hpp>

namespace info::test {

namespace {

// A parsed document as the tests read it: members in their order, numbers as their text.
JsonValue Convert(const nlohmann::ordered_json& json) {
    JsonValue value;
    switch (json.type()) {
        case nlohmann::ordered_json::value_t::null:
        case nlohmann::ordered_json::value_t::discarded: break;
        case nlohmann::ordered_json::value_t::boolean:
            value.kind = JsonValue::Boolean;
            value.boolean = json.get<bool>();
            break;
        case nlohmann::ordered_json::value_t::number_integer:
        case nlohmann::ordered_json::value_t::number_unsigned:
        case nlohmann::ordered_json::value_t::number_float:
            value.kind = JsonValue::Number;
            value.number = json.dump();
            break;
        case nlohmann::ordered_json::value_t::string:
            value.kind = JsonValue::String;
            value.string = json.get<std::string>();
            break;
        case nlohmann::ordered_json::value_t::array:
            value.kind = JsonValue::Array;
            for (const auto& item : json) value.items.push_back(Convert(item));
            break;
        case nlohmann::ordered_json::value_t::object:
            value.kind = JsonValue::Object;
            for (const auto& [key, member] : json.items()) value.members.emplace_back(key, Convert(member));
            break;
        case nlohmann::ordered_json::value_t::binary: throw JsonSyntaxError("binary value");
    }
    return value;
}

const char* KindName(JsonValue::Kind kind) {
    static const char* const kNames[] = {"null", "boolean", "number", "string", "array", "object"};
    return kNames[kind];
}

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
    for (const auto& member : members)
        if (member.first == key) return member.second;
    throw std::out_of_range("no member \"" + key + "\"");
}

unsigned long long JsonValue::AsNumber() const {
    if (kind != Number || number.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("not a non-negative integer: " + number);
    return std::stoull(number);
}

std::vector<std::string> JsonValue::Keys() const {
    std::vector<std::string> keys;
    for (const auto& member : members) keys.push_back(member.first);
    return keys;
}

JsonValue ParseJson(const std::string& text) {
    try {
        return Convert(nlohmann::ordered_json::parse(text));
    } catch (const nlohmann::json::parse_error& error) {
        throw JsonSyntaxError(error.what());
    }
}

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

std::string MatchShape(const JsonValue& value, const JsonValue& shape, const std::string& path) {
    if (shape.kind == JsonValue::String) {
        // "number?": a number or null
        const bool nullable = !shape.string.empty() && shape.string.back() == '?';
        if (nullable && value.kind == JsonValue::Null) return "";
        if (shape.string.substr(0, shape.string.size() - (nullable ? 1 : 0)) != KindName(value.kind))
            return path + ": " + KindName(value.kind) + " instead of " + shape.string;
        return "";
    }
    if (shape.kind != value.kind) return path + ": " + KindName(value.kind) + " instead of " + KindName(shape.kind);
    if (shape.kind == JsonValue::Array) {
        for (size_t i = 0; i < value.items.size(); ++i) {
            std::string difference =
                MatchShape(value.items[i], shape.items.at(0), path + "[" + std::to_string(i) + "]");
            if (!difference.empty()) return difference;
        }
        return "";
    }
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
