// The modern decoding of the 147 dumps of tests/data/libcpuid/ against the values another
// CPU-identification library expects for them: cores, logical processors, the size, ways,
// line size and instance count of every cache level, the ISA level and the process. Only the
// fields both give are counted: a value that library leaves unknown (-1, or an instance count
// of 0) is skipped, and so is one we leave unknown (0 or empty; a cache we do not list at all
// is our answer "none" and counted). The fields only that library gives are counted apart,
// so that a decoder that answers nothing cannot pass. The cases where that library is wrong
// are listed in docs/modern-disagreements.md and stay in the count.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/modern/Modern.h"

namespace kv::modern {
namespace {

const std::string kFolder = std::string(PULSIMO_TEST_DATA) + "/libcpuid";
const std::string kDashes(80, '-');

// The lines of one block of expected values, in the file's order.
enum Line {
    kArchitecture,
    kFeatureLevel,
    kPurpose,
    kFamily,
    kModel,
    kStepping,
    kExtFamily,
    kExtModel,
    kCores,
    kLogical,
    kSizes,                  // five lines: level-1 data, level-1 instruction, level 2, 3, 4 (KiB)
    kWays = kSizes + 5,      // the same five caches
    kLineSizes = kWays + 5,  // the same five caches
    kInstances = kLineSizes + 5,
    kSseSize = kInstances + 5,
    kCodename,
    kTechnology,
    kLineCount,
};

// The five caches of the expected values, as (level, type) of our hierarchy.
struct CacheSlot {
    const char* name;
    uint32_t level;
    CacheType type;
};
constexpr CacheSlot kSlots[] = {
    {"L1d", 1, CacheType::Data       },
    {"L1i", 1, CacheType::Instruction},
    {"L2",  2, CacheType::Unified    },
    {"L3",  3, CacheType::Unified    },
    {"L4",  4, CacheType::Unified    },
};

struct TestFile {
    std::string path;                                // relative to kFolder
    std::string dump;                                // the part before the first line of dashes
    std::vector<std::vector<std::string>> expected;  // one block per core type
};

std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

TestFile ReadTestFile(const std::filesystem::path& file) {
    TestFile test;
    test.path = std::filesystem::relative(file, kFolder).string();
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::vector<std::string>* block = nullptr;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line == kDashes) {
            block = &test.expected.emplace_back();
        } else if (block) {
            block->push_back(line);
        } else {
            test.dump += line + "\n";
        }
    }
    return test;
}

std::vector<TestFile> ReadAll() {
    std::vector<TestFile> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kFolder))
        if (entry.path().extension() == ".test") files.push_back(ReadTestFile(entry.path()));
    std::sort(files.begin(), files.end(), [](const TestFile& a, const TestFile& b) { return a.path < b.path; });
    return files;
}

// A number of the expected values; -1 where it is not a number.
long Number(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' ? value : -1;
}

// A process in one spelling: Intel's node names ("Intel 7") as they are, any other name as its
// first number in nanometres ("0.13 µm", "14++ nm", "10SF", "TSMC N7FF" and "GF 14LP" become
// "130 nm", "14 nm", "10 nm", "7 nm" and "14 nm"). Empty where no number is found.
std::string ProcessName(const std::string& process) {
    if (process.rfind("Intel ", 0) == 0) return process;
    const size_t at = process.find_first_of("0123456789");
    if (at == std::string::npos) return "";
    const double value = std::strtod(process.c_str() + at, nullptr);
    const bool micrometres = process.find("\xC2\xB5m") != std::string::npos;
    return std::to_string(static_cast<long>(micrometres ? value * 1000 + 0.5 : value)) + " nm";
}

// The x86-64 psABI calls the baseline "x86-64"; the other library "x86-64-v1".
std::string TheirIsaLevel(const std::string& level) { return level == "x86-64-v1" ? "x86-64" : level; }

// Our cache in one of the five places of the expected values. A trace cache is no level-1
// instruction cache (its size counts micro-operations), though that library gives it as one.
const CacheLevel* FindCache(const ModernInfo& info, const CacheSlot& slot) {
    const auto find = [&](CacheType type) -> const CacheLevel* {
        for (const CacheLevel& cache : info.caches)
            if (cache.level == slot.level && cache.type == type) return &cache;
        return nullptr;
    };
    const CacheLevel* cache = find(slot.type);
    if (!cache && slot.type == CacheType::Unified) cache = find(CacheType::Data);
    return cache;
}

// The agreement of one field over all files.
struct Tally {
    int agree = 0;
    int disagree = 0;
    int oursUnknown = 0;  // fields only the other library gives
    std::vector<std::string> mismatches;
    std::vector<std::string> unknown;
};

class Comparison {
public:
    // theirs < 0: unknown to the other library; oursKnown false: unknown to us.
    void Number(const std::string& field, const std::string& where, long theirs, long ours, bool oursKnown) {
        if (theirs < 0) return;
        Tally& tally = tallies_[field];
        if (!oursKnown) {
            ++tally.oursUnknown;
            tally.unknown.push_back(where + ": theirs " + std::to_string(theirs));
        } else if (theirs == ours) {
            ++tally.agree;
        } else {
            ++tally.disagree;
            tally.mismatches.push_back(where + ": ours " + std::to_string(ours) + ", theirs " + std::to_string(theirs));
        }
    }
    void Text(const std::string& field, const std::string& where, const std::string& theirs, const std::string& ours,
              bool same) {
        Tally& tally = tallies_[field];
        if (ours.empty()) {
            ++tally.oursUnknown;
            tally.unknown.push_back(where + ": theirs \"" + theirs + "\"");
        } else if (same) {
            ++tally.agree;
        } else {
            ++tally.disagree;
            tally.mismatches.push_back(where + ": ours \"" + ours + "\", theirs \"" + theirs + "\"");
        }
    }

    int Agree() const { return Sum(&Tally::agree); }
    int Disagree() const { return Sum(&Tally::disagree); }
    int OursUnknown() const { return Sum(&Tally::oursUnknown); }

    std::string Summary() const {
        std::ostringstream out;
        for (const auto& [field, tally] : tallies_) {
            out << field << ": " << tally.agree << " of " << tally.agree + tally.disagree << " agree";
            if (tally.oursUnknown) out << "; " << tally.oursUnknown << " more given only by the other library";
            out << "\n";
            for (const std::string& mismatch : tally.mismatches) out << "    differs: " << mismatch << "\n";
            for (const std::string& unknown : tally.unknown) out << "    unknown to us: " << unknown << "\n";
        }
        return out.str();
    }

private:
    int Sum(int Tally::*member) const {
        int sum = 0;
        for (const auto& entry : tallies_) sum += entry.second.*member;
        return sum;
    }
    std::map<std::string, Tally> tallies_;
};

// Compares one block of expected values with the decoding of the dump's processors. For a
// "general" block, or where none of our decodings names a core type, processor 0 answers
// for its package. For a block of a hybrid processor's core type, the counts are those a
// reader of the report finds among the processors of that type: the logical processors,
// their distinct cores, and for each cache the logical processors of the type over the
// processors sharing one instance.
void Compare(Comparison& comparison, const TestFile& file, const std::vector<std::string>& block,
             const std::vector<ModernInfo>& processors) {
    const std::string purpose = block[kPurpose];
    const std::string where = file.path + (purpose == "general" ? "" : " [" + purpose + "]");
    const bool hybrid = std::any_of(processors.begin(), processors.end(),
                                    [](const ModernInfo& p) { return p.topology.coreType != CoreType::None; });

    std::vector<const ModernInfo*> ofType;
    for (const ModernInfo& p : processors)
        if (p.topology.packageId == processors[0].topology.packageId &&
            (!hybrid || CoreTypeName(p.topology.coreType) == purpose))
            ofType.push_back(&p);
    const ModernInfo empty;
    const ModernInfo& first = ofType.empty() ? empty : *ofType.front();

    long cores = first.topology.coresPerPackage;
    long logical = first.topology.logicalPerPackage;
    if (hybrid) {
        std::set<uint32_t> distinct;
        for (const ModernInfo* p : ofType) distinct.insert(p->topology.coreId);
        cores = static_cast<long>(distinct.size());
        logical = static_cast<long>(ofType.size());
    }
    comparison.Number("cores", where, Number(block[kCores]), cores, cores != 0);
    comparison.Number("logical", where, Number(block[kLogical]), logical, logical != 0);

    for (size_t i = 0; i < std::size(kSlots); ++i) {
        const CacheSlot& slot = kSlots[i];
        const long size = Number(block[kSizes + i]);
        if (size < 0) continue;  // the other library knows nothing of this cache
        const std::string name = slot.name;
        const CacheLevel* cache = FindCache(first, slot);
        if (!cache) {  // our answer: no such cache
            comparison.Number(name + " size", where, size, 0, !ofType.empty());
            continue;
        }
        long instances = cache->instancesPerPackage;
        if (hybrid && cache->sharedBy)
            instances = static_cast<long>((ofType.size() + cache->sharedBy - 1) / cache->sharedBy);
        comparison.Number(name + " size", where, size, cache->sizeKiB, cache->sizeKiB != 0);
        comparison.Number(name + " ways", where, Number(block[kWays + i]), cache->ways, true);  // 0: full
        comparison.Number(name + " line", where, Number(block[kLineSizes + i]), cache->lineBytes,
                          cache->lineBytes != 0);
        const long theirInstances = Number(block[kInstances + i]);
        comparison.Number(name + " instances", where, theirInstances > 0 ? theirInstances : -1, instances,
                          instances != 0);
    }

    const std::string level = TheirIsaLevel(block[kFeatureLevel]);
    const std::string ours(IsaLevelName(first.isaLevel));
    comparison.Text("ISA level", where, level, ours, level == ours);
    const std::string& process = block[kTechnology];
    const std::string& ourProcess = first.microarchitecture.process;
    comparison.Text("process", where, process, ourProcess,
                    !ProcessName(process).empty() && ProcessName(process) == ProcessName(ourProcess));
}

TEST(ModernLibcpuidReplay, AgreesOnAtLeast97PercentOfTheFieldsBothGiveAndAnswersNearlyAll) {
    const std::vector<TestFile> files = ReadAll();
    ASSERT_EQ(files.size(), 147u);

    Comparison comparison;
    for (const TestFile& file : files) {
        SCOPED_TRACE(file.path);
        ASSERT_FALSE(file.expected.empty()) << "no expected values";
        std::istringstream dump(file.dump);
        std::vector<LeafTable> captures;
        try {
            captures = ParseDump(dump, file.path);
        } catch (const DumpError& error) {
            ADD_FAILURE() << error.what();
            continue;
        }
        ASSERT_FALSE(captures.empty());
        std::vector<ModernInfo> processors;
        for (const LeafTable& capture : captures) processors.push_back(DecodeModern(capture));
        for (const std::vector<std::string>& block : file.expected) {
            ASSERT_GE(block.size(), static_cast<size_t>(kLineCount)) << "a short block of expected values";
            Compare(comparison, file, block, processors);
        }
    }

    const int counted = comparison.Agree() + comparison.Disagree();
    ASSERT_GT(counted, 0);
    const double agreement = 100.0 * comparison.Agree() / counted;
    const double answered = 100.0 * counted / (counted + comparison.OursUnknown());
    std::cout << comparison.Summary() << "Agreement: " << comparison.Agree() << " of the " << counted
              << " fields both give (" << agreement << " %); we answer " << counted << " of the "
              << counted + comparison.OursUnknown() << " fields the other library gives (" << answered << " %)\n";
    EXPECT_GE(agreement, 97.0);
    EXPECT_GE(answered, 95.0);
}

}  // namespace
}  // namespace kv::modern
