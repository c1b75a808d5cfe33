// The machine assembled from every processor of real dumps. Each truth is the maker's data for
// the part: its packages, cores and threads, core types, and caches with their instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/machine/Machine.h"
#include "kvCpu40/machine/Pipeline.h"
#include "kvCpu40/modern/Modern.h"

namespace kv {
namespace {

std::vector<LeafTable> Captures(const std::string& file) {
    return ReadDumpFile(std::string(PULSIMO_TEST_DATA) + "/" + file);
}

MachineReading FromDump(const std::string& file, const std::optional<std::vector<KernelProcessor>>& kernel = {}) {
    return ReadMachine(std::make_shared<const std::vector<LeafTable>>(Captures(file)), kernel);
}

// The instances of the caches of one level, type and size, whatever their sharing.
uint32_t Instances(const Machine& m, uint32_t level, CacheType type, uint32_t sizeKiB) {
    uint32_t count = 0;
    for (const MachineCache& c : m.caches)
        if (c.level == level && c.type == type && c.sizeKiB == sizeKiB) count += c.instances;
    return count;
}

struct CoreTypeTruth {
    CoreType coreType;
    const char* microarchitecture;
    uint32_t cores;
    uint32_t threads;
};
struct CacheTruth {
    uint32_t level;
    CacheType type;
    uint32_t sizeKiB;
    uint32_t instances;
};
struct MachineTruth {
    const char* file;
    uint32_t packages, cores, threads;
    std::vector<CoreTypeTruth> coreTypes;  // empty: one type, not checked by name
    std::vector<CacheTruth> caches;
    bool noted;  // CPUID claims more than is present, or gives no usable identifiers
};

// clang-format off
const MachineTruth kMachines[] = {
    // Core i9-13900KF: 8 P-cores (2 MB L2 each) and 16 E-cores (4 MB L2 per cluster of 4), 32 threads, 36 MB L3.
    {"libcpuid/intel/x86-64/raptor-cove/13th-gen-intel-core-i9-13900kf.test", 1, 24, 32,
     {{CoreType::Performance, "Raptor Cove", 8, 16}, {CoreType::Efficiency, "Gracemont", 16, 16}},
     {{2, CacheType::Unified, 2048, 8}, {2, CacheType::Unified, 4096, 4}, {3, CacheType::Unified, 36864, 1},
      {1, CacheType::Data, 48, 8}, {1, CacheType::Data, 32, 16}}, false},
    // Core Ultra 5 125H: 4 P-cores, 8 E-cores and 2 low-power E-cores (no L3), 18 threads, 18 MB L3.
    {"libcpuid/intel/x86-64/redwood-cove/intel-core-ultra-5-125h.test", 1, 14, 18,
     {{CoreType::Performance, "Redwood Cove", 4, 8}, {CoreType::Efficiency, "Crestmont", 8, 8},
      {CoreType::LowPowerEfficiency, "Crestmont", 2, 2}},
     {{2, CacheType::Unified, 2048, 7}, {3, CacheType::Unified, 18432, 1}}, false},
    // Ryzen AI 7 PRO 350: 4 Zen 5 and 4 Zen 5c cores, 16 threads, 1 MB L2 a core.
    {"libcpuid/amd/zen5/amd-ryzen-ai-7-pro-350-with-radeon-860m.test", 1, 8, 16,
     {{CoreType::Performance, "Zen 5", 4, 8}, {CoreType::Efficiency, "Zen 5c", 4, 8}},
     {{2, CacheType::Unified, 1024, 8}}, false},
    // Ryzen 9 3950X: 16 cores, 32 threads, four core complexes of 16 MB L3 each.
    {"libcpuid/amd/zen2/amd-ryzen-9-3950x-16-core-processor.test", 1, 16, 32, {},
     {{2, CacheType::Unified, 512, 16}, {3, CacheType::Unified, 16384, 4}}, false},
    // Ryzen 9 7940H: 8 Zen 4 cores, 16 threads, 1 MB L2 a core, one 16 MB L3. Its leaf 0x80000026
    // says the package mixes core types and gives every core the same one.
    {"libcpuid/amd/zen4/amd-ryzen-9-7940h-with-radeon-780m-graphics.test", 1, 8, 16, {},
     {{2, CacheType::Unified, 1024, 8}, {3, CacheType::Unified, 16384, 1}}, false},
    // Two Opteron 6274: 16 cores each in 8 modules (2 MB L2 and 64 KB L1i a module), two dies a package.
    {"libcpuid/amd/bulldozer/amd-opteron-processor-6274-dual.test", 2, 32, 32, {},
     {{1, CacheType::Instruction, 64, 16}, {2, CacheType::Unified, 2048, 16}}, false},
    // Pentium Gold G5400: 2 cores, 4 threads, 4 MB L3; CPUID enumerates the whole die.
    {"libcpuid/intel/x86-64/skylake/intel-pentium-gold-g5400-cpu.test", 1, 2, 4, {},
     {{2, CacheType::Unified, 256, 2}, {3, CacheType::Unified, 4096, 1}}, true},
    // VIA Eden X4 C4250: 4 cores, one 2 MB L2 that all of them share.
    {"libcpuid/via/isaiah/via-eden-x4-c4250.test", 1, 4, 4, {},
     {{1, CacheType::Data, 32, 4}, {2, CacheType::Unified, 2048, 1}}, false},
    // Two single-core Pentium III packages, 512 KB L2 each.
    {"dumps/intel-pentium3-katmai-dual-0673.txt", 2, 2, 2, {}, {{2, CacheType::Unified, 512, 2}}, true},
};
// clang-format on

TEST(MachineTest, CountsWhatThePartsHold) {
    for (const MachineTruth& truth : kMachines) {
        SCOPED_TRACE(truth.file);
        const Machine m = FromDump(truth.file).machine;
        EXPECT_EQ(m.packages, truth.packages);
        EXPECT_EQ(m.cores, truth.cores);
        EXPECT_EQ(m.threads, truth.threads);
        if (!truth.coreTypes.empty()) {
            ASSERT_EQ(m.coreTypes.size(), truth.coreTypes.size());
            for (size_t t = 0; t < truth.coreTypes.size(); ++t) {
                EXPECT_EQ(m.coreTypes[t].coreType, truth.coreTypes[t].coreType);
                EXPECT_EQ(m.coreTypes[t].microarchitecture, truth.coreTypes[t].microarchitecture);
                EXPECT_EQ(m.coreTypes[t].cores, truth.coreTypes[t].cores);
                EXPECT_EQ(m.coreTypes[t].threads, truth.coreTypes[t].threads);
            }
        } else {
            ASSERT_EQ(m.coreTypes.size(), 1u);
            EXPECT_EQ(m.coreTypes[0].coreType, CoreType::None);
        }
        for (const CacheTruth& cache : truth.caches)
            EXPECT_EQ(Instances(m, cache.level, cache.type, cache.sizeKiB), cache.instances)
                << "L" << cache.level << " " << cache.sizeKiB << " KiB";
        EXPECT_EQ(!m.notes.empty(), truth.noted);
    }
}

TEST(MachineTest, SharedFlagsAndPerTypeDifferences) {
    const Machine m = FromDump("libcpuid/intel/x86-64/raptor-cove/13th-gen-intel-core-i9-13900kf.test").machine;
    EXPECT_EQ(m.isaLevel, IsaLevel::X86_64_V3);
    EXPECT_EQ(m.frequencyMHz, 3000u);
    ASSERT_FALSE(m.flags.empty());
    EXPECT_EQ(m.flags.front(), "fpu");
    // The efficiency cores lack nothing the machine lists, and a flag of one core type is not
    // among the shared ones.
    for (const CoreTypeFlags& type : m.flagsByType)
        for (const std::string& flag : type.flags)
            EXPECT_EQ(std::find(m.flags.begin(), m.flags.end(), flag), m.flags.end()) << flag;
}

TEST(MachineTest, FlagsAskedOfTheMachineAndOfEachCoreType) {
    // A Core i9-13900KF whose P-cores say they have AVX-512 Foundation, as the first Alder Lake
    // parts could: a flag of one core type.
    std::vector<LeafTable> captures = Captures("libcpuid/intel/x86-64/raptor-cove/13th-gen-intel-core-i9-13900kf.test");
    for (LeafTable& capture : captures)
        if (modern::DecodeModern(capture).topology.coreType == CoreType::Performance)
            capture.at({7, 0}).Ebx |= 1u << 16;
    const Machine hybrid = ReadMachine(std::make_shared<const std::vector<LeafTable>>(std::move(captures))).machine;
    EXPECT_TRUE(hybrid.Has("avx2"));
    EXPECT_FALSE(hybrid.Has("avx512f"));
    EXPECT_TRUE(hybrid.HasOn("avx512f", CoreType::Performance));
    EXPECT_FALSE(hybrid.HasOn("avx512f", CoreType::Efficiency));
    EXPECT_FALSE(hybrid.Has("no-such-flag"));
    EXPECT_TRUE(hybrid.HasOn("avx2", CoreType::Performance));
    EXPECT_TRUE(hybrid.HasOn("avx2", CoreType::Efficiency));
    EXPECT_FALSE(hybrid.HasOn("avx2", CoreType::LowPowerEfficiency));  // none of that type
    EXPECT_FALSE(hybrid.HasOn("avx2", CoreType::None));
    ASSERT_FALSE(hybrid.flagsByType.empty());
    for (const CoreTypeFlags& group : hybrid.flagsByType)
        for (const std::string& flag : group.flags) {
            for (const CoreType type : group.coreTypes) EXPECT_TRUE(hybrid.HasOn(flag, type)) << flag;
            EXPECT_FALSE(hybrid.Has(flag)) << flag;
        }

    // One core type, though its processors say "performance": every processor is of type None.
    const Machine one = FromDump("libcpuid/amd/zen4/amd-ryzen-9-7940h-with-radeon-780m-graphics.test").machine;
    EXPECT_TRUE(one.HasOn("avx512f", CoreType::None));
    EXPECT_FALSE(one.HasOn("avx512f", CoreType::Performance));
}

TEST(MachineTest, EachProcessorPlacedWithItsTypeFlagsAndCaches) {
    const Machine m = FromDump("libcpuid/intel/x86-64/redwood-cove/intel-core-ultra-5-125h.test").machine;
    ASSERT_EQ(m.processors.size(), m.threads);
    for (size_t k = 0; k < m.processors.size(); ++k) EXPECT_EQ(m.processors[k].cpu, k);
    for (const MachineCoreType& type : m.coreTypes) {
        const auto count = std::count_if(m.processors.begin(), m.processors.end(),
                                         [&](const MachineProcessor& p) { return p.coreType == type.coreType; });
        EXPECT_EQ(static_cast<uint32_t>(count), type.threads) << CoreTypeName(type.coreType);
    }
    // Processor 0 is a P-core: thread 0 of its core, 2 MB L2 shared by its two threads, and the
    // 18 MB L3 that serves 16 processors.
    const MachineProcessor& first = m.processors.front();
    EXPECT_EQ(first.coreType, CoreType::Performance);
    EXPECT_EQ(first.microarchitecture, "Redwood Cove");
    EXPECT_EQ(first.thread, 0u);
    EXPECT_NE(std::find(first.flags.begin(), first.flags.end(), "avx2"), first.flags.end());
    const auto level3 = std::find_if(first.caches.begin(), first.caches.end(),
                                     [](const ProcessorCache& cache) { return cache.level == 3; });
    ASSERT_NE(level3, first.caches.end());
    EXPECT_EQ(level3->sizeKiB, 18432u);
    EXPECT_EQ(level3->sharedBy, 16u);
}

TEST(MachineTest, CompletesWhatAHybridProcessorsCaptureLeavesUnknown) {
    // Core i9-13900KF: processor 0 is a P-core (2 MB L2 of its own, shared by its 2 threads),
    // processor 16 the first E-core (4 MB L2 shared by a cluster of 4 single-thread cores).
    // Core Ultra 5 125H: its 18 MB L3 serves the 4 P-cores' 8 threads and the 8 E-cores, not
    // the 2 low-power E-cores.
    const char* const raptorLake = "libcpuid/intel/x86-64/raptor-cove/13th-gen-intel-core-i9-13900kf.test";
    const char* const meteorLake = "libcpuid/intel/x86-64/redwood-cove/intel-core-ultra-5-125h.test";
    const struct {
        const char* file;
        size_t processor;
        uint32_t cores, logical;
        uint32_t level, sizeKiB, sharedBy, perPackage;
    } cases[] = {
        {raptorLake, 0,  24, 32, 2, 2048,  2,  8},
        {raptorLake, 16, 24, 32, 2, 4096,  4,  4},
        {meteorLake, 0,  14, 18, 3, 18432, 16, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " processor " + std::to_string(c.processor));
        const MachineReading a = FromDump(c.file);
        ASSERT_LT(c.processor, a.decoded.size());
        EXPECT_EQ(modern::DecodeModern(a.captures->at(c.processor)).topology.coresPerPackage, 0u);  // no leaf tells it
        const modern::ModernInfo& info = a.decoded[c.processor];
        EXPECT_EQ(info.topology.coresPerPackage, c.cores);
        EXPECT_EQ(info.topology.logicalPerPackage, c.logical);
        const auto cache = std::find_if(info.caches.begin(), info.caches.end(),
                                        [&](const modern::CacheLevel& found) { return found.level == c.level; });
        ASSERT_NE(cache, info.caches.end());
        EXPECT_EQ(cache->sizeKiB, c.sizeKiB);
        EXPECT_EQ(cache->sharedBy, c.sharedBy);
        EXPECT_EQ(cache->instancesPerPackage, c.perPackage);
    }
}

TEST(MachineTest, CoreComplexesWithL3CachesOfTheirOwnSizes) {
    // A Ryzen 9 3950X (four core complexes of 4 cores, 16 MB L3 each) whose first complex, APIC
    // identifiers 0 to 7, reports a 64 MB L3, as a stacked cache enlarges one complex of an X3D
    // part: each size counts the complexes that have it.
    std::vector<LeafTable> captures = Captures("libcpuid/amd/zen2/amd-ryzen-9-3950x-16-core-processor.test");
    for (LeafTable& capture : captures) {
        TCpuidRegisters& level3 = capture.at({0x8000001D, 3});
        if ((ReadLeaf(capture, 1).Ebx >> 24) < 8) level3.Ecx = (level3.Ecx + 1) * 4 - 1;  // 4 times the sets
    }
    const Machine m = ReadMachine(std::make_shared<const std::vector<LeafTable>>(std::move(captures))).machine;
    EXPECT_EQ(Instances(m, 3, CacheType::Unified, 65536), 1u);
    EXPECT_EQ(Instances(m, 3, CacheType::Unified, 16384), 3u);
    for (const MachineCache& cache : m.caches) {
        if (cache.level == 3) {
            EXPECT_EQ(cache.sharedBy, 8u);
        }
    }
}

TEST(MachineTest, TheKernelsGroupingStandsWhereItDiffers) {
    // A Ryzen 9 3950X whose kernel sees two packages of 8 cores (say, under a hypervisor that
    // presents it so): the kernel's counts, and a note.
    std::vector<KernelProcessor> kernel;
    for (uint32_t p = 0; p < 32; ++p) kernel.push_back({p / 16, (p % 16) / 2});
    const Machine m = FromDump("libcpuid/amd/zen2/amd-ryzen-9-3950x-16-core-processor.test", kernel).machine;
    EXPECT_EQ(m.packages, 2u);
    EXPECT_EQ(m.cores, 16u);
    ASSERT_EQ(m.notes.size(), 1u);
    EXPECT_EQ(m.notes[0], (Note{
                              NoteCode::KernelCountsStand, {2, 16, 1, 16},
                               {}
    }));
    EXPECT_EQ(NoteText(m.notes[0]),
              "The kernel counts 2 packages and 16 cores where CPUID gives 1 package and 16 cores: the kernel's counts "
              "stand.");

    // Where the kernel agrees, nothing is said.
    std::vector<KernelProcessor> same;
    for (uint32_t p = 0; p < 32; ++p) same.push_back({0, p / 2});
    EXPECT_TRUE(FromDump("libcpuid/amd/zen2/amd-ryzen-9-3950x-16-core-processor.test", same).machine.notes.empty());
}

// Each note of the machine as a reader sees it, where the dump says more than its processors
// show. The repeats are worked out from the captures' APIC identifiers (leaf 1 EBX[31:24], or
// the extended identifier where the processor has one).
TEST(MachineTest, NotesSayHowManyAndWhich) {
    const std::vector<LeafTable> ryzen = Captures("libcpuid/amd/zen2/amd-ryzen-9-3950x-16-core-processor.test");
    // A Ryzen 9 3950X (32 logical processors in its package) dumped in part: processors 0-15,
    // then copies of processors 0, 1 and 2, processor 16, and a copy of processor 3, so that
    // processors 16-18 and 20 of the 21 repeat identifiers; 17 identifiers of 32 are present.
    std::vector<LeafTable> partial(ryzen.begin(), ryzen.begin() + 16);
    for (const size_t k : {0, 1, 2, 16, 3}) partial.push_back(ryzen[k]);
    // A Ryzen 9 7940H's captures under the model of the Ryzen 5 PRO 215 (2 Zen 4 and 4 Zen 4c
    // cores), whose CPUID does not say which core is which.
    std::vector<LeafTable> mixed = Captures("libcpuid/amd/zen4/amd-ryzen-9-7940h-with-radeon-780m-graphics.test");
    for (LeafTable& processor : mixed) processor[1].Eax = 0x00A70FC0;
    const struct {
        const char* what;
        std::vector<LeafTable> captures;
        std::vector<std::string> texts;
    } cases[] = {
        {"a partial dump with repeats",
         partial,                                               {"4 processors of the 21 repeat an APIC identifier an earlier one gives (processors 16-18, 20): each "
          "processor is counted as a core of its own.",
          "CPUID enumerates 32 logical processors per package; the 21 present are counted."}},
 // Two Pentium III packages: the processor gives no APIC identifier in leaf 1, so both read 0.
        {"two Pentium III",
         Captures("dumps/intel-pentium3-katmai-dual-0673.txt"),
         {"1 processor of the 2 repeats an APIC identifier an earlier one gives (processor 1): each processor is "
          "counted as a core of its own."}                                                                   },
        {"a mix of Zen 4 and Zen 4c",
         mixed,                                                 {"The processor mixes Zen 4 and Zen 4c cores, and CPUID does not say which core is which: no core is "
          "given a design."}                                                                  },
        {"the whole Ryzen 9 3950X",     ryzen,                  {}                                           },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Machine m = ReadMachine(std::make_shared<const std::vector<LeafTable>>(c.captures)).machine;
        std::vector<std::string> texts;
        for (const Note& note : m.notes) texts.push_back(NoteText(note));
        EXPECT_EQ(texts, c.texts);
    }
    // The mix names no design for any core.
    const Machine mix = ReadMachine(std::make_shared<const std::vector<LeafTable>>(mixed)).machine;
    ASSERT_EQ(mix.coreTypes.size(), 1u);
    EXPECT_EQ(mix.coreTypes[0].microarchitecture, "");
    EXPECT_EQ(mix.coreTypes[0].cores, 8u);
}

// A flag that some core types have is listed once, under all the types that have it: a Core
// Ultra 5 125H whose performance and efficiency cores say they have AVX-512 Foundation (leaf 7
// EBX bit 16) and whose low-power efficiency cores alone say they have AVX-512 DQ (bit 17).
TEST(MachineTest, FlagsOfSomeCoreTypesAreNamedOnceWithTheirTypes) {
    std::vector<LeafTable> captures = Captures("libcpuid/intel/x86-64/redwood-cove/intel-core-ultra-5-125h.test");
    for (LeafTable& capture : captures) {
        const CoreType type = modern::DecodeModern(capture).topology.coreType;
        capture.at({7, 0}).Ebx |= type == CoreType::LowPowerEfficiency ? 1u << 17 : 1u << 16;
    }
    const Machine m = ReadMachine(std::make_shared<const std::vector<LeafTable>>(std::move(captures))).machine;
    EXPECT_EQ(m.flagsByType, (std::vector<CoreTypeFlags>{
                                 {{CoreType::Performance, CoreType::Efficiency}, {"avx512f"} },
                                 {{CoreType::LowPowerEfficiency},                {"avx512dq"}},
    }));
    EXPECT_FALSE(m.Has("avx512f"));
    EXPECT_FALSE(m.Has("avx512dq"));
}

}  // namespace
}  // namespace kv
