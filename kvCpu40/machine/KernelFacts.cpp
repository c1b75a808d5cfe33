/*
 * Reads kernel text files through the platform for the clock rates and the vulnerability states,
 * then merges them into a Machine. ReadKernelFacts calls ReadKernelClocks and
 * ReadKernelVulnerabilities. The time-stamp counter's rate comes from the BogoMIPS in the first
 * /proc/cpuinfo block, and the base and maximum clocks come from processor 0's cpufreq files.
 * AddKernelFacts fills only the clocks that are still 0, so it must run after the CPUID-derived
 * values are set, and it replaces the vulnerabilities outright.
 */
#include "kvCpu40/machine/KernelFacts.h"

#include <cctype>
#include <charconv>
#include <optional>

namespace kv {

namespace {

constexpr char kCpuinfo[] = "/proc/cpuinfo";
constexpr char kFirstCpufreq[] = "/sys/devices/system/cpu/cpu0/cpufreq/";
constexpr char kVulnerabilities[] = "/sys/devices/system/cpu/vulnerabilities";

// The value of the first "key : value" line of text whose key is key, empty where none is.
std::string_view CpuinfoValue(std::string_view text, std::string_view key) {
    // Splits on '\n'. A last line with no newline ends at text.size(), and setting at to end + 1
    // then passes the size, which ends the loop.
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (name != key) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        return value;
    }
    // A missing key and a key with an empty value both give an empty view.
    return {};
}

// A kernel file holding one decimal number; 0 where it cannot be read.
uint32_t ReadKilohertz(Platform& platform, const std::string& path) {
    const std::optional<std::string> text = platform.ReadKernelFile(path);
    uint32_t value = 0;
    // from_chars stops at the first non-digit, so "2400000\n" reads as 2400000. On failure, such
    // as leading whitespace, value stays 0.
    if (text) std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
}

}  // namespace

uint64_t TscKilohertzFromCpuinfo(std::string_view cpuinfo) {
    // The first processor's block only: a blank line ends it.
    if (const size_t end = cpuinfo.find("\n\n"); end != std::string_view::npos) cpuinfo = cpuinfo.substr(0, end + 1);
    // Padding both ends with spaces makes " tsc " match only the whole flag, whether first or
    // last, and never a longer flag such as "tsc_deadline_timer".
    const std::string flags = " " + std::string(CpuinfoValue(cpuinfo, "flags")) + " ";
    if (flags.find(" tsc ") == std::string::npos) return 0;
    // "4192.00": whole and hundredths, read in integers.
    const std::string_view bogomips = CpuinfoValue(cpuinfo, "bogomips");
    uint64_t whole = 0, hundredths = 0;
    const auto [dot, error] = std::from_chars(bogomips.data(), bogomips.data() + bogomips.size(), whole);
    // Rejects text with no leading digits.
    if (error != std::errc() || dot == bogomips.data()) return 0;
    const std::string_view rest = bogomips.substr(static_cast<size_t>(dot - bogomips.data()));
    const auto digit = [&](size_t i) { return std::isdigit(static_cast<unsigned char>(rest[i])) != 0; };
    // Exactly two digits after the dot are read; "4192.5" gives hundredths 0.
    if (rest.size() >= 3 && rest[0] == '.' && digit(1) && digit(2))
        hundredths = static_cast<uint64_t>((rest[1] - '0') * 10 + (rest[2] - '0'));
    // A BogoMIPS of 1 is 500 kHz and 0.01 is 5 kHz. For example, "4788.14" gives 4788*500 + 14*5 =
    // 2,394,070 kHz.
    return whole * 500 + hundredths * 5;
}

KernelClocks ReadKernelClocks(Platform& platform) {
    KernelClocks clocks;
    if (const std::optional<std::string> cpuinfo = platform.ReadKernelFile(kCpuinfo))
        clocks.tscKilohertz = TscKilohertzFromCpuinfo(*cpuinfo);
    clocks.baseKilohertz = ReadKilohertz(platform, std::string(kFirstCpufreq) + "base_frequency");
    clocks.maximumKilohertz = ReadKilohertz(platform, std::string(kFirstCpufreq) + "cpuinfo_max_freq");
    return clocks;
}

std::vector<Vulnerability> ReadKernelVulnerabilities(Platform& platform) {
    std::vector<Vulnerability> found;
    for (const std::string& name : platform.ListKernelFolder(kVulnerabilities)) {
        std::optional<std::string> state = platform.ReadKernelFile(std::string(kVulnerabilities) + "/" + name);
        if (!state) continue;
        while (!state->empty() && (state->back() == '\n' || state->back() == ' ')) state->pop_back();
        if (!state->empty()) found.push_back({name, std::move(*state)});
    }
    return found;
}

KernelFacts ReadKernelFacts(Platform& platform) {
    return {ReadKernelClocks(platform), ReadKernelVulnerabilities(platform)};
}

void AddKernelFacts(Machine& machine, const KernelFacts& facts) {
    Frequencies& f = machine.frequencies;
    // Rounds kHz to the nearest MHz: (2,394,070 + 500) / 1000 = 2394. It fills only a clock still
    // 0, from a nonzero reading, and sets its source along with it.
    const auto fill = [](uint32_t& mhz, ClockSource& from, uint64_t kilohertz, ClockSource source) {
        if (mhz != 0 || kilohertz == 0) return;
        mhz = static_cast<uint32_t>((kilohertz + 500) / 1000);
        from = source;
    };
    fill(f.baseMHz, f.baseFrom, facts.clocks.baseKilohertz, ClockSource::Cpufreq);
    fill(f.maxMHz, f.maxFrom, facts.clocks.maximumKilohertz, ClockSource::Cpufreq);
    if (f.tscHz == 0 && facts.clocks.tscKilohertz != 0) {
        // Kept in Hz, so the 10 kHz resolution of the BogoMIPS figure carries through.
        f.tscHz = facts.clocks.tscKilohertz * 1000;
        f.tscFrom = ClockSource::Kernel;
    }
    if (machine.frequencyMHz == 0)
        machine.frequencyMHz = f.baseMHz != 0 ? f.baseMHz : static_cast<uint32_t>((f.tscHz + 500'000) / 1'000'000);
    // Replaced even when the kernel reported none.
    machine.vulnerabilities = facts.vulnerabilities;
}

}  // namespace kv
