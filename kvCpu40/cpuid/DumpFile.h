// CPUID dump files: the text formats of the public dump collections
// ("------[ Logical CPU #0 ]------" or "CPU#000 AffMask: 0x..." headers and
// "CPUID 00000001: eax-ebx-ecx-edx [SL 00]" records; the older "CPUID Registers (CPU #1):"
// headers with "CPUID 00000001<tab>eax-ebx-ecx-edx" records), the raw output of the cpuid
// tool ("CPU 0:" and "0x00000001 0x00: eax=0x... ...") and the raw files of the C
// identification library ("basic_cpuid[1]=eax ebx ecx edx", "intel_fn4[2]=...").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "kvCpu40/cpuid/DumpError.h"
#include "kvCpu40/cpuid/LeafTable.h"

namespace kv {

// The processors recorded in a dump, in file order. name is used in error messages. (This and
// the two writers to a stream are in DumpStreams.cpp: a program that uses none of them links
// no stream and no locale code.)
std::vector<LeafTable> ParseDump(std::istream& in, const std::string& name);
std::vector<LeafTable> ReadDumpFile(const std::string& path);  // "-" reads standard input

// A dump's processors with their numbers: the operating system's, as the headers give them
// ("Logical CPU #1", "CPU 1:"), so that a dump taken where only some processors could be read
// keeps theirs; their places in the file where the headers give none or give one twice.
struct NumberedDump {
    std::vector<LeafTable> processors;  // in file order
    std::vector<uint32_t> numbers;      // of each
};
NumberedDump ReadNumberedDumpFile(const std::string& path);
// The same of the dump that read gives a block at a time: read fills at most size bytes of
// block and returns how many, 0 at the end, or -1 with errno set (EINTR: asked again).
NumberedDump ReadNumberedDump(const std::string& name,
                              const std::function<std::ptrdiff_t(char* block, size_t size)>& read);

// Processors in the first format, as text or written: one header per processor and one
// record per leaf and sub-leaf in ascending order, upper-case hexadecimal; the records of a
// leaf with sub-leaves other than 0 carry "[SL nn]" notes.
// numbers, where given, are the processors' numbers in the headers (their places otherwise).
std::string DumpText(const std::vector<LeafTable>& processors, std::span<const uint32_t> numbers = {});
void WriteDump(std::ostream& out, const std::vector<LeafTable>& processors, std::span<const uint32_t> numbers = {});

// Processors as the cpuid tool's raw output gives them, as text or written: "CPU n:" and one
// record per leaf and sub-leaf in ascending order,
// "   0x00000001 0x00: eax=0x... ebx=0x... ecx=0x... edx=0x...".
std::string CpuidToolDumpText(const std::vector<LeafTable>& processors, std::span<const uint32_t> numbers = {});
void WriteCpuidToolDump(std::ostream& out, const std::vector<LeafTable>& processors,
                        std::span<const uint32_t> numbers = {});

}  // namespace kv
