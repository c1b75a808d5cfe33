// 128-bit interface identifiers, written in the registry form
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} and parsed at compile time.
#pragma once

#include <cstdint>
#include <string>

#pragma GCC visibility push(default)

namespace kv {

// The fields follow the groups of the registry form: Data1 holds the first 8 hex digits, Data2 and
// Data3 the next two groups of 4, and Data4 the last 16 digits as 8 bytes.
struct Guid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    // Compares field by field; being constexpr, it also works in constant expressions such as
    // static IID checks.
    friend constexpr bool operator==(const Guid& a, const Guid& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }

    std::string ToString() const;  // the braced, upper-case registry form
};

namespace detail {
constexpr uint32_t HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    throw "invalid hexadecimal digit in identifier";  // a compile error in constant evaluation
}
constexpr uint32_t HexValue(const char* s, int digits) {
    uint32_t v = 0;
    // Reads the digits most significant first, so "1A" gives 1 * 16 + 10 = 26.
    for (int i = 0; i < digits; ++i) v = v * 16 + HexDigit(s[i]);
    return v;
}
}  // namespace detail

// "{51581B4D-BF14-46F3-BD0A-40C19E425B9A}": 38 characters and the terminating NUL.
consteval Guid ParseGuid(const char (&s)[39]) {
    // The dashes sit after the brace and groups of 8, 4, 4 and 4 digits, which puts them at
    // offsets 9, 14, 19 and 24, with the closing brace at 37.
    if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
        throw "identifier must have the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    Guid g;
    g.Data1 = detail::HexValue(s + 1, 8);
    g.Data2 = static_cast<uint16_t>(detail::HexValue(s + 10, 4));
    g.Data3 = static_cast<uint16_t>(detail::HexValue(s + 15, 4));
    g.Data4[0] = static_cast<uint8_t>(detail::HexValue(s + 20, 2));
    g.Data4[1] = static_cast<uint8_t>(detail::HexValue(s + 22, 2));
    // The fifth group starts at offset 25 with no dash inside, so its six bytes are read at
    // offsets 25, 27 and so on up to 35.
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(detail::HexValue(s + 25 + 2 * i, 2));
    return g;
}

}  // namespace kv

#pragma GCC visibility pop
