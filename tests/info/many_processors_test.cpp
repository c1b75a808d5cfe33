// Machines whose processors differ, and machines of more processors than a byte numbers: each
// processor is reported from its own answers, every one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/info/App.h"
#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/platform/Platform.h"
#include "kvCpu40/platform/SimulatedMachine.h"
#include "tests/info/Harness.h"

namespace info {
namespace {

// Leaf whose EBX bits 31:24 hold the 8-bit APIC identifier, which Haswells rewrites for each
// processor.
constexpr uint32_t kLeaf1 = 1;
constexpr uint32_t kExtendedTopologyLeaf = 0xB;  // EDX: the x2APIC identifier of every sub-leaf

// n processors of the Haswell dump, each with its own APIC identifiers: the 8-bit one of
// leaf 1 EBX[31:24] and the x2APIC one of leaf 0xB.
std::vector<kv::LeafTable> Haswells(uint32_t n) {
    // Every processor starts as a copy of the first processor in the dump file, so only the APIC
    // identifiers set below tell the copies apart.
    const kv::LeafTable first = kv::ReadDumpFile(test::DumpPath("intel-core-i7-4770-306c3.txt")).at(0);
    std::vector<kv::LeafTable> processors(n, first);
    for (uint32_t p = 0; p < n; ++p) {
        kv::TCpuidRegisters& leaf1 = processors[p].at(kLeaf1);
        // Keeps the low 24 bits and puts p's low byte on top: for p = 300 the byte is 300 & 0xFF =
        // 44, so the 8-bit identifier repeats every 256 processors.
        leaf1.Ebx = (leaf1.Ebx & 0x00FFFFFFu) | (p & 0xFF) << 24;
        // Every sub-leaf of 0xB gets EDX = p, so the x2APIC identifier stays unique past 255 and
        // agrees at every level.
        for (auto& [key, registers] : processors[p])
            if (key.leaf == kExtendedTopologyLeaf) registers.Edx = p;
    }
    return processors;
}

// Serialises the tables with the same writer the program's dump reader is meant to accept; tests
// put the text in a temporary file for --dump.
std::string WrittenDump(const std::vector<kv::LeafTable>& processors) {
    std::ostringstream dump;
    kv::WriteDump(dump, processors);
    return dump.str();
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The search resumes at at + 1, so overlapping matches are each counted.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(ManyProcessorsTest, EachProcessorsClassicSectionIsItsOwn) {
    // A 72-processor machine in which processor 39 alone is of another stepping.
    std::vector<kv::LeafTable> processors = Haswells(72);
    // Only leaf 1 EAX differs, so the report for 39 can show stepping 4 only if it reads processor
    // 39's own answers.
    processors[39].at(kLeaf1).Eax = 0x000306C4;
    const test::TempFile dump(WrittenDump(processors));

    const Outcome outcome = info::Run({"--dump", dump.Path(), "--processor", "39"});
    ASSERT_EQ(outcome.status, kExitOk) << outcome.error;
    EXPECT_NE(outcome.out.find("Processor 39:\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("    Signature:            0x000306C4\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("    Stepping:             4\n"), std::string::npos);
    // Processor 0's signature must appear nowhere in processor 39's report.
    EXPECT_EQ(outcome.out.find("0x000306C3"), std::string::npos);

    const Outcome all = info::Run({"--all", "--dump", dump.Path()});
    EXPECT_EQ(Count(all.out, "    Signature:            0x000306C4\n"), 1u);
    // 1 + 71 = 72: every processor is reported once, with its own signature.
    EXPECT_EQ(Count(all.out, "    Signature:            0x000306C3\n"), 71u);
}

TEST(ManyProcessorsTest, ADumpOfMoreThan256ProcessorsIsReportedWhole) {
    // With 384 processors the 8-bit identifiers wrap (processor 256 carries byte 0 like processor
    // 0), so only the x2APIC identifiers stay distinct.
    const test::TempFile dump(WrittenDump(Haswells(384)));

    const Outcome all = info::Run({"--all", "--dump", dump.Path()});
    ASSERT_EQ(all.status, kExitOk) << all.error;
    EXPECT_NE(all.out.find("Processors:               384\n"), std::string::npos);
    // The trailing space keeps the "Processors:" summary line out of the count.
    EXPECT_EQ(Count(all.out, "\nProcessor "), 384u);
    EXPECT_NE(all.out.find("\nProcessor 383:\n"), std::string::npos);

    const Outcome one = info::Run({"--json", "--dump", dump.Path(), "--processor", "300"});
    ASSERT_EQ(one.status, kExitOk) << one.error;
    EXPECT_NE(one.out.find("\"index\": 300,"), std::string::npos);
    // 300 is beyond what the leaf 1 byte can hold (it carries 44), so the identifier must come
    // from leaf 0xB.
    EXPECT_NE(one.out.find("\"apicId\": 300,"), std::string::npos);

    // Valid numbers run from 0 to 383, so 384 is a usage error that names the missing processor.
    const Outcome beyond = info::Run({"--dump", dump.Path(), "--processor", "384"});
    EXPECT_EQ(beyond.status, kExitUsage);
    EXPECT_NE(beyond.error.find("there is no processor 384: "), std::string::npos) << beyond.error;
}

TEST(ManyProcessorsTest, AMachineOf1024ProcessorsIsCapturedAndReportedWhole) {
    const auto machine = std::make_shared<kv::SimulatedMachine>(Haswells(1024));
    machine->SetAffinity(kv::AffinityMask::FirstN(1024));
    Outcome outcome;
    {
        // The simulated machine stands in for the platform only inside this block, so the run must
        // happen within it.
        const kv::ScopedPlatform inPlace(machine);
        outcome = info::Run({"--json"});
    }
    ASSERT_EQ(outcome.status, kExitOk) << outcome.error;
    EXPECT_EQ(Count(outcome.out, "\"index\": "), 1024u);
    EXPECT_NE(outcome.out.find("\"apicId\": 1023,"), std::string::npos);
    // Each processor bound to once, the last binding restores the whole mask.
    const std::vector<std::string>& log = machine->Log();
    size_t bindings = 0;
    // rfind with position 0 is a starts-with test; the bool adds 0 or 1.
    for (const std::string& entry : log) bindings += entry.rfind("set mask ", 0) == 0;
    // 1025 = one binding for each of the 1024 processors plus the final restore of the whole mask.
    EXPECT_EQ(bindings, 1025u);
    const auto restored = std::find(log.rbegin(), log.rend(), "set mask " + kv::AffinityMask::FirstN(1024).ToString());
    EXPECT_NE(restored, log.rend());
    // No binding follows the restore, so the process ends with its original affinity.
    EXPECT_TRUE(
        std::none_of(log.rbegin(), restored, [](const std::string& entry) { return entry.rfind("set mask", 0) == 0; }));
}

}  // namespace
}  // namespace info
