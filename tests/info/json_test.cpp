#include <gtest/gtest.h>

#include "app/info/App.h"
#include "tests/info/Harness.h"
#include "tests/info/JsonValue.h"
#include "app/info/Report.h"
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
    for (const auto& [bytes, escaped] : cases) EXPECT_EQ(JsonEscape(bytes), escaped) << testing::PrintToString(bytes);

    // Every byte reads back as the code point of its value.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const JsonValue parsed = ParseJson("\"" + JsonEscape(all) + "\"");
    EXPECT_EQ(test::CodePointsToBytes(parsed.string), all);
}

// A report made by hand, so that the form is checked whatever the library answers.
Report SampleReport(bool speed) {
    Report report;
    report.source = "C:\\dumps\\\"odd\".txt";
    report.processorCount = 2;
    report.logicalProcessorCount = 4;
    for (uint32_t index : {0u, 1u}) {
        ProcessorReport p;
        p.index = index;
        p.name = std::string("Brand\xAE Name\0", 12);
        p.vendor = {2, "GenuineIntel", "Intel Corporation", 1, 0};
        p.signature = {0x673, 0, 6, 7, 3, 0, "x86 Family 6 Model 7 Stepping 3"};
        p.levels[kLevelStandard] = {true, 3};
        p.features[kSetStandard] = {true, 30, {{"FPU", "Floating-point unit on chip"}, {"VME", "Virtual mode extension"}}};
        p.caches[kCacheLevel2] = {true, 524288, 32, "4-Way", 4};
        p.caches[kCacheTrace].associativity = "None";
        p.fdivFlaw = index == 1;
        if (speed) p.speed = SpeedReport{2445, 2450, "2.5 Ghz", ""};
        report.processors.push_back(p);
    }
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
}

}  // namespace
}  // namespace info
