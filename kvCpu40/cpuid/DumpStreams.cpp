// The dump reader and writers of DumpFile.h on the standard streams.
#include <cerrno>
#include <istream>
#include <ostream>

#include "kvCpu40/cpuid/DumpFile.h"

namespace kv {

// Reads the stream a block at a time through ReadNumberedDump and keeps only the processors,
// dropping the header numbers.
std::vector<LeafTable> ParseDump(std::istream& in, const std::string& name) {
    return ReadNumberedDump(name,
                            [&in](char* block, size_t size) -> std::ptrdiff_t {
                                // A short read at end of file sets failbit, not badbit, so its
                                // bytes still count; the next read then gets 0, ending the loop.
                                in.read(block, static_cast<std::streamsize>(size));
                                if (in.bad()) {
                                    // EIO makes ReadNumberedDump throw "cannot read"; it retries
                                    // only on EINTR.
                                    errno = EIO;
                                    return -1;
                                }
                                return in.gcount();
                            })
        .processors;
}

void WriteDump(std::ostream& out, const std::vector<LeafTable>& processors, std::span<const uint32_t> numbers) {
    // The whole text is built first, then written in one insertion.
    out << DumpText(processors, numbers);
}

void WriteCpuidToolDump(std::ostream& out, const std::vector<LeafTable>& processors,
                        std::span<const uint32_t> numbers) {
    out << CpuidToolDumpText(processors, numbers);
}

}  // namespace kv
