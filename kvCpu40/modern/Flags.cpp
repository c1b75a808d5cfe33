#include "kvCpu40/modern/Flags.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/modern/CpuidBit.h"
#include "kvCpu40/modern/InlineText.h"

namespace kv::modern {

namespace {

// A set of makers, one bit per Maker.
using Makers = uint32_t;

template <typename... M>
constexpr Makers Only(M... makers) {
    return ((Makers{1} << static_cast<unsigned>(makers)) | ...);
}

constexpr Makers kAnyMaker = ~Makers{0};
// Bits AMD defined in its own leaves or in bits Intel leaves reserved; Hygon builds on
// AMD's design.
constexpr Makers kAmd = Only(Maker::Amd, Maker::Hygon);
// 3DNow! at AMD's bit: also the WinChip 2 and the C3 of Centaur, Cyrix and NSC's Geode.
constexpr Makers k3dNow = Only(Maker::Amd, Maker::Hygon, Maker::Centaur, Maker::Cyrix, Maker::Nsc);
// The Centaur leaves (0xC0000000 range) of VIA and Zhaoxin processors.
constexpr Makers kCentaur = Only(Maker::Centaur, Maker::Zhaoxin);

// The kernel's position of a flag: its capability word and bit. /proc/cpuinfo lists flags
// in this order.
constexpr uint16_t K(unsigned word, unsigned bit) { return static_cast<uint16_t>(word * 32 + bit); }

using enum Register;

struct FlagRow {
    uint16_t kernelPosition;
    CpuidBit where;
    InlineText<23> name;
    Makers makers;
};

// Every CPUID feature bit the kernel shows in /proc/cpuinfo, from the leaves decoded here,
// in the kernel's order. Bits the kernel keeps but does not show (it gives them no name) have
// no row; so leaf 0x80000021, 0x14, 0x19 and sub-leaf 2 of leaf 7 have none. The kernel's
// own flags that come from no single CPUID bit are described in docs/flags.md.
constexpr FlagRow kFlags[] = {
  // Word 0: leaf 1 EDX.
    {K(0,  0),  {0x00000001, 0, Edx, 0},  "fpu",                 kAnyMaker},
    {K(0,  1),  {0x00000001, 0, Edx, 1},  "vme",                 kAnyMaker},
    {K(0,  2),  {0x00000001, 0, Edx, 2},  "de",                  kAnyMaker},
    {K(0,  3),  {0x00000001, 0, Edx, 3},  "pse",                 kAnyMaker},
    {K(0,  4),  {0x00000001, 0, Edx, 4},  "tsc",                 kAnyMaker},
    {K(0,  5),  {0x00000001, 0, Edx, 5},  "msr",                 kAnyMaker},
    {K(0,  6),  {0x00000001, 0, Edx, 6},  "pae",                 kAnyMaker},
    {K(0,  7),  {0x00000001, 0, Edx, 7},  "mce",                 kAnyMaker},
    {K(0,  8),  {0x00000001, 0, Edx, 8},  "cx8",                 kAnyMaker},
    {K(0,  9),  {0x00000001, 0, Edx, 9},  "apic",                kAnyMaker},
    {K(0,  11), {0x00000001, 0, Edx, 11}, "sep",                 kAnyMaker},
    {K(0,  12), {0x00000001, 0, Edx, 12}, "mtrr",                kAnyMaker},
    {K(0,  13), {0x00000001, 0, Edx, 13}, "pge",                 kAnyMaker},
    {K(0,  14), {0x00000001, 0, Edx, 14}, "mca",                 kAnyMaker},
    {K(0,  15), {0x00000001, 0, Edx, 15}, "cmov",                kAnyMaker},
    {K(0,  16), {0x00000001, 0, Edx, 16}, "pat",                 kAnyMaker},
    {K(0,  17), {0x00000001, 0, Edx, 17}, "pse36",               kAnyMaker},
    {K(0,  18), {0x00000001, 0, Edx, 18}, "pn",                  kAnyMaker},
    {K(0,  19), {0x00000001, 0, Edx, 19}, "clflush",             kAnyMaker},
    {K(0,  21), {0x00000001, 0, Edx, 21}, "dts",                 kAnyMaker},
    {K(0,  22), {0x00000001, 0, Edx, 22}, "acpi",                kAnyMaker},
    {K(0,  23), {0x00000001, 0, Edx, 23}, "mmx",                 kAnyMaker},
    {K(0,  24), {0x00000001, 0, Edx, 24}, "fxsr",                kAnyMaker},
    {K(0,  25), {0x00000001, 0, Edx, 25}, "sse",                 kAnyMaker},
    {K(0,  26), {0x00000001, 0, Edx, 26}, "sse2",                kAnyMaker},
    {K(0,  27), {0x00000001, 0, Edx, 27}, "ss",                  kAnyMaker},
    {K(0,  28), {0x00000001, 0, Edx, 28}, "ht",                  kAnyMaker},
    {K(0,  29), {0x00000001, 0, Edx, 29}, "tm",                  kAnyMaker},
    {K(0,  30), {0x00000001, 0, Edx, 30}, "ia64",                kAnyMaker},
    {K(0,  31), {0x00000001, 0, Edx, 31}, "pbe",                 kAnyMaker},
 // Word 1: leaf 0x80000001 EDX, without the bits that repeat leaf 1 EDX.
    {K(1,  11), {0x80000001, 0, Edx, 11}, "syscall",             kAnyMaker},
    {K(1,  19), {0x80000001, 0, Edx, 19}, "mp",                  kAmd     },
    {K(1,  20), {0x80000001, 0, Edx, 20}, "nx",                  kAnyMaker},
    {K(1,  22), {0x80000001, 0, Edx, 22}, "mmxext",              kAmd     },
    {K(1,  25), {0x80000001, 0, Edx, 25}, "fxsr_opt",            kAmd     },
    {K(1,  26), {0x80000001, 0, Edx, 26}, "pdpe1gb",             kAnyMaker},
    {K(1,  27), {0x80000001, 0, Edx, 27}, "rdtscp",              kAnyMaker},
    {K(1,  29), {0x80000001, 0, Edx, 29}, "lm",                  kAnyMaker},
    {K(1,  30), {0x80000001, 0, Edx, 30}, "3dnowext",            kAmd     },
    {K(1,  31), {0x80000001, 0, Edx, 31}, "3dnow",               k3dNow   },
 // Word 3: the kernel's own word; these two of its flags are plain CPUID bits.
    {K(3,  19), {0x80000007, 0, Edx, 12}, "acc_power",           kAmd     },
    {K(3,  28), {0x00000006, 0, Ecx, 0},  "aperfmperf",          kAnyMaker},
 // Word 4: leaf 1 ECX (bit 27, OSXSAVE, is not shown).
    {K(4,  0),  {0x00000001, 0, Ecx, 0},  "pni",                 kAnyMaker},
    {K(4,  1),  {0x00000001, 0, Ecx, 1},  "pclmulqdq",           kAnyMaker},
    {K(4,  2),  {0x00000001, 0, Ecx, 2},  "dtes64",              kAnyMaker},
    {K(4,  3),  {0x00000001, 0, Ecx, 3},  "monitor",             kAnyMaker},
    {K(4,  4),  {0x00000001, 0, Ecx, 4},  "ds_cpl",              kAnyMaker},
    {K(4,  5),  {0x00000001, 0, Ecx, 5},  "vmx",                 kAnyMaker},
    {K(4,  6),  {0x00000001, 0, Ecx, 6},  "smx",                 kAnyMaker},
    {K(4,  7),  {0x00000001, 0, Ecx, 7},  "est",                 kAnyMaker},
    {K(4,  8),  {0x00000001, 0, Ecx, 8},  "tm2",                 kAnyMaker},
    {K(4,  9),  {0x00000001, 0, Ecx, 9},  "ssse3",               kAnyMaker},
    {K(4,  10), {0x00000001, 0, Ecx, 10}, "cid",                 kAnyMaker},
    {K(4,  11), {0x00000001, 0, Ecx, 11}, "sdbg",                kAnyMaker},
    {K(4,  12), {0x00000001, 0, Ecx, 12}, "fma",                 kAnyMaker},
    {K(4,  13), {0x00000001, 0, Ecx, 13}, "cx16",                kAnyMaker},
    {K(4,  14), {0x00000001, 0, Ecx, 14}, "xtpr",                kAnyMaker},
    {K(4,  15), {0x00000001, 0, Ecx, 15}, "pdcm",                kAnyMaker},
    {K(4,  17), {0x00000001, 0, Ecx, 17}, "pcid",                kAnyMaker},
    {K(4,  18), {0x00000001, 0, Ecx, 18}, "dca",                 kAnyMaker},
    {K(4,  19), {0x00000001, 0, Ecx, 19}, "sse4_1",              kAnyMaker},
    {K(4,  20), {0x00000001, 0, Ecx, 20}, "sse4_2",              kAnyMaker},
    {K(4,  21), {0x00000001, 0, Ecx, 21}, "x2apic",              kAnyMaker},
    {K(4,  22), {0x00000001, 0, Ecx, 22}, "movbe",               kAnyMaker},
    {K(4,  23), {0x00000001, 0, Ecx, 23}, "popcnt",              kAnyMaker},
    {K(4,  24), {0x00000001, 0, Ecx, 24}, "tsc_deadline_timer",  kAnyMaker},
    {K(4,  25), {0x00000001, 0, Ecx, 25}, "aes",                 kAnyMaker},
    {K(4,  26), {0x00000001, 0, Ecx, 26}, "xsave",               kAnyMaker},
    {K(4,  28), {0x00000001, 0, Ecx, 28}, "avx",                 kAnyMaker},
    {K(4,  29), {0x00000001, 0, Ecx, 29}, "f16c",                kAnyMaker},
    {K(4,  30), {0x00000001, 0, Ecx, 30}, "rdrand",              kAnyMaker},
    {K(4,  31), {0x00000001, 0, Ecx, 31}, "hypervisor",          kAnyMaker},
 // Word 5: leaf 0xC0000001 EDX, the PadLock units.
    {K(5,  2),  {0xC0000001, 0, Edx, 2},  "rng",                 kCentaur },
    {K(5,  3),  {0xC0000001, 0, Edx, 3},  "rng_en",              kCentaur },
    {K(5,  6),  {0xC0000001, 0, Edx, 6},  "ace",                 kCentaur },
    {K(5,  7),  {0xC0000001, 0, Edx, 7},  "ace_en",              kCentaur },
    {K(5,  8),  {0xC0000001, 0, Edx, 8},  "ace2",                kCentaur },
    {K(5,  9),  {0xC0000001, 0, Edx, 9},  "ace2_en",             kCentaur },
    {K(5,  10), {0xC0000001, 0, Edx, 10}, "phe",                 kCentaur },
    {K(5,  11), {0xC0000001, 0, Edx, 11}, "phe_en",              kCentaur },
    {K(5,  12), {0xC0000001, 0, Edx, 12}, "pmm",                 kCentaur },
    {K(5,  13), {0xC0000001, 0, Edx, 13}, "pmm_en",              kCentaur },
 // Word 6: leaf 0x80000001 ECX. Intel defines bits 0, 5 and 8 alike and reserves the rest.
    {K(6,  0),  {0x80000001, 0, Ecx, 0},  "lahf_lm",             kAnyMaker},
    {K(6,  1),  {0x80000001, 0, Ecx, 1},  "cmp_legacy",          kAmd     },
    {K(6,  2),  {0x80000001, 0, Ecx, 2},  "svm",                 kAmd     },
    {K(6,  3),  {0x80000001, 0, Ecx, 3},  "extapic",             kAmd     },
    {K(6,  4),  {0x80000001, 0, Ecx, 4},  "cr8_legacy",          kAmd     },
    {K(6,  5),  {0x80000001, 0, Ecx, 5},  "abm",                 kAnyMaker},
    {K(6,  6),  {0x80000001, 0, Ecx, 6},  "sse4a",               kAmd     },
    {K(6,  7),  {0x80000001, 0, Ecx, 7},  "misalignsse",         kAmd     },
    {K(6,  8),  {0x80000001, 0, Ecx, 8},  "3dnowprefetch",       kAnyMaker},
    {K(6,  9),  {0x80000001, 0, Ecx, 9},  "osvw",                kAmd     },
    {K(6,  10), {0x80000001, 0, Ecx, 10}, "ibs",                 kAmd     },
    {K(6,  11), {0x80000001, 0, Ecx, 11}, "xop",                 kAmd     },
    {K(6,  12), {0x80000001, 0, Ecx, 12}, "skinit",              kAmd     },
    {K(6,  13), {0x80000001, 0, Ecx, 13}, "wdt",                 kAmd     },
    {K(6,  15), {0x80000001, 0, Ecx, 15}, "lwp",                 kAmd     },
    {K(6,  16), {0x80000001, 0, Ecx, 16}, "fma4",                kAmd     },
    {K(6,  17), {0x80000001, 0, Ecx, 17}, "tce",                 kAmd     },
    {K(6,  19), {0x80000001, 0, Ecx, 19}, "nodeid_msr",          kAmd     },
    {K(6,  21), {0x80000001, 0, Ecx, 21}, "tbm",                 kAmd     },
    {K(6,  22), {0x80000001, 0, Ecx, 22}, "topoext",             kAmd     },
    {K(6,  23), {0x80000001, 0, Ecx, 23}, "perfctr_core",        kAmd     },
    {K(6,  24), {0x80000001, 0, Ecx, 24}, "perfctr_nb",          kAmd     },
    {K(6,  26), {0x80000001, 0, Ecx, 26}, "bpext",               kAmd     },
    {K(6,  27), {0x80000001, 0, Ecx, 27}, "ptsc",                kAmd     },
    {K(6,  28), {0x80000001, 0, Ecx, 28}, "perfctr_llc",         kAmd     },
    {K(6,  29), {0x80000001, 0, Ecx, 29}, "mwaitx",              kAmd     },
 // Word 7: the kernel's word of bits gathered from several leaves.
    {K(7,  2),  {0x80000007, 0, Edx, 9},  "cpb",                 kAmd     },
    {K(7,  3),  {0x00000006, 0, Ecx, 3},  "epb",                 kAnyMaker},
    {K(7,  8),  {0x80000007, 0, Edx, 7},  "hw_pstate",           kAmd     },
    {K(7,  9),  {0x80000007, 0, Edx, 11}, "proc_feedback",       kAmd     },
    {K(7,  14), {0x00000007, 1, Ebx, 0},  "intel_ppin",          kAnyMaker},
    {K(7,  18), {0x80000008, 0, Ebx, 6},  "mba",                 kAmd     },
 // Word 9: leaf 7 sub-leaf 0 EBX (bits 6 and 13 are not shown).
    {K(9,  0),  {0x00000007, 0, Ebx, 0},  "fsgsbase",            kAnyMaker},
    {K(9,  1),  {0x00000007, 0, Ebx, 1},  "tsc_adjust",          kAnyMaker},
    {K(9,  2),  {0x00000007, 0, Ebx, 2},  "sgx",                 kAnyMaker},
    {K(9,  3),  {0x00000007, 0, Ebx, 3},  "bmi1",                kAnyMaker},
    {K(9,  4),  {0x00000007, 0, Ebx, 4},  "hle",                 kAnyMaker},
    {K(9,  5),  {0x00000007, 0, Ebx, 5},  "avx2",                kAnyMaker},
    {K(9,  7),  {0x00000007, 0, Ebx, 7},  "smep",                kAnyMaker},
    {K(9,  8),  {0x00000007, 0, Ebx, 8},  "bmi2",                kAnyMaker},
    {K(9,  9),  {0x00000007, 0, Ebx, 9},  "erms",                kAnyMaker},
    {K(9,  10), {0x00000007, 0, Ebx, 10}, "invpcid",             kAnyMaker},
    {K(9,  11), {0x00000007, 0, Ebx, 11}, "rtm",                 kAnyMaker},
    {K(9,  12), {0x00000007, 0, Ebx, 12}, "cqm",                 kAnyMaker},
    {K(9,  14), {0x00000007, 0, Ebx, 14}, "mpx",                 kAnyMaker},
    {K(9,  15), {0x00000007, 0, Ebx, 15}, "rdt_a",               kAnyMaker},
    {K(9,  16), {0x00000007, 0, Ebx, 16}, "avx512f",             kAnyMaker},
    {K(9,  17), {0x00000007, 0, Ebx, 17}, "avx512dq",            kAnyMaker},
    {K(9,  18), {0x00000007, 0, Ebx, 18}, "rdseed",              kAnyMaker},
    {K(9,  19), {0x00000007, 0, Ebx, 19}, "adx",                 kAnyMaker},
    {K(9,  20), {0x00000007, 0, Ebx, 20}, "smap",                kAnyMaker},
    {K(9,  21), {0x00000007, 0, Ebx, 21}, "avx512ifma",          kAnyMaker},
    {K(9,  23), {0x00000007, 0, Ebx, 23}, "clflushopt",          kAnyMaker},
    {K(9,  24), {0x00000007, 0, Ebx, 24}, "clwb",                kAnyMaker},
    {K(9,  25), {0x00000007, 0, Ebx, 25}, "intel_pt",            kAnyMaker},
    {K(9,  26), {0x00000007, 0, Ebx, 26}, "avx512pf",            kAnyMaker},
    {K(9,  27), {0x00000007, 0, Ebx, 27}, "avx512er",            kAnyMaker},
    {K(9,  28), {0x00000007, 0, Ebx, 28}, "avx512cd",            kAnyMaker},
    {K(9,  29), {0x00000007, 0, Ebx, 29}, "sha_ni",              kAnyMaker},
    {K(9,  30), {0x00000007, 0, Ebx, 30}, "avx512bw",            kAnyMaker},
    {K(9,  31), {0x00000007, 0, Ebx, 31}, "avx512vl",            kAnyMaker},
 // Word 10: leaf 0xD sub-leaf 1 EAX (bit 4, XFD, is not shown).
    {K(10, 0),  {0x0000000D, 1, Eax, 0},  "xsaveopt",            kAnyMaker},
    {K(10, 1),  {0x0000000D, 1, Eax, 1},  "xsavec",              kAnyMaker},
    {K(10, 2),  {0x0000000D, 1, Eax, 2},  "xgetbv1",             kAnyMaker},
    {K(10, 3),  {0x0000000D, 1, Eax, 3},  "xsaves",              kAnyMaker},
 // Word 12: leaf 7 sub-leaf 1 EAX; only these four are shown.
    {K(12, 4),  {0x00000007, 1, Eax, 4},  "avx_vnni",            kAnyMaker},
    {K(12, 5),  {0x00000007, 1, Eax, 5},  "avx512_bf16",         kAnyMaker},
    {K(12, 17), {0x00000007, 1, Eax, 17}, "fred",                kAnyMaker},
    {K(12, 26), {0x00000007, 1, Eax, 26}, "lam",                 kAnyMaker},
 // Word 13: leaf 0x80000008 EBX. Intel defines bit 9 alike.
    {K(13, 0),  {0x80000008, 0, Ebx, 0},  "clzero",              kAmd     },
    {K(13, 1),  {0x80000008, 0, Ebx, 1},  "irperf",              kAmd     },
    {K(13, 2),  {0x80000008, 0, Ebx, 2},  "xsaveerptr",          kAmd     },
    {K(13, 4),  {0x80000008, 0, Ebx, 4},  "rdpru",               kAmd     },
    {K(13, 9),  {0x80000008, 0, Ebx, 9},  "wbnoinvd",            kAnyMaker},
    {K(13, 23), {0x80000008, 0, Ebx, 23}, "amd_ppin",            kAmd     },
    {K(13, 25), {0x80000008, 0, Ebx, 25}, "virt_ssbd",           kAmd     },
    {K(13, 27), {0x80000008, 0, Ebx, 27}, "cppc",                kAmd     },
    {K(13, 31), {0x80000008, 0, Ebx, 31}, "brs",                 kAmd     },
 // Word 14: leaf 6 EAX.
    {K(14, 0),  {0x00000006, 0, Eax, 0},  "dtherm",              kAnyMaker},
    {K(14, 1),  {0x00000006, 0, Eax, 1},  "ida",                 kAnyMaker},
    {K(14, 2),  {0x00000006, 0, Eax, 2},  "arat",                kAnyMaker},
    {K(14, 4),  {0x00000006, 0, Eax, 4},  "pln",                 kAnyMaker},
    {K(14, 6),  {0x00000006, 0, Eax, 6},  "pts",                 kAnyMaker},
    {K(14, 7),  {0x00000006, 0, Eax, 7},  "hwp",                 kAnyMaker},
    {K(14, 8),  {0x00000006, 0, Eax, 8},  "hwp_notify",          kAnyMaker},
    {K(14, 9),  {0x00000006, 0, Eax, 9},  "hwp_act_window",      kAnyMaker},
    {K(14, 10), {0x00000006, 0, Eax, 10}, "hwp_epp",             kAnyMaker},
    {K(14, 11), {0x00000006, 0, Eax, 11}, "hwp_pkg_req",         kAnyMaker},
    {K(14, 19), {0x00000006, 0, Eax, 19}, "hfi",                 kAnyMaker},
 // Word 15: leaf 0x8000000A EDX, AMD's virtualization.
    {K(15, 0),  {0x8000000A, 0, Edx, 0},  "npt",                 kAmd     },
    {K(15, 1),  {0x8000000A, 0, Edx, 1},  "lbrv",                kAmd     },
    {K(15, 2),  {0x8000000A, 0, Edx, 2},  "svm_lock",            kAmd     },
    {K(15, 3),  {0x8000000A, 0, Edx, 3},  "nrip_save",           kAmd     },
    {K(15, 4),  {0x8000000A, 0, Edx, 4},  "tsc_scale",           kAmd     },
    {K(15, 5),  {0x8000000A, 0, Edx, 5},  "vmcb_clean",          kAmd     },
    {K(15, 6),  {0x8000000A, 0, Edx, 6},  "flushbyasid",         kAmd     },
    {K(15, 7),  {0x8000000A, 0, Edx, 7},  "decodeassists",       kAmd     },
    {K(15, 10), {0x8000000A, 0, Edx, 10}, "pausefilter",         kAmd     },
    {K(15, 12), {0x8000000A, 0, Edx, 12}, "pfthreshold",         kAmd     },
    {K(15, 13), {0x8000000A, 0, Edx, 13}, "avic",                kAmd     },
    {K(15, 15), {0x8000000A, 0, Edx, 15}, "v_vmsave_vmload",     kAmd     },
    {K(15, 16), {0x8000000A, 0, Edx, 16}, "vgif",                kAmd     },
    {K(15, 18), {0x8000000A, 0, Edx, 18}, "x2avic",              kAmd     },
    {K(15, 20), {0x8000000A, 0, Edx, 20}, "v_spec_ctrl",         kAmd     },
    {K(15, 25), {0x8000000A, 0, Edx, 25}, "vnmi",                kAmd     },
 // Word 16: leaf 7 sub-leaf 0 ECX (bit 7, shadow stacks, is not shown).
    {K(16, 1),  {0x00000007, 0, Ecx, 1},  "avx512vbmi",          kAnyMaker},
    {K(16, 2),  {0x00000007, 0, Ecx, 2},  "umip",                kAnyMaker},
    {K(16, 3),  {0x00000007, 0, Ecx, 3},  "pku",                 kAnyMaker},
    {K(16, 4),  {0x00000007, 0, Ecx, 4},  "ospke",               kAnyMaker},
    {K(16, 5),  {0x00000007, 0, Ecx, 5},  "waitpkg",             kAnyMaker},
    {K(16, 6),  {0x00000007, 0, Ecx, 6},  "avx512_vbmi2",        kAnyMaker},
    {K(16, 8),  {0x00000007, 0, Ecx, 8},  "gfni",                kAnyMaker},
    {K(16, 9),  {0x00000007, 0, Ecx, 9},  "vaes",                kAnyMaker},
    {K(16, 10), {0x00000007, 0, Ecx, 10}, "vpclmulqdq",          kAnyMaker},
    {K(16, 11), {0x00000007, 0, Ecx, 11}, "avx512_vnni",         kAnyMaker},
    {K(16, 12), {0x00000007, 0, Ecx, 12}, "avx512_bitalg",       kAnyMaker},
    {K(16, 13), {0x00000007, 0, Ecx, 13}, "tme",                 kAnyMaker},
    {K(16, 14), {0x00000007, 0, Ecx, 14}, "avx512_vpopcntdq",    kAnyMaker},
    {K(16, 16), {0x00000007, 0, Ecx, 16}, "la57",                kAnyMaker},
    {K(16, 22), {0x00000007, 0, Ecx, 22}, "rdpid",               kAnyMaker},
    {K(16, 24), {0x00000007, 0, Ecx, 24}, "bus_lock_detect",     kAnyMaker},
    {K(16, 25), {0x00000007, 0, Ecx, 25}, "cldemote",            kAnyMaker},
    {K(16, 27), {0x00000007, 0, Ecx, 27}, "movdiri",             kAnyMaker},
    {K(16, 28), {0x00000007, 0, Ecx, 28}, "movdir64b",           kAnyMaker},
    {K(16, 29), {0x00000007, 0, Ecx, 29}, "enqcmd",              kAnyMaker},
    {K(16, 30), {0x00000007, 0, Ecx, 30}, "sgx_lc",              kAnyMaker},
 // Word 17: leaf 0x80000007 EBX, AMD's machine-check features.
    {K(17, 0),  {0x80000007, 0, Ebx, 0},  "overflow_recov",      kAmd     },
    {K(17, 1),  {0x80000007, 0, Ebx, 1},  "succor",              kAmd     },
    {K(17, 3),  {0x80000007, 0, Ebx, 3},  "smca",                kAmd     },
 // Word 18: leaf 7 sub-leaf 0 EDX.
    {K(18, 2),  {0x00000007, 0, Edx, 2},  "avx512_4vnniw",       kAnyMaker},
    {K(18, 3),  {0x00000007, 0, Edx, 3},  "avx512_4fmaps",       kAnyMaker},
    {K(18, 4),  {0x00000007, 0, Edx, 4},  "fsrm",                kAnyMaker},
    {K(18, 8),  {0x00000007, 0, Edx, 8},  "avx512_vp2intersect", kAnyMaker},
    {K(18, 10), {0x00000007, 0, Edx, 10}, "md_clear",            kAnyMaker},
    {K(18, 14), {0x00000007, 0, Edx, 14}, "serialize",           kAnyMaker},
    {K(18, 16), {0x00000007, 0, Edx, 16}, "tsxldtrk",            kAnyMaker},
    {K(18, 18), {0x00000007, 0, Edx, 18}, "pconfig",             kAnyMaker},
    {K(18, 19), {0x00000007, 0, Edx, 19}, "arch_lbr",            kAnyMaker},
    {K(18, 20), {0x00000007, 0, Edx, 20}, "ibt",                 kAnyMaker},
    {K(18, 22), {0x00000007, 0, Edx, 22}, "amx_bf16",            kAnyMaker},
    {K(18, 23), {0x00000007, 0, Edx, 23}, "avx512_fp16",         kAnyMaker},
    {K(18, 24), {0x00000007, 0, Edx, 24}, "amx_tile",            kAnyMaker},
    {K(18, 25), {0x00000007, 0, Edx, 25}, "amx_int8",            kAnyMaker},
    {K(18, 28), {0x00000007, 0, Edx, 28}, "flush_l1d",           kAnyMaker},
    {K(18, 29), {0x00000007, 0, Edx, 29}, "arch_capabilities",   kAnyMaker},
 // Word 19: leaf 0x8000001F EAX, AMD's memory encryption.
    {K(19, 0),  {0x8000001F, 0, Eax, 0},  "sme",                 kAmd     },
    {K(19, 1),  {0x8000001F, 0, Eax, 1},  "sev",                 kAmd     },
    {K(19, 3),  {0x8000001F, 0, Eax, 3},  "sev_es",              kAmd     },
    {K(19, 4),  {0x8000001F, 0, Eax, 4},  "sev_snp",             kAmd     },
    {K(19, 14), {0x8000001F, 0, Eax, 14}, "debug_swap",          kAmd     },
};

// The table is in the kernel's order and names each flag once.
constexpr bool InKernelOrder() {
    for (std::size_t i = 1; i < std::size(kFlags); ++i)
        if (kFlags[i - 1].kernelPosition >= kFlags[i].kernelPosition) return false;
    return true;
}
constexpr bool NamesUnique() {
    for (std::size_t i = 0; i < std::size(kFlags); ++i)
        for (std::size_t j = i + 1; j < std::size(kFlags); ++j)
            if (kFlags[i].name.View() == kFlags[j].name.View()) return false;
    return true;
}
static_assert(InKernelOrder(), "flag rows out of the kernel's order");
static_assert(NamesUnique(), "a flag name appears twice");

}  // namespace

std::vector<std::string> DecodeFlags(const LeafTable& capture) {
    const Makers maker = Only(MakerOf(capture));
    // The rows that apply first, so that the list is allocated once.
    std::array<const FlagRow*, std::size(kFlags)> present{};
    std::size_t count = 0;
    for (const FlagRow& row : kFlags)
        if ((row.makers & maker) != 0 && IsSet(capture, row.where)) present[count++] = &row;
    std::vector<std::string> flags;
    flags.reserve(count);
    for (std::size_t i = 0; i < count; ++i) flags.emplace_back(present[i]->name);
    return flags;
}

}  // namespace kv::modern
