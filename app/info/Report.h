// The report model: every answer the library gives about the reported processors, read
// once, so that the text and JSON forms are made from the same data.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/TerminalWidth.h"
#include "kvCpu40/Cpuid.h"
#include "kvCpu40/machine/KernelFacts.h"
#include "kvCpu40/machine/Machine.h"
#include "kvCpu40/machine/MachineCapture.h"
#include "kvCpu40/machine/Pipeline.h"
#include "kvCpu40/modern/Modern.h"
#include "kvCpu40/platform/ProcessScope.h"

namespace info {

struct VendorReport {
    uint32_t id = 0;
    std::string signature;
    std::string company;
    uint32_t featureStyle = 0;
    uint32_t cacheMethod = 0;
};

struct SignatureReport {
    uint32_t raw = 0;
    uint32_t type = 0;
    uint32_t family = 0;
    uint32_t model = 0;
    uint32_t stepping = 0;
    uint32_t brandId = 0;
    std::string text;
};

struct LevelReport {
    bool available = false;
    uint32_t maxLeaf = 0;
};

struct FeatureReport {
    std::string mnemonic;
    std::string description;
};

struct FeatureSetReport {
    bool available = false;
    uint32_t count = 0;
    std::vector<FeatureReport> present;  // bit 0 to 31
};

struct SerialReport {
    bool available = false;
    std::string text;
    std::string hex;
};

struct CacheReport {
    bool available = false;
    uint32_t size = 0;  // bytes
    uint32_t lineSize = 0;
    std::string associativity;
    uint32_t associativityCode = 0;
};

struct SpeedReport {
    uint32_t raw = 0;
    uint32_t normalized = 0;
    std::string frequency;
    std::string modelRating;
    // The effective clock alone (the single-core figure) and with every processor busy,
    // how it was counted ("cycles", "aperf", "chain", "chain, uncertain" or "none") and why
    // no better method served.
    uint32_t effectiveMHz = 0;
    uint32_t effectiveAllMHz = 0;
    std::string effectiveMethod = "none";
    std::string effectiveWhy;
};

// The effective clocks of one core type measured one way: the medians of its processors'
// single-core and all-core figures.
struct CoreTypeClocks {
    kv::CoreType coreType = kv::CoreType::None;  // the modern topology's, None on a homogeneous machine
    std::vector<uint32_t> processors;            // those measured
    uint32_t singleMHz = 0;
    uint32_t allMHz = 0;
    std::string
        method;  // as SpeedReport::effectiveMethod, that of every processor listed; "none" where none was measured
};

// The order of the entries of ProcessorReport::levels, features and caches, with their
// JSON keys.
enum LevelIndex { kLevelStandard, kLevelExtended, kLevelTransmeta, kLevelCount };
enum FeatureSetIndex { kSetStandard, kSetStandardExtended, kSetExtended, kSetPowerManagement, kSetCount };
enum CacheIndex { kCacheInstruction, kCacheData, kCacheUnified, kCacheLevel2, kCacheLevel3, kCacheTrace, kCacheCount };
extern const std::array<const char*, kLevelCount> kLevelKeys;
extern const std::array<const char*, kSetCount> kFeatureSetKeys;
extern const std::array<const char*, kCacheCount> kCacheKeys;
// The JSON and text name of a cache type of the modern section: "data", "instruction",
// "unified" or "trace".
const char* CacheTypeKey(kv::CacheType type);

struct ProcessorReport {
    uint32_t index = 0;
    uint32_t cpu = 0;  // the kernel's number of the processor (a dump's: its place in the dump)
    // A processor listed but not read (outside the process's cpuset, offline): why, and
    // nothing else is filled in.
    bool captured = true;
    std::string why;
    std::string name;
    bool nameFromLookup = false;
    VendorReport vendor;
    SignatureReport signature;
    std::array<LevelReport, kLevelCount> levels;
    std::array<FeatureSetReport, kSetCount> features;
    SerialReport serial;
    std::array<CacheReport, kCacheCount> caches;
    bool fdivFlaw = false;
    bool amdFamily6Model3Stepping0 = false;
    uint32_t usage = 0;
    std::optional<SpeedReport> speed;
    // What today's processors enumerate beyond the answers above, decoded from the
    // processor's capture.
    kv::modern::ModernInfo modern;
};

struct Report {
    std::string source;
    uint32_t processorCount = 0;
    uint32_t logicalProcessorCount = 0;  // the logical processors present
    // The classic library's count: the logical processors each processor's leaf 1 gives for
    // its package, summed over all processors.
    uint32_t classicLogicalProcessorSum = 0;
    std::vector<ProcessorReport> processors;
    kv::Machine machine;
    // With the clocks measured: the reported processors' effective clocks by core type, in
    // the order the types first appear.
    std::optional<std::vector<CoreTypeClocks>> clocks;
    // This machine's: where the process stands, and the processors that were not read.
    std::optional<kv::ProcessScope> scope;
    std::vector<kv::UnreadProcessor> unread;
};

struct ReportRequest {
    std::string source = "this machine";
    // Each processor's capture, in processor order: every section is decoded from them.
    std::shared_ptr<const std::vector<kv::LeafTable>> captures;
    // The kernel's view of the same processors, where it gives one: its grouping stands
    // where the APIC identifiers disagree with it.
    std::optional<std::vector<kv::KernelProcessor>> kernel;
    // What the kernel found of this machine's clocks and flaws; none for a dump.
    std::optional<kv::KernelFacts> facts;
    std::optional<uint32_t> processor;  // the processor of this number only; every processor when empty
    bool speed = false;
    // Whether the features' descriptions are read: only the text form shows them.
    bool descriptions = true;
    // Called before each speed measurement with the processor, its 0-based position in
    // the report and the number of processors reported.
    std::function<void(uint32_t processor, size_t position, size_t total)> measuring;
    // Whether the captures are this machine's: only then are the effective clocks measured.
    bool live = true;
    // Called before the effective clocks are measured.
    std::function<void()> measuringEffective;

    // The kernel's number of each capture (a dump's: as its headers give them); empty: its
    // place among them.
    std::vector<uint32_t> cpus;

    // ---- this machine as the process may see it ----
    // Processors listed but not read, and the kernel's places of them where it gives all.
    std::vector<kv::UnreadProcessor> unread;
    std::vector<kv::KernelProcessor> unreadPlaces;
    // Where the process stands: only the processors it may use are measured.
    std::optional<kv::ProcessScope> scope;

    // XCR0 of the machine the captures are from, where known (this machine's): the ISA level
    // counts only the register states it enables.
    std::optional<uint64_t> xcr0;
};

// The processor numbers listed in a report (captured and not), and the position in the report
// of number processor; nullopt where it is not listed.
std::optional<size_t> ListedPosition(const ReportRequest& request, uint32_t processor);
// "0, 2-5"
std::string NumberList(const std::vector<uint32_t>& numbers);
// "Processors 0, 2-5 are outside this process's cpuset: not read", one for each reason.
std::vector<std::string> UnreadSentences(const std::vector<kv::UnreadProcessor>& unread);

// The effective clocks of the processors, grouped by core type.
std::vector<CoreTypeClocks> GroupClocks(const std::vector<ProcessorReport>& processors);

// One processor's classic section, as the library answers for source: all but the modern
// section and the clock.
ProcessorReport ReadProcessorReport(const kv::CpuidSource& source, uint32_t index, bool descriptions);

// Asks the library about the requested processors, each decoded from its capture; only the
// clocks are measured, on the machine this runs on.
Report BuildReport(const ReportRequest& request);

// The same report in its two forms; the text form wraps the flag lists to width columns. The
// text form is a summary of the machine, or, with processors, the report of each processor.
std::string FormatJson(const Report& report);
std::string FormatText(const Report& report, size_t width = common::kDefaultTextWidth, bool processors = true);

// Bytes as JSON string content: 0x20..0x7E as themselves ('"' and '\' escaped), every
// other byte b as the code point U+00bb (escaped below 0x20 and at 0x7F, UTF-8 above).
std::string JsonEscape(std::string_view bytes);

}  // namespace info
