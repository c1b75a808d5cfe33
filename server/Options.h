// The command line of pulsimo-scores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/CommandLine.h"

namespace scores {

// A command line that cannot be followed: one line, without the program name.
using OptionError = common::UsageError;

struct Options {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string database;  // a URL for OpenStorage
    bool defaultDatabase = true;
    bool help = false;
    bool version = false;
    std::optional<std::string> deleteMachine;
    std::vector<std::string> trustedProxies;
    int64_t submitsPerMinute = 30;
    int64_t connectionsMax = 1024;
    int64_t clientConnectionsMax = 64;
};

// `xdgDataHome` and `home` are the environment's values (null when unset).
Options ParseOptions(const std::vector<std::string>& arguments, const char* xdgDataHome, const char* home);

// sqlite: and $XDG_DATA_HOME/pulsimo/scores.db, else ~/.local/share/pulsimo/scores.db.
std::string DefaultDatabase(const char* xdgDataHome, const char* home);

std::string Usage();

}  // namespace scores
