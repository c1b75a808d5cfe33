// Vendor, company, signature and name of each sample dump's processor 0. The expected
// values were worked out from the dumps' registers: the vendor string from leaf 0 EBX, EDX,
// ECX; family, model and stepping from leaf 1 EAX; the source of the name from leaf
// 0x80000000 EAX; the brand string from the bytes of leaves 0x80000002 to 0x80000004.
#include <gtest/gtest.h>

#include <string>

#include "kvCpu40/kvCpu.h"
#include "tests/support/Machines.h"

namespace kv {
namespace {

TEST(IdentificationDumpsTest, SampleProcessors) {
    struct Case {
        const char* file;
        TCpuVendor vendor;
        const char* company;
        uint32_t family, model, stepping;
        bool fromLookup;
        const char* name;
    } cases[] = {
  // 0x580; extended range to 0x80000005, brand "AMD-K6(tm) 3D pr" "ocessor" and NUL bytes
        {"amd-k6-2-chomper-0580.txt",           cvAmd,   "Advanced Micro Devices", 5,  8,   0, false, "AMD-K6(tm) 3D processor"},
 // 0x870F10: family 15 + 8, model 7 * 16 + 1; brand ends in blanks and one NUL byte
        {"amd-ryzen5-3600-870f10.txt",          cvAmd,   "Advanced Micro Devices", 23, 113, 0, false,
         "AMD Ryzen 5 3600 6-Core Processor"                                                                                   },
 // 0x587; extended range to 0x80000005: the brand string, not the table's "IDT WinChip 2"
        {"centaur-winchip2a-0587.txt",          cvVia,   "Via Technologies Inc",   5,  8,   7, false, "IDT WinChip 2-3D"       },
 // 0x520, no extended range: the Cyrix table
        {"cyrix-6x86-0520.txt",                 cvCyrix, "Via Technologies Inc",   5,  2,   0, true,  "Cyrix 6x86"             },
 // 0x686, no extended range: brand index 1 of the Intel table
        {"intel-celeron-coppermine-0686.txt",   cvIntel, "Intel Corporation",      6,  8,   6, true,  "Intel Celeron"          },
 // 0x306C3: model 3 * 16 + 12
        {"intel-core-i7-4770-306c3.txt",        cvIntel, "Intel Corporation",      6,  60,  3, false,
         "Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz"                                                                             },
 // 0x673, no extended range, brand index 0: family 6 model 7 with the 512 KiB level-2
  // descriptor 0x43 in the Intel table
        {"intel-pentium3-katmai-dual-0673.txt", cvIntel, "Intel Corporation",      6,  7,   3, true,  "Intel Pentium III"      },
 // 0x521, no extended range: the Rise table
        {"rise-mp6-0521.txt",                   cvRise,  "Rise Technology",        5,  2,   1, true,  "Rise iDragon II"        },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        UseDump(c.file);
        Ref<IProcessorInformation> processor = kvCpu().GetProcessor(0);
        Ref<IProcessorVendor> vendor = processor->GetVendor();
        EXPECT_EQ(vendor->GetVendor(), c.vendor);
        EXPECT_EQ(vendor->GetCompanyName(), c.company);
        Ref<IProcessorSignature> signature = processor->GetSignature();
        EXPECT_EQ(signature->GetFamily()->GetValue()->GetValue(), c.family);
        EXPECT_EQ(signature->GetModel()->GetValue()->GetValue(), c.model);
        EXPECT_EQ(signature->GetStepping()->GetValue()->GetValue(), c.stepping);
        EXPECT_EQ(signature->AsString(), "x86 Family " + std::to_string(c.family) + " Model " +
                                             std::to_string(c.model) + " Stepping " + std::to_string(c.stepping));
        Ref<IProcessorName> name = processor->GetName();
        EXPECT_EQ(name->GetFromLookup()->GetValue(), c.fromLookup);
        EXPECT_EQ(name->AsString(), c.name);
    }
    UsePlatform(nullptr);
}

}  // namespace
}  // namespace kv
