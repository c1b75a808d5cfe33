#include "app/info/Watch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "app/info/Report.h"
#include "kvCpu40/platform/Platform.h"

namespace info {

namespace {

// How long one sleep between two questions whether to stop lasts at most.
constexpr uint32_t kStopCheckMs = 100;
// What a terminal is told before each table: to the top left, and clear the screen.
constexpr char kRedraw[] = "\033[H\033[2J";

std::string Printf(const char* format, auto... values) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, format, values...);
    return std::string(text, static_cast<size_t>(std::clamp(length, 0, static_cast<int>(sizeof text) - 1)));
}

// A figure with decimals digits after the point, or "-" where there is none.
std::string Figure(const std::optional<double>& value, int decimals) {
    return value ? Printf("%.*f", decimals, *value) : std::string("-");
}

// Columns on a terminal: UTF-8 continuation bytes take none.
size_t Columns(std::string_view text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Items joined by separator into lines of width columns at most (an item wider than that
// has a line of its own).
std::string JoinWrapped(const std::vector<std::string>& items, std::string_view separator, size_t width) {
    std::string text, line;
    for (const std::string& item : items) {
        if (!line.empty() && Columns(line) + separator.size() + Columns(item) > width) {
            text += line + std::string(separator.substr(0, separator.find_last_not_of(' ') + 1)) + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : std::string(separator)) + item;
    }
    if (!line.empty()) text += line + "\n";
    return text;
}

// The time of milliseconds since 1970 in format, as the local time or as UTC.
std::string TimeText(int64_t milliseconds, const char* format, bool utc) {
    const time_t seconds = static_cast<time_t>(milliseconds / 1000);
    tm parts{};
    if (utc)
        gmtime_r(&seconds, &parts);
    else
        localtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

// A JSON number, or null.
std::string JsonNumber(const std::optional<double>& value, int decimals) {
    return value && std::isfinite(*value) ? Printf("%.*f", decimals, *value) : std::string("null");
}

// The intervals' ends, kept on their grid from the start, so that the time a sample takes
// does not add up.
class Schedule {
public:
    Schedule(kv::Platform& platform, uint32_t intervalMs)
        : platform_(platform),
          frequency_(static_cast<double>(platform.PerformanceFrequency())),
          interval_(intervalMs),
          start_(platform.PerformanceCounter()) {}

    // Waits for the end of the next interval in short sleeps, asking stopped between them;
    // true when stopped. An interval already over (a sample that took longer) is skipped.
    bool WaitNext(const std::function<bool()>& stopped) {
        if (const double elapsedMs = ElapsedMs(); elapsedMs >= static_cast<double>((next_ + 1) * interval_))
            next_ = static_cast<uint64_t>(elapsedMs / static_cast<double>(interval_));
        for (;;) {
            if (stopped && stopped()) return true;
            const double left = static_cast<double>(next_ * interval_) - ElapsedMs();
            if (left <= 0.5) break;
            platform_.Sleep(static_cast<uint32_t>(std::min(left, static_cast<double>(kStopCheckMs)) + 0.5));
        }
        ++next_;
        return stopped && stopped();
    }

private:
    double ElapsedMs() const {
        return frequency_ > 0 ? static_cast<double>(platform_.PerformanceCounter() - start_) * 1000 / frequency_ : 0;
    }

    kv::Platform& platform_;
    const double frequency_;
    const uint64_t interval_;
    const uint64_t start_;
    uint64_t next_ = 1;  // the end of the interval waited for, in intervals from the start
};

}  // namespace

std::string WatchPreamble(const kv::LiveSampler& sampler) {
    std::string text;
    switch (sampler.Method()) {
        case kv::LiveMethod::Perf:
            text = "Clocks: each processor's cycles against its reference cycles, counted by the kernel (perf)\n";
            break;
        case kv::LiveMethod::Kernel:
            text = "Clocks: the kernel's figure of each processor, counted from its APERF and MPERF registers\n";
            break;
        case kv::LiveMethod::Chain: text = "Clocks: a chain of additions timed on each processor\n"; break;
        case kv::LiveMethod::None: text = "Clocks: none can be told here\n"; break;
    }
    if (const std::string cost = sampler.Cost(); !cost.empty()) text += "Cost: " + cost + "\n";
    if (!sampler.Why().empty()) text += "Not used: " + sampler.Why() + "\n";
    return text;
}

std::string FormatWatchTable(const kv::LiveSample& sample, size_t width) {
    std::string text = TimeText(sample.timeMs, "%H:%M:%S", false) + "  over " + Printf("%.2f", sample.seconds) + " s";
    if (sample.packageWatts) text += "  packages " + Figure(sample.packageWatts, 1) + " W";
    text += "\n";
    std::vector<std::string> temperatures;
    for (const kv::LiveTemperature& t : sample.temperatures)
        temperatures.push_back(t.sensor + " " + t.label + " " + Figure(t.celsius, 1) + " \u00b0C");
    text += JoinWrapped(temperatures, ", ", width);

    // The processors in columns, as many as the width holds, read across.
    constexpr char kCell[] = "%4s %5s %4s %-6s";
    constexpr size_t kCellWidth = 22, kGap = 3;
    const size_t columns = std::max<size_t>(1, (width + kGap) / (kCellWidth + kGap));
    const size_t used = std::min(columns, std::max<size_t>(1, sample.processors.size()));
    const std::string gap(kGap, ' ');
    std::string header;
    for (size_t c = 0; c < used; ++c) header += (c ? gap : "") + Printf(kCell, "CPU", "MHz", "Busy", "Method");
    text += header + "\n";
    for (size_t i = 0; i < sample.processors.size(); ++i) {
        const kv::LiveProcessor& p = sample.processors[i];
        const std::string busy = p.busyPercent ? Figure(p.busyPercent, 0) + "%" : "-";
        std::string cell = Printf(kCell, std::to_string(p.cpu).c_str(), Figure(p.effectiveMHz, 0).c_str(), busy.c_str(),
                                  kv::LiveMethodName(p.method));
        const bool last = i + 1 == sample.processors.size() || (i + 1) % columns == 0;
        if (last) cell.erase(cell.find_last_not_of(' ') + 1);
        text += (i % columns ? gap : "") + cell + (last ? "\n" : "");
    }
    return text;
}

std::string FormatWatchJson(const kv::LiveSample& sample) {
    std::string out = "{\"time\": \"" + TimeText(sample.timeMs, "%Y-%m-%dT%H:%M:%S", true) +
                      Printf(".%03dZ", static_cast<int>(sample.timeMs % 1000)) + "\", \"processors\": [";
    for (size_t i = 0; i < sample.processors.size(); ++i) {
        const kv::LiveProcessor& p = sample.processors[i];
        out += (i ? ", " : "") + std::string("{\"cpu\": ") + std::to_string(p.cpu) +
               ", \"effectiveMHz\": " + JsonNumber(p.effectiveMHz, 0) +
               ", \"busyPercent\": " + JsonNumber(p.busyPercent, 1) + ", \"method\": \"" +
               kv::LiveMethodName(p.method) + "\"}";
    }
    out += "], \"temperatures\": [";
    for (size_t i = 0; i < sample.temperatures.size(); ++i) {
        const kv::LiveTemperature& t = sample.temperatures[i];
        out += (i ? ", " : "") + std::string("{\"sensor\": \"") + JsonEscape(t.sensor) + "\", \"label\": \"" +
               JsonEscape(t.label) + "\", \"celsius\": " + JsonNumber(t.celsius, 1) + "}";
    }
    out += "], \"packageWatts\": " + JsonNumber(sample.packageWatts, 1) + "}\n";
    return out;
}

std::string RunWatch(const WatchRequest& request, const WatchOutput& output) {
    kv::LiveOptions options;
    if (request.processor) options.processors = {*request.processor};
    if (output.starting) output.starting();
    kv::LiveSampler sampler(options);
    Schedule schedule(kv::CurrentPlatform(), request.intervalMs);
    if (!request.json)
        if (std::string why = output.write(WatchPreamble(sampler)); !why.empty()) return why;
    for (uint64_t done = 0; !request.count || done < *request.count; ++done) {
        if (schedule.WaitNext(output.stopped)) break;
        const kv::LiveSample sample = sampler.Sample();
        std::string text;
        if (request.json)
            text = FormatWatchJson(sample);
        else if (output.terminal)
            text = kRedraw + WatchPreamble(sampler) + FormatWatchTable(sample, request.width);
        else
            text = "\n" + FormatWatchTable(sample, request.width);
        if (std::string why = output.write(text); !why.empty()) return why;
    }
    return {};
}

}  // namespace info
