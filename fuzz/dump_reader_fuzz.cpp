// libFuzzer target for the CPUID dump reader. Whatever the bytes, the reader either
// returns processors or throws a DumpError of one line; what it returns writes out and
// reads back as the same processors, and the library decodes them as a report does: the
// classic answers from each processor's capture, and the modern sections.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/kvCpu.h"
#include "kvCpu40/machine/DumpReplay.h"
#include "kvCpu40/modern/Modern.h"

namespace {

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "dump_reader_fuzz: %s\n", what);
    std::abort();
}

void Replay(std::vector<kv::LeafTable> processors) {
    const kv::DumpReplay replay(std::move(processors));
    const auto& recorded = replay.Recorded();
    kv::NewProcessorCount(recorded)->GetLogicalCount();
    kv::Ref<kv::IProcessorInformation> processor = kv::NewProcessorInformation(kv::CapturedProcessor(recorded, 0));
    processor->GetVendor()->GetCompanyName();
    processor->GetSignature()->AsString();
    processor->GetName()->AsString();
    processor->GetCpuid()->GetExtended()->GetMaxLeaf();
    processor->GetCache()->GetLevel2()->GetSize();
    kv::modern::DecodeModern(recorded->front());
    replay.Capture();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<kv::LeafTable> processors;
    try {
        processors = kv::ParseDump(in, "fuzz.txt");
    } catch (const kv::DumpError& error) {
        const std::string message = error.what();
        if (message.empty() || message.find('\n') != std::string::npos) Fault("error message is not one line");
        return 0;
    }
    if (processors.empty()) Fault("no processor and no error");
    for (const kv::LeafTable& leaves : processors)
        if (leaves.empty()) Fault("a processor without a record");

    std::ostringstream written;
    kv::WriteDump(written, processors);
    std::istringstream back(written.str());
    if (kv::ParseDump(back, "rewritten.txt") != processors) Fault("written dump reads back differently");

    Replay(std::move(processors));
    return 0;
}
