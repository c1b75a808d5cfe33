// The error of a CPUID dump that cannot be read or is malformed.
#pragma once

#include <stdexcept>

#pragma GCC visibility push(default)

namespace kv {

// what() is one line naming the file and, where there is one, the line:
// "cpu.txt:12: malformed CPUID record".
class DumpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kv

#pragma GCC visibility pop
