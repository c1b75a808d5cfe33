// The effective clocks in the report: per processor in its speed member, and per core type
// in the clocks member, measured on a scripted machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/info/App.h"
#include "app/info/Report.h"
#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/platform/Platform.h"
#include "kvCpu40/platform/SimulatedMachine.h"
#include "tests/info/Harness.h"
#include "tests/info/JsonValue.h"

namespace info {
namespace {

using test::JsonValue;
using test::ParseJson;

// Converts MHz to the hertz that SetCoreClock takes.
constexpr uint64_t kMHz = 1'000'000;

// The text with every run of blanks made one, so that a check does not depend on the column
// the values start in.
std::string Squeezed(const std::string& text) {
    // Keeps a blank only when the last character kept is not a blank. For example, "  Effective
    // clock:   43" becomes " Effective clock: 43", so indentation also shrinks to one blank.
    std::string out;
    for (const char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ') out += c;
    return out;
}

// A report with only its index, CPU number, core type and speed figures set. "alone" becomes
// effectiveMHz and "all" becomes effectiveAllMHz.
ProcessorReport Processor(uint32_t index, kv::CoreType coreType, uint32_t alone, uint32_t all, const char* method) {
    ProcessorReport p;
    p.index = index;
    p.cpu = index;
    p.modern.topology.coreType = coreType;
    p.speed = SpeedReport{};
    p.speed->effectiveMHz = alone;
    p.speed->effectiveAllMHz = all;
    p.speed->effectiveMethod = method;
    return p;
}

// Performance singles 5600, 5620 and 5590 sort to 5590, 5600, 5620, giving a median of 5600; their
// alls 5200, 5220 and 5210 give 5210. Efficiency has two processors, so its figures are means:
// (4380 + 4400) / 2 = 4390 and (4290 + 4280) / 2 = 4285.
TEST(ClocksTest, ProcessorsAreGroupedByCoreTypeWithTheMediansOfTheirFigures) {
    const std::vector<ProcessorReport> processors = {
        Processor(0, kv::CoreType::Performance, 5600, 5200, "cycles"),
        Processor(1, kv::CoreType::Performance, 5620, 5220, "cycles"),
        Processor(2, kv::CoreType::Efficiency, 4380, 4290, "cycles"),
        Processor(3, kv::CoreType::Performance, 5590, 5210, "cycles"),
        Processor(4, kv::CoreType::Efficiency, 4400, 4280, "cycles"),
        Processor(5, kv::CoreType::LowPowerEfficiency, 0, 0, "none"),
    };
    // The groups are expected in the order Performance, Efficiency, LowPowerEfficiency. A type
    // with no measured processor still gets a group, with method "none" and 0 MHz.
    const std::vector<CoreTypeClocks> types = GroupClocks(processors);
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0].coreType, kv::CoreType::Performance);
    EXPECT_EQ(types[0].processors, (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_EQ(types[0].singleMHz, 5600u);
    EXPECT_EQ(types[0].allMHz, 5210u);
    EXPECT_EQ(types[1].coreType, kv::CoreType::Efficiency);
    EXPECT_EQ(types[1].singleMHz, 4390u);  // the median of an even count: the mean of the middle two
    EXPECT_EQ(types[1].allMHz, 4285u);
    EXPECT_EQ(types[2].method, "none");
    EXPECT_EQ(types[2].singleMHz, 0u);
    EXPECT_TRUE(types[2].processors.empty());  // only those measured

    // A processor that was not measured does not pull its type's figure down.
    const std::vector<CoreTypeClocks> mixed = GroupClocks(
        {Processor(0, kv::CoreType::None, 3000, 2900, "chain"), Processor(1, kv::CoreType::None, 0, 0, "none")});
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(mixed[0].singleMHz, 3000u);
    EXPECT_EQ(mixed[0].processors, std::vector<uint32_t>{0});
    EXPECT_EQ(mixed[0].method, "chain");

    // A group's method is that of its members: processors measured otherwise are a group of their own.
    const std::vector<CoreTypeClocks> methods = GroupClocks({Processor(0, kv::CoreType::None, 0, 0, "none"),
                                                             Processor(1, kv::CoreType::None, 3000, 2900, "cycles"),
                                                             Processor(2, kv::CoreType::None, 3100, 2900, "chain")});
    ASSERT_EQ(methods.size(), 2u);
    EXPECT_EQ(methods[0].method, "cycles");
    EXPECT_EQ(methods[0].processors, std::vector<uint32_t>{1});
    EXPECT_EQ(methods[1].method, "chain");
    EXPECT_EQ(methods[1].processors, std::vector<uint32_t>{2});
}

// Four processors of the Haswell dump, made a hybrid: 0 and 1 performance cores, 2 and 3
// efficiency cores (leaf 0x1A), each running at its own clock on the scripted machine.
std::shared_ptr<kv::SimulatedMachine> HybridMachine() {
    // Copies the first processor of the Haswell dump into four processors.
    const kv::LeafTable haswell = kv::ReadDumpFile(test::DumpPath("intel-core-i7-4770-306c3.txt")).at(0);
    std::vector<kv::LeafTable> processors(4, haswell);
    for (uint32_t p = 0; p < 4; ++p) {
        // Raises the highest standard leaf to 0x1A, so that the core-type leaf set below lies
        // within range.
        processors[p][0].Eax = 0x1A;
        // Sets EDX bit 15 of leaf 7, sub-leaf 0, which marks the processor as hybrid.
        processors[p][{7, 0}].Edx |= 1u << 15;
        // The core type sits in EAX bits 31 to 24: 0x40 << 24 = 0x40000000 for processors 0 and 1,
        // and 0x20 << 24 for processors 2 and 3.
        processors[p][0x1A] = {(p < 2 ? 0x40u : 0x20u) << 24, 0, 0, 0};
    }
    auto machine = std::make_shared<kv::SimulatedMachine>(processors);
    const uint64_t alone[] = {5600, 5620, 4380, 4400}, all[] = {5200, 5220, 4290, 4280};
    // Each processor gets one clock when running alone and another when all run together, both in
    // hertz.
    for (uint32_t p = 0; p < 4; ++p) machine->SetCoreClock(p, alone[p] * kMHz, all[p] * kMHz);
    return machine;
}

TEST(ClocksTest, SpeedGivesEachProcessorsEffectiveClockAndEachCoreTypesFigures) {
    const auto machine = HybridMachine();
    // Offering the thread-cycle counter is what lets the method be "cycles".
    machine->OfferCounter(kv::SimulatedMachine::Counter::ThreadCycles);
    Outcome json, text, all;
    {
        const kv::ScopedPlatform inPlace(machine);
        json = info::Run({"--json", "--speed"});
        text = info::Run({"--speed"});
        all = info::Run({"--speed", "--all"});
    }
    ASSERT_EQ(json.status, kExitOk) << json.error;
    const JsonValue report = ParseJson(json.out);
    // The clocks member must come last in machine, as kClocksShape places it after "notes".
    EXPECT_EQ(report["machine"].Keys().back(), "clocks");
    const JsonValue& speed = report["processors"][2]["speed"];
    // Processor 2 was scripted at 4380 MHz alone; the measured figure may differ by up to 9 MHz.
    EXPECT_NEAR(static_cast<double>(speed["effectiveMHz"].AsNumber()), 4380, 9);
    EXPECT_EQ(speed["effectiveMethod"].string, "cycles");
    EXPECT_EQ(speed["effectiveWhy"].string, "");
    const JsonValue& clocks = report["machine"]["clocks"];
    ASSERT_EQ(clocks.items.size(), 2u);
    EXPECT_EQ(clocks[0]["coreType"].string, "performance");
    EXPECT_EQ(clocks[0]["processors"].items.size(), 2u);
    // The performance figures are means of two processors: (5600 + 5620) / 2 = 5610, and (5200 +
    // 5220) / 2 = 5210 together.
    EXPECT_NEAR(static_cast<double>(clocks[0]["singleMHz"].AsNumber()), 5610, 12);
    EXPECT_NEAR(static_cast<double>(clocks[0]["allMHz"].AsNumber()), 5210, 12);
    EXPECT_EQ(clocks[1]["coreType"].string, "efficiency");
    // The efficiency figures are (4380 + 4400) / 2 = 4390 and (4290 + 4280) / 2 = 4285.
    EXPECT_NEAR(static_cast<double>(clocks[1]["singleMHz"].AsNumber()), 4390, 9);
    EXPECT_NEAR(static_cast<double>(clocks[1]["allMHz"].AsNumber()), 4285, 9);

    // One line per core type, in the summary and after every processor in full.
    for (const Outcome* form : {&text, &all}) {
        ASSERT_EQ(form->status, kExitOk) << form->error;
        const std::string out = Squeezed(form->out);
        const size_t heading = out.find("\nEffective clocks:\n");
        ASSERT_NE(heading, std::string::npos) << out;
        const std::string lines = out.substr(heading);
        // Only the leading "56" is checked, because the measured figure varies. The next check
        // also requires the performance line to end with the all-together figure and its method,
        // directly followed by the efficiency line.
        EXPECT_NE(lines.find("\n Performance cores: 56"), std::string::npos) << lines;
        EXPECT_NE(lines.find(" MHz all together (cycles)\n Efficiency cores: 43"), std::string::npos) << lines;
    }
    // Only --all prints each processor's own effective clock. Processors 2 and 3 give figures near
    // 4380 and 4400, which start with "43".
    EXPECT_NE(Squeezed(all.out).find("\n Effective clock: 43"), std::string::npos) << "each processor's own figure";
}

// Leaf 0 allows leaves up to 2. EAX 0xF29 in leaf 1 means stepping 9, model 2 and family 0xF, a
// NetBurst processor.
TEST(ClocksTest, SpeedSaysWhyWhereNoMethodCountsTheCycles) {
    // A Pentium 4 (NetBurst) without cycle counters: no chain of additions counts its cycles.
    std::vector<kv::LeafTable> processors(2);
    for (kv::LeafTable& leaves : processors) {
        leaves[0] = {2, 0x756E6547, 0x6C65746E, 0x49656E69};  // GenuineIntel
        leaves[1] = {0xF29, 0, 0, 0};
    }
    // No counter is offered, so no method can count the cycles.
    const auto machine = std::make_shared<kv::SimulatedMachine>(processors);
    Outcome json, text;
    {
        const kv::ScopedPlatform inPlace(machine);
        json = info::Run({"--json", "--speed"});
        text = info::Run({"--speed", "--processor", "1"});
    }
    ASSERT_EQ(json.status, kExitOk) << json.error;
    const JsonValue report = ParseJson(json.out);
    const JsonValue& speed = report["processors"][0]["speed"];
    // The time-stamp counter's figure is still measured and stays above 0, even though the
    // effective clock is 0.
    EXPECT_GT(speed["raw"].AsNumber(), 0u);  // the time-stamp counter's figure stays
    EXPECT_EQ(speed["effectiveMHz"].AsNumber(), 0u);
    EXPECT_EQ(speed["effectiveMethod"].string, "none");
    EXPECT_NE(speed["effectiveWhy"].string.find("no cycle counter"), std::string::npos);
    EXPECT_NE(speed["effectiveWhy"].string.find("NetBurst"), std::string::npos);
    EXPECT_EQ(report["machine"]["clocks"][0]["method"].string, "none");

    ASSERT_EQ(text.status, kExitOk) << text.error;
    const std::string out = Squeezed(text.out);
    // The reason names the simulated machine, which offers no cycle counter.
    EXPECT_NE(out.find(" Effective clock: not measured: the simulated machine offers no cycle counter;"),
              std::string::npos)
        << out;
    // Processors without a core type form a single "Cores" group, which is reported as not
    // measured.
    EXPECT_NE(out.find("Effective clocks:\n Cores: not measured\n"), std::string::npos) << out;
}

TEST(ClocksTest, ADumpsEffectiveClockIsNotMeasured) {
    const std::string file = test::DumpPath("intel-pentium3-katmai-dual-0673.txt");
    // With --dump, the effective clock is never measured, and the reason must be exactly this
    // text.
    const Outcome outcome = info::Run({"--json", "--speed", "--dump", file});
    ASSERT_EQ(outcome.status, kExitOk) << outcome.error;
    const JsonValue report = ParseJson(outcome.out);
    EXPECT_EQ(report["processors"][1]["speed"]["effectiveMethod"].string, "none");
    EXPECT_EQ(report["processors"][1]["speed"]["effectiveWhy"].string,
              "the effective clock is measured on this machine only, not for a dump");
}

}  // namespace
}  // namespace info
