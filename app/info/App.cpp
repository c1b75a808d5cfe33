#include "App.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "Options.h"
#include "RawDump.h"
#include "Report.h"
#include "kvCpu40/kvCpu.h"
#include "kvCpu40/platform/Capture.h"
#include "kvCpu40/platform/DumpFile.h"
#include "kvCpu40/platform/Platform.h"

namespace info {

namespace {

// Puts the replay of a dump in place for the lifetime of the object.
class Replay {
public:
    explicit Replay(const std::string& path) : processors_(kv::ReadDumpFile(path)) {
        kv::UsePlatform(kv::MachineFromDump(processors_));
    }
    ~Replay() { kv::UsePlatform(nullptr); }
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;
    // The dump's record of each processor.
    const std::vector<kv::LeafTable>& Processors() const { return processors_; }

private:
    std::vector<kv::LeafTable> processors_;
};

// This machine's processors as the library counts them (at most 256), each captured once.
std::vector<kv::LeafTable> CaptureThisMachine() {
    const uint32_t count = std::min<uint32_t>(kv::kvCpu().GetProcessorCount()->GetCount()->GetValue(), 256);
    return kv::CaptureProcessors(kv::CurrentPlatform(), count);
}

Outcome Failure(const std::string& message) { return {kExitUsage, {}, "pulsimo-info: " + message + "\n"}; }

std::string Produce(const Options& options, const Replay* replay,
                    const std::function<void(const std::string&)>& progress, size_t textWidth) {
    if (options.output == OutputKind::Raw) {
        std::ostringstream dump;
        kv::WriteDump(dump, ReadCpuidDump());
        return dump.str();
    }
    ReportRequest request;
    if (options.dump) request.source = *options.dump;
    request.processor = options.processor;
    request.speed = options.speed;
    request.captures = replay ? replay->Processors() : CaptureThisMachine();
    if (progress)
        request.measuring = [&](uint32_t processor, size_t position, size_t total) {
            progress("Measuring the clock of processor " + std::to_string(processor) + " (" +
                     std::to_string(position + 1) + " of " + std::to_string(total) + ")...");
        };
    const Report report = BuildReport(request);
    if (progress && options.speed) progress("");
    return options.output == OutputKind::Json ? FormatJson(report) : FormatText(report, textWidth);
}

}  // namespace

Outcome Run(const std::vector<std::string>& arguments, const std::function<void(const std::string&)>& progress,
            size_t textWidth) {
    Options options;
    try {
        options = ParseOptions(arguments);
    } catch (const OptionError& error) {
        return Failure(std::string(error.what()) + " (see --help)");
    }
    if (options.help) return {kExitOk, HelpText(), {}};
    if (options.version) return {kExitOk, VersionText(), {}};

    std::unique_ptr<Replay> replay;
    if (options.dump) {
        try {
            replay = std::make_unique<Replay>(*options.dump);
        } catch (const kv::DumpError& error) {
            return Failure(error.what());
        } catch (const std::exception& error) {  // out of memory, most likely
            return Failure(kv::OneLine(*options.dump) + ": cannot read: " + error.what());
        }
    }
    return {kExitOk, Produce(options, replay.get(), progress, textWidth), {}};
}

}  // namespace info
