// Writes the dump of the two-socket server of tests/support/ServerDump.h to standard output.
#include <iostream>

#include "kvCpu40/cpuid/DumpFile.h"
#include "tests/support/ServerDump.h"

int main() {
    kv::WriteDump(std::cout, kv::test::ServerProcessors(PULSIMO_TEST_DATA));
    return std::cout.flush() ? 0 : 1;
}
