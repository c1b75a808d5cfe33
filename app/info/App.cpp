/*
 * Runs pulsimo-info from its arguments to an Outcome holding the exit status, the standard output
 * text and one standard-error line. Run parses the options and answers --help and --version
 * directly. It then hands --watch to Watch. Otherwise it gets the processor captures either live
 * through ProduceLive or by replaying a dump file. Both paths fill a ReportRequest for Produce,
 * which checks the chosen processor, builds the report and formats it as SVG, JSON or text. Raw
 * output skips the report and writes the captures as a dump.
 */
#include "app/info/App.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/info/Options.h"
#include "app/info/Report.h"
#include "common/MachinePicture.h"
#include "kvCpu40/Strings.h"
#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/machine/DumpReplay.h"
#include "kvCpu40/machine/Pipeline.h"
#include "kvCpu40/platform/Platform.h"
#include "kvCpu40/platform/ProcessScope.h"

namespace info {

namespace {

// Every failure here exits with kExitUsage and an empty out; the message is prefixed and ends in a
// new line, as Outcome::error requires.
Outcome Failure(const std::string& message) { return {kExitUsage, {}, "pulsimo-info: " + message + "\n"}; }

// The processors in the dump form the options ask for, each under its number.
std::string WriteRaw(const Options& options, const std::vector<kv::LeafTable>& processors,
                     const std::vector<uint32_t>& numbers = {}) {
    // RawCpuid selects the cpuid tool's dump layout and Raw selects the program's own. With no
    // numbers given, the processors are left unnumbered.
    return options.output == OutputKind::RawCpuid ? kv::CpuidToolDumpText(processors, numbers)
                                                  : kv::DumpText(processors, numbers);
}

// The picture of the machine the report describes.
std::string Picture(const Report& report) {
    // The title is empty when there are no processors. The NUMA nodes come only from a live scope;
    // the dump path never sets one, so its picture has none.
    const std::string title = report.processors.empty() ? std::string() : report.processors.front().name;
    return common::DrawMachine(
        common::PictureOf(report.machine, title, report.scope ? report.scope->numaNodes : std::vector<kv::NumaNode>{}));
}

// "pulsimo-info: processors 0, 2-5 are outside this process's cpuset: not read", a line for
// each reason.
std::string UnreadLines(const std::vector<kv::UnreadProcessor>& unread) {
    std::string lines;
    for (std::string& sentence : UnreadSentences(unread)) {
        // The first character is overwritten with 'p' so that the sentence reads on after the
        // prefix, as in the example above.
        sentence[0] = 'p';
        lines += "pulsimo-info: " + sentence + "\n";
    }
    return lines;
}

// The report of the processors' captures; request names them and says how to report them.
Outcome Produce(const Options& options, ReportRequest request, const std::function<void(const std::string&)>& progress,
                size_t textWidth) {
    // A processor that is neither captured nor unread is a usage error. The count covers both
    // kinds.
    if (options.processor && !ListedPosition(request, *options.processor)) {
        const size_t count = request.captures->size() + request.unread.size();
        std::string has = std::to_string(count) + (count == 1 ? " processor" : " processors");
        // Numbered with holes: which numbers it has.
        std::vector<uint32_t> numbers = request.cpus;
        for (const kv::UnreadProcessor& unread : request.unread) numbers.push_back(unread.processor);
        // The list is added only when the numbers are not 0..count-1. For 0, 2 and 3 the maximum
        // is 3, and 3 + 1 = 4 differs from 3, so the list is added. For 0, 1 and 2 it is left out.
        if (!numbers.empty() && *std::max_element(numbers.begin(), numbers.end()) + 1 != count)
            has += " (" + NumberList(numbers) + ")";
        const std::string source = options.dump ? kv::OneLine(*options.dump) : std::string("this machine");
        return Failure("there is no processor " + std::to_string(*options.processor) + ": " + source + " has " + has);
    }
    // Only a dump names its source; live requests keep the default.
    if (options.dump) request.source = *options.dump;
    request.processor = options.processor;
    request.speed = options.speed;
    request.descriptions = options.output == OutputKind::Text;
    request.live = !options.dump;
    if (progress) {
        // These capture progress by reference. That holds only because BuildReport runs before
        // this function returns.
        request.measuring = [&](uint32_t processor, size_t position, size_t total) {
            progress("Measuring the clock of processor " + std::to_string(processor) + " (" +
                     std::to_string(position + 1) + " of " + std::to_string(total) + ")...");
        };
        request.measuringEffective = [&] { progress("Measuring the effective clocks, alone and all together..."); };
    }
    const Report report = BuildReport(request);
    if (options.output == OutputKind::Svg) return {kExitOk, Picture(report), {}};
    // The empty text ends the indicator, sent only when clocks were measured.
    if (progress && options.speed) progress("");
    if (options.output == OutputKind::Json) return {kExitOk, FormatJson(report), {}};
    // Every detail is shown with --all or when one processor is asked for.
    return {kExitOk, FormatText(report, textWidth, options.all || options.processor.has_value()), {}};
}

// This machine's processors, each read once where the process may bind to it, and where the
// process stands.
Outcome ProduceLive(const Options& options, bool raw, const std::function<void(const std::string&)>& progress,
                    size_t textWidth) {
    kv::Platform& platform = kv::CurrentPlatform();
    ReportRequest request;
    // The scope is read first because the capture binds only where the scope allows.
    request.scope = kv::ReadProcessScope(platform);
    kv::MachineCaptures machine = kv::CaptureMachine(platform, *request.scope);
    // Raw live output still succeeds, but the unread processors go to the error line.
    if (raw) return {kExitOk, WriteRaw(options, machine.captures, machine.processors), UnreadLines(machine.unread)};
    request.kernel = std::move(machine.kernel);
    request.unreadPlaces = std::move(machine.unreadPlaces);
    request.captures = std::make_shared<const std::vector<kv::LeafTable>>(std::move(machine.captures));
    request.cpus = std::move(machine.processors);
    request.unread = std::move(machine.unread);
    request.facts = kv::ReadKernelFacts(platform);
    request.xcr0 = machine.xcr0;
    return Produce(options, std::move(request), progress, textWidth);
}

// --watch, written through watch as it goes, or gathered into the outcome.
Outcome Watch(const Options& options, size_t textWidth, const WatchOutput* watch) {
    if (options.processor) {
        // No captures exist in watch mode, so the number is checked against the platform's
        // processor count.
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
    // Used only when no watch output is given: each sample is appended to out, and the empty
    // return means the write succeeded.
    gathered.write = [&](const std::string& text) {
        outcome.out += text;
        return std::string();
    };
    const std::string why = RunWatch(request, watch ? *watch : gathered);
    // A write failure drops anything gathered and exits with kExitWrite.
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
    // --watch is dispatched before any dump is read.
    if (options.watchMs) return Watch(options, textWidth, watch);

    // The processors the report is decoded from: the dump's as recorded, or this machine's,
    // each captured once. Only the clocks are measured live, on this machine.
    if (!options.dump) return ProduceLive(options, raw, progress, textWidth);
    std::unique_ptr<kv::DumpReplay> replay;
    std::vector<uint32_t> numbers;
    try {
        kv::NumberedDump dump = kv::ReadNumberedDumpFile(*options.dump);
        numbers = std::move(dump.numbers);
        replay = std::make_unique<kv::DumpReplay>(std::move(dump.processors));
    } catch (const kv::DumpError& error) {
        return Failure(error.what());
    } catch (const std::exception& error) {  // out of memory, most likely
        // Other exceptions are prefixed with the dump's name; a DumpError's message is passed
        // through as it is.
        return Failure(kv::OneLine(*options.dump) + ": cannot read: " + error.what());
    }
    // A dump is written as this machine's would be: what each processor enumerates.
    if (raw) return {kExitOk, WriteRaw(options, replay->Capture(), numbers), {}};
    ReportRequest request;
    // The dump path leaves the scope, kernel, facts and unread list empty; Produce then marks the
    // request as not live.
    request.captures = replay->Recorded();
    request.cpus = std::move(numbers);
    return Produce(options, std::move(request), progress, textWidth);
}

}  // namespace info
