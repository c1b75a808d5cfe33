// Hands web and mail addresses to the desktop's opener.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pulsimo {

// Starts a program found on PATH with these arguments (argv[0] first) and does not wait
// for it.
using Spawner = std::function<void(const std::vector<std::string>& argv)>;

// posix_spawnp without a shell; a thread of its own reaps the child. Failures go unnoticed.
void SpawnDetached(const std::vector<std::string>& argv);

// "xdg-open" with the address, unchanged, as its only argument. The outcome is not looked at.
void ShellOpen(const std::string& address, const Spawner& spawn = SpawnDetached);

}  // namespace pulsimo
