/*
 * Builds the simulated server's tables of answers, one per logical processor, by copying a single
 * recorded processor's leaves and rewriting only the fields that carry APIC identifiers and
 * package-wide counts. The local Put helper writes a value into a bit range of a register.
 * ServerProcessors works out each processor's thread, package and core from its index, then
 * patches the topology leaves with them.
 */
#include "tests/support/ServerDump.h"

#include "kvCpu40/cpuid/DumpFile.h"

namespace kv::test {

namespace {

// Replaces bits low through high of reg with value and keeps the other bits; bits of value beyond
// the range are dropped. A full 32-bit range is special-cased to avoid shifting 1 by 32.
void Put(uint32_t& reg, unsigned low, unsigned high, uint32_t value) {
    const uint32_t mask = (high - low == 31 ? ~0u : ((1u << (high - low + 1)) - 1)) << low;
    reg = (reg & ~mask) | ((value << low) & mask);
}

}  // namespace

std::vector<LeafTable> ServerProcessors(const std::string& dataFolder) {
    const LeafTable recorded =
        ReadDumpFile(dataFolder + "/libcpuid/amd/zen5/amd-ryzen-7-9800x3d-8-core-processor.test").at(0);
    constexpr unsigned kPackageCores = kServerComplexes * kServerComplexCores;
    constexpr unsigned kPackageThreads = kPackageCores * kServerThreads;
    constexpr unsigned kPackageBits = 8;  // 192 identifiers a package
    constexpr unsigned kFirstThreads = kServerPackages * kPackageCores;
    std::vector<LeafTable> processors;
    // For example, cpu 100 gives thread 0, package 1, core 4 and identifier 256|8|0 = 264, while
    // cpu 200 gives thread 1, package 0, core 8 and identifier 17.
    for (unsigned cpu = 0; cpu < kServerPackages * kPackageThreads; ++cpu) {
        const unsigned thread = cpu / kFirstThreads;
        const unsigned package = cpu % kFirstThreads / kPackageCores;
        const unsigned core = cpu % kPackageCores;  // within the package
        const uint32_t apicId = package << kPackageBits | core << 1 | thread;
        // Every processor starts from a fresh copy of the recorded table, so patches never carry
        // over between processors.
        LeafTable leaves = recorded;
        for (auto& [key, r] : leaves) {
            switch (key.leaf) {
                case 0x1:
                    Put(r.Ebx, 16, 23, kPackageThreads);  // logical processors of the package
                    Put(r.Ebx, 24, 31, apicId);           // the initial APIC identifier, 8 bits
                    break;
                case 0xB:
                case 0x80000026:
                    r.Edx = apicId;
                    if (key.subLeaf == (key.leaf == 0xB ? 1u : 3u)) {  // the package level
                        Put(r.Eax, 0, 4, kPackageBits);
                        Put(r.Ebx, 0, 15, kPackageThreads);
                    }
                    break;
                case 0x80000008:
                    Put(r.Ecx, 0, 7, kPackageThreads - 1);
                    Put(r.Ecx, 12, 15, kPackageBits);
                    break;
                case 0x8000001E:
                    r.Eax = apicId;
                    Put(r.Ebx, 0, 7, core);     // the core's identifier
                    Put(r.Ecx, 0, 7, package);  // the node's
                    break;
                default: break;
            }
        }
        processors.push_back(std::move(leaves));
    }
    return processors;
}

}  // namespace kv::test
