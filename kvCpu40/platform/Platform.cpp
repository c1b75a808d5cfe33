#include "kvCpu40/platform/Platform.h"

#include <mutex>

#include "kvCpu40/platform/LinuxPlatform.h"

namespace kv {

namespace {
std::shared_ptr<Platform>& Installed() {
    static std::shared_ptr<Platform> platform;
    return platform;
}
uint64_t generation = 0;
}  // namespace

uint64_t PlatformGeneration() { return generation; }

std::shared_ptr<Platform> RealPlatform() {
    static const std::shared_ptr<Platform> real = MakeLinuxPlatform();
    return real;
}

Platform& CurrentPlatform() {
    std::shared_ptr<Platform>& installed = Installed();
    if (!installed) installed = RealPlatform();
    return *installed;
}

std::shared_ptr<Platform> InstalledPlatform() {
    CurrentPlatform();
    return Installed();
}

void UsePlatform(std::shared_ptr<Platform> platform) {
    Installed() = platform ? std::move(platform) : RealPlatform();
    ++generation;
}

ScopedPlatform::ScopedPlatform(std::shared_ptr<Platform> platform) {
    if (!platform) return;
    previous_ = InstalledPlatform();
    UsePlatform(std::move(platform));
}

ScopedPlatform::~ScopedPlatform() {
    if (previous_) UsePlatform(previous_);
}

}  // namespace kv
