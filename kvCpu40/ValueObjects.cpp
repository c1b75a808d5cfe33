/*
 * Produces the text forms of the value objects. Boolean words and size, hex, frequency and dotted
 * formats come from the translated text table. Fractional sizes and frequencies go through
 * FormatTenths with the user's separators. FrequencyInC uses the English formats with a fixed '.'
 * and no grouping instead.
 */
#include "kvCpu40/ValueObjects.h"

#include <bit>

#include "kvCpu40/Strings.h"

namespace kv {

std::string TCpuBoolean::AsYesNo() { return Text(value_ ? TextId::Yes : TextId::No); }
std::string TCpuBoolean::AsString() { return Text(value_ ? TextId::True : TextId::False); }
std::string TCpuBoolean::AsOnOff() { return Text(value_ ? TextId::On : TextId::Off); }

std::string TCpuNumber::AsString() { return std::to_string(value_); }

Ref<ICpuWord> TCpuNumber::GetHighWord() { return NewWord(static_cast<uint16_t>(value_ >> 16)); }
// Example: 0x12345678 splits into high word 0x1234 and low word 0x5678.
Ref<ICpuWord> TCpuNumber::GetLowWord() { return NewWord(static_cast<uint16_t>(value_ & 0xFFFF)); }

uint8_t TCpuNumber::GetBitCount() { return static_cast<uint8_t>(std::popcount(value_)); }

Ref<ICpuBoolean> TCpuNumber::GetBit(int index) {
    // index mod 32 for any index, negative ones included
    const unsigned bit = static_cast<unsigned>(index) & 31u;
    // Example: index 33 reads bit 1, and index -1 reads bit 31.
    return NewBoolean(((value_ >> bit) & 1u) != 0);
}

std::string TCpuNumber::AsSize() {
    constexpr uint64_t kKb = 1024, kMb = kKb * 1024, kGb = kMb * 1024;
    // The thresholds are binary. Example: 1023 gives "1023 bytes", while 1536 gives "1.5 Kb".
    if (value_ < kKb) return Format(Text(TextId::FormatBytes), {value_});
    if (value_ < kMb) return Format(Text(TextId::FormatKb), {FormatTenths(value_, kKb)});
    if (value_ < kGb) return Format(Text(TextId::FormatMb), {FormatTenths(value_, kMb)});
    return Format(Text(TextId::FormatGb), {FormatTenths(value_, kGb)});
}

std::string TCpuNumber::AsHex() { return Format(Text(TextId::FormatHex), {value_}); }

std::string TCpuNumber::AsFrequency() {
    // Example: 999 gives "999 Mhz", while 2500 gives "2.5 Ghz" through FormatTenths(2500, 1000).
    if (value_ < 1000) return Format(Text(TextId::FormatMhz), {value_});
    return Format(Text(TextId::FormatGhz), {FormatTenths(value_, 1000)});
}

std::string FrequencyInC(uint32_t mhz) {
    if (mhz < 1000) return Format(EnglishText(TextId::FormatMhz), {mhz});
    return Format(EnglishText(TextId::FormatGhz), {FormatTenths(mhz, 1000, NumberFormat{".", ""})});
}

std::string TCpuNumber::AsChars() {
    std::string chars(4, '\0');
    // Byte 0, the least significant, comes first; zero bytes stay in as NUL characters, so the
    // result is always four characters long.
    for (int i = 0; i < 4; ++i) chars[i] = static_cast<char>((value_ >> (8 * i)) & 0xFF);
    return chars;
}

std::string TCpuNumber::AsDotted() {
    // Example: 12345 gives "12.3.45", and 1205 gives "1.2.05" because the last field is padded to
    // two digits.
    return Format(Text(TextId::FormatDotted), {value_ / 1000, (value_ % 1000) / 100, value_ % 100});
}

}  // namespace kv
