// The machine member of the report: its clocks, the kernel's vulnerabilities, the flags of
// some core types, and a summary that fits 80 columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/info/App.h"
#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/modern/Modern.h"
#include "kvCpu40/platform/Platform.h"
#include "kvCpu40/platform/SimulatedMachine.h"
#include "tests/info/Harness.h"
#include "tests/info/JsonValue.h"

namespace info {
namespace {

using test::JsonValue;
using test::ParseJson;

const std::string kData = PULSIMO_TEST_DATA;

JsonValue MachineOf(const std::vector<std::string>& arguments) {
    const Outcome outcome = info::Run(arguments);
    EXPECT_EQ(outcome.status, kExitOk) << outcome.error;
    return ParseJson(outcome.out)["machine"];
}

// The clocks as the dump's registers give them, null where nothing does. The Core i9-13900KF's
// leaf 0x16 reads 3000, 6200 and 100 MHz; its leaf 0x15 a 38.4 MHz crystal times 156/2, 2995.2
// MHz. The Core i7-4770's leaves stop at 0xD and its name says "@ 3.40GHz". The Pentium III
// has neither leaf nor name.
TEST(MachineReportTest, ClocksAndProcessAtMachineLevel) {
    // clang-format off
    const struct {
        std::string file;
        const char* process;
        std::optional<uint64_t> baseMHz, maxMHz, busMHz, tscMHz;
        const char *baseFrom, *maxFrom, *busFrom, *tscFrom;  // nullptr: null
    } cases[] = {
        {kData + "/libcpuid/intel/x86-64/raptor-cove/13th-gen-intel-core-i9-13900kf.test", "Intel 7",
         3000, 6200, 100, 2995, "leaf 0x16", "leaf 0x16", "leaf 0x16", "leaf 0x15"},
        {test::DumpPath("intel-core-i7-4770-306c3.txt"), "22 nm",
         3400, {}, {}, {}, "name", nullptr, nullptr, nullptr},
        {test::DumpPath("intel-pentium3-katmai-dual-0673.txt"), "250 nm",
         {}, {}, {}, {}, nullptr, nullptr, nullptr, nullptr},
    };
    // clang-format on
    const auto expectNumber = [](const JsonValue& value, std::optional<uint64_t> expected, const char* key) {
        if (expected) {
            ASSERT_EQ(value.kind, JsonValue::Number) << key;
            EXPECT_EQ(value.AsNumber(), *expected) << key;
        } else {
            EXPECT_EQ(value.kind, JsonValue::Null) << key;
        }
    };
    const auto expectSource = [](const JsonValue& value, const char* expected, const char* key) {
        if (expected) {
            EXPECT_EQ(value.string, expected) << key;
        } else {
            EXPECT_EQ(value.kind, JsonValue::Null) << key;
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const JsonValue m = MachineOf({"--json", "--dump", c.file});
        EXPECT_EQ(m["process"].string, c.process);
        expectNumber(m["frequencyMHz"], c.baseMHz, "frequencyMHz");
        expectNumber(m["maxMHz"], c.maxMHz, "maxMHz");
        expectNumber(m["busMHz"], c.busMHz, "busMHz");
        expectNumber(m["tscMHz"], c.tscMHz, "tscMHz");
        const JsonValue& from = m["clockSources"];
        expectSource(from["base"], c.baseFrom, "base");
        expectSource(from["max"], c.maxFrom, "max");
        expectSource(from["bus"], c.busFrom, "bus");
        expectSource(from["tsc"], c.tscFrom, "tsc");
        EXPECT_EQ(m["vulnerabilities"].kind, JsonValue::Null) << "a dump does not know them";
    }
}

// A dump's processor (a Core i7-4770 unless named) scripted on the simulated machine, with the
// kernel's files as given.
Outcome RunScripted(const std::vector<std::pair<std::string, std::string>>& kernelFiles,
                    const std::vector<std::string>& arguments,
                    const std::string& dump = "intel-core-i7-4770-306c3.txt") {
    auto machine = std::make_shared<kv::SimulatedMachine>(kv::ReadDumpFile(test::DumpPath(dump)));
    for (const auto& [path, content] : kernelFiles) machine->SetKernelFile(path, content);
    const kv::ScopedPlatform inPlace(machine);
    return info::Run(arguments);
}

// On this machine the kernel's figures fill what CPUID and the name leave unknown, each said to
// be the kernel's: the time-stamp counter's rate it calibrated (BogoMIPS is twice it in kHz
// / 1000) and cpufreq's limits. A Ryzen 5 3600 has neither leaf 0x16 nor a speed in its name,
// as on a virtual machine with no cpufreq: the counter's rate is its one clock. The i7-4770 keeps its
// name's base before cpufreq's.
TEST(MachineReportTest, TheKernelsClocksFillWhatCpuidLeavesUnknown) {
    const std::string cpufreq = "/sys/devices/system/cpu/cpu0/cpufreq/";
    const std::string cpuinfo =
        "processor\t: 0\nflags\t\t: fpu tsc msr\nbogomips\t: 7186.80\n\n"
        "processor\t: 1\nflags\t\t: fpu tsc msr\nbogomips\t: 7186.82\n";
    const std::vector<std::pair<std::string, std::string>> guest = {
        {"/proc/cpuinfo", cpuinfo},
    };
    const std::string ryzen = "amd-ryzen5-3600-870f10.txt";
    const Outcome json = RunScripted(guest, {"--json"}, ryzen);
    const JsonValue virtualRyzen = ParseJson(json.out)["machine"];
    EXPECT_EQ(virtualRyzen["frequencyMHz"].kind, JsonValue::Null) << "the counter's rate is not a base clock";
    EXPECT_EQ(virtualRyzen["tscMHz"].AsNumber(), 3593u);
    EXPECT_EQ(virtualRyzen["clockSources"]["tsc"].string, "kernel");
    EXPECT_EQ(virtualRyzen["maxMHz"].kind, JsonValue::Null);
    const Outcome text = RunScripted(guest, {}, ryzen);
    EXPECT_NE(text.out.find("\nClocks:             TSC 3593.4 MHz (kernel)\n"), std::string::npos) << text.out;

    const std::vector<std::pair<std::string, std::string>> intel = {
        {"/proc/cpuinfo",              cpuinfo    },
        {cpufreq + "base_frequency",   "3500000\n"},
        {cpufreq + "cpuinfo_max_freq", "3900000\n"},
    };
    const JsonValue haswell = ParseJson(RunScripted(intel, {"--json"}).out)["machine"];
    EXPECT_EQ(haswell["frequencyMHz"].AsNumber(), 3400u);
    EXPECT_EQ(haswell["clockSources"]["base"].string, "name");
    EXPECT_EQ(haswell["maxMHz"].AsNumber(), 3900u);
    EXPECT_EQ(haswell["clockSources"]["max"].string, "cpufreq");
    EXPECT_EQ(haswell["clockSources"]["tsc"].string, "kernel");
}

TEST(MachineReportTest, TheLiveMachinesVulnerabilitiesAsTheKernelNamesThem) {
    const std::string folder = "/sys/devices/system/cpu/vulnerabilities/";
    const std::vector<std::pair<std::string, std::string>> files = {
        {folder + "spectre_v2", "Mitigation: Retpolines; IBPB: conditional; STIBP: disabled\n"},
        {folder + "meltdown",   "Mitigation: PTI\n"                                           },
        {folder + "l1tf",       "Not affected\n"                                              },
    };
    const Outcome json = RunScripted(files, {"--json"});
    ASSERT_EQ(json.status, kExitOk) << json.error;
    const JsonValue found = ParseJson(json.out)["machine"]["vulnerabilities"];
    ASSERT_EQ(found.kind, JsonValue::Array);
    const std::pair<const char*, const char*> expected[] = {
        {"l1tf",       "Not affected"                                              },
        {"meltdown",   "Mitigation: PTI"                                           },
        {"spectre_v2", "Mitigation: Retpolines; IBPB: conditional; STIBP: disabled"},
    };
    ASSERT_EQ(found.items.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(found[i]["name"].string, expected[i].first);
        EXPECT_EQ(found[i]["state"].string, expected[i].second);
    }

    const Outcome all = RunScripted(files, {"--all"});
    ASSERT_EQ(all.status, kExitOk) << all.error;
    const size_t heading = all.out.find("\nVulnerabilities (as the kernel reports them):\n");
    ASSERT_NE(heading, std::string::npos) << all.out;
    const size_t l1tf = all.out.find("l1tf", heading), meltdown = all.out.find("meltdown", heading),
                 spectre = all.out.find("spectre_v2", heading);
    EXPECT_LT(l1tf, meltdown);
    EXPECT_LT(meltdown, spectre);
    EXPECT_NE(all.out.find("Mitigation: Retpolines; IBPB: conditional; STIBP: disabled\n", spectre), std::string::npos);
    EXPECT_EQ(RunScripted(files, {}).out.find("Vulnerabilities"), std::string::npos) << "the summary leaves them out";

    // A kernel without the folder: an empty list, said so in words.
    const Outcome none = RunScripted({}, {"--json"});
    ASSERT_EQ(none.status, kExitOk) << none.error;
    const JsonValue empty = ParseJson(none.out)["machine"]["vulnerabilities"];
    EXPECT_EQ(empty.kind, JsonValue::Array);
    EXPECT_TRUE(empty.items.empty());
    EXPECT_NE(RunScripted({}, {"--all"}).out.find("Vulnerabilities: "), std::string::npos);
}

// A Core Ultra 5 125H whose performance and efficiency cores say they have AVX-512 Foundation
// (leaf 7 EBX bit 16) and whose low-power efficiency cores alone AVX-512 DQ (bit 17), written
// as a dump: each flag once, under the core types that have it.
TEST(MachineReportTest, FlagsOfSomeCoreTypesAreNamedOnceWithTheirTypes) {
    std::vector<kv::LeafTable> captures =
        kv::ReadDumpFile(kData + "/libcpuid/intel/x86-64/redwood-cove/intel-core-ultra-5-125h.test");
    for (kv::LeafTable& capture : captures) {
        const kv::CoreType type = kv::modern::DecodeModern(capture).topology.coreType;
        capture.at({7, 0}).Ebx |= type == kv::CoreType::LowPowerEfficiency ? 1u << 17 : 1u << 16;
    }
    std::ostringstream written;
    kv::WriteDump(written, captures);
    const test::TempFile dump(written.str());

    const JsonValue groups = MachineOf({"--json", "--dump", dump.Path()})["flagsByCoreType"];
    ASSERT_EQ(groups.items.size(), 2u);
    ASSERT_EQ(groups[0]["coreTypes"].items.size(), 2u);
    EXPECT_EQ(groups[0]["coreTypes"][0].string, "performance");
    EXPECT_EQ(groups[0]["coreTypes"][1].string, "efficiency");
    ASSERT_EQ(groups[0]["flags"].items.size(), 1u);
    EXPECT_EQ(groups[0]["flags"][0].string, "avx512f");
    ASSERT_EQ(groups[1]["coreTypes"].items.size(), 1u);
    EXPECT_EQ(groups[1]["coreTypes"][0].string, "low-power efficiency");
    ASSERT_EQ(groups[1]["flags"].items.size(), 1u);
    EXPECT_EQ(groups[1]["flags"][0].string, "avx512dq");

    const Outcome text = info::Run({"--dump", dump.Path()}, {}, 80);
    ASSERT_EQ(text.status, kExitOk) << text.error;
    for (const char* group : {"\nFlags of the performance and efficiency cores only (1):\n  avx512f\n",
                              "\nFlags of the low-power efficiency cores only (1):\n  avx512dq\n"})
        EXPECT_NE(text.out.find(group), std::string::npos) << group << "in\n" << text.out;
    for (const std::string flag : {" avx512f\n", " avx512dq\n"})
        EXPECT_EQ(text.out.find(flag), text.out.rfind(flag)) << flag << "named once";
}

// The summary says who made the processor, its signature and its address sizes, as the makers
// give them: the i7-4770 (stepping C0, 39-bit physical addresses), the Pentium III (PAE's 36
// bits, before leaf 0x80000008) and the Cyrix 6x86 (no PAE: 32).
TEST(MachineReportTest, TheSummaryNamesVendorSignatureAndAddressSizes) {
    // clang-format off
    const std::pair<const char*, const char*> cases[] = {
        {"intel-core-i7-4770-306c3.txt",
         "Vendor:             GenuineIntel (Intel Corporation)\n"
         "Signature:          family 6 (0x6), model 60 (0x3C), stepping 3\n"
         "Address sizes:      39 bits physical, 48 bits virtual\n"},
        {"intel-pentium3-katmai-dual-0673.txt",
         "Vendor:             GenuineIntel (Intel Corporation)\n"
         "Signature:          family 6 (0x6), model 7 (0x7), stepping 3\n"
         "Address sizes:      36 bits physical, 32 bits virtual\n"},
        {"cyrix-6x86-0520.txt",
         "Signature:          family 5 (0x5), model 2 (0x2), stepping 0\n"
         "Address sizes:      32 bits physical, 32 bits virtual\n"},
    };
    // clang-format on
    for (const auto& [dump, lines] : cases) {
        const Outcome text = info::Run({"--dump", test::DumpPath(dump)});
        ASSERT_EQ(text.status, kExitOk) << text.error;
        EXPECT_NE(text.out.find(lines), std::string::npos) << dump << ":\n" << text.out;
    }
}

// Every line of the summary fits 80 columns, in characters, on every dump the tests have,
// and breaks outside brackets; only the echoed path of the dump may be longer.
TEST(MachineReportTest, EverySummaryFitsEightyColumns) {
    size_t dumps = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kData)) {
        const std::string path = entry.path().string();
        const bool dump =
            path.ends_with(".test") || (entry.path().parent_path().filename() == "dumps" && path.ends_with(".txt"));
        if (!entry.is_regular_file() || !dump) continue;
        const Outcome outcome = info::Run({"--dump", path}, {}, 80);
        ASSERT_EQ(outcome.status, kExitOk) << path << ": " << outcome.error;
        ++dumps;
        size_t start = 0;
        for (size_t end; (end = outcome.out.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = outcome.out.substr(start, end - start);
            if (line.starts_with("Source:")) continue;
            const auto columns = std::count_if(line.begin(), line.end(),
                                               [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
            EXPECT_LE(columns, 80) << path << ":\n" << line;
            // nor does a line end inside a figure's source, such as "(leaf 0x16)"
            const size_t open = line.rfind('(');
            EXPECT_FALSE(open != std::string::npos && line.find_first_of(") ", open) == std::string::npos)
                << path << ":\n"
                << line;
        }
    }
    EXPECT_EQ(dumps, 155u);  // 147 of the library and 8 of our own
}

}  // namespace
}  // namespace info
