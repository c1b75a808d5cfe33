// The report of a machine the process may not use whole: a cpuset, a quota, an affinity
// (taskset), offline processors, holes in the numbering and thousands of processors, on the
// scripted machine. No processor's record stands under another's number, and only the
// processors the process may use are measured.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/info/App.h"
#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/platform/Platform.h"
#include "kvCpu40/platform/SimulatedMachine.h"
#include "tests/info/Harness.h"
#include "tests/info/JsonValue.h"

namespace info {
namespace {

using Cgroup = kv::SimulatedMachine::Cgroup;
using test::JsonValue;
using test::ParseJson;

// Leaf whose sub-leaves carry the x2APIC identifier in EDX; Haswells sets it to the processor's
// index.
constexpr uint32_t kExtendedTopologyLeaf = 0xB;  // EDX: the x2APIC identifier of every sub-leaf

// Parses a processor list such as "0-1023,2048-4095"; the tests pass only lists written to parse.
kv::AffinityMask List(const char* text) { return kv::AffinityMask::FromList(text).value(); }

// n processors of the Haswell dump, each with its own APIC identifiers (and so its own core).
std::vector<kv::LeafTable> Haswells(uint32_t n) {
    // Every processor starts as a copy of the dump's first processor; only the identifiers set
    // below differ.
    const kv::LeafTable first = kv::ReadDumpFile(test::DumpPath("intel-core-i7-4770-306c3.txt")).at(0);
    std::vector<kv::LeafTable> processors(n, first);
    for (uint32_t p = 0; p < n; ++p) {
        kv::TCpuidRegisters& leaf1 = processors[p].at(1);
        // The low byte of p goes in bits 31:24, so this 8-bit identifier repeats every 256
        // processors.
        leaf1.Ebx = (leaf1.Ebx & 0x00FFFFFFu) | (p & 0xFF) << 24;
        for (auto& [key, registers] : processors[p])
            if (key.leaf == kExtendedTopologyLeaf) registers.Edx = p;
    }
    return processors;
}

// n processors that answer only leaves 0, 1 and 0xB (their x2APIC identifiers): quick to
// capture and to report by the thousand.
std::vector<kv::LeafTable> Small(uint32_t n) {
    // Every sub-leaf of 0xB gives EDX = p, so any record reported under the wrong processor number
    // shows a mismatched apicId.
    std::vector<kv::LeafTable> processors(n);
    for (uint32_t p = 0; p < n; ++p) {
        processors[p][0] = {0xB, 0x756E6547, 0x6C65746E, 0x49656E69};  // GenuineIntel
        processors[p][1] = {0x306C3, (p & 0xFF) << 24, 1u << 21, 0x178BFBFF};
        processors[p][{0xB, 0}] = {0, 1, 0x100, p};
        processors[p][{0xB, 1}] = {12, 1, 0x201, p};
        processors[p][{0xB, 2}] = {0, 0, 2, p};
    }
    return processors;
}

std::shared_ptr<kv::SimulatedMachine> TwoProcessors() {
    // Both processors are read from the same template, differing only in their APIC identifiers.
    auto machine = std::make_shared<kv::SimulatedMachine>(Haswells(2));
    machine->SetKernelTopology({
        {0, 0},
        {0, 1}
    });
    // Offering the thread cycle counter is what lets --speed report "cycles" as the effective
    // method.
    machine->OfferCounter(kv::SimulatedMachine::Counter::ThreadCycles);
    return machine;
}

// The machine is the platform only for this one run; the returned outcome outlives the scope.
Outcome RunOn(const std::shared_ptr<kv::SimulatedMachine>& machine, const std::vector<std::string>& arguments) {
    const kv::ScopedPlatform inPlace(machine);
    return info::Run(arguments);
}

// The text with every run of blanks made one.
std::string Squeezed(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ') out += c;
    return out;
}

TEST(SharedMachineTest, ACpusetOfOneProcessor) {
    // Both cgroup versions must produce the same report.
    for (const Cgroup version : {Cgroup::V1, Cgroup::V2}) {
        SCOPED_TRACE(version == Cgroup::V1 ? "v1" : "v2");
        const auto machine = TwoProcessors();
        machine->SetCgroup(version, "/pod/job");
        machine->SetCpuset(List("1"));
        // A quota of 100000 over a period of 100000 is 1 processor's worth, shown as quotaCpus "1"
        // and "quota 1.0".
        machine->SetQuota("/pod", 100000, 100000);

        // The dump holds processor 1 alone, under its number, and says why not processor 0.
        const Outcome raw = RunOn(machine, {"--raw"});
        ASSERT_EQ(raw.status, kExitOk);
        EXPECT_EQ(raw.out.find("Logical CPU #0"), std::string::npos);
        EXPECT_EQ(raw.out.rfind("------[ Logical CPU #1 ]------", 0), 0u) << raw.out.substr(0, 80);
        // Processor 0 is skipped with a note on standard error instead of failing the run.
        EXPECT_EQ(raw.error, "pulsimo-info: processor 0 is outside this process's cpuset: not read\n");
        const Outcome rawCpuid = RunOn(machine, {"--raw=cpuid"});
        EXPECT_EQ(rawCpuid.out.rfind("CPU 1:\n", 0), 0u);

        // Read back, in either form, the dump's processor is processor 1 still.
        for (const std::string& recorded : {raw.out, rawCpuid.out}) {
            const test::TempFile dump(recorded);
            const Outcome again = info::Run({"--json", "--dump", dump.Path()});
            ASSERT_EQ(again.status, kExitOk) << again.error;
            EXPECT_EQ(ParseJson(again.out)["processors"][0]["cpu"].AsNumber(), 1u);
            EXPECT_EQ(info::Run({"--raw", "--dump", dump.Path()}).out.rfind("------[ Logical CPU #1 ]------", 0), 0u);
            EXPECT_EQ(info::Run({"--processor", "1", "--dump", dump.Path()}).status, kExitOk);
            const Outcome none = info::Run({"--processor", "0", "--dump", dump.Path()});
            EXPECT_EQ(none.status, kExitUsage);
            // The usage error lists what the dump holds: one processor, number 1.
            EXPECT_NE(none.error.find(" has 1 processor (1)\n"), std::string::npos) << none.error;
        }

        const Outcome json = RunOn(machine, {"--json", "--speed"});
        ASSERT_EQ(json.status, kExitOk) << json.error;
        const JsonValue report = ParseJson(json.out);
        const JsonValue& unread = report["processors"][0];
        // An unread processor carries only these four keys, with no register data.
        EXPECT_EQ(unread.Keys(), (std::vector<std::string>{"index", "cpu", "captured", "why"}));
        EXPECT_EQ(unread["cpu"].AsNumber(), 0u);
        EXPECT_EQ(unread["why"].string, "outside this process's cpuset");
        const JsonValue& read = report["processors"][1];
        EXPECT_EQ(read["cpu"].AsNumber(), 1u);
        EXPECT_EQ(read["modern"]["apicId"].AsNumber(), 1u);
        EXPECT_EQ(read["speed"]["effectiveMethod"].string, "cycles");

        const JsonValue& m = report["machine"];
        EXPECT_EQ(m["online"].string, "0-1");
        EXPECT_EQ(m["allowed"].string, "1");
        EXPECT_EQ(m["quotaCpus"].number, "1");
        EXPECT_EQ(m["usableProcessors"].AsNumber(), 1u);
        // Threads and cores come from the kernel's topology, so processor 0 counts even though it
        // was not read.
        EXPECT_EQ(m["threads"].AsNumber(), 2u);  // processor 0 counted where the kernel places it
        EXPECT_EQ(m["cores"].AsNumber(), 2u);
        EXPECT_NE(json.out.find("\"Processor 0 was not read: the kernel's places count it,"), std::string::npos);
        ASSERT_EQ(m["clocks"].items.size(), 1u);
        EXPECT_EQ(m["clocks"][0]["processors"].items.size(), 1u);
        EXPECT_EQ(m["clocks"][0]["processors"][0].AsNumber(), 1u);
        EXPECT_EQ(m["clocks"][0]["method"].string, "cycles");
        // Nothing ever ran on processor 0.
        for (const std::string& entry : machine->Log()) EXPECT_EQ(entry.find(" on 0"), std::string::npos) << entry;

        const std::string text = Squeezed(RunOn(machine, {"--speed"}).out);
        EXPECT_NE(text.find("\nProcessor 0 is outside this process's cpuset: not read\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nUsable: 1 of 2 processors (cpuset 1, quota 1.0)\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nEffective clocks:\n"), std::string::npos);

        const std::string one = Squeezed(RunOn(machine, {"--processor", "0"}).out);
        EXPECT_NE(one.find("\nProcessor 0:\n Not read: outside this process's cpuset\n"), std::string::npos) << one;
    }
}

TEST(SharedMachineTest, UnderTasksetEveryProcessorIsReadButOnlyTheAllowedMeasured) {
    const auto machine = TwoProcessors();
    // Only the affinity is narrowed; with no cpuset set, every processor is still read.
    machine->SetAffinity(kv::AffinityMask::Single(1));
    const Outcome raw = RunOn(machine, {"--raw"});
    EXPECT_NE(raw.out.find("Logical CPU #0"), std::string::npos);
    EXPECT_NE(raw.out.find("Logical CPU #1"), std::string::npos);
    EXPECT_EQ(raw.error, "");
    // Reading processor 0 needed a temporary binding; the affinity must be back to processor 1
    // afterwards.
    EXPECT_EQ(machine->Affinity(), kv::AffinityMask::Single(1));  // restored

    const JsonValue report = ParseJson(RunOn(machine, {"--json", "--speed"}).out);
    EXPECT_EQ(report["processors"][0]["modern"]["apicId"].AsNumber(), 0u);
    // Processor 0 is read but not measured, and the report gives the reason.
    EXPECT_EQ(report["processors"][0]["speed"]["effectiveMethod"].string, "none");
    EXPECT_EQ(report["processors"][0]["speed"]["effectiveWhy"].string,
              "processor 0 is not among the processors this process may use");
    EXPECT_EQ(report["machine"]["allowed"].string, "1");
    // With no quota set, quotaCpus is null rather than a number.
    EXPECT_EQ(report["machine"]["quotaCpus"].kind, JsonValue::Null);
    EXPECT_EQ(report["machine"]["clocks"][0]["processors"].items.size(), 1u);
    for (const std::string& entry : machine->Log()) EXPECT_NE(entry, "run bound 0") << "processor 0 was measured";

    const std::string text = Squeezed(RunOn(machine, {}).out);
    EXPECT_NE(text.find("\nUsable: 1 of 2 processors (affinity 1)\n"), std::string::npos) << text;
    // Under an affinity alone nothing is skipped, so no "not read" note appears.
    EXPECT_EQ(text.find("not read"), std::string::npos);
}

TEST(SharedMachineTest, NothingLimitsNoUsableLine) {
    const auto machine = TwoProcessors();
    const Outcome text = RunOn(machine, {});
    // With no cpuset, quota or affinity, the text has neither a Usable line nor a NUMA line.
    EXPECT_EQ(text.out.find("Usable:"), std::string::npos);
    EXPECT_EQ(text.out.find("NUMA"), std::string::npos);
    const JsonValue report = ParseJson(RunOn(machine, {"--json"}).out);
    EXPECT_EQ(report["machine"]["usableProcessors"].AsNumber(), 2u);
    EXPECT_EQ(report["machine"]["numaNodes"].items.size(), 0u);
    // In JSON, numaNodes is still present as the last key of machine, just empty.
    EXPECT_EQ(report["machine"].Keys().back(), "numaNodes");
}

// 4096 processors numbered with holes: 1024 to 2047 do not exist, 3000 to 3003 are offline,
// two NUMA nodes.
TEST(SharedMachineTest, AMachineOf4096ProcessorsWithHolesInItsNumbering) {
    // Small keeps capturing and reporting 4096 processors quick.
    const auto machine = std::make_shared<kv::SimulatedMachine>(Small(4096));
    machine->SetPossible(List("0-4095"));
    // Processors 1024 to 2047 are possible but not present, so they do not exist.
    machine->SetPresent(List("0-1023,2048-4095"));
    // 3000 to 3003 are present but offline.
    machine->SetOnline(List("0-1023,2048-2999,3004-4095"));
    machine->SetNumaNodes({List("0-1023"), List("2048-4095")});
    machine->SetAffinity(List("0-1023,2048-2999,3004-4095"));
    const Outcome json = RunOn(machine, {"--json"});
    ASSERT_EQ(json.status, kExitOk) << json.error;
    const JsonValue report = ParseJson(json.out);
    const JsonValue& processors = report["processors"];
    // 1024 + 2048 = 3072 entries: processors that do not exist are left out, while the offline
    // ones are listed with a reason.
    ASSERT_EQ(processors.items.size(), 1024u + 2048u);
    EXPECT_EQ(processors[1023]["cpu"].AsNumber(), 1023u);
    // Index 1024 is processor 2048 because the missing processors are skipped, and its apicId
    // shows it holds its own record.
    EXPECT_EQ(processors[1024]["cpu"].AsNumber(), 2048u);
    EXPECT_EQ(processors[1024]["modern"]["apicId"].AsNumber(), 2048u);  // its own record
    // Index 1024 + 952 = 1976 is processor 2048 + 952 = 3000, the first offline one.
    EXPECT_EQ(processors[1024 + 952]["cpu"].AsNumber(), 3000u);
    EXPECT_EQ(processors[1024 + 952]["why"].string, "offline");
    EXPECT_EQ(processors.items.back()["modern"]["apicId"].AsNumber(), 4095u);
    const JsonValue& m = report["machine"];
    EXPECT_EQ(m["online"].string, "0-1023,2048-2999,3004-4095");
    EXPECT_EQ(m["offline"].string, "3000-3003");
    // 3072 entries minus 4 offline = 3068 usable.
    EXPECT_EQ(m["usableProcessors"].AsNumber(), 3068u);
    EXPECT_EQ(m["numaNodes"][1]["cpus"].string, "2048-4095");

    const std::string text = Squeezed(RunOn(machine, {}).out);
    EXPECT_NE(text.find("\nProcessors 3000-3003 are offline: not read\n"), std::string::npos);
    EXPECT_NE(text.find("\nNUMA nodes: 2: node 0 processors 0-1023; node 1 processors 2048-4095\n"), std::string::npos);
    EXPECT_EQ(text.find("Usable:"), std::string::npos);  // only offline processors: nothing limits
}

}  // namespace
}  // namespace info
