#include "app/info/App.h"

#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "app/info/Options.h"
#include "app/info/Report.h"
#include "kvCpu40/Strings.h"
#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/machine/DumpReplay.h"
#include "kvCpu40/machine/Pipeline.h"
#include "kvCpu40/platform/Platform.h"

namespace info {

namespace {

Outcome Failure(const std::string& message) { return {kExitUsage, {}, "pulsimo-info: " + message + "\n"}; }

// The processors in the dump form the options ask for.
std::string WriteRaw(const Options& options, const std::vector<kv::LeafTable>& processors) {
    std::ostringstream dump;
    if (options.output == OutputKind::RawCpuid)
        kv::WriteCpuidToolDump(dump, processors);
    else
        kv::WriteDump(dump, processors);
    return dump.str();
}

// The report of the processors' captures, with the kernel's view of them and the register
// states the operating system enables where they are this machine's.
Outcome Produce(const Options& options, std::shared_ptr<const std::vector<kv::LeafTable>> captures,
                std::optional<std::vector<kv::KernelProcessor>> kernel, std::optional<uint64_t> xcr0,
                const std::function<void(const std::string&)>& progress, size_t textWidth) {
    const size_t count = captures->size();
    if (options.processor && *options.processor >= count) {
        const std::string source = options.dump ? kv::OneLine(*options.dump) : std::string("this machine");
        return Failure("there is no processor " + std::to_string(*options.processor) + ": " + source + " has " +
                       std::to_string(count) + (count == 1 ? " processor" : " processors"));
    }
    ReportRequest request;
    if (options.dump) request.source = *options.dump;
    request.captures = std::move(captures);
    request.kernel = std::move(kernel);
    request.processor = options.processor;
    request.speed = options.speed;
    request.descriptions = options.output != OutputKind::Json;
    request.live = !options.dump;
    request.xcr0 = xcr0;
    if (progress) {
        request.measuring = [&](uint32_t processor, size_t position, size_t total) {
            progress("Measuring the clock of processor " + std::to_string(processor) + " (" +
                     std::to_string(position + 1) + " of " + std::to_string(total) + ")...");
        };
        request.measuringEffective = [&] { progress("Measuring the effective clocks, alone and all together..."); };
    }
    const Report report = BuildReport(request);
    if (progress && options.speed) progress("");
    if (options.output == OutputKind::Json) return {kExitOk, FormatJson(report), {}};
    return {kExitOk, FormatText(report, textWidth, options.all || options.processor.has_value()), {}};
}

// --watch, written through watch as it goes, or gathered into the outcome.
Outcome Watch(const Options& options, size_t textWidth, const WatchOutput* watch) {
    if (options.processor) {
        const uint32_t count = kv::CurrentPlatform().ProcessorCount();
        if (*options.processor >= count)
            return Failure("there is no processor " + std::to_string(*options.processor) + ": this machine has " +
                           std::to_string(count) + (count == 1 ? " processor" : " processors"));
    }
    WatchRequest request;
    request.intervalMs = *options.watchMs;
    request.count = options.watchCount;
    request.json = options.output == OutputKind::Json;
    request.processor = options.processor;
    request.width = textWidth;
    Outcome outcome;
    WatchOutput gathered;
    gathered.write = [&](const std::string& text) {
        outcome.out += text;
        return std::string();
    };
    const std::string why = RunWatch(request, watch ? *watch : gathered);
    if (!why.empty()) return {kExitWrite, {}, "pulsimo-info: cannot write standard output: " + why + "\n"};
    return outcome;
}

}  // namespace

Outcome Run(const std::vector<std::string>& arguments, const std::function<void(const std::string&)>& progress,
            size_t textWidth, const WatchOutput* watch) {
    Options options;
    try {
        options = ParseOptions(arguments);
    } catch (const OptionError& error) {
        return Failure(std::string(error.what()) + " (see --help)");
    }
    if (options.help) return {kExitOk, HelpText(), {}};
    if (options.version) return {kExitOk, VersionText(), {}};
    const bool raw = options.output == OutputKind::Raw || options.output == OutputKind::RawCpuid;
    if (options.watchMs) return Watch(options, textWidth, watch);

    // The processors the report is decoded from: the dump's as recorded, or this machine's,
    // each captured once. Only the clocks are measured live, on this machine.
    if (!options.dump) {
        kv::MachineCaptures machine = kv::CaptureMachine(kv::CurrentPlatform());
        if (raw) return {kExitOk, WriteRaw(options, machine.captures), {}};
        return Produce(options, std::make_shared<const std::vector<kv::LeafTable>>(std::move(machine.captures)),
                       std::move(machine.kernel), machine.xcr0, progress, textWidth);
    }
    std::unique_ptr<kv::DumpReplay> replay;
    try {
        replay = std::make_unique<kv::DumpReplay>(kv::ReadDumpFile(*options.dump));
    } catch (const kv::DumpError& error) {
        return Failure(error.what());
    } catch (const std::exception& error) {  // out of memory, most likely
        return Failure(kv::OneLine(*options.dump) + ": cannot read: " + error.what());
    }
    // A dump is written as this machine's would be: what each processor enumerates.
    if (raw) return {kExitOk, WriteRaw(options, replay->Capture()), {}};
    return Produce(options, replay->Recorded(), std::nullopt, std::nullopt, progress, textWidth);
}

}  // namespace info
