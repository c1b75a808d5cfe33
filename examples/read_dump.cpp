// Reads the machine a CPUID dump recorded (pulsimo-info --raw writes one) and prints what it
// holds; a dump that cannot be read is one line on standard error and exit status 1.
#include <kvCpu40/kv.h>

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: read_dump DUMP\n";
        return 2;
    }
    try {
        const kv::Machine machine = kv::ReadDump(argv[1]);
        std::cout << argv[1] << ": " << machine.threads << " processor(s), "
                  << (machine.processors.empty() ? std::string("unknown") : machine.processors[0].microarchitecture)
                  << ", " << kv::IsaLevelName(machine.isaLevel) << ", " << machine.flags.size() << " flags\n";
    } catch (const kv::DumpError& error) {
        std::cerr << "read_dump: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
