// Feature flags with the kernel's names and order: bits whose meaning depends on the maker,
// leaves the processor does not enumerate, two real processors checked by hand, and this
// machine against the kernel's own list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/cpuid/FlagTable.h"
#include "kvCpu40/machine/MachineCapture.h"
#include "kvCpu40/modern/Flags.h"
#include "kvCpu40/modern/OsState.h"
#include "kvCpu40/platform/Platform.h"
#include "tests/support/Decoded.h"
#include "tests/support/VendorLeaf.h"

namespace kv::modern {
namespace {

using Flags = std::vector<std::string>;

const std::string kDumps = std::string(PULSIMO_TEST_DATA) + "/dumps/";

// A processor of the given maker that enumerates standard leaves up to maxLeaf and extended
// leaves up to maxExtended (none when 0).
LeafTable Processor(const std::string& vendor, uint32_t maxLeaf = 0x24, uint32_t maxExtended = 0x80000022) {
    LeafTable capture;
    capture[0] = VendorLeaf(vendor);
    capture[0].Eax = maxLeaf;
    capture[{7, 0}].Eax = 2;  // sub-leaves 1 and 2
    if (maxExtended != 0) capture[0x80000000] = TCpuidRegisters{maxExtended, 0, 0, 0};
    return capture;
}

Flags Words(const std::string& text) {
    std::istringstream in(text);
    Flags words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The flags of with that without lacks, in with's order.
Flags Added(const Flags& with, const Flags& without) {
    Flags added;
    for (const std::string& flag : with)
        if (std::find(without.begin(), without.end(), flag) == without.end()) added.push_back(flag);
    return added;
}

TEST(ModernFlags, BitsWhoseMeaningDependsOnTheMaker) {
    enum Reg { A, B, C, D };
    const struct {
        const char* vendor;
        LeafKey where;
        Reg reg;
        uint32_t value;
        const char* expected;  // the flags the bit adds, "" for none
    } cases[] = {
  // 0x80000001 EDX: AMD's 3DNow! bits; Intel reserves them, VIA and Cyrix have 3DNow! only.
        {"AuthenticAMD", 0x80000001, D, 1u << 31, "3dnow 3dnowprefetch"},
        {"CentaurHauls", 0x80000001, D, 1u << 31, "3dnow"              },
        {"GenuineIntel", 0x80000001, D, 1u << 31, ""                   },
        {"AuthenticAMD", 0x80000001, D, 1u << 30, "3dnowext"           },
        {"CentaurHauls", 0x80000001, D, 1u << 30, ""                   },
        {"GenuineIntel", 0x80000001, D, 1u << 22, ""                   },
        {"HygonGenuine", 0x80000001, D, 1u << 22, "mmxext"             },
        {"GenuineIntel", 0x80000001, D, 1u << 29, "lm"                 },
 // 0x80000001 ECX: Intel defines LAHF, LZCNT and PREFETCHW alike, nothing else.
        {"GenuineIntel", 0x80000001, C, 1u << 5,  "abm"                },
        {"GenuineIntel", 0x80000001, C, 1u << 8,  "3dnowprefetch"      },
        {"GenuineIntel", 0x80000001, C, 1u << 2,  ""                   },
        {"AuthenticAMD", 0x80000001, C, 1u << 2,  "svm"                },
        {"  Shanghai  ", 0x80000001, C, 1u << 6,  ""                   },
 // AMD's own leaves and bits.
        {"AuthenticAMD", 0x80000007, D, 1u << 9,  "cpb"                },
        {"GenuineIntel", 0x80000007, D, 1u << 9,  ""                   },
        {"AuthenticAMD", 0x80000007, B, 1u << 3,  "smca"               },
        {"GenuineIntel", 0x80000008, B, 1u << 0,  ""                   },
        {"AuthenticAMD", 0x80000008, B, 1u << 0,  "clzero"             },
        {"GenuineIntel", 0x80000008, B, 1u << 9,  "wbnoinvd"           },
        {"AuthenticAMD", 0x80000008, B, 1u << 6,  "mba"                },
        {"GenuineIntel", 0x8000000A, D, 1u << 0,  ""                   },
        {"AuthenticAMD", 0x8000000A, D, 1u << 0,  "npt"                },
        {"GenuineIntel", 0x8000001F, A, 1u << 1,  ""                   },
        {"HygonGenuine", 0x8000001F, A, 1u << 1,  "sev"                },
 // Leaves every maker defines alike.
        {"AuthenticAMD", 0x00000006, C, 1u << 0,  "aperfmperf"         },
        {"HygonGenuine", {7, 0},     B, 1u << 5,  "avx2"               },
        {"  Shanghai  ", 0x00000001, C, 1u << 31, "hypervisor"         },
        {"GenuineIotel", 0x00000001, D, 1u << 0,  "fpu"                }, // an unknown maker
  // Bits the kernel keeps without showing them, by its names for them.
        {"GenuineIntel", 0x00000001, C, 1u << 27, "osxsave"            },
        {"GenuineIntel", {7, 0},     D, 1u << 15, "hybrid_cpu"         },
        {"AuthenticAMD", 0x80000008, B, 1u << 28, "amd_psfd"           },
        {"GenuineIntel", 0x80000008, B, 1u << 28, ""                   },
 // Leaves the kernel gathers bits from, and bits it keeps in no word of its own.
        {"GenuineIntel", {7, 1},     A, 1u << 11, "fsrs"               },
        {"GenuineIntel", {7, 1},     A, 1u << 0,  "sha512"             },
        {"GenuineIntel", {7, 1},     D, 1u << 21, "apx_f"              },
        {"GenuineIntel", {7, 2},     D, 1u << 4,  "bhi_ctrl"           },
        {"GenuineIntel", 0x00000012, A, 1u << 1,  "sgx2"               },
        {"AuthenticAMD", 0x80000022, A, 1u << 0,  "perfmon_v2"         },
        {"GenuineIntel", 0x80000022, A, 1u << 0,  ""                   },
        {"AuthenticAMD", 0x80000021, A, 1u << 8,  "autoibrs"           },
        {"AuthenticAMD", 0x80000007, D, 1u << 14, "rapl"               },
    };
    for (const auto& c : cases) {
        LeafTable capture = Processor(c.vendor);
        TCpuidRegisters& registers = capture[c.where];
        (c.reg == A   ? registers.Eax
         : c.reg == B ? registers.Ebx
         : c.reg == C ? registers.Ecx
                      : registers.Edx) = c.value;
        EXPECT_EQ(Added(Decoded(DecodeFlags, capture), Decoded(DecodeFlags, Processor(c.vendor))), Words(c.expected))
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
        EXPECT_EQ(Added(Decoded(DecodeFlags, capture), Decoded(DecodeFlags, Processor(c.vendor))), c.expected)
            << c.vendor << std::hex << " " << c.centaurMax;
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
        {"all enumerated",                     0xD, 0x80000008, 1, {"fpu", "lm", "cpuid", "fsgsbase", "xsaveopt", "avx_vnni", "wbnoinvd"}},
        {"leaf 7 sub-leaf 1 not announced",
         0xD,                                       0x80000008,
         0,                                                        {"fpu", "lm", "cpuid", "fsgsbase", "xsaveopt", "wbnoinvd"}            },
        {"leaves 7 and 0xD above the highest", 6,   0x80000008, 1, {"fpu", "lm", "cpuid", "wbnoinvd"}                                    },
        {"0xD above the highest",              7,   0x80000008, 1, {"fpu", "lm", "cpuid", "fsgsbase", "avx_vnni", "wbnoinvd"}            },
        {"0x80000008 above the highest",
         0xD,                                       0x80000007,
         1,                                                        {"fpu", "lm", "cpuid", "fsgsbase", "xsaveopt", "avx_vnni"}            },
        {"no extended range",                  0xD, 0,          1, {"fpu", "cpuid", "fsgsbase", "xsaveopt", "avx_vnni"}                  },
        {"no leaf 1",                          0,   0x80000008, 1, {"lm", "cpuid", "wbnoinvd"}                                           },
    };
    for (const auto& c : cases) {
        LeafTable capture = Processor("GenuineIntel", c.maxLeaf, c.maxExtended);
        capture[1] = TCpuidRegisters{0, 0, 0, 1u << 0};
        capture[{7, 0}] = TCpuidRegisters{c.leaf7SubLeaves, 1u << 0, 0, 0};
        capture[{7, 1}] = TCpuidRegisters{1u << 4, 0, 0, 0};
        capture[{0xD, 1}] = TCpuidRegisters{1u << 0, 0, 0, 0};
        capture[0x80000001] = TCpuidRegisters{0, 0, 0, 1u << 29};
        capture[0x80000008] = TCpuidRegisters{0, 1u << 9, 0, 0};
        EXPECT_EQ(Decoded(DecodeFlags, capture), c.expected) << c.what;
    }
    EXPECT_EQ(Decoded(DecodeFlags, LeafTable{}), Flags{});
}

bool Has(const Flags& flags, const std::string& flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// The flags the kernel derives from CPUID rather than reads from one bit, each where it comes
// and where it does not.
TEST(ModernFlags, TheKernelsDerivedFlags) {
    using Set = std::function<void(LeafTable&)>;
    const auto bit = [](LeafKey where, uint32_t TCpuidRegisters::*reg, unsigned b) {
        return Set([=](LeafTable& c) { c[where].*reg |= 1u << b; });
    };
    const auto leaf = [](LeafKey where, TCpuidRegisters registers) {
        return Set([=](LeafTable& c) { c[where] = registers; });
    };
    const auto both = [](Set a, Set b) {
        return Set([=](LeafTable& c) {
            a(c);
            b(c);
        });
    };
    const Set nothing = [](LeafTable&) {};
    const Set invariantTsc = bit(0x80000007, &TCpuidRegisters::Edx, 8);
    const Set topologyExtensions = bit(0x80000001, &TCpuidRegisters::Ecx, 22);
    const Set threadLevel = leaf(0xB, {1, 2, 0x100, 0});
    const Set cetUser = both(both(bit({7, 0}, &TCpuidRegisters::Ecx, 7), bit({0xD, 1}, &TCpuidRegisters::Eax, 3)),
                             bit({0xD, 1}, &TCpuidRegisters::Ecx, 11));
    const struct {
        const char* what;
        const char* vendor;
        uint32_t leaf1Eax;
        Set set;
        const char* present;
        const char* absent;
    } cases[] = {
        {"the invariant TSC", "GenuineIntel", 0x000006D0, invariantTsc, "constant_tsc nonstop_tsc", ""},
        {"a Pentium M without it", "GenuineIntel", 0x000006D0, nothing, "cpuid", "constant_tsc nonstop_tsc"},
        {"a Core 2 without it", "GenuineIntel", 0x000006F0, nothing, "constant_tsc", "nonstop_tsc"},
        {"a Pentium 4 from model 3", "GenuineIntel", 0x00000F30, nothing, "constant_tsc", ""},
        {"Zhaoxin from family 6", "  Shanghai  ", 0x000006F0, nothing, "constant_tsc", ""},
        {"Zen 2 without the bit", "AuthenticAMD", 0x00870F10, nothing, "extd_apicid ssbd vmmcall arat", "constant_tsc"},
        {"a K8", "AuthenticAMD", 0x00000F40, nothing, "vmmcall", "extd_apicid ssbd arat"},
        {"perfmon version 5, 8 counters", "GenuineIntel", 0x000906A0, leaf(0xA, {0x08300805, 0, 0, 0}), "arch_perfmon",
         ""},
        {"perfmon with one counter", "GenuineIntel", 0x000906A0, leaf(0xA, {0x08300102, 0, 0, 0}), "", "arch_perfmon"},
        {"AMD's leaf 0xA", "AuthenticAMD", 0x00A20F10, leaf(0xA, {0x08300805, 0, 0, 0}), "", "arch_perfmon"},
        {"leaf 0xB", "GenuineIntel", 0x000906A0, threadLevel, "xtopology", ""},
        {"leaf 0xB counting none", "GenuineIntel", 0x000906A0, leaf(0xB, {1, 0, 0x100, 0}), "", "xtopology"},
        {"AMD's leaf 0xB without topoext", "AuthenticAMD", 0x00A20F10, threadLevel, "", "xtopology"},
        {"AMD's leaf 0xB with topoext", "AuthenticAMD", 0x00A20F10, both(threadLevel, topologyExtensions), "xtopology",
         ""},
        {"the crystal and its ratio", "GenuineIntel", 0x000906A0, leaf(0x15, {2, 188, 38'400'000, 0}), "tsc_known_freq",
         ""},
        {"the ratio without the crystal", "GenuineIntel", 0x000906E0, leaf(0x15, {2, 300, 0, 0}), "", "tsc_known_freq"},
        {"Denverton's known crystal", "GenuineIntel", 0x000506F0, leaf(0x15, {1, 88, 0, 0}), "tsc_known_freq", ""},
        {"AMD's leaf 0x15", "AuthenticAMD", 0x00A20F10, leaf(0x15, {2, 188, 38'400'000, 0}), "", "tsc_known_freq"},
        {"KVM's paravirtual clock", "AuthenticAMD", 0x00A20F10,
         both(bit(1, &TCpuidRegisters::Ecx, 31),
         both(leaf(0x40000000, {0x40000001, 0x4B4D564B, 0x564B4D56, 0x0000004D}),
         leaf(0x40000001, {1u << 3, 0, 0, 0}))),
         "tsc_known_freq", ""},
        {"KVM without it", "AuthenticAMD", 0x00A20F10,
         both(bit(1, &TCpuidRegisters::Ecx, 31), leaf(0x40000000, {0x40000001, 0x4B4D564B, 0x564B4D56, 0x0000004D})),
         "", "tsc_known_freq"},
        {"a hypervisor's TSC rate", "AuthenticAMD", 0x00A20F10,
         both(bit(1, &TCpuidRegisters::Ecx, 31),
         both(leaf(0x40000000, {0x40000010, 0, 0, 0}), leaf(0x40000010, {2'000'000, 0, 0, 0}))),
         "tsc_known_freq", ""},
        {"Intel's speculation control", "GenuineIntel", 0x000906A0, bit({7, 0}, &TCpuidRegisters::Edx, 26),
         "ibrs ibpb spec_ctrl", "stibp ssbd"},
        {"Intel's STIBP", "GenuineIntel", 0x000906A0, bit({7, 0}, &TCpuidRegisters::Edx, 27), "stibp intel_stibp",
         "ibrs ibpb"},
        {"Intel's SSBD", "GenuineIntel", 0x000906A0, bit({7, 0}, &TCpuidRegisters::Edx, 31), "ssbd spec_ctrl_ssbd",
         "ibrs"},
        {"AMD's IBPB alone", "AuthenticAMD", 0x00A20F10, bit(0x80000008, &TCpuidRegisters::Ebx, 12), "ibpb amd_ibpb",
         "ibrs stibp"},
        {"user shadow stacks", "GenuineIntel", 0x000906A0, cetUser, "shstk user_shstk", ""},
        {"shadow stacks XSAVES cannot save", "GenuineIntel", 0x000906A0,
         both(bit({7, 0}, &TCpuidRegisters::Ecx, 7), bit({0xD, 1}, &TCpuidRegisters::Eax, 3)), "shstk", "user_shstk"},
        {"two nodes a package", "AuthenticAMD", 0x00800F10,
         both(topologyExtensions, leaf(0x8000001E, {0, 0x100, 0x100, 0})), "amd_dcm", ""},
        {"one node a package", "AuthenticAMD", 0x00800F10, both(topologyExtensions, leaf(0x8000001E, {0, 0x100, 0, 0})),
         "", "amd_dcm"},
    };
    for (const auto& c : cases) {
        LeafTable capture = Processor(c.vendor);
        capture[1].Eax = c.leaf1Eax;
        c.set(capture);
        const Flags flags = Decoded(DecodeFlags, capture);
        for (const std::string& flag : Words(c.present)) EXPECT_TRUE(Has(flags, flag)) << c.what << ": " << flag;
        for (const std::string& flag : Words(c.absent)) EXPECT_FALSE(Has(flags, flag)) << c.what << ": " << flag;
        EXPECT_EQ(std::set<std::string>(flags.begin(), flags.end()).size(), flags.size()) << c.what << ": a flag twice";
    }
}

TEST(ModernFlags, Avx10VersionFromLeaf24) {
    const struct {
        const char* what;
        bool avx10;
        uint32_t maxLeaf;
        uint32_t version;
    } cases[] = {
        {"AVX10.2",                  true,  0x24, 2},
        {"leaf 0x24 not enumerated", true,  0x23, 0},
        {"no AVX10 bit",             false, 0x24, 0},
    };
    for (const auto& c : cases) {
        LeafTable capture = Processor("GenuineIntel", c.maxLeaf);
        if (c.avx10) capture[{7, 1}].Edx = 1u << 19;
        capture[0x24] = TCpuidRegisters{0, 0x00070002, 0, 0};  // 128, 256 and 512 bits, version 2
        EXPECT_EQ(Decoded(DecodeAvx10Version, capture), c.version) << c.what;
    }
}

// Processor 0 of a sample dump.
LeafTable FirstProcessor(const std::string& file) {
    const std::vector<LeafTable> processors = ReadDumpFile(kDumps + file);
    EXPECT_FALSE(processors.empty());
    return processors.empty() ? LeafTable{} : processors.front();
}

// Checked bit by bit against the dump (and `cpuid -f` on it). The kernel of a real i7-4770
// shows these in this order, besides the bits it keeps without showing them (osxsave,
// zero_fcs_fds) and its flags from no CPUID (pebs, bts, rep_good, nopl, ...); "syscall" is
// missing because Intel reports SYSCALL only to a query from 64-bit mode, "ida" because this
// processor's leaf 6 does not set it.
TEST(ModernFlags, HaswellSample) {
    EXPECT_EQ(Decoded(DecodeFlags, FirstProcessor("intel-core-i7-4770-306c3.txt")),
              Words("fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush dts "
                    "acpi mmx fxsr sse sse2 ss ht tm pbe nx pdpe1gb rdtscp lm constant_tsc arch_perfmon "
                    "xtopology nonstop_tsc cpuid aperfmperf pni pclmulqdq dtes64 monitor ds_cpl vmx smx est "
                    "tm2 ssse3 sdbg fma cx16 xtpr pdcm pcid sse4_1 sse4_2 x2apic movbe popcnt "
                    "tsc_deadline_timer aes xsave osxsave avx f16c rdrand lahf_lm abm epb fsgsbase "
                    "tsc_adjust bmi1 avx2 smep bmi2 erms invpcid zero_fcs_fds xsaveopt dtherm arat pln pts"));
}

// The list a kernel shows on a Ryzen 5 3600, besides the bits it keeps without showing them
// (osxsave, amd_ibpb, amd_ssbd, ...), without its flags from no CPUID (rep_good, nopl) and
// those of leaves 0xF and 0x10 (cqm_*, cat_l3, cdp_l3).
TEST(ModernFlags, Zen2Sample) {
    EXPECT_EQ(Decoded(DecodeFlags, FirstProcessor("amd-ryzen5-3600-870f10.txt")),
              Words("fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush mmx "
                    "fxsr sse sse2 ht syscall nx mmxext fxsr_opt pdpe1gb rdtscp lm constant_tsc xtopology "
                    "nonstop_tsc cpuid extd_apicid aperfmperf rapl pni pclmulqdq monitor ssse3 fma cx16 "
                    "sse4_1 sse4_2 movbe popcnt aes xsave osxsave avx f16c rdrand lahf_lm cmp_legacy svm "
                    "extapic cr8_legacy abm sse4a misalignsse 3dnowprefetch osvw ibs skinit wdt tce topoext "
                    "perfctr_core perfctr_nb bpext perfctr_llc mwaitx cpb hw_pstate ssbd mba ibpb stibp "
                    "vmmcall fsgsbase bmi1 avx2 smep bmi2 cqm rdt_a rdseed adx smap clflushopt clwb sha_ni "
                    "xsaveopt xsavec xgetbv1 xsaves clzero irperf xsaveerptr rdpru wbnoinvd amd_ibpb "
                    "amd_stibp amd_stibp_always_on amd_ssbd arat npt lbrv svm_lock nrip_save tsc_scale "
                    "vmcb_clean flushbyasid decodeassists pausefilter pfthreshold avic v_vmsave_vmload vgif "
                    "v_spec_ctrl umip rdpid overflow_recov succor smca sme sev vm_page_flush sev_es"));
}

const std::string kLibcpuid = std::string(PULSIMO_TEST_DATA) + "/libcpuid/";

// The instructions Intel's reference lists for Arrow Lake (Lion Cove and Skymont) and AMD's for
// Zen 5, and what neither has.
TEST(ModernFlags, TodaysInstructionsOnRealDumps) {
    const struct {
        const char* file;
        const char* present;
        const char* absent;
    } cases[] = {
        {"intel/x86-64/lion-cove/intel-core-ultra-5-245k.test",
         "sha512 sm3 sm4 avx_vnni avx_vnni_int8 avx_ne_convert avx_vnni_int16 cmpccxadd avx_ifma serialize hybrid_cpu "
         "constant_tsc nonstop_tsc arch_perfmon xtopology tsc_known_freq", "avx512f amx_tile amx_fp16 amx_complex avx10 apx_f prefetchi"},
        {"amd/zen5/amd-ryzen-7-9800x3d-8-core-processor.test",
         "avx512f avx512_vp2intersect avx512_bf16 avx_vnni movdiri movdir64b perfmon_v2 amd_lbr_v2 autoibrs "
         "constant_tsc nonstop_tsc extd_apicid vmmcall",                   "amx_tile avx10 apx_f sha512 arch_perfmon tsc_known_freq"    },
    };
    for (const auto& c : cases) {
        const std::vector<LeafTable> processors = ReadDumpFile(kLibcpuid + c.file);
        ASSERT_FALSE(processors.empty()) << c.file;
        const Flags flags = Decoded(DecodeFlags, processors.front());
        for (const std::string& flag : Words(c.present)) EXPECT_TRUE(Has(flags, flag)) << c.file << ": " << flag;
        for (const std::string& flag : Words(c.absent)) EXPECT_FALSE(Has(flags, flag)) << c.file << ": " << flag;
        EXPECT_EQ(Decoded(DecodeAvx10Version, processors.front()), 0u) << c.file;
    }
}

// The kernel's table of x86 feature flags, where Debian's kernel headers are installed.
std::string KernelFeatureHeader() {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/src", error)) {
        const std::string name = entry.path().filename().string();
        const std::filesystem::path header = entry.path() / "arch/x86/include/asm/cpufeatures.h";
        if (name.starts_with("linux-headers-") && name.ends_with("-common") && std::filesystem::exists(header))
            found.push_back(header.string());
    }
    std::sort(found.begin(), found.end());
    return found.empty() ? std::string() : found.back();
}

// Every row against the kernel's header: the name it shows, or the lower-case of its name for
// the bit, at the kernel's word and bit, and for a word the kernel fills from one register,
// that register's bit. And every bit of those words the header defines has a row.
TEST(FlagTable, AgreesWithTheKernelHeader) {
    const std::string path = KernelFeatureHeader();
    if (path.empty()) GTEST_SKIP() << "no kernel headers (scripts/install-deps.sh --test installs them)";
    struct Define {
        std::string name;  // as the kernel shows it, else its name lower-cased
        bool shown = false;
    };
    std::map<unsigned, Define> defines;      // by word * 32 + bit
    std::map<unsigned, CpuidBit> registers;  // the words filled from one register: its leaf
    const std::regex wordLine(R"(CPUID level (0x[0-9a-fA-F]+)(?::(\d+))?\b(.*)word (\d+))");
    const std::regex defineLine(
        R"re(#define X86_FEATURE_(\w+)\s+\(\s*(\d+)\s*\*\s*32\s*\+\s*(\d+)\)\s*/\*\s*("([^"]*)")?)re");
    std::ifstream header(path);
    for (std::string line; std::getline(header, line);) {
        std::smatch m;
        if (std::regex_search(line, m, wordLine)) {
            const std::string rest = m[3];
            Register reg = Register::Edx;  // the words that name no register read EDX
            if (rest.find("EAX") != std::string::npos) reg = Register::Eax;
            if (rest.find("EBX") != std::string::npos) reg = Register::Ebx;
            if (rest.find("ECX") != std::string::npos) reg = Register::Ecx;
            registers[static_cast<unsigned>(std::stoul(m[4]))] =
                CpuidBit{static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)),
                         m[2].matched ? static_cast<uint32_t>(std::stoul(m[2])) : 0u, reg, 0};
        } else if (std::regex_search(line, m, defineLine)) {
            std::string name = m[5].matched ? std::string(m[5]) : std::string(m[1]);
            if (!m[5].matched)
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char ch) { return std::tolower(ch); });
            defines[static_cast<unsigned>(std::stoul(m[2]) * 32 + std::stoul(m[3]))] = {name, m[5].matched};
        }
    }
    ASSERT_GT(defines.size(), 300u) << path;
    std::set<unsigned> rows;
    for (const FlagRow& row : kFlagRows) {
        const std::string name(row.name.View());
        rows.insert(row.kernelPosition);
        const auto define = defines.find(row.kernelPosition);
        if (define == defines.end()) {
            // The kernel's words end at 32; a bit the header does not know is the library's own name.
            EXPECT_TRUE(row.kernelPosition >= 32 * 32 || row.source == NameSource::Own)
                << name << " is not in " << path;
            continue;
        }
        EXPECT_EQ(name, define->second.name) << "at " << row.kernelPosition / 32 << ":" << row.kernelPosition % 32;
        EXPECT_EQ(row.source == NameSource::Shown, define->second.shown) << name;
        const auto word = registers.find(row.kernelPosition / 32u);
        if (word == registers.end()) continue;
        EXPECT_EQ(row.where.leaf, word->second.leaf) << name;
        EXPECT_EQ(row.where.subLeaf, word->second.subLeaf) << name;
        EXPECT_EQ(row.where.reg, word->second.reg) << name;
        EXPECT_EQ(row.where.bit, row.kernelPosition % 32) << name;
    }
    for (const auto& [position, define] : defines) {
        const auto word = registers.find(position / 32);
        // Word 2 is Transmeta's leaf 0x80860001, which the flags do not read.
        if (word == registers.end() || word->second.leaf == 0x80860001u) continue;
        EXPECT_TRUE(rows.count(position))
            << define.name << " (" << position / 32 << ":" << position % 32 << ") has no row";
    }
}

// docs/flags.md lists every row with its bit and where its name comes from, in the list's order.
TEST(FlagTable, DocumentedRowByRow) {
    std::ifstream doc(std::string(PULSIMO_TEST_DATA) + "/../../docs/flags.md");
    ASSERT_TRUE(doc) << "docs/flags.md";
    const std::regex rowLine(
        R"(^\| `([a-z0-9_]+)` \| 0x([0-9A-F]{8}) \| (\d+) \| E([ABCD])X \| (\d+) \| [^|]+ \| (\w+) \|)");
    size_t at = 0;
    for (std::string line; std::getline(doc, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, rowLine)) continue;
        ASSERT_LT(at, std::size(kFlagRows)) << "a row too many: " << line;
        const FlagRow& row = kFlagRows[at++];
        EXPECT_EQ(m[1], std::string(row.name.View()));
        EXPECT_EQ(std::stoul(m[2], nullptr, 16), row.where.leaf) << line;
        EXPECT_EQ(std::stoul(m[3]), row.where.subLeaf) << line;
        EXPECT_EQ(std::string(m[4]), std::string(1, "ABCD"[static_cast<int>(row.where.reg)])) << line;
        EXPECT_EQ(std::stoul(m[5]), row.where.bit) << line;
        const char* source = row.source == NameSource::Shown    ? "shown"
                             : row.source == NameSource::Define ? "define"
                                                                : "own";
        EXPECT_EQ(std::string(m[6]), source) << line;
    }
    EXPECT_EQ(at, std::size(kFlagRows));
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
    for (const uint32_t base : {0x40000000u, 0x80000000u, 0xC0000000u}) {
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

// Our flags that the kernel shows: it keeps some bits without showing them.
Flags Shown(const Flags& flags) {
    Flags shown;
    std::copy_if(flags.begin(), flags.end(), std::back_inserter(shown),
                 [](const std::string& f) { return KernelShows(f); });
    return shown;
}

// Nearly all we name that the kernel shows it lists too, and we name nearly all it lists: the
// rest are flags of the kernel's own decisions and of leaves not read here (docs/flags.md), and
// bits it clears for features it does not use. The kernel builds its list from the CPUID it
// executes itself, so that is what we compare where we can read it; under some hypervisors a
// program's CPUID differs, and then its figures are shown only.
TEST(ModernFlagsOnThisMachine, AgreeWithTheKernel) {
    const Flags kernel = KernelFlagsOfProcessor0();
    if (kernel.empty()) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
    const LeafTable program = CaptureProcessor0();
    const LeafTable kernelView = CaptureProcessor0ByTheKernel();
    const Agreement asProgram = Compare("CPUID of a program", Shown(Decoded(DecodeFlags, program)), kernel);
    const Agreement agreement = kernelView.empty()
                                    ? asProgram
                                    : Compare("CPUID of the kernel", Shown(Decoded(DecodeFlags, kernelView)), kernel);
    if (!kernelView.empty() && kernelView != program) std::cout << "  (the kernel's CPUID differs from a program's)\n";
    EXPECT_GE(agreement.ofOurs, 0.95);
    EXPECT_GE(agreement.ofKernel, 0.90);
    EXPECT_TRUE(agreement.sameOrder);
}

// The register states the operating system enables, as XGETBV reads them, against the flags the
// kernel shows: it hides AVX and AVX-512 where it does not enable their state.
TEST(ModernFlagsOnThisMachine, RegisterStatesTheKernelEnables) {
    const Flags kernel = KernelFlagsOfProcessor0();
    if (kernel.empty()) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
    const std::optional<uint64_t> xcr0 = RealPlatform()->ReadXcr0();
    EXPECT_EQ(xcr0.has_value(), Has(kernel, "xsave")) << "XGETBV where the kernel enables XSAVE, and only there";
    if (!xcr0) return;
    std::cout << "XCR0 " << std::hex << *xcr0 << std::dec << ":";
    for (const std::string& state : EnabledStates(*xcr0)) std::cout << " " << state;
    std::cout << "\n";
    EXPECT_TRUE(Enables(*xcr0, "sse"));
    for (const auto& [flag, state] : {
             std::pair{"avx",      "avx"   },
             std::pair{"avx512f",  "avx512"},
             std::pair{"amx_tile", "amx"   }
    })
        EXPECT_TRUE(!Has(kernel, flag) || Enables(*xcr0, state)) << flag << " shown without the " << state << " state";
}

}  // namespace
}  // namespace kv::modern
