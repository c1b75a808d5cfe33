// The register states an operating system enables: their names, the features it keeps off,
// the ISA level a program may use, and XCR0 as the simulated machine scripts it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/modern/IsaLevel.h"
#include "kvCpu40/modern/Modern.h"
#include "kvCpu40/modern/OsState.h"
#include "kvCpu40/platform/SimulatedMachine.h"
#include "tests/support/Decoded.h"

namespace kv::modern {
namespace {

using Names = std::vector<std::string>;

// Linux's usual values: x87, SSE and AVX; with AVX-512 and PKRU; with AMX too.
constexpr uint64_t kAvx = 0x7;
constexpr uint64_t kAvx512 = 0x2E7;
constexpr uint64_t kAmx = 0x602E7;

TEST(OsState, NamesTheStatesWhoseComponentsAreAllEnabled) {
    const struct {
        uint64_t xcr0;
        Names expected;
    } cases[] = {
        {0x3,     {"x87", "sse"}                                },
        {kAvx,    {"x87", "sse", "avx"}                         },
        {kAvx512, {"x87", "sse", "avx", "avx512", "pkru"}       },
        {kAmx,    {"x87", "sse", "avx", "avx512", "pkru", "amx"}},
        {0x1F,    {"x87", "sse", "avx", "mpx"}                  },
        {0x67,    {"x87", "sse", "avx"}                         }, // two of AVX-512's three components
        {0x20003, {"x87", "sse"}                                }, // the tile configuration alone
        {0x80007, {"x87", "sse", "avx", "apx"}                  },
    };
    for (const auto& c : cases) EXPECT_EQ(EnabledStates(c.xcr0), c.expected) << std::hex << c.xcr0;
}

// Processor 0 of a Zen 5 dump: AVX-512 and the x86-64-v4 level, without AMX or APX.
LeafTable Zen5() {
    const std::vector<LeafTable> processors =
        ReadDumpFile(std::string(PULSIMO_TEST_DATA) + "/libcpuid/amd/zen5/amd-ryzen-7-9800x3d-8-core-processor.test");
    EXPECT_FALSE(processors.empty());
    return processors.empty() ? LeafTable{} : processors.front();
}

// The ISA level and AVX-512 count only with their state enabled; a state kept off is named
// only where the processor has its feature.
TEST(OsState, TheIsaLevelAndTheFeaturesKeptOff) {
    const LeafTable zen5 = Zen5();
    ASSERT_EQ(Decoded(DecodeIsaLevel, zen5), IsaLevel::X86_64_V4);
    const struct {
        const char* what;
        std::optional<uint64_t> xcr0;
        IsaLevel isaLevel;
        std::optional<Names> enabled;
        Names keptOff;
    } cases[] = {
        {"a dump: not known", std::nullopt, IsaLevel::X86_64_V4, std::nullopt,                                 {}                       },
        {"AVX-512 on",        kAvx512,      IsaLevel::X86_64_V4, Names{"x87", "sse", "avx", "avx512", "pkru"}, {}                       },
        {"AVX-512 off",       kAvx,         IsaLevel::X86_64_V3, Names{"x87", "sse", "avx"},                   {"avx512", "pkru"}       },
        {"AVX off",           0x3,          IsaLevel::X86_64_V2, Names{"x87", "sse"},                          {"avx", "avx512", "pkru"}},
    };
    for (const auto& c : cases) {
        const ModernInfo info = DecodeModern(zen5, c.xcr0);
        EXPECT_EQ(info.isaLevel, c.isaLevel) << c.what;
        EXPECT_EQ(info.osEnabled, c.enabled) << c.what;
        EXPECT_EQ(info.osKeepsOff, c.keptOff) << c.what;
    }
}

TEST(OsState, LevelsBeyondTheEnabledStatesFallBack) {
    using enum IsaLevel;
    const struct {
        IsaLevel level;
        uint64_t xcr0;
        IsaLevel expected;
    } cases[] = {
        {X86_64_V4, kAvx512, X86_64_V4},
        {X86_64_V4, kAvx,    X86_64_V3},
        {X86_64_V4, 0x3,     X86_64_V2},
        {X86_64_V3, 0x3,     X86_64_V2},
        {X86_64_V2, 0x3,     X86_64_V2},
        {X86_64,    0x1,     X86_64   },
        {I686,      0x3,     I686     },
        {Unknown,   0x3,     Unknown  },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsaLevelEnabled(c.level, c.xcr0), c.expected) << IsaLevelName(c.level) << " " << c.xcr0;
}

TEST(OsState, TheSimulatedMachineAnswersWhatItIsToldAndLogsTheCall) {
    SimulatedMachine machine({LeafTable{}});
    EXPECT_EQ(machine.ReadXcr0(), std::nullopt);
    machine.SetXcr0(kAmx);
    EXPECT_EQ(machine.ReadXcr0(), kAmx);
    EXPECT_EQ(machine.Log(), (std::vector<std::string>{"xgetbv", "xgetbv"}));
}

}  // namespace
}  // namespace kv::modern
