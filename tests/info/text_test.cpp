// The readable report: its layout, on a report made by hand.
#include <gtest/gtest.h>

#include "app/info/Report.h"

namespace info {
namespace {

TEST(TextTest, LabelsAndValuesAreAligned) {
    Report report;
    report.source = "this machine";
    report.processorCount = 1;
    report.logicalProcessorCount = 1;
    ProcessorReport p;
    p.name = std::string("Odd\x01 Name\xAE", 10);
    p.features[kSetStandard] = {true, 30, {{"FPU", "Floating-point unit on chip"}, {"PSE36", "36-bit page size extension"}}};
    p.caches[kCacheData] = {true, 16384, 32, "4-Way", 4};
    p.caches[kCacheLevel2] = {true, 1048576, 64, "8-Way", 6};
    report.processors.push_back(p);

    const std::string text = FormatText(report);
    EXPECT_EQ(text.rfind("Source:                 this machine\n"
                         "Processors:             1\n"
                         "Logical processors:     1\n"
                         "\n"
                         "Processor 0:\n"
                         "  Name:                 Odd\\x01 Name\xC2\xAE\n",
                         0),
              0u)
        << text;
    for (const char* excerpt : {"  Features:\n"
                                "    Standard:           30 defined, 2 present\n"
                                "      FPU    Floating-point unit on chip\n"
                                "      PSE36  36-bit page size extension\n"
                                "    Standard extended:  not available\n",
                                "    L1 data:            16 KiB, 32-byte lines, 4-Way\n"
                                "    L1 unified:         not available\n"
                                "    L2:                 1 MiB, 64-byte lines, 8-Way\n"})
        EXPECT_NE(text.find(excerpt), std::string::npos) << excerpt << "\nin\n" << text;
    EXPECT_EQ(text.find("Speed:"), std::string::npos);
}

}  // namespace
}  // namespace info
