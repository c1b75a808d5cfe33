/*
 * Checks how the processor's vendor is told from the 12-byte string of CPUID leaf 0 on simulated
 * machines, and what the table row behind each vendor holds. UseMachine installs a machine whose
 * leaf table the detection reads. kvCpu().GetProcessor(0)->GetVendor() then runs the detection,
 * and the returned object keeps the row it found. Only an exact match of a known string picks a
 * row; anything else falls to the unknown row.
 */
#include <gtest/gtest.h>

#include <string>

#include "kvCpu40/Vendor.h"
#include "kvCpu40/kvCpu.h"
#include "tests/support/Machines.h"
#include "tests/support/VendorLeaf.h"

namespace kv {
namespace {

using namespace std::string_literals;

// Returns the machine so that a test can change its leaves after detection has run.
std::shared_ptr<SimulatedMachine> UseVendor(const std::string& vendor) {
    return UseMachine(1, [&](LeafTable& leaves, uint32_t) { leaves[0] = VendorLeaf(vendor); });
}

TEST(VendorTest, IntelRegistersInTheirOrder) {
    // The leaf is given as raw register values rather than through VendorLeaf, so the order in
    // which detection joins the registers into the signature is checked too.
    UseMachine(1, [](LeafTable& leaves, uint32_t) { leaves[0] = Regs(1, 0x756E6547, 0x6C65746E, 0x49656E69); });
    Ref<IProcessorVendor> vendor = kvCpu().GetProcessor(0)->GetVendor();
    EXPECT_EQ(vendor->GetVendor(), cvIntel);
    EXPECT_EQ(vendor->GetSignature(), "GenuineIntel");
    EXPECT_EQ(vendor->GetCompanyName(), "Intel Corporation");
}

TEST(VendorTest, EveryVendorStringAndItsRow) {
    // featureStyle and cacheMethod are the small numbers each vendor row carries; every
    // unrecognised string gets the unknown row, whose numbers are 0 and 0.
    struct Case {
        std::string reported;
        TCpuVendor vendor;
        const char* signature;
        const char* company;
        uint8_t featureStyle;
        uint8_t cacheMethod;
    } cases[] = {
        {"GenuineIntel", cvIntel, "GenuineIntel", "Intel Corporation", 1, 0},
        {"AuthenticAMD", cvAmd, "AuthenticAMD", "Advanced Micro Devices", 2, 1},
        {"CyrixInstead", cvCyrix, "CyrixInstead", "Via Technologies Inc", 3, 2},
        {"CentaurHauls", cvVia, "CentaurHauls", "Via Technologies Inc", 0, 1},
        {"NexGenDriven", cvNexGen, "NexGenDriven", "NexGen Inc", 0, 0},
        {"UMC UMC UMC ", cvUmc, "UMC UMC UMC ", "United Microelectronics Corp", 0, 0},
        {"RiseRiseRise", cvRise, "RiseRiseRise", "Rise Technology", 0, 0},
        {"GenuineTMx86", cvTransmeta, "GenuineTMx86", "Transmeta", 2, 1},
 // Nothing but an exact, case-sensitive match of all 12 bytes counts.
        {"genuineintel", cvUnknown, "BadCpuVendor", "Unknown Vendor", 0, 0},
        {"GENUINEINTEL", cvUnknown, "BadCpuVendor", "Unknown Vendor", 0, 0},
        {"UMC UMC UMC\0"s, cvUnknown, "BadCpuVendor", "Unknown Vendor", 0, 0},
        {"UMC UMC UMC_", cvUnknown, "BadCpuVendor", "Unknown Vendor", 0, 0},
        {"Genuine\0ntel"s, cvUnknown, "BadCpuVendor", "Unknown Vendor", 0, 0},
        {"AuthenticAM\0"s, cvUnknown, "BadCpuVendor", "Unknown Vendor", 0, 0},
        {std::string(12, '\0'), cvUnknown, "BadCpuVendor", "Unknown Vendor", 0, 0},
        {"BadCpuVendor", cvUnknown, "BadCpuVendor", "Unknown Vendor", 0, 0},
 // A maker's other vendor strings, and makers without a row, have no vendor of their own.
        {"AMDisbetter!", cvUnknown, "BadCpuVendor", "Unknown Vendor", 0, 0},
        {"VIA VIA VIA ", cvUnknown, "BadCpuVendor", "Unknown Vendor", 0, 0},
        {"TransmetaCPU", cvUnknown, "BadCpuVendor", "Unknown Vendor", 0, 0},
        {"HygonGenuine", cvUnknown, "BadCpuVendor", "Unknown Vendor", 0, 0},
        {"  Shanghai  ", cvUnknown, "BadCpuVendor", "Unknown Vendor", 0, 0},
    };
    for (const Case& c : cases) {
        UseVendor(c.reported);
        Ref<IProcessorVendor> vendor = kvCpu().GetProcessor(0)->GetVendor();
        // PrintToString shows embedded zero bytes escaped, so a failing row can be told apart from
        // its neighbours.
        SCOPED_TRACE(testing::PrintToString(c.reported));
        EXPECT_EQ(vendor->GetVendor(), c.vendor);
        EXPECT_EQ(vendor->GetSignature(), c.signature);
        EXPECT_EQ(vendor->GetCompanyName(), c.company);
        EXPECT_EQ(vendor->GetFeatureStyle(), c.featureStyle);
        EXPECT_EQ(vendor->GetCacheMethod(), c.cacheMethod);
    }
}

TEST(VendorTest, ShortNamesEndWithOneBlankAndValuesOutsideTheTableGiveRowOne) {
    const char* shortNames[] = {"Unknown ", "Intel ", "AMD ",  "Cyrix ",    "Via ",
                                "NexGen ",  "UMC ",   "Rise ", "Transmeta "};
    // The loop runs from cvUnknown to cvTransmeta and indexes shortNames with v - 1, so the nine
    // names map to the nine enum values in order, starting with the unknown row.
    for (uint8_t v = cvUnknown; v <= cvTransmeta; ++v)
        EXPECT_STREQ(VendorInfo(static_cast<TCpuVendor>(v)).ShortName, shortNames[v - 1]);
    // 0, 10 and 255 lie outside that range and must come back as the unknown row rather than
    // reading past the table.
    for (uint8_t v : {0, 10, 255}) EXPECT_STREQ(VendorInfo(static_cast<TCpuVendor>(v)).Signature, "BadCpuVendor");
}

TEST(VendorTest, EveryCallDetectsAfresh) {
    auto machine = UseVendor("AuthenticAMD");
    Ref<IProcessorInformation> processor = kvCpu().GetProcessor(0);
    Ref<IProcessorVendor> first = processor->GetVendor();
    // Changing leaf 0 after the first object was built shows which results are fixed and which are
    // read again.
    machine->Leaves(0)[0] = VendorLeaf("CentaurHauls");
    EXPECT_EQ(first->GetVendor(), cvAmd);  // fixed when it was built
    EXPECT_EQ(processor->GetVendor()->GetVendor(), cvVia);

    // ClearLog empties the CPUID record, so the count below holds only what one GetVendor and one
    // GetCompanyName do; GetCompanyName adds no query of its own.
    machine->ClearLog();
    processor->GetVendor()->GetCompanyName();
    EXPECT_EQ(machine->CpuidCount(), 2u);  // the range check of leaf 0 and leaf 0 itself
}

}  // namespace
}  // namespace kv
