// What one report of this machine costs in platform calls: the report made the way
// pulsimo-info makes it (each processor captured once, then decoded), and the same report
// made from the library's own reads, as pulsimo-info made it before captures.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "app/info/App.h"
#include "app/info/Report.h"
#include "tests/support/CountingPlatform.h"

namespace {

void Print(const char* what, const kv::CountingPlatform& counting) {
    std::printf("%-44s %6llu CPUID, %6llu bindings, %6llu platform calls\n", what,
                static_cast<unsigned long long>(counting.CpuidCalls()),
                static_cast<unsigned long long>(counting.Bindings()),
                static_cast<unsigned long long>(counting.Calls()));
}

}  // namespace

int main() {
    auto counting = std::make_shared<kv::CountingPlatform>(kv::RealPlatform());
    {
        const kv::ScopedPlatform inPlace(counting);
        info::Report report;
        const uint32_t count = counting->ProcessorCount();
        for (uint32_t p = 0; p < count && p < 256; ++p)
            report.processors.push_back(info::ReadProcessorReport(static_cast<uint8_t>(p), p, false));
        info::FormatJson(report);
    }
    Print("library's own reads (the former report):", *counting);

    counting->Reset();
    {
        const kv::ScopedPlatform inPlace(counting);
        if (info::Run({"--json"}).status != info::kExitOk) return 1;
    }
    Print("pulsimo-info --json (one capture each):", *counting);
    return 0;
}
