// The feature sets, serial number and logical count of the sample dumps. The expected
// values were worked out by hand from each dump's registers: leaf 0 (highest standard leaf,
// vendor), leaf 1 (EAX signature, EBX bits 16 to 23, ECX and EDX feature bits), leaf 3
// (serial EDX and ECX), leaf 0x80000000 (highest extended leaf), 0x80000001 EDX and
// 0x80000007 EDX, read against the slots of the vendor's feature style.
#include <gtest/gtest.h>

#include <string>

#include "kvCpu40/kvCpu.h"
#include "tests/support/Machines.h"

namespace kv {
namespace {

struct SetRow {
    bool available;
    uint32_t count;
    const char* present;  // mnemonics of the available features, in bit order
};

struct DumpRow {
    const char* file;
    uint8_t processor;
    SetRow standard, standardExtended, extended, powerManagement;
    bool serialAvailable;
    const char* serialText;
    const char* serialHex;
};

std::string Present(const Ref<ICpuFeatureSet>& set) {
    std::string text;
    for (int bit = 0; bit < 32; ++bit) {
        Ref<ICpuFeature> feature = set->GetFeature(static_cast<uint8_t>(bit));
        if (feature->GetBitIndex() != kNoFeature && feature->GetAvailable()->GetValue())
            text += (text.empty() ? "" : " ") + feature->GetMnemonic();
    }
    return text;
}

void ExpectSet(const Ref<ICpuFeatureSet>& set, const SetRow& row, const std::string& where) {
    EXPECT_EQ(set->GetAvailable()->GetValue(), row.available) << where;
    EXPECT_EQ(set->GetCount()->GetValue(), row.count) << where;
    EXPECT_EQ(Present(set), row.present) << where;
}

const SetRow kNone = {false, 0, ""};

// Leaf 1 EDX bit 18 gives the serial's availability; leaf 3 counts only where the highest
// standard leaf reaches it.
const DumpRow kDumps[] = {
  // AuthenticAMD, AMD style. Leaf 1 EDX 008001BF; 80000001 EDX 808009BF; highest
  // extended leaf 80000005, so no power-management set.
    {"amd-k6-2-chomper-0580.txt",
     0, {true, 30, "FPU VME DE PSE TSC MSR MCE CX8 MMX"},
     {true, 3, ""},
     {true, 24, "FPU VME DE PSE TSC MSR MCE CX8 SEP MMX 3DNOW"},
     kNone,                                                                                                      false,
     "0000-0580-0000-0000-0000-0000",                                                                                                                    "000005800000000000000000"},
 // AuthenticAMD. Leaf 1 ECX 7ED8320B (bits 7, 8, 10 clear), EDX 178BFBFF; 80000001 EDX
  // 2FD3FBFF (MP and the 3DNow! bits clear); 80000007 EDX 00006799 (bits 0, 3, 4).
    {"amd-ryzen5-3600-870f10.txt",
     0, {true, 30, "FPU VME DE PSE TSC MSR PAE MCE CX8 APIC SEP MTRR PGE MCA CMOV PAT PSE36 CLFSH MMX FXSR SSE SSE2 HTT"},
     {true, 3, ""},
     {true, 24, "FPU VME DE PSE TSC MSR PAE MCE CX8 APIC SEP MTRR PGE MCA CMOV PAT NX MMX+ MMX FXSR LM"},
     {true, 6, "TS TPP TM"},
     false,                                                                                                             "0087-0F10-0000-0000-0000-0000",
     "00870F100000000000000000"                                                                                                                                                    },
 // CentaurHauls, generic style. Leaf 1 EDX 008001B5; 80000001 EDX 808001B5, whose bit
  // 31 no generic row names.
    {"centaur-winchip2a-0587.txt",
     0, {true, 30, "FPU DE TSC MSR MCE CX8 MMX"},
     {true, 3, ""},
     {true, 19, "FPU DE TSC MSR MCE CX8 MMX"},
     kNone,                                                                                                      false,
     "0000-0587-0000-0000-0000-0000",                                                                                                                    "000005870000000000000000"},
 // CyrixInstead, leaves 0 and 1 only: leaf 1 EDX 00000105.
    {"cyrix-6x86-0520.txt",
     0, {true, 30, "FPU DE CX8"},
     {true, 3, ""},
     kNone,                                                                                               kNone,
     false,                                                                                                             "0000-0520-0000-0000-0000-0000",
     "000005200000000000000000"                                                                                                                                                    },
 // GenuineIntel, highest leaf 2, no extended level. Leaf 1 EDX 0383F9FF (APIC clear).
    {"intel-celeron-coppermine-0686.txt",
     0, {true, 30, "FPU VME DE PSE TSC MSR PAE MCE CX8 SEP MTRR PGE MCA CMOV PAT PSE36 MMX FXSR SSE"},
     {true, 3, ""},
     kNone,                                                                                               kNone,
     false,                                                                                                             "0000-0686-0000-0000-0000-0000",
     "000006860000000000000000"                                                                                                                                                    },
 // GenuineIntel. Leaf 1 ECX 7FFAFBFF (EST and TM2, not CID), EDX BFEBFBFF; 80000001 EDX
  // 2C100000 sets only bits no generic row names; the level reaches 80000007, but the
  // generic power-management set is empty.
    {"intel-core-i7-4770-306c3.txt",
     0, {true, 30,
      "FPU VME DE PSE TSC MSR PAE MCE CX8 APIC SEP MTRR PGE MCA CMOV PAT PSE36 CLFSH DTES ACPI MMX FXSR SSE SSE2 SS "
      "HTT TM SBF"},
     {true, 3, "EST TM2"},
     {true, 19, ""},
     {true, 0, ""},
     false,                                                                                                             "0003-06C3-0000-0000-0000-0000",
     "000306C30000000000000000"                                                                                                                                                    },
 // GenuineIntel, highest leaf 3, serial number on. Leaf 1 EDX 0387FBFF; leaf 3 differs
  // between the two processors.
    {"intel-pentium3-katmai-dual-0673.txt",
     0, {true, 30, "FPU VME DE PSE TSC MSR PAE MCE CX8 APIC SEP MTRR PGE MCA CMOV PAT PSE36 PSN MMX FXSR SSE"},
     {true, 3, ""},
     kNone,                                                                                               kNone,
     true,                                                                                                              "0000-0673-0000-6778-4CEC-C782",
     "00000673000067784CECC782"                                                                                                                                                    },
    {"intel-pentium3-katmai-dual-0673.txt",
     1, {true, 30, "FPU VME DE PSE TSC MSR PAE MCE CX8 APIC SEP MTRR PGE MCA CMOV PAT PSE36 PSN MMX FXSR SSE"},
     {true, 3, ""},
     kNone,                                                                                               kNone,
     true,                                                                                                              "0000-0673-0002-DE53-779D-7EC9",
     "000006730002DE53779D7EC9"                                                                                                                                                    },
 // RiseRiseRise, generic style. Leaf 1 EDX 00800011.
    {"rise-mp6-0521.txt",
     0, {true, 30, "FPU TSC MMX"},
     {true, 3, ""},
     kNone,                                                                                               kNone,
     false,                                                                                                             "0000-0521-0000-0000-0000-0000",
     "000005210000000000000000"                                                                                                                                                    },
};

TEST(CapabilitiesDumpsTest, FeatureSetsAndSerialNumbers) {
    for (const DumpRow& row : kDumps) {
        UseDump(row.file);
        const std::string where = std::string(row.file) + " #" + std::to_string(row.processor);
        Ref<IProcessorInformation> processor = kvCpu().GetProcessor(row.processor);
        Ref<IProcessorFeatures> features = processor->GetFeatures();
        ExpectSet(features->GetStandard(), row.standard, where + " standard");
        ExpectSet(features->GetStandardExtended(), row.standardExtended, where + " standard extended");
        ExpectSet(features->GetExtended(), row.extended, where + " extended");
        ExpectSet(features->GetPowerManagement(), row.powerManagement, where + " power management");
        Ref<IProcessorSerial> serial = processor->GetSerial();
        EXPECT_EQ(serial->GetAvailable()->GetValue(), row.serialAvailable) << where;
        EXPECT_EQ(serial->AsString(), row.serialText) << where;
        EXPECT_EQ(serial->AsHexString(), row.serialHex) << where;
    }
}

TEST(CapabilitiesDumpsTest, LogicalCounts) {
    struct Case {
        const char* file;
        uint32_t count;
    } cases[] = {
        {"amd-k6-2-chomper-0580.txt",           1      },
        {"amd-ryzen5-3600-870f10.txt",          12 * 12}, // hyper-threading, EBX bits 16 to 23 = 0x0C
        {"cyrix-6x86-0520.txt",                 1      }, // EBX 00530000, but no hyper-threading
        {"intel-core-i7-4770-306c3.txt",        8 * 16 }, // EBX bits 16 to 23 = 0x10
        {"intel-pentium3-katmai-dual-0673.txt", 2      },
    };
    for (const Case& c : cases) {
        UseDump(c.file);
        EXPECT_EQ(kvCpu().GetProcessorCount()->GetLogicalCount()->GetValue(), c.count) << c.file;
    }
}

}  // namespace
}  // namespace kv
