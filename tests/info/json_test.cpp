/*
 * Checks the JSON writer independently of the CPU library. JsonEscape is tested on raw bytes.
 * SampleReport, with SampleModern on processor 1, is run through FormatJson and test::ParseJson,
 * then compared with ReportShape, with its own values, with the modern key order and nulls, across
 * number formats, and against exact indented text. The expected numbers and strings in these tests
 * come from the two builders, so a change to either must be matched here.
 */
#include <gtest/gtest.h>

#include "app/info/App.h"
#include "app/info/Report.h"
#include "kvCpu40/Strings.h"
#include "tests/info/Harness.h"
#include "tests/info/JsonValue.h"
#include "tests/info/Shapes.h"

namespace info {
namespace {

using test::JsonValue;
using test::ParseJson;

TEST(JsonTest, TextsAreEscapedByteForByte) {
    const std::pair<std::string, std::string> cases[] = {
        {"GenuineIntel", "GenuineIntel"},
        {"a\"b\\c/", "a\\\"b\\\\c/"},
        {std::string("\0x", 2), "\\u0000x"},
        {"\t\n\x1F\x7F", "\\u0009\\u000a\\u001f\\u007f"},
        {"\xAE", "\xC2\xAE"},
        {"\x80\xFF", "\xC2\x80\xC3\xBF"},
    };
    // PrintToString shows the input bytes when a case fails.
    for (const auto& [bytes, escaped] : cases) EXPECT_EQ(JsonEscape(bytes), escaped) << testing::PrintToString(bytes);

    // Every byte reads back as the code point of its value.
    std::string all;
    // All 256 byte values in order, NUL included.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const JsonValue parsed = ParseJson("\"" + JsonEscape(all) + "\"");
    // The parser yields code points that CodePointsToBytes maps back to single bytes. Equality
    // shows that no byte was lost, merged or reordered.
    EXPECT_EQ(test::CodePointsToBytes(parsed.string), all);
}

// A modern section made by hand: two caches, a hypervisor name with bytes to escape and a
// time-stamp counter faster than 2^32 Hz.
kv::modern::ModernInfo SampleModern() {
    using kv::modern::CacheType;
    // Values checked later include apic 5, core 2, thread 1, 8 logical processors a package and
    // the performance core type. Its level-3 cache has 8192 KiB, 8192 sets, 16 sharers and 1
    // instance.
    kv::modern::ModernInfo m;
    m.microarchitecture = {"Haswell", "22 nm", {}};
    m.isaLevel = kv::IsaLevel::X86_64_V3;
    // Includes a quote and the control byte 0x01, so both must be escaped.
    m.hypervisor = "KVM\"Kvm\x01";
    m.topology = {5, 0, 2, 1, 2, 4, 8, kv::CoreType::Performance};
    m.caches = {
        {1, CacheType::Data,    32,   8,  64, 64,   2,  4},
        {3, CacheType::Unified, 8192, 16, 64, 8192, 16, 1}
    };
    using kv::modern::ClockSource;
    // Base 3400, max 3900 and bus 100 MHz. The 5000000000 Hz counter exceeds 2^32 = 4294967296, so
    // it must survive as a wider number. Tests read the base source as "leaf 0x16" and the
    // counter's as "leaf 0x15".
    m.frequencies = {3400,
                     3900,
                     100,
                     5000000000ull,
                     ClockSource::Leaf16,
                     ClockSource::Leaf16,
                     ClockSource::Leaf16,
                     ClockSource::Leaf15};
    m.addressBits = {39, 48};
    m.flags = {"fpu", "vme", "de"};
    m.avx10Version = 2;
    m.osEnabled = {"x87", "sse", "avx"};
    m.osKeepsOff = {"avx512"};
    return m;
}

// A report made by hand, so that the form is checked whatever the library answers.
Report SampleReport(bool speed) {
    // Backslashes and quotes in the path must come back unchanged after escaping.
    Report report;
    report.source = "C:\\dumps\\\"odd\".txt";
    // Differs from logicalProcessorCount (4), so a swap of the two would show.
    report.processorCount = 2;
    report.logicalProcessorCount = 4;
    for (uint32_t index : {0u, 1u}) {
        ProcessorReport p;
        p.index = index;
        p.cpu = index;
        // Twelve bytes, including the 0xAE byte and a trailing NUL that a plain literal would
        // drop.
        p.name = std::string("Brand\xAE Name\0", 12);
        p.vendor = {2, "GenuineIntel", "Intel Corporation", 1, 0};
        p.signature = {0x673, 0, 6, 7, 3, 0, "x86 Family 6 Model 7 Stepping 3"};
        p.levels[kLevelStandard] = {true, 3};
        p.features[kSetStandard] = {
            true, 30, {{"FPU", "Floating-point unit on chip"}, {"VME", "Virtual mode extension"}}
        };
        p.caches[kCacheLevel2] = {true, 524288, 32, "4-Way", 4};
        p.caches[kCacheTrace].associativity = "None";
        p.fdivFlaw = index == 1;
        if (speed) {
            // effectiveMHz is 3512 + index, so 3513 for processor 1. The "why" text carries quotes
            // to escape.
            p.speed = SpeedReport{2445, 2450, "2.5 Ghz", "", 3512 + index, 3400, "chain, uncertain", "no \"counter\""};
        }
        // Processor 0 keeps a default ModernInfo, which the tests expect written as empty strings,
        // empty arrays and nulls.
        if (index == 1) p.modern = SampleModern();
        report.processors.push_back(p);
    }
    // Clock groups exist only in the speed variant. Processor 0 has no core type and processor 1
    // is a performance core, so the tests expect two groups.
    if (speed) report.clocks = GroupClocks(report.processors);
    return report;
}

TEST(JsonTest, ReportHasTheKeysInOrderWithTheirTypes) {
    for (bool speed : {false, true}) {
        const JsonValue json = ParseJson(FormatJson(SampleReport(speed)));
        EXPECT_EQ(test::MatchShape(json, test::ReportShape(speed)), "") << "speed " << speed;
        // and not the shape of the other variant
        EXPECT_NE(test::MatchShape(json, test::ReportShape(!speed)), "");
    }
}

TEST(JsonTest, ValuesArriveUnchanged) {
    const JsonValue json = ParseJson(FormatJson(SampleReport(true)));
    EXPECT_EQ(json["source"].string, "C:\\dumps\\\"odd\".txt");
    EXPECT_EQ(json["logicalProcessorCount"].AsNumber(), 4u);
    const JsonValue& p1 = json["processors"][1];
    EXPECT_EQ(p1["index"].AsNumber(), 1u);
    EXPECT_EQ(test::CodePointsToBytes(p1["name"].string), std::string("Brand\xAE Name\0", 12));
    EXPECT_EQ(p1["signature"]["raw"].AsNumber(), 0x673u);
    EXPECT_EQ(p1["features"]["standard"]["present"][1].string, "VME");
    EXPECT_EQ(p1["features"]["standard"]["count"].AsNumber(), 30u);
    EXPECT_EQ(p1["caches"]["level2"]["size"].AsNumber(), 524288u);
    EXPECT_EQ(p1["caches"]["trace"]["associativity"].string, "None");
    EXPECT_TRUE(p1["errata"]["fdivFlaw"].boolean);
    EXPECT_EQ(p1["speed"]["frequency"].string, "2.5 Ghz");
    EXPECT_EQ(p1["speed"]["effectiveMHz"].AsNumber(), 3513u);
    EXPECT_EQ(p1["speed"]["effectiveMethod"].string, "chain, uncertain");
    EXPECT_EQ(p1["speed"]["effectiveWhy"].string, "no \"counter\"");
    // The modern section says "performance" for processor 1 only: two core types.
    const JsonValue& clocks = json["machine"]["clocks"];
    ASSERT_EQ(clocks.items.size(), 2u);
    EXPECT_EQ(clocks[0]["coreType"].string, "");
    EXPECT_EQ(clocks[1]["coreType"].string, "performance");
    EXPECT_EQ(clocks[1]["processors"][0].AsNumber(), 1u);
    EXPECT_EQ(clocks[1]["singleMHz"].AsNumber(), 3513u);
    EXPECT_EQ(clocks[1]["allMHz"].AsNumber(), 3400u);
    EXPECT_EQ(clocks[1]["method"].string, "chain, uncertain");
}

TEST(JsonTest, ModernSectionKeepsEveryValue) {
    const JsonValue json = ParseJson(FormatJson(SampleReport(false)));
    // Processor 0's modern section is built from a default ModernInfo.
    const JsonValue& empty = json["processors"][0]["modern"];
    EXPECT_EQ(empty["microarchitecture"].string, "");
    EXPECT_TRUE(empty["caches"].items.empty());
    EXPECT_TRUE(empty["flags"].items.empty());

    const JsonValue& m = json["processors"][1]["modern"];
    // Keys() keeps document order, so comparing the whole sequence catches any reordering as well
    // as a missing or extra key.
    EXPECT_EQ(m.Keys(), (std::vector<std::string>{"microarchitecture",
                                                  "process",
                                                  "isaLevel",
                                                  "coreType",
                                                  "hypervisor",
                                                  "apicId",
                                                  "packageId",
                                                  "coreId",
                                                  "threadId",
                                                  "threadsPerCore",
                                                  "coresPerPackage",
                                                  "logicalPerPackage",
                                                  "caches",
                                                  "frequencyMHz",
                                                  "tscHz",
                                                  "frequencySources",
                                                  "addressBits",
                                                  "flags",
                                                  "avx10Version",
                                                  "osEnabled",
                                                  "osKeepsOff"}));
    EXPECT_EQ(m["microarchitecture"].string, "Haswell");
    EXPECT_EQ(m["process"].string, "22 nm");
    EXPECT_EQ(m["isaLevel"].string, "x86-64-v3");
    EXPECT_EQ(m["coreType"].string, "performance");
    EXPECT_EQ(test::CodePointsToBytes(m["hypervisor"].string), "KVM\"Kvm\x01");
    EXPECT_EQ(m["apicId"].AsNumber(), 5u);
    EXPECT_EQ(m["coreId"].AsNumber(), 2u);
    EXPECT_EQ(m["threadId"].AsNumber(), 1u);
    EXPECT_EQ(m["logicalPerPackage"].AsNumber(), 8u);
    ASSERT_EQ(m["caches"].items.size(), 2u);
    const JsonValue& l3 = m["caches"][1];
    EXPECT_EQ(l3["level"].AsNumber(), 3u);
    EXPECT_EQ(l3["type"].string, "unified");
    EXPECT_EQ(l3["sizeKiB"].AsNumber(), 8192u);
    EXPECT_EQ(l3["sets"].AsNumber(), 8192u);
    EXPECT_EQ(l3["sharedBy"].AsNumber(), 16u);
    EXPECT_EQ(l3["instancesPerPackage"].AsNumber(), 1u);
    EXPECT_EQ(m["caches"][0]["type"].string, "data");
    EXPECT_EQ(m["frequencyMHz"]["max"].AsNumber(), 3900u);
    // 5000000000 above 2^32 must arrive exactly.
    EXPECT_EQ(m["tscHz"].AsNumber(), 5000000000ull);
    EXPECT_EQ(m["frequencySources"]["base"].string, "leaf 0x16");
    EXPECT_EQ(m["frequencySources"]["tsc"].string, "leaf 0x15");
    // What is not known is null, not 0.
    EXPECT_EQ(empty["frequencyMHz"]["base"].kind, JsonValue::Null);
    EXPECT_EQ(empty["tscHz"].kind, JsonValue::Null);
    EXPECT_EQ(empty["frequencySources"]["tsc"].kind, JsonValue::Null);
    EXPECT_EQ(m["addressBits"]["virtual"].AsNumber(), 48u);
    EXPECT_EQ(m["flags"][2].string, "de");
    EXPECT_EQ(m["avx10Version"].AsNumber(), 2u);
    EXPECT_EQ(m["osEnabled"][2].string, "avx");
    EXPECT_EQ(m["osKeepsOff"][0].string, "avx512");
    // Where the operating system's states are not known (a dump), null.
    EXPECT_EQ(empty["osEnabled"].kind, JsonValue::Null);
    EXPECT_TRUE(empty["osKeepsOff"].items.empty());
}

// The JSON reads the same whatever the locale's decimal separator: the speed's frequency is
// written as the C locale writes it ("2.5 Ghz", not "2,5 Ghz").
TEST(JsonTest, SameInEveryLocale) {
    // Saves the current format and restores it before any expectation runs, so a failure cannot
    // leave the changed format to later tests.
    const kv::NumberFormat before = kv::CurrentNumberFormat();
    kv::SetNumberFormat({".", ","});
    const std::string c = FormatJson(SampleReport(true));
    kv::SetNumberFormat({",", "."});
    const std::string german = FormatJson(SampleReport(true));
    kv::SetNumberFormat(before);
    // Both separator settings must produce byte-identical JSON.
    EXPECT_EQ(german, c);
    EXPECT_NE(c.find("\"frequency\": \"2.5 Ghz\""), std::string::npos);
}

TEST(JsonTest, ModernSectionFollowsTheLayoutRules) {
    // The section after usage; a cache is too long for one line of 120 columns, so one
    // member a line; the flags on one line.
    const std::string text = FormatJson(SampleReport(false));
    // Each snippet is matched anywhere in the text with its exact indentation. The cache objects
    // are written one member a line, frequencyMHz and flags inline, and the last two snippets come
    // from processor 0's empty section.
    for (const char* line :
         {"\n      \"usage\": 0,\n      \"modern\": {\n        \"microarchitecture\": \"\",\n",
          "\n        \"caches\": [\n          {\n            \"level\": 1,\n            \"type\": \"data\",\n",
          "\n            \"instancesPerPackage\": 4\n          },\n          {\n            \"level\": 3,\n",
          "\n        \"frequencyMHz\": { \"base\": 3400, \"max\": 3900, \"bus\": 100 },\n",
          "\n        \"flags\": [\"fpu\", \"vme\", \"de\"],\n        \"avx10Version\": 2,\n",
          "\n        \"osEnabled\": [\"x87\", \"sse\", \"avx\"],\n        \"osKeepsOff\": [\"avx512\"]\n      }\n",
          "\n        \"osEnabled\": null,\n", "\n        \"caches\": [],\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

}  // namespace
}  // namespace info
