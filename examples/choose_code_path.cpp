// Chooses a code path for each core type by the flags its processors have: a thread that
// runs on any processor may use what every processor has (Has); one kept to the cores of
// one type may use what those have (HasOn).
#include <kvCpu40/kv.h>

#include <iostream>

namespace {

const char* PathFor(const kv::Machine& machine, kv::CoreType type) {
    if (machine.HasOn("avx512f", type)) return "AVX-512";
    if (machine.HasOn("avx2", type)) return "AVX2";
    if (machine.HasOn("sse2", type)) return "SSE2";
    return "portable";
}

}  // namespace

int main() {
    const kv::Machine& machine = kv::ThisMachine();
    std::cout << "any processor: " << (machine.Has("avx2") ? "AVX2" : "without AVX2") << "\n";
    for (const kv::MachineCoreType& type : machine.coreTypes) {
        const std::string_view name = kv::CoreTypeName(type.coreType);
        std::cout << (name.empty() ? "every core" : name) << ": " << PathFor(machine, type.coreType) << "\n";
    }
    return 0;
}
