// The caches of every sample dump, and the names of the Intel ones, worked out from the
// dumps' registers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kvCpu40/ProcessorName.h"
#include "kvCpu40/kvCpu.h"
#include "tests/kvCpu40/cache_machines.h"

namespace kv {
namespace {

using namespace cachetest;

struct DumpCase {
    const char* file;
    SixCaches caches;        // the same on every processor of the dump
    const char* lookupName;  // the Intel table lookup; nullptr for other vendors
    const char* name;        // GetName, AsString; nullptr for other vendors
};

const CacheFacts k16K4Way32{true, 16384, 32, "4-Way", 4};

const DumpCase kDumps[] = {
  // AuthenticAMD, extended leaves up to 0x80000005 (20020220 in ECX and EDX): level 1
  // 32 KB, 2 ways, 32-byte lines; leaf 0x80000006 is beyond the range.
    {"amd-k6-2-chomper-0580.txt",
     {{true, 32768, 32, "2-Way", 2}, {true, 32768, 32, "2-Way", 2}, kNoCache, kNoCache, kNoCache, kNoCache},
     nullptr,                                                                                                         nullptr                                  },
 // AuthenticAMD, family 23: 0x80000005 ECX/EDX 20080140 (32 KB, 8 ways, 64-byte lines);
  // 0x80000006 ECX 02006140 (512 KB, code 6, 64-byte lines).
    {"amd-ryzen5-3600-870f10.txt",
     {{true, 32768, 64, "8-Way", 6},
      {true, 32768, 64, "8-Way", 6},
      kNoCache,
      {true, 524288, 64, "8-Way", 6},
      kNoCache,
      kNoCache},
     nullptr,                                                                                                         nullptr                                  },
 // CentaurHauls, up to 0x80000005: EDX 20020120 (instruction 32 KB, 2 ways, 32-byte
  // lines), ECX 20040120 (data 32 KB, 4 ways, 32-byte lines).
    {"centaur-winchip2a-0587.txt",
     {{true, 32768, 32, "2-Way", 2}, {true, 32768, 32, "4-Way", 4}, kNoCache, kNoCache, kNoCache, kNoCache},
     nullptr,                                                                                                         nullptr                                  },
 // CyrixInstead and RiseRiseRise take descriptors from the extended leaves, which they
  // lack: sixteen zeros, no cache.
    {"cyrix-6x86-0520.txt",                 {kNoCache, kNoCache, kNoCache, kNoCache, kNoCache, kNoCache},    nullptr, nullptr                                  },
    {"rise-mp6-0521.txt",                   {kNoCache, kNoCache, kNoCache, kNoCache, kNoCache, kNoCache},    nullptr, nullptr                                  },
 // Leaf 2 03020101-0-0-0C040841: 0x08, 0x0C, 0x41 (128 KB level 2). Brand index 1.
    {"intel-celeron-coppermine-0686.txt",
     {k16K4Way32, k16K4Way32, kNoCache, {true, 131072, 32, "4-Way", 4}, kNoCache, kNoCache},
     "Intel Celeron",                                                                                                 "Intel Celeron"                          },
 // Leaf 2 76036301-00F0B5FF-0-00C10000 holds no descriptor of the table (0xFF sends
  // the reader to leaf 4). Brand index 0, family 6 model 60: no row of table B. The
  // brand string of 0x80000002-4 names it.
    {"intel-core-i7-4770-306c3.txt",
     {kNoCache, kNoCache, kNoCache, kNoCache, kNoCache, kNoCache},
     "Intel x86 Family 6 Model 60 Stepping 3",                                                                        "Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz"},
 // Leaf 2 03020101-0-0-0C040843: 0x08, 0x0C, 0x43 (512 KB level 2). Brand index 0,
  // family 6 model 7, level 2 below 1 MiB; no extended leaves, so the lookup names it.
    {"intel-pentium3-katmai-dual-0673.txt",
     {k16K4Way32, k16K4Way32, kNoCache, {true, 524288, 32, "4-Way", 4}, kNoCache, kNoCache},
     "Intel Pentium III",                                                                                             "Intel Pentium III"                      },
};

TEST(CacheDumpsTest, EverySampleDump) {
    for (const DumpCase& dump : kDumps) {
        auto machine = UseDump(dump.file);
        ASSERT_GT(machine->Processors(), 0u) << dump.file;
        for (uint32_t p = 0; p < machine->Processors(); ++p) {
            SCOPED_TRACE(std::string(dump.file) + " processor " + std::to_string(p));
            const uint8_t processor = static_cast<uint8_t>(p);
            EXPECT_EQ(ReadAll(kvCpu().GetProcessor(processor)->GetCache()), dump.caches);
            if (!dump.lookupName) continue;
            EXPECT_EQ(NewIntelProcessorLookup(processor)->GetName(), dump.lookupName);
            EXPECT_EQ(kvCpu().GetProcessor(processor)->GetName()->AsString(), dump.name);
        }
    }
}

TEST(CacheDumpsTest, TableCoversEveryDump) {
    for (const auto& entry : std::filesystem::directory_iterator(std::string(PULSIMO_TEST_DATA) + "/dumps")) {
        if (entry.path().extension() != ".txt") continue;
        const std::string file = entry.path().filename().string();
        bool listed = false;
        for (const DumpCase& dump : kDumps) listed = listed || file == dump.file;
        EXPECT_TRUE(listed) << file;
    }
}

}  // namespace
}  // namespace kv
