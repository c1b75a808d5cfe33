#include "app/info/App.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "app/info/Options.h"
#include "app/info/Report.h"
#include "kvCpu40/Strings.h"
#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/kvCpu.h"
#include "kvCpu40/machine/MachineCapture.h"
#include "kvCpu40/platform/Platform.h"
#include "kvCpu40/platform/SimulatedMachine.h"

namespace info {

namespace {

// A machine that replays the capture of every processor of platform.
std::shared_ptr<kv::SimulatedMachine> CaptureMachine(kv::Platform& platform) {
    const uint32_t count = platform.ProcessorCount();
    auto machine = std::make_shared<kv::SimulatedMachine>(kv::CaptureProcessors(platform, std::min(count, 256u)));
    machine->SetProcessorCount(count);
    machine->SetCanSetAffinity(platform.CanSetAffinity());
    machine->SetAffinity(platform.ReadAffinity());
    machine->UseRealClocks();
    machine->SetLogging(false);
    return machine;
}

Outcome Failure(const std::string& message) { return {kExitUsage, {}, "pulsimo-info: " + message + "\n"}; }

// The processors of source, each read once, in the form the options ask for.
std::string WriteRaw(const Options& options, kv::Platform& source) {
    const std::shared_ptr<kv::SimulatedMachine> captured = CaptureMachine(source);
    std::vector<kv::LeafTable> processors;
    for (uint32_t p = 0; p < captured->Processors(); ++p) processors.push_back(std::move(captured->Leaves(p)));
    std::ostringstream dump;
    if (options.output == OutputKind::RawCpuid)
        kv::WriteCpuidToolDump(dump, processors);
    else
        kv::WriteDump(dump, processors);
    return dump.str();
}

// The report, decoded by the library from the replay in place, and each processor's modern
// section from its capture in the replay.
Outcome Produce(const Options& options, kv::SimulatedMachine& replay, const std::shared_ptr<kv::Platform>& clocks,
                const std::function<void(const std::string&)>& progress, size_t textWidth) {
    if (options.processor) {
        const uint32_t count = kv::kvCpu().GetProcessorCount()->GetCount()->GetValue();
        if (*options.processor >= count) {
            const std::string source = options.dump ? kv::OneLine(*options.dump) : std::string("this machine");
            return Failure("there is no processor " + std::to_string(*options.processor) + ": " + source + " has " +
                           std::to_string(count) + (count == 1 ? " processor" : " processors"));
        }
    }
    ReportRequest request;
    if (options.dump) request.source = *options.dump;
    request.processor = options.processor;
    request.speed = options.speed;
    request.descriptions = options.output != OutputKind::Json;
    request.clockPlatform = clocks;
    request.captures = replay.AllLeaves();
    if (progress)
        request.measuring = [&](uint32_t processor, size_t position, size_t total) {
            progress("Measuring the clock of processor " + std::to_string(processor) + " (" +
                     std::to_string(position + 1) + " of " + std::to_string(total) + ")...");
        };
    const Report report = BuildReport(request);
    if (progress && options.speed) progress("");
    return {kExitOk, options.output == OutputKind::Json ? FormatJson(report) : FormatText(report, textWidth), {}};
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

    // The machine the report is decoded from: the dump's, or this one's processors each
    // captured once. Only the clocks of this machine are measured live.
    std::shared_ptr<kv::SimulatedMachine> replay;
    if (options.dump) {
        try {
            replay = kv::MachineFromDump(kv::ReadDumpFile(*options.dump));
        } catch (const kv::DumpError& error) {
            return Failure(error.what());
        } catch (const std::exception& error) {  // out of memory, most likely
            return Failure(kv::OneLine(*options.dump) + ": cannot read: " + error.what());
        }
        replay->SetLogging(false);
    }
    const std::shared_ptr<kv::Platform> live = kv::InstalledPlatform();
    if (options.output == OutputKind::Raw || options.output == OutputKind::RawCpuid)
        return {kExitOk, WriteRaw(options, replay ? *replay : *live), {}};

    std::shared_ptr<kv::Platform> clocks;
    if (!replay) {
        replay = CaptureMachine(*live);
        clocks = live;
    }
    const kv::ScopedPlatform inPlace(replay);
    return Produce(options, *replay, clocks, progress, textWidth);
}

}  // namespace info
