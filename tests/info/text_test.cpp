// The readable report: its layout, on a report made by hand.
#include <gtest/gtest.h>

#include "app/info/Report.h"
#include "common/TerminalWidth.h"

namespace info {
namespace {

// The report is filled in by hand, so no machine is read. Values start at column 26 at every
// depth: "Source:" is 7 characters plus 19 spaces, "  Name:" is 7 plus 19, and "      Standard:"
// is 15 plus 11.
TEST(TextTest, LabelsAndValuesAreAligned) {
    Report report;
    report.source = "this machine";
    report.processorCount = 1;
    report.logicalProcessorCount = 1;
    ProcessorReport p;
    // The length 10 makes the constructor take exactly the bytes O, d, d, 0x01, space, N, a, m, e,
    // 0xAE. The expected text shows the control byte escaped as "\x01" and the byte 0xAE written
    // as the UTF-8 pair C2 AE.
    p.name = std::string("Odd\x01 Name\xAE", 10);
    // The 30 reads back as "30 defined". The "2 present" comes from the two entries in the list.
    p.features[kSetStandard] = {
        true, 30, {{"FPU", "Floating-point unit on chip"}, {"PSE36", "36-bit page size extension"}}
    };
    // 16384 bytes prints as "16 KiB" and 1048576 as "1 MiB". The line size and the way string are
    // printed as given.
    p.caches[kCacheData] = {true, 16384, 32, "4-Way", 4};
    p.caches[kCacheLevel2] = {true, 1048576, 64, "8-Way", 6};
    report.processors.push_back(p);

    const std::string text = FormatText(report);
    // rfind starting at position 0 can only match at 0, so this asserts that the text begins with
    // the block. Fields left unset still print: the classic sum shows 0, and the "Modern
    // decoding:" heading appears although the modern part is empty.
    EXPECT_EQ(text.rfind("Source:                   this machine\n"
                         "Processors:               1\n"
                         "Logical processors:       1\n"
                         "Classic logical sum:      0 (the library's sum of each processor's leaf-1 count)\n"
                         "\n"
                         "Processor 0:\n"
                         "  Name:                   Odd\\x01 Name\xC2\xAE\n"
                         "  Modern decoding:\n",
                         0),
              0u)
        << text;
    // Each excerpt may appear anywhere in the text. Sets and caches whose first field is false
    // print "not available". The feature style and cache method, left at 0, print with their
    // meaning in brackets.
    for (const char* excerpt : {"  Classic interface (the kvCpu40 library's own answers):\n"
                                "    Name:                 Odd\\x01 Name\xC2\xAE\n",
                                "    Features:\n"
                                "      Standard:           30 defined, 2 present\n"
                                "        FPU    Floating-point unit on chip\n"
                                "        PSE36  36-bit page size extension\n"
                                "      Standard extended:  not available\n",
                                "      L1 data:            16 KiB, 32-byte lines, 4-Way\n"
                                "      L1 unified:         not available\n"
                                "      L2:                 1 MiB, 64-byte lines, 8-Way\n",
                                "    Feature style:        0 (generic)\n"
                                "    Cache method:         0 (leaf 2 descriptors)\n"})
        EXPECT_NE(text.find(excerpt), std::string::npos) << excerpt << "\nin\n" << text;
    // No speed was set, so no speed line may appear.
    EXPECT_EQ(text.find("Speed:"), std::string::npos);
}

TEST(TextTest, ModernSectionShowsCachesTopologyAndWrappedFlags) {
    using kv::modern::CacheType;
    Report report;
    ProcessorReport p;
    p.modern.microarchitecture = {"Zen 2", "7 nm", {}};
    p.modern.isaLevel = kv::IsaLevel::X86_64_V3;
    // Read back in the expected topology line, these values are APIC 3, package 0, core 1, thread
    // 1, 2 threads a core, 6 cores and 12 logical processors. CoreType::None keeps the "Core
    // type:" line out.
    p.modern.topology = {3, 0, 1, 1, 2, 6, 12, kv::CoreType::None};
    // The data cache checks out as 8 ways x 64-byte lines x 64 sets = 32768 bytes = 32 KiB. The
    // trace cache's size is shown in K-uops, and its zero line and sets print as "-". The L3's 0
    // ways print as "full".
    p.modern.caches = {
        {1, CacheType::Data,    32,    8, 64, 64,    2, 6},
        {1, CacheType::Trace,   12,    8, 0,  0,     2, 6},
        {3, CacheType::Unified, 16384, 0, 64, 16384, 6, 2}
    };
    // The zero second field is left out of the line. The TSC count of 2995200000 Hz prints as
    // 2995.2 MHz.
    p.modern.frequencies = {3600, 0, 100, 2995200000ull};
    p.modern.addressBits = {43, 48};
    // At width 28 the words get 22 columns. "fpu vme de pse tsc msr" is exactly 22. "pae mce cx8
    // apic sep" is 20, and adding " mtrr" would make 25, so mtrr starts a new line. "mtrr
    // avx512_vp2intersect" would be 24, and "avx512_vp2intersect pge" would be 23, so each of
    // these breaks as well.
    for (const char* flag : {"fpu", "vme", "de", "pse", "tsc", "msr", "pae", "mce", "cx8", "apic", "sep", "mtrr",
                             "avx512_vp2intersect", "pge"})
        p.modern.flags.emplace_back(flag);
    report.processors.push_back(p);

    const std::string text = FormatText(report, 28);
    const std::string expected =
        "  Modern decoding:\n"
        "    Microarchitecture:    Zen 2 (7 nm)\n"
        "    ISA level:            x86-64-v3\n"
        "    Hypervisor:           none\n"
        "    Topology:             APIC 3: package 0, core 1, thread 1; 6 cores x 2 threads, 12 logical\n"
        "    Frequencies:          base 3600 MHz, bus 100 MHz, TSC 2995.2 MHz\n"
        "    Address bits:         43 physical, 48 virtual\n"
        "    Caches:\n"
        "      Level  Type          Size  Ways  Line   Sets  Shared by  Per package\n"
        "      L1     data        32 KiB     8    64     64          2            6\n"
        "      L1     trace    12 K-uops     8     -      -          2            6\n"
        "      L3     unified     16 MiB  full    64  16384          6            2\n"
        "    Flags (14):\n"
        // 28 columns, 6 of them the indent: 22 for the words; a longer word stands alone
        "      fpu vme de pse tsc msr\n"
        "      pae mce cx8 apic sep\n"
        "      mtrr\n"
        "      avx512_vp2intersect\n"
        "      pge\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    // The processor above has CoreType::None, so no core type line appears.
    EXPECT_EQ(text.find("Core type:"), std::string::npos) << "shown for hybrid processors only";

    // A hybrid processor's core type; counts not known shown as "?".
    ProcessorReport hybrid;
    hybrid.index = 1;
    // The cores field is 0 and prints as "?". A thread count of 1 gives the singular "1 thread".
    hybrid.modern.topology = {16, 0, 8, 0, 1, 0, 28, kv::CoreType::Efficiency};
    // The hybrid processor has no frequencies, address bits, caches or flags, so each of these
    // prints its empty wording.
    report.processors = {hybrid};
    const std::string hybridText = FormatText(report, 28);
    EXPECT_NE(hybridText.find("    Core type:            efficiency\n"), std::string::npos) << hybridText;
    EXPECT_NE(hybridText.find(
                  "    Topology:             APIC 16: package 0, core 8, thread 0; ? cores x 1 thread, 28 logical\n"
                  "    Frequencies:          unknown\n"
                  "    Address bits:         unknown physical, unknown virtual\n"
                  "    Caches:               none enumerated\n"
                  "    Flags:                none\n"),
              std::string::npos)
        << hybridText;
    // The 14 flags total 59 letters plus 13 spaces, or 72 columns. They fit on one line at width
    // 200.
    report.processors = {p};

    // The flags take the whole width that is given.
    EXPECT_NE(FormatText(report, 200)
                  .find("      fpu vme de pse tsc msr pae mce cx8 apic sep mtrr avx512_vp2intersect pge\n"),
              std::string::npos);
}

// The AVX10 version and the register states the operating system enables go with the flags;
// a state it keeps off for a feature the processor has is said in the summary too.
TEST(TextTest, TheRegisterStatesTheOperatingSystemEnables) {
    Report report;
    ProcessorReport p;
    p.modern.isaLevel = kv::IsaLevel::X86_64_V3;
    p.modern.flags = {"avx512f", "avx10"};
    p.modern.avx10Version = 1;
    // The explicit vector engages the optional. Later a reset empties it, which stands for
    // "nothing known of the operating system".
    p.modern.osEnabled = std::vector<std::string>{"x87", "sse", "avx"};
    p.modern.osKeepsOff = {"avx512"};
    report.processors.push_back(p);
    const std::string full = FormatText(report, 80);
    EXPECT_NE(full.find("    Flags (2):\n      avx512f avx10\n"
                        "    AVX10 version:        1\n"
                        "    OS enables:           x87 sse avx\n"
                        "    OS keeps off:         avx512 (the processor has it; its instructions fault)\n"),
              std::string::npos)
        << full;
    // The false argument asks for the summary. The keeps-off line must still appear there.
    const std::string summary = FormatText(report, 80, false);
    EXPECT_NE(summary.find("OS keeps off:"), std::string::npos) << summary;

    // A dump: nothing known of the operating system, no AVX10.
    report.processors[0].modern.avx10Version = 0;
    report.processors[0].modern.osEnabled.reset();
    report.processors[0].modern.osKeepsOff.clear();
    const std::string dump = FormatText(report, 80);
    for (const char* label : {"AVX10 version:", "OS enables:", "OS keeps off:"})
        EXPECT_EQ(dump.find(label), std::string::npos) << label << "\n" << dump;
}

}  // namespace
}  // namespace info

namespace info {
namespace {

// A non-terminal always gets 80 columns. On a terminal, a nonzero window size wins, then a
// positive whole $COLUMNS. Anything else falls back to 80: null, empty, zero, trailing letters, a
// minus sign, or a 20-digit value above the largest 64-bit number, 18446744073709551615.
TEST(TextTest, WidthComesFromTheTerminalOnly) {
    struct Case {
        bool terminal;
        size_t window;
        const char* columns;
        size_t width;
    };
    const Case cases[] = {
        {false, 200, "150",                  80 }, // a file or a pipe
        {true,  132, "150",                  132}, // the window first
        {true,  0,   "150",                  150}, // then $COLUMNS
        {true,  0,   nullptr,                80 },
        {true,  0,   "",                     80 },
        {true,  0,   "0",                    80 },
        {true,  0,   "12x",                  80 },
        {true,  0,   "-5",                   80 },
        {true,  0,   "99999999999999999999", 80 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(common::ChooseTextWidth(c.terminal, c.window, c.columns), c.width)
            << c.terminal << " " << c.window << " " << (c.columns ? c.columns : "null");
}

}  // namespace
}  // namespace info
