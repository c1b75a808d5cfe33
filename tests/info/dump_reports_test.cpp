// The JSON report of every sample dump: well formed, the keys in order, and the answers
// that identify each processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/info/App.h"
#include "tests/info/Harness.h"
#include "tests/info/JsonValue.h"
#include "tests/info/Shapes.h"

namespace info {
namespace {

using test::JsonValue;

// Builds "--json --dump <path>" and appends any extra options, runs the app in process, then
// parses stdout. The exit check is a non-fatal EXPECT, so a failed run still returns whatever was
// printed. The caller then fails on the keys it looks up.
JsonValue JsonOfDump(const std::string& file, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--json", "--dump", test::DumpPath(file)};
    // Extras come after the dump path; {"--processor", "1"} gives "--json --dump <path>
    // --processor 1".
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, kExitOk) << outcome.error;
    return test::ParseJson(outcome.out);
}

// Worked out from the dumps' registers, as in tests/kvCpu40/identification_dumps_test.cpp,
// capabilities_dumps_test.cpp and cache_dumps_test.cpp: the vendor string of leaf 0, the
// signature of leaf 1, the levels' highest leaves (the WinChip dump records leaf
// 0x80860000), the brand string of leaves 0x80000002 to 0x80000004 or the vendor's name
// table, the feature bits of leaves 1, 0x80000001 and 0x80000007, and the caches of leaf 2
// or of the extended leaves 0x80000005 and 0x80000006.
struct DumpCase {
    // Name within the dumps folder, resolved by test::DumpPath. It must also equal a directory
    // entry for EverySampleDumpIsCovered to pass.
    const char* file;
    // Processor records in the dump. This is also the expected logicalProcessorCount and the
    // length of the processors array.
    uint32_t processors;
    // Numeric id expected under vendor.id; each vendor string in the table has its own id.
    uint32_t vendor;
    const char* vendorSignature;
    const char* company;
    // Leaf-1 signature. For example 0x306C3 has stepping 3, model 0xC, family 6 and extended model
    // 3, so model 0x3C = 60. 0x870F10 has family 0xF plus extended family 8 = 23, and model 0x71 =
    // 113.
    uint32_t raw;
    uint32_t family, model, stepping;
    // Highest standard leaf, compared with cpuid.standard.maxLeaf (0xD for the i7-4770).
    uint32_t standardMax;
    bool extended;
    // Zero in every row whose extended flag is false.
    uint32_t extendedMax;
    uint32_t transmetaMax;  // 0: no Transmeta level
    // True in exactly the rows without extended leaves, where no brand string can be read and the
    // name comes from the vendor's table.
    bool nameFromLookup;
    const char* name;
    uint32_t classicSum;       // classicLogicalProcessorSum: each processor's leaf-1 count, summed
    uint32_t standardPresent;  // features present in the standard set (30 defined)
    bool extendedSet;          // the extended set: available, defined features
    uint32_t extendedCount;
    bool powerSet;  // the power-management set: available, defined
    uint32_t powerCount;
    uint32_t dataSize;  // the level-1 data cache (0: none) and its ways
    const char* dataWays;
    uint32_t level2Size;  // 0: none
};

// One dump a row, wrapped by hand.
// clang-format off
const DumpCase kDumps[] = {
    {"amd-k6-2-chomper-0580.txt", 1, 3, "AuthenticAMD", "Advanced Micro Devices", 0x580, 5, 8, 0, 1, true,
     0x80000005, 0, false, "AMD-K6(tm) 3D processor",
     1, 9, true, 24, false, 0, 32768, "2-Way", 0},
    {"amd-ryzen5-3600-870f10.txt", 12, 3, "AuthenticAMD", "Advanced Micro Devices", 0x870F10, 23, 113, 0, 0x10,
     true, 0x80000020, 0, false, "AMD Ryzen 5 3600 6-Core Processor",
     144, 23, true, 24, true, 6, 32768, "8-Way", 524288},
    {"centaur-winchip2a-0587.txt", 1, 5, "CentaurHauls", "Via Technologies Inc", 0x587, 5, 8, 7, 1, true,
     0x80000005, 0x80860000, false, "IDT WinChip 2-3D",
     1, 7, true, 19, false, 0, 32768, "4-Way", 0},
    {"cyrix-6x86-0520.txt", 1, 4, "CyrixInstead", "Via Technologies Inc", 0x520, 5, 2, 0, 1, false, 0, 0, true,
     "Cyrix 6x86",
     1, 3, false, 0, false, 0, 0, "None", 0},
    {"intel-celeron-coppermine-0686.txt", 1, 2, "GenuineIntel", "Intel Corporation", 0x686, 6, 8, 6, 2, false, 0, 0,
     true, "Intel Celeron",
     1, 19, false, 0, false, 0, 16384, "4-Way", 131072},
    {"intel-core-i7-4770-306c3.txt", 8, 2, "GenuineIntel", "Intel Corporation", 0x306C3, 6, 60, 3, 0xD, true,
     0x80000008, 0, false, "Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz",
     128, 28, true, 19, true, 0, 0, "None", 0},
    {"intel-pentium3-katmai-dual-0673.txt", 2, 2, "GenuineIntel", "Intel Corporation", 0x673, 6, 7, 3, 3, false, 0, 0,
     true, "Intel Pentium III",
     2, 21, false, 0, false, 0, 16384, "4-Way", 524288},
    {"rise-mp6-0521.txt", 1, 8, "RiseRiseRise", "Rise Technology", 0x521, 5, 2, 1, 1, false, 0, 0, true,
     "Rise iDragon II",
     1, 3, false, 0, false, 0, 0, "None", 0},
};
// clang-format on

TEST(DumpReportsTest, EverySampleDumpIsCovered) {
    // Every .txt file in the dumps folder. Other extensions are ignored.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(PULSIMO_TEST_DATA) + "/dumps"))
        if (entry.path().extension() == ".txt") files.insert(entry.path().filename().string());
    std::set<std::string> covered;
    for (const DumpCase& c : kDumps) covered.insert(c.file);
    // Comparing the two sets fails both for a dump without a row and for a row whose dump is gone.
    // Sets drop duplicates, so a row listed twice still matches.
    EXPECT_EQ(files, covered);
}

// Checks every row's report. An ASSERT inside the loop ends the whole test, so a misshapen report
// stops the rows after it.
TEST(DumpReportsTest, ReportsHaveTheShapeAndTheIdentity) {
    // The shape without speed sections, because no "--speed" is passed.
    const JsonValue shape = test::ReportShape(false);
    for (const DumpCase& c : kDumps) {
        SCOPED_TRACE(c.file);
        const JsonValue json = JsonOfDump(c.file);
        // An empty string from MatchShape is the match.
        ASSERT_EQ(test::MatchShape(json, shape), "");
        // The source echoes the path exactly as it was given on the command line.
        EXPECT_EQ(json["source"].string, test::DumpPath(c.file));
        EXPECT_EQ(json["processorCount"].AsNumber(), c.processors);
        // The processors present; the classic library's sum of each one's leaf-1 count apart.
        EXPECT_EQ(json["logicalProcessorCount"].AsNumber(), c.processors);
        // Rows give each processor's share. The i7-4770 has 8 processors summing to 128 (16 each),
        // the Ryzen 12 summing to 144, and the dual Pentium III 2.
        EXPECT_EQ(json["classicLogicalProcessorSum"].AsNumber(), c.classicSum);
        // ASSERT, so the loop below never indexes past the array.
        ASSERT_EQ(json["processors"].items.size(), c.processors);
        for (uint32_t n = 0; n < c.processors; ++n) {
            const JsonValue& p = json["processors"][n];
            EXPECT_EQ(p["index"].AsNumber(), n);
            EXPECT_EQ(p["vendor"]["id"].AsNumber(), c.vendor);
            EXPECT_EQ(p["vendor"]["signature"].string, c.vendorSignature);
            EXPECT_EQ(p["vendor"]["company"].string, c.company);
            EXPECT_EQ(p["nameFromLookup"].boolean, c.nameFromLookup);
            // The parsed name holds one code point for each original byte. CodePointsToBytes turns
            // them back so raw brand bytes compare with the row.
            EXPECT_EQ(test::CodePointsToBytes(p["name"].string), c.name);
            EXPECT_EQ(p["signature"]["raw"].AsNumber(), c.raw);
            EXPECT_EQ(p["signature"]["family"].AsNumber(), c.family);
            EXPECT_EQ(p["signature"]["model"].AsNumber(), c.model);
            EXPECT_EQ(p["signature"]["stepping"].AsNumber(), c.stepping);
            // Built from the same decimal fields, e.g. "x86 Family 6 Model 60 Stepping 3".
            EXPECT_EQ(p["signature"]["text"].string, "x86 Family " + std::to_string(c.family) + " Model " +
                                                         std::to_string(c.model) + " Stepping " +
                                                         std::to_string(c.stepping));
            EXPECT_EQ(p["cpuid"]["standard"]["maxLeaf"].AsNumber(), c.standardMax);
            EXPECT_EQ(p["cpuid"]["extended"]["available"].boolean, c.extended);
            EXPECT_EQ(p["cpuid"]["extended"]["maxLeaf"].AsNumber(), c.extendedMax);
            // Transmeta availability follows from a nonzero maximum leaf. Only the WinChip row has
            // one, 0x80860000.
            EXPECT_EQ(p["cpuid"]["transmeta"]["available"].boolean, c.transmetaMax != 0);
            EXPECT_EQ(p["cpuid"]["transmeta"]["maxLeaf"].AsNumber(), c.transmetaMax);
            const JsonValue& features = p["features"];
            // The standard set defines 30 features and the standard-extended set 3 on every dump;
            // only the present list varies.
            EXPECT_EQ(features["standard"]["count"].AsNumber(), 30u);
            EXPECT_EQ(features["standard"]["present"].items.size(), c.standardPresent);
            EXPECT_EQ(features["standardExtended"]["count"].AsNumber(), 3u);
            EXPECT_EQ(features["extended"]["available"].boolean, c.extendedSet);
            EXPECT_EQ(features["extended"]["count"].AsNumber(), c.extendedCount);
            EXPECT_EQ(features["powerManagement"]["available"].boolean, c.powerSet);
            EXPECT_EQ(features["powerManagement"]["count"].AsNumber(), c.powerCount);
            const JsonValue& data = p["caches"]["data"];
            // Availability is derived from size: rows with size 0 expect no data cache and "None"
            // ways.
            EXPECT_EQ(data["available"].boolean, c.dataSize != 0);
            EXPECT_EQ(data["size"].AsNumber(), c.dataSize);
            EXPECT_EQ(data["associativity"].string, c.dataWays);
            EXPECT_EQ(p["caches"]["level2"]["size"].AsNumber(), c.level2Size);
            // No dump in the table reports a trace cache.
            EXPECT_FALSE(p["caches"]["trace"]["available"].boolean);
        }
    }
}

TEST(DumpReportsTest, EachProcessorOfADualDumpAnswersForItself) {
    // The two Pentium III processors differ only in their serial numbers.
    const JsonValue json = JsonOfDump("intel-pentium3-katmai-dual-0673.txt");
    // References into json, which outlives them to the end of the test.
    const JsonValue& first = json["processors"][0]["serial"];
    const JsonValue& second = json["processors"][1]["serial"];
    EXPECT_TRUE(first["available"].boolean);
    // The text form splits the same 24 hex digits into six dash-separated groups of four.
    EXPECT_EQ(first["text"].string, "0000-0673-0000-6778-4CEC-C782");
    EXPECT_EQ(first["hex"].string, "00000673000067784CECC782");
    EXPECT_EQ(second["text"].string, "0000-0673-0002-DE53-779D-7EC9");

    // One chosen processor.
    const JsonValue one = JsonOfDump("intel-pentium3-katmai-dual-0673.txt", {"--processor", "1"});
    // Choosing a processor narrows the list only; the count still reports the whole dump.
    EXPECT_EQ(one["processorCount"].AsNumber(), 2u);
    ASSERT_EQ(one["processors"].items.size(), 1u);
    // The chosen processor keeps its index in the dump rather than being renumbered from 0.
    EXPECT_EQ(one["processors"][0]["index"].AsNumber(), 1u);
    EXPECT_EQ(one["processors"][0]["serial"]["text"].string, "0000-0673-0002-DE53-779D-7EC9");
}

TEST(DumpReportsTest, AProcessorTheDumpLacksIsRefused) {
    struct Case {
        const char* file;
        const char* processor;
        const char* message;
    };
    // Indices start at 0, so 2 is already past a two-processor dump and 1 past a one-processor
    // dump. The one-processor message uses the singular "processor".
    const Case cases[] = {
        {"intel-pentium3-katmai-dual-0673.txt", "7", "there is no processor 7: {} has 2 processors"},
        {"intel-pentium3-katmai-dual-0673.txt", "2", "there is no processor 2: {} has 2 processors"},
        {"rise-mp6-0521.txt",                   "1", "there is no processor 1: {} has 1 processor" },
    };
    for (const Case& c : cases) {
        const std::string file = test::DumpPath(c.file);
        // Both the JSON report and the speed measurement must refuse the index the same way.
        for (const char* form : {"--json", "--speed"}) {
            const Outcome outcome = info::Run({"--dump", file, form, "--processor", c.processor});
            std::string message = c.message;
            // The "{}" placeholder takes the full dump path as passed on the command line.
            message.replace(message.find("{}"), 2, file);
            EXPECT_EQ(outcome.status, kExitUsage);
            // The error carries the program-name prefix and a trailing newline, and nothing
            // reaches stdout.
            EXPECT_EQ(outcome.error, "pulsimo-info: " + message + "\n");
            EXPECT_EQ(outcome.out, "");
        }
    }
}

// The modern member of each processor is decoded from that processor's record: worked out
// from the APIC identifiers of leaf 1 (Haswell: 2 threads a core; Zen 2: 4 cores a complex
// of which the 3600 enables 3, so processor 6 is APIC 8), the level-3 cache of leaf 4 or
// 0x8000001D, and the maker, family and model.
TEST(DumpReportsTest, ModernMemberComesFromEachProcessorsRecord) {
    // Each case names the processor to find by index. An empty extra lists all processors, while
    // "--processor" lists one. Zen 2 example: three of four core slots per complex are enabled
    // with 2 threads each, so processors 6 to 11 are APIC 8 to 13. APIC 13 is core 6 (13 >> 1),
    // thread 1. The Pentium III expects zeros and no level-3 cache.
    const struct {
        const char* file;
        std::vector<std::string> extra;
        uint32_t index, apicId, coreId, threadId;
        const char* microarchitecture;
        uint32_t level3KiB, level3Instances;
    } cases[] = {
        {"intel-core-i7-4770-306c3.txt",        {},                    5,  5,  2, 1, "Haswell", 8192,  1},
        {"intel-core-i7-4770-306c3.txt",        {"--processor", "7"},  7,  7,  3, 1, "Haswell", 8192,  1},
        {"amd-ryzen5-3600-870f10.txt",          {},                    6,  8,  4, 0, "Zen 2",   16384, 2},
        {"amd-ryzen5-3600-870f10.txt",          {"--processor", "11"}, 11, 13, 6, 1, "Zen 2",   16384, 2},
        {"intel-pentium3-katmai-dual-0673.txt", {"--processor", "1"},  1,  0,  0, 0, "P6",      0,     0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " processor " + std::to_string(c.index));
        const JsonValue json = JsonOfDump(c.file, c.extra);
        // Keeps the last processor whose index matches, or stays null when none does, which the
        // ASSERT then reports.
        const JsonValue* processor = nullptr;
        for (const JsonValue& p : json["processors"].items)
            if (p["index"].AsNumber() == c.index) processor = &p;
        ASSERT_NE(processor, nullptr);
        const JsonValue& m = (*processor)["modern"];
        EXPECT_EQ(m["apicId"].AsNumber(), c.apicId);
        EXPECT_EQ(m["coreId"].AsNumber(), c.coreId);
        EXPECT_EQ(m["threadId"].AsNumber(), c.threadId);
        EXPECT_EQ(m["microarchitecture"].string, c.microarchitecture);
        // Stays 0 when no level-3 cache is listed; the Pentium III case expects exactly that.
        uint32_t level3 = 0, instances = 0;
        for (const JsonValue& cache : m["caches"].items)
            if (cache["level"].AsNumber() == 3) {
                level3 = static_cast<uint32_t>(cache["sizeKiB"].AsNumber());
                instances = static_cast<uint32_t>(cache["instancesPerPackage"].AsNumber());
            }
        EXPECT_EQ(level3, c.level3KiB);
        EXPECT_EQ(instances, c.level3Instances);
        // Even the P6 processor must list some flags.
        EXPECT_FALSE(m["flags"].items.empty());
    }
}

TEST(DumpReportsTest, TextWrapsTheFlagsToTheWidthGiven) {
    const std::string file = test::DumpPath("intel-core-i7-4770-306c3.txt");
    // The third Run argument is the terminal width used for wrapping.
    for (const size_t width : {40u, 80u, 200u}) {
        const Outcome outcome = info::Run({"--dump", file, "--processor", "0"}, {}, width);
        ASSERT_EQ(outcome.status, kExitOk) << outcome.error;
        // The heading, including this processor's flag count of 83.
        const size_t flags = outcome.out.find("    Flags (83):\n");
        ASSERT_NE(flags, std::string::npos) << outcome.out;
        size_t lines = 0, widest = 0;
        // The flag lines, up to the classic section that follows them.
        for (size_t at = outcome.out.find('\n', flags) + 1;
             at < outcome.out.size() && outcome.out.compare(at, 6, std::string(6, ' ')) == 0; ++lines) {
            const size_t end = outcome.out.find('\n', at);
            widest = std::max(widest, end - at);
            at = end + 1;
        }
        EXPECT_LE(widest, width);
        // The lines must also fill the width: at 80, some line must exceed 60 columns, and at 40,
        // some line must exceed 20.
        EXPECT_GT(widest, width - 20) << "the lines use the width";
        // At least two lines, so even 200 columns forces a wrap.
        EXPECT_GT(lines, 1u);
    }
}

TEST(DumpReportsTest, ProgressIsShownOnlyWhileClocksAreMeasured) {
    const std::string file = test::DumpPath("intel-pentium3-katmai-dual-0673.txt");
    std::vector<std::string> shown;
    // Records every progress text in order.
    const auto progress = [&](const std::string& text) { shown.push_back(text); };

    EXPECT_EQ(info::Run({"--dump", file}, progress).status, kExitOk);
    // A plain report measures nothing, so no progress is shown.
    EXPECT_TRUE(shown.empty());

    EXPECT_EQ(info::Run({"--dump", file, "--speed", "--processor", "1"}, progress).status, kExitOk);
    // Only processor 1 is measured, hence "1 of 1". An empty text is sent after the measurement.
    EXPECT_EQ(shown, (std::vector<std::string>{"Measuring the clock of processor 1 (1 of 1)...", ""}));
}

TEST(DumpReportsTest, TheSummaryOfAHybridFitsOneScreen) {
    // A Core i9-13900KF, 32 processors of two core types: 8 + 16 cores, a 36 MB L3.
    const Outcome outcome =
        info::Run({"--dump", std::string(PULSIMO_TEST_DATA) +
                                 "/libcpuid/intel/x86-64/raptor-cove/13th-gen-intel-core-i9-13900kf.test"},
                  {}, 80);
    ASSERT_EQ(outcome.status, kExitOk) << outcome.error;
    // Counts newline characters, so the summary may take at most 60 lines.
    EXPECT_LE(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 60) << outcome.out;
    for (const char* line :
         {"Processors:     32 logical processors: 1 package, 24 cores, 32 threads\n",
          "  performance:  8 cores x 2 threads, Raptor Cove (Intel 7)\n",
          "  efficiency:   16 cores x 1 thread, Gracemont (Intel 7)\n",
          "  L2:           4 MiB x 4 + 2 MiB x 8 (12 instances)\n", "  L3:           36 MiB (1 instance)\n"})
        EXPECT_NE(outcome.out.find(line), std::string::npos) << line << "in\n" << outcome.out;
    // The hybrid summary leaves out the per-processor sections.
    EXPECT_EQ(outcome.out.find("\nProcessor 0:"), std::string::npos);
}

}  // namespace
}  // namespace info
