/*
 * Builds simulated machines for tests, either from per-processor leaf tables filled by a callback
 * or from a dump file. Each one is installed as the platform and its log is cleared. Regs and
 * SetBrandString help fill the leaves.
 */
#include "tests/support/Machines.h"

#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/kvCpu.h"
#include "kvCpu40/platform/SimulatedMachine.h"

namespace kv {

std::shared_ptr<SimulatedMachine> UseMachine(uint32_t count, const std::function<void(LeafTable&, uint32_t)>& fill) {
    std::vector<LeafTable> processors(count);
    // fill is called once per processor index with an empty table.
    for (uint32_t p = 0; p < count; ++p) fill(processors[p], p);
    auto machine = std::make_shared<SimulatedMachine>(std::move(processors));
    UsePlatform(machine);
    kvCpu();  // the root reads the processor count once; tests log what follows
    machine->ClearLog();
    return machine;
}

std::shared_ptr<SimulatedMachine> UseDump(const std::string& file) {
    // Dumps are read from the dumps directory under PULSIMO_TEST_DATA.
    auto machine = MachineFromDump(ReadDumpFile(std::string(PULSIMO_TEST_DATA) + "/dumps/" + file));
    UsePlatform(machine);
    kvCpu();
    machine->ClearLog();
    return machine;
}

TCpuidRegisters Regs(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) { return {eax, ebx, ecx, edx}; }

void SetBrandString(LeafTable& leaves, const std::string& text, uint32_t firstLeaf, int leafCount) {
    std::string padded = text;
    // Text is cut or NUL-padded to 16 bytes per leaf. Each register takes four bytes, the first in
    // the lowest byte, so "AB" gives 0x4241.
    padded.resize(static_cast<size_t>(16 * leafCount), '\0');
    for (int i = 0; i < leafCount; ++i) {
        uint32_t r[4];
        for (int j = 0; j < 4; ++j) {
            r[j] = 0;
            for (int b = 0; b < 4; ++b)
                r[j] |= static_cast<uint32_t>(static_cast<uint8_t>(padded[16 * i + 4 * j + b])) << (8 * b);
        }
        leaves[firstLeaf + static_cast<uint32_t>(i)] = {r[0], r[1], r[2], r[3]};
    }
}

}  // namespace kv
