// The whole program apart from the process's own streams, so that tests can run it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/info/Watch.h"
#include "common/TerminalWidth.h"

namespace info {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;  // a wrong command line, an unreadable or malformed dump
inline constexpr int kExitWrite = 1;  // the output cannot be written

struct Outcome {
    int status = kExitOk;
    std::string out;    // the whole standard output; empty unless status is kExitOk
    std::string error;  // one line for standard error, "pulsimo-info: ..." and a new line
};

// Runs pulsimo-info with the arguments after the program name. progress, when set, is
// given the one-line indicator texts while clocks are measured ("" at the end). The text
// report wraps its flag lists to textWidth columns. --watch writes each sample through
// watch as it is taken where watch is given, else gathers them all into out.
Outcome Run(const std::vector<std::string>& arguments, const std::function<void(const std::string&)>& progress = {},
            size_t textWidth = common::kDefaultTextWidth, const WatchOutput* watch = nullptr);

}  // namespace info
