// Feature flags with the kernel's names and order: bits whose meaning depends on the maker,
// leaves the processor does not enumerate, two real processors checked by hand, and this
// machine against the kernel's own list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/machine/MachineCapture.h"
#include "kvCpu40/modern/Flags.h"
#include "kvCpu40/platform/Platform.h"
#include "tests/support/Decoded.h"
#include "tests/support/VendorLeaf.h"

namespace kv::modern {
namespace {

using Flags = std::vector<std::string>;

const std::string kDumps = std::string(PULSIMO_TEST_DATA) + "/dumps/";

// A processor of the given maker that enumerates standard leaves up to maxLeaf and extended
// leaves up to maxExtended (none when 0).
LeafTable Processor(const std::string& vendor, uint32_t maxLeaf = 0xD, uint32_t maxExtended = 0x80000021) {
    LeafTable capture;
    capture[0] = VendorLeaf(vendor);
    capture[0].Eax = maxLeaf;
    if (maxExtended != 0) capture[0x80000000] = TCpuidRegisters{maxExtended, 0, 0, 0};
    return capture;
}

Flags Single(const char* name) { return name[0] != '\0' ? Flags{name} : Flags{}; }

TEST(ModernFlags, BitsWhoseMeaningDependsOnTheMaker) {
    enum Reg { A, B, C, D };
    const struct {
        const char* vendor;
        LeafKey where;
        Reg reg;
        uint32_t value;
        const char* expected;  // "" for nothing
    } cases[] = {
  // 0x80000001 EDX: AMD's 3DNow! bits; Intel reserves them, VIA and Cyrix have 3DNow! only.
        {"AuthenticAMD", 0x80000001, D, 1u << 31, "3dnow"        },
        {"CentaurHauls", 0x80000001, D, 1u << 31, "3dnow"        },
        {"GenuineIntel", 0x80000001, D, 1u << 31, ""             },
        {"AuthenticAMD", 0x80000001, D, 1u << 30, "3dnowext"     },
        {"CentaurHauls", 0x80000001, D, 1u << 30, ""             },
        {"GenuineIntel", 0x80000001, D, 1u << 22, ""             },
        {"HygonGenuine", 0x80000001, D, 1u << 22, "mmxext"       },
        {"GenuineIntel", 0x80000001, D, 1u << 29, "lm"           },
 // 0x80000001 ECX: Intel defines LAHF, LZCNT and PREFETCHW alike, nothing else.
        {"GenuineIntel", 0x80000001, C, 1u << 5,  "abm"          },
        {"GenuineIntel", 0x80000001, C, 1u << 8,  "3dnowprefetch"},
        {"GenuineIntel", 0x80000001, C, 1u << 2,  ""             },
        {"AuthenticAMD", 0x80000001, C, 1u << 2,  "svm"          },
        {"  Shanghai  ", 0x80000001, C, 1u << 6,  ""             },
 // AMD's own leaves and bits.
        {"AuthenticAMD", 0x80000007, D, 1u << 9,  "cpb"          },
        {"GenuineIntel", 0x80000007, D, 1u << 9,  ""             },
        {"AuthenticAMD", 0x80000007, B, 1u << 3,  "smca"         },
        {"GenuineIntel", 0x80000008, B, 1u << 0,  ""             },
        {"AuthenticAMD", 0x80000008, B, 1u << 0,  "clzero"       },
        {"GenuineIntel", 0x80000008, B, 1u << 9,  "wbnoinvd"     },
        {"AuthenticAMD", 0x80000008, B, 1u << 6,  "mba"          },
        {"GenuineIntel", 0x8000000A, D, 1u << 0,  ""             },
        {"AuthenticAMD", 0x8000000A, D, 1u << 0,  "npt"          },
        {"GenuineIntel", 0x8000001F, A, 1u << 1,  ""             },
        {"HygonGenuine", 0x8000001F, A, 1u << 1,  "sev"          },
 // Leaves every maker defines alike.
        {"AuthenticAMD", 0x00000006, C, 1u << 0,  "aperfmperf"   },
        {"HygonGenuine", {7, 0},     B, 1u << 5,  "avx2"         },
        {"  Shanghai  ", 0x00000001, C, 1u << 31, "hypervisor"   },
        {"GenuineIotel", 0x00000001, D, 1u << 0,  "fpu"          }, // an unknown maker
  // Bits the kernel keeps without showing them: OSXSAVE, the hybrid bit.
        {"GenuineIntel", 0x00000001, C, 1u << 27, ""             },
        {"GenuineIntel", {7, 0},     D, 1u << 15, ""             },
    };
    for (const auto& c : cases) {
        LeafTable capture = Processor(c.vendor);
        TCpuidRegisters& registers = capture[c.where];
        (c.reg == A   ? registers.Eax
         : c.reg == B ? registers.Ebx
         : c.reg == C ? registers.Ecx
                      : registers.Edx) = c.value;
        EXPECT_EQ(Decoded(DecodeFlags, capture), Single(c.expected))
            << c.vendor << " leaf " << std::hex << c.where.leaf << " value " << c.value;
    }
}

TEST(ModernFlags, CentaurLeavesForViaAndZhaoxinWhenTheirRangeAnswers) {
    const struct {
        const char* vendor;
        uint32_t centaurMax;
        Flags expected;
    } cases[] = {
        {"CentaurHauls", 0xC0000001, {"rng", "rng_en", "phe"}},
        {"  Shanghai  ", 0xC0000004, {"rng", "rng_en", "phe"}},
        {"CentaurHauls", 0xC0000000, {}                      }, // 0xC0000001 not enumerated
        {"CentaurHauls", 0x00000000, {}                      }, // the range does not answer
        {"GenuineIntel", 0xC0000001, {}                      }, // another maker's leaf
    };
    for (const auto& c : cases) {
        LeafTable capture = Processor(c.vendor);
        capture[0xC0000000] = TCpuidRegisters{c.centaurMax, 0, 0, 0};
        capture[0xC0000001] = TCpuidRegisters{0, 0, 0, (1u << 2) | (1u << 3) | (1u << 10)};
        EXPECT_EQ(Decoded(DecodeFlags, capture), c.expected) << c.vendor << std::hex << " " << c.centaurMax;
    }
}

// Registers of a leaf the processor does not enumerate are not read, whatever they hold.
TEST(ModernFlags, LeavesThatAreNotEnumeratedAreNotRead) {
    const struct {
        const char* what;
        uint32_t maxLeaf;
        uint32_t maxExtended;
        uint32_t leaf7SubLeaves;  // leaf 7 sub-leaf 0 EAX
        Flags expected;
    } cases[] = {
        {"all enumerated",                     0xD, 0x80000008, 1, {"fpu", "lm", "fsgsbase", "xsaveopt", "avx_vnni", "wbnoinvd"}},
        {"leaf 7 sub-leaf 1 not announced",    0xD, 0x80000008, 0, {"fpu", "lm", "fsgsbase", "xsaveopt", "wbnoinvd"}            },
        {"leaves 7 and 0xD above the highest", 6,   0x80000008, 1, {"fpu", "lm", "wbnoinvd"}                                    },
        {"0xD above the highest",              7,   0x80000008, 1, {"fpu", "lm", "fsgsbase", "avx_vnni", "wbnoinvd"}            },
        {"0x80000008 above the highest",       0xD, 0x80000007, 1, {"fpu", "lm", "fsgsbase", "xsaveopt", "avx_vnni"}            },
        {"no extended range",                  0xD, 0,          1, {"fpu", "fsgsbase", "xsaveopt", "avx_vnni"}                  },
        {"no leaf 1",                          0,   0x80000008, 1, {"lm", "wbnoinvd"}                                           },
    };
    for (const auto& c : cases) {
        LeafTable capture = Processor("GenuineIntel", c.maxLeaf, c.maxExtended);
        capture[1] = TCpuidRegisters{0x000906EA, 0, 0, 1u << 0};
        capture[{7, 0}] = TCpuidRegisters{c.leaf7SubLeaves, 1u << 0, 0, 0};
        capture[{7, 1}] = TCpuidRegisters{1u << 4, 0, 0, 0};
        capture[{0xD, 1}] = TCpuidRegisters{1u << 0, 0, 0, 0};
        capture[0x80000001] = TCpuidRegisters{0, 0, 0, 1u << 29};
        capture[0x80000008] = TCpuidRegisters{0, 1u << 9, 0, 0};
        EXPECT_EQ(Decoded(DecodeFlags, capture), c.expected) << c.what;
    }
    EXPECT_EQ(Decoded(DecodeFlags, LeafTable{}), Flags{});
}

// Processor 0 of a sample dump.
LeafTable FirstProcessor(const std::string& file) {
    const std::vector<LeafTable> processors = ReadDumpFile(kDumps + file);
    EXPECT_FALSE(processors.empty());
    return processors.empty() ? LeafTable{} : processors.front();
}

Flags Words(const std::string& text) {
    std::istringstream in(text);
    Flags words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Checked bit by bit against the dump (and `cpuid -f` on it). The kernel of a real i7-4770
// shows these plus its own flags; "syscall" is missing because Intel reports SYSCALL only to
// a query from 64-bit mode, and "ida" because this processor's leaf 6 does not set it.
TEST(ModernFlags, HaswellSample) {
    EXPECT_EQ(Decoded(DecodeFlags, FirstProcessor("intel-core-i7-4770-306c3.txt")),
              Words("fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush dts acpi "
                    "mmx fxsr sse sse2 ss ht tm pbe nx pdpe1gb rdtscp lm aperfmperf pni pclmulqdq dtes64 "
                    "monitor ds_cpl vmx smx est tm2 ssse3 sdbg fma cx16 xtpr pdcm pcid sse4_1 sse4_2 x2apic "
                    "movbe popcnt tsc_deadline_timer aes xsave avx f16c rdrand lahf_lm abm epb fsgsbase "
                    "tsc_adjust bmi1 avx2 smep bmi2 erms invpcid xsaveopt dtherm arat pln pts"));
}

// The list a kernel shows on a Ryzen 5 3600, without its own flags (constant_tsc, rep_good,
// ssbd, ibpb, ...) and those of leaves 0xF and 0x10 (cqm_*, cat_l3, cdp_l3).
TEST(ModernFlags, Zen2Sample) {
    EXPECT_EQ(Decoded(DecodeFlags, FirstProcessor("amd-ryzen5-3600-870f10.txt")),
              Words("fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush mmx fxsr "
                    "sse sse2 ht syscall nx mmxext fxsr_opt pdpe1gb rdtscp lm aperfmperf pni pclmulqdq monitor "
                    "ssse3 fma cx16 sse4_1 sse4_2 movbe popcnt aes xsave avx f16c rdrand lahf_lm cmp_legacy "
                    "svm extapic cr8_legacy abm sse4a misalignsse 3dnowprefetch osvw ibs skinit wdt tce "
                    "topoext perfctr_core perfctr_nb bpext perfctr_llc mwaitx cpb hw_pstate mba fsgsbase "
                    "bmi1 avx2 smep bmi2 cqm rdt_a rdseed adx smap clflushopt clwb sha_ni xsaveopt xsavec "
                    "xgetbv1 xsaves clzero irperf xsaveerptr rdpru wbnoinvd arat npt lbrv svm_lock nrip_save "
                    "tsc_scale vmcb_clean flushbyasid decodeassists pausefilter pfthreshold avic "
                    "v_vmsave_vmload vgif v_spec_ctrl umip rdpid overflow_recov succor smca sme sev sev_es"));
}

using CpuidReader = std::function<TCpuidRegisters(uint32_t leaf, uint32_t subLeaf)>;

// The leaves and sub-leaves the flags come from, read one by one: the kernel's CPUID device
// is no platform the library's capture could use.
LeafTable Capture(const CpuidReader& read) {
    LeafTable capture;
    auto take = [&](uint32_t leaf, uint32_t subLeaf = 0) { return capture[{leaf, subLeaf}] = read(leaf, subLeaf); };
    const uint32_t maxLeaf = std::min(take(0).Eax, 0x40u);
    for (uint32_t leaf = 1; leaf <= maxLeaf; ++leaf) take(leaf);
    if (maxLeaf >= 7)
        for (uint32_t subLeaf = 1; subLeaf <= std::min(capture[7].Eax, 8u); ++subLeaf) take(7, subLeaf);
    if (maxLeaf >= 0xD) take(0xD, 1);
    for (const uint32_t base : {0x80000000u, 0xC0000000u}) {
        const uint32_t highest = take(base).Eax;
        if (highest > base && highest <= base + 0x40)
            for (uint32_t leaf = base + 1; leaf <= highest; ++leaf) take(leaf);
    }
    return capture;
}

// Processor 0 as a program sees it.
LeafTable CaptureProcessor0() {
    Platform& platform = *RealPlatform();
    const AffinityMask original = platform.ReadAffinity();
    if (platform.CanSetAffinity()) platform.WriteAffinity(AffinityMask::Single(0));
    const LeafTable capture = CaptureProcessor(platform);
    if (platform.CanSetAffinity()) platform.WriteAffinity(original);
    return capture;
}

// Processor 0 as the kernel sees it, through its CPUID device (root only; empty where there
// is none). A hypervisor may answer the kernel otherwise than a program.
LeafTable CaptureProcessor0ByTheKernel() {
    const int device = open("/dev/cpu/0/cpuid", O_RDONLY);
    if (device < 0) return {};
    bool failed = false;
    const LeafTable capture = Capture([&](uint32_t leaf, uint32_t subLeaf) {
        uint32_t registers[4] = {};
        const off_t where = static_cast<off_t>(static_cast<uint64_t>(subLeaf) << 32 | leaf);
        if (pread(device, registers, sizeof registers, where) != static_cast<ssize_t>(sizeof registers)) failed = true;
        return TCpuidRegisters{registers[0], registers[1], registers[2], registers[3]};
    });
    close(device);
    return failed ? LeafTable{} : capture;
}

// The "flags" line of processor 0 in /proc/cpuinfo; empty where there is none.
Flags KernelFlagsOfProcessor0() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("flags", 0) == 0 && line.find(':') != std::string::npos)
            return Words(line.substr(line.find(':') + 1));
    }
    return {};
}

struct Agreement {
    double ofOurs = 0;    // share of our flags the kernel lists
    double ofKernel = 0;  // share of the kernel's flags we list
    bool sameOrder = false;
};

Agreement Compare(const std::string& what, const Flags& ours, const Flags& kernel) {
    const std::set<std::string> kernelSet(kernel.begin(), kernel.end());
    const std::set<std::string> ourSet(ours.begin(), ours.end());
    Flags onlyOurs, onlyKernel, sharedInOurOrder, sharedInKernelOrder;
    for (const auto& flag : ours) (kernelSet.count(flag) ? sharedInOurOrder : onlyOurs).push_back(flag);
    for (const auto& flag : kernel) (ourSet.count(flag) ? sharedInKernelOrder : onlyKernel).push_back(flag);
    Agreement agreement;
    if (ours.empty() || kernelSet.empty()) return agreement;
    const double shared = static_cast<double>(sharedInOurOrder.size());
    agreement.ofOurs = shared / static_cast<double>(ours.size());
    agreement.ofKernel = shared / static_cast<double>(kernelSet.size());
    agreement.sameOrder = sharedInOurOrder == sharedInKernelOrder;
    auto joined = [](const Flags& flags) {
        std::string text;
        for (const auto& flag : flags) text += " " + flag;
        return text;
    };
    std::cout << what << ": ours " << ours.size() << ", the kernel's " << kernelSet.size() << ", shared " << shared
              << ": " << 100 * agreement.ofOurs << " % of ours in the kernel's list, covering "
              << 100 * agreement.ofKernel << " % of it\n  only ours:" << joined(onlyOurs)
              << "\n  only the kernel's:" << joined(onlyKernel) << "\n";
    return agreement;
}

// Nearly all we name the kernel names too, and we name most of what it names: the rest are
// the kernel's own flags (docs/flags.md), bits of leaves not decoded here, and bits the kernel
// clears for features it does not use. The kernel builds its list from the CPUID it executes
// itself, so that is what we compare where we can read it; under some hypervisors a program's
// CPUID differs, and then its figures are shown only.
TEST(ModernFlagsOnThisMachine, AgreeWithTheKernel) {
    const Flags kernel = KernelFlagsOfProcessor0();
    if (kernel.empty()) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
    const LeafTable program = CaptureProcessor0();
    const LeafTable kernelView = CaptureProcessor0ByTheKernel();
    const Agreement asProgram = Compare("CPUID of a program", Decoded(DecodeFlags, program), kernel);
    const Agreement agreement =
        kernelView.empty() ? asProgram : Compare("CPUID of the kernel", Decoded(DecodeFlags, kernelView), kernel);
    if (!kernelView.empty() && kernelView != program) std::cout << "  (the kernel's CPUID differs from a program's)\n";
    EXPECT_GE(agreement.ofOurs, 0.95);
    EXPECT_GE(agreement.ofKernel, 0.80);
    EXPECT_TRUE(agreement.sameOrder);
}

}  // namespace
}  // namespace kv::modern
