// Prints this machine as the library sees it: its packages, cores and threads, its core
// types, its caches and the notes on how they were counted.
#include <kvCpu40/kv.h>

#include <iostream>

int main() {
    const kv::Machine& machine = kv::ThisMachine();
    std::cout << machine.packages << " package(s), " << machine.cores << " core(s), " << machine.threads
              << " thread(s)\n";
    for (const kv::MachineCoreType& type : machine.coreTypes) {
        const std::string_view name = kv::CoreTypeName(type.coreType);
        std::cout << "  " << (name.empty() ? "cores" : name) << ": " << type.cores << " core(s), " << type.threads
                  << " thread(s), " << (type.microarchitecture.empty() ? "unknown" : type.microarchitecture) << "\n";
    }
    for (const kv::MachineCache& cache : machine.caches)
        std::cout << "  L" << cache.level << " " << kv::CacheTypeName(cache.type) << ": " << cache.sizeKiB << " KiB x "
                  << cache.instances << "\n";
    std::cout << "ISA level: " << kv::IsaLevelName(machine.isaLevel) << "\n";
    for (const kv::Note& note : machine.notes) std::cout << "Note: " << kv::NoteText(note) << "\n";
    return 0;
}
