/*
 * Keeps the platform in place and gives the defaults of Platform's optional members. Installed()
 * holds it in one shared slot that stays empty until CurrentPlatform first fills it with the real
 * platform. UsePlatform replaces it and bumps a generation count, which built objects compare to
 * see whether they still stand. ScopedPlatform saves the platform in place and puts it back on
 * destruction. The default members report no capability, with the reason in why.
 */
#include "kvCpu40/platform/Platform.h"

#include <cstdint>
#include <mutex>

#include "kvCpu40/platform/LinuxPlatform.h"

namespace kv {

namespace {
// A function-local static is built on first use, so no other file's static initialisation can
// reach it before it exists.
std::shared_ptr<Platform>& Installed() {
    static std::shared_ptr<Platform> platform;
    return platform;
}
uint64_t generation = 0;
}  // namespace

uint64_t PlatformGeneration() { return generation; }

bool Platform::RunBound(const std::vector<uint32_t>&, const std::function<void(uint32_t)>&) { return false; }

std::unique_ptr<CycleCounter> Platform::OpenThreadCycles(uint32_t, std::string& why) {
    why = "this platform has no cycle counter";
    return nullptr;
}

std::unique_ptr<CycleCounter> Platform::OpenAperf(uint32_t, std::string& why) {
    why = "this platform has no APERF register";
    return nullptr;
}

void Platform::RunChain(ChainKind kind, uint64_t links) {
    // Register operands only: a core may fold an addition of a small constant into the
    // renaming of its register, and the chain would then run faster than a cycle a link.
    const uint64_t blocks = links / 100;
    if (kind == ChainKind::Add) {
        // Additions of the machine's word: 64-bit registers on x86-64, 32-bit ones on i386.
        uintptr_t value = 0;
        const uintptr_t step = 1;
        for (uint64_t i = 0; i < blocks; ++i)
            asm volatile(".rept 100\n\tadd %1, %0\n\t.endr" : "+r"(value) : "r"(step));
    } else {
        uint32_t value = 3;
        for (uint64_t i = 0; i < blocks; ++i) asm volatile(".rept 100\n\timul %0, %0\n\t.endr" : "+r"(value));
    }
}

std::optional<std::string> Platform::ReadKernelFile(const std::string&) { return std::nullopt; }

std::vector<std::string> Platform::ListKernelFolder(const std::string&) { return {}; }

std::unique_ptr<CycleCounter> Platform::OpenProcessorCounter(uint32_t, ProcessorEvent, std::string& why) {
    why = "this platform has no counters of a whole processor";
    return nullptr;
}

int64_t Platform::WallClockMilliseconds() { return 0; }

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
    // Fills an empty slot with the real platform first, so the pointer returned is never empty.
    CurrentPlatform();
    return Installed();
}

void UsePlatform(std::shared_ptr<Platform> platform) {
    Installed() = platform ? std::move(platform) : RealPlatform();
    // Counts every call, even one that puts the same platform back in place.
    ++generation;
}

ScopedPlatform::ScopedPlatform(std::shared_ptr<Platform> platform) {
    // Leaves previous_ empty, so the destructor restores nothing.
    if (!platform) return;
    previous_ = InstalledPlatform();
    UsePlatform(std::move(platform));
}

ScopedPlatform::~ScopedPlatform() {
    if (previous_) UsePlatform(previous_);
}

}  // namespace kv
