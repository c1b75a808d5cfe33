/*
 * Checks how the value objects render and split a 32-bit number, and how the shared number format
 * drives the separators. Each text form is checked from one table of cases run through a map of
 * accessors, so a new form needs both a row and a map entry. The separators are global state set
 * by SetNumberFormat, which is why every test that depends on them sets the format first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "kvCpu40/Strings.h"
#include "kvCpu40/ValueObjects.h"

namespace kv {
namespace {

// SetUp restores a decimal point and comma grouping before each test, because
// SeparatorsComeFromTheNumberFormat changes the global format and tests may run in any order.
class ValueObjectsTest : public ::testing::Test {
protected:
    void SetUp() override { SetNumberFormat({".", ","}); }
};

struct TextCase {
    const char* form;
    uint32_t value;
    std::string expected;
};

TEST_F(ValueObjectsTest, NumberTextForms) {
    // Sizes step by 1024 and keep the unit chosen before rounding: 1048575 is 1023.999 Kb and
    // prints as "1,024.0 Kb", not "1.0 Mb". Frequencies are in megahertz and switch to gigahertz
    // from 1000. Dotted splits the value into thousands, hundreds and a two-digit rest, so 12345
    // gives 12, 3 and 45. Chars always yields four bytes, lowest first, keeping zero bytes.
    const TextCase cases[] = {
        {"size", 0, "0 bytes"},
        {"size", 1023, "1023 bytes"},
        {"size", 1024, "1.0 Kb"},
        {"size", 1280, "1.3 Kb"}, // exactly 1.25: a half rounds up
        {"size", 1536, "1.5 Kb"},
        {"size", 1048575, "1,024.0 Kb"},
        {"size", 1048576, "1.0 Mb"},
        {"size", 1073741823, "1,024.0 Mb"},
        {"size", 1073741824, "1.0 Gb"},
        {"size", 4294967295u, "4.0 Gb"},
        {"frequency", 999, "999 Mhz"},
        {"frequency", 1000, "1.0 Ghz"},
        {"frequency", 1050, "1.1 Ghz"},
        {"frequency", 2450, "2.5 Ghz"}, // 2.45 is inexact in binary floating point
        {"frequency", 4294967295u, "4,294,967.3 Ghz"},
        {"hex", 0, "$00000000"},
        {"hex", 255, "$000000FF"},
        {"hex", 3735928559u, "$DEADBEEF"},
        {"string", 4294967295u, "4294967295"},
        {"string", 0, "0"},
        {"dotted", 0, "0.0.00"},
        {"dotted", 7, "0.0.07"},
        {"dotted", 2008, "2.0.08"},
        {"dotted", 1005, "1.0.05"},
        {"dotted", 12345, "12.3.45"},
        {"chars", 0x756E6547, "Genu"},
        {"chars", 0x41, std::string("A\0\0\0", 4)},
        {"chars", 0, std::string(4, '\0')},
    };
    // forms.at throws for a form name with no entry, so a misspelled row fails the test instead of
    // being skipped.
    const std::map<std::string, std::function<std::string(ICpuNumber&)>> forms = {
        {"size",      [](ICpuNumber& n) { return n.AsSize(); }     },
        {"frequency", [](ICpuNumber& n) { return n.AsFrequency(); }},
        {"hex",       [](ICpuNumber& n) { return n.AsHex(); }      },
        {"string",    [](ICpuNumber& n) { return n.AsString(); }   },
        {"dotted",    [](ICpuNumber& n) { return n.AsDotted(); }   },
        {"chars",     [](ICpuNumber& n) { return n.AsChars(); }    },
    };
    for (const TextCase& c : cases) {
        Ref<ICpuNumber> number = NewNumber(c.value);
        EXPECT_EQ(forms.at(c.form)(*number), c.expected) << c.form << " of " << c.value;
    }
}

TEST_F(ValueObjectsTest, SeparatorsComeFromTheNumberFormat) {
    SetNumberFormat({",", "."});
    EXPECT_EQ(NewNumber(1048575)->AsSize(), "1.024,0 Kb");
    EXPECT_EQ(NewNumber(2450)->AsFrequency(), "2,5 Ghz");
    // An empty thousands separator turns grouping off.
    SetNumberFormat({".", ""});
    EXPECT_EQ(NewNumber(4294967295u)->AsFrequency(), "4294967.3 Ghz");
}

TEST_F(ValueObjectsTest, BitsAndWords) {
    // GetBitCount counts the set bits; GetBit takes its index modulo 32, so bit 32 of 1 is bit 0.
    EXPECT_EQ(NewNumber(0)->GetBitCount(), 0);
    EXPECT_EQ(NewNumber(0xFFFFFFFFu)->GetBitCount(), 32);
    EXPECT_EQ(NewNumber(0x80000001u)->GetBitCount(), 2);
    EXPECT_TRUE(NewNumber(1)->GetBit(32)->GetValue());
    EXPECT_TRUE(NewNumber(0x80000000u)->GetBit(31)->GetValue());
    EXPECT_FALSE(NewNumber(0x80000000u)->GetBit(30)->GetValue());
    EXPECT_TRUE(NewNumber(0x80000000u)->GetBit(-1)->GetValue());  // -1 mod 32 is 31

    Ref<ICpuNumber> number = NewNumber(0x12345678);
    EXPECT_EQ(number->GetHighWord()->GetValue(), 0x1234);
    EXPECT_EQ(number->GetLowWord()->GetValue(), 0x5678);
    Ref<ICpuWord> word = NewWord(0x1234);
    EXPECT_EQ(word->GetHighByte(), 0x12);
    EXPECT_EQ(word->GetLowByte(), 0x34);
}

TEST_F(ValueObjectsTest, BooleanWords) {
    Ref<ICpuBoolean> yes = NewBoolean(true), no = NewBoolean(false);
    EXPECT_EQ(yes->AsYesNo() + yes->AsString() + yes->AsOnOff(), "YesTrueOn");
    EXPECT_EQ(no->AsYesNo() + no->AsString() + no->AsOnOff(), "NoFalseOff");
}

TEST(FormatTest, Directives) {
    // FormatTest has no fixture, so it sets the format it expects itself.
    SetNumberFormat({".", ","});
    EXPECT_EQ(Format("x86 Family %d Model %d Stepping %d", {15u, 2u, 9u}), "x86 Family 15 Model 2 Stepping 9");
    // %2.2d pads to two digits and %1.8x to eight upper-case hex digits; FormatTenths divides by
    // its second argument and keeps one rounded tenth.
    EXPECT_EQ(Format("%d.%d.%2.2d", {1u, 0u, 5u}), "1.0.05");
    EXPECT_EQ(Format("$%1.8x", {0xABCu}), "$00000ABC");
    EXPECT_EQ(Format("100%% %d", {}), "100% ");  // a missing argument leaves nothing
    EXPECT_EQ(FormatTenths(1234567, 1), "1,234,567.0");
    EXPECT_EQ(FormatTenths(5, 100), "0.1");  // 0.05 rounds up
    EXPECT_EQ(FormatTenths(4, 100), "0.0");
}

}  // namespace
}  // namespace kv
