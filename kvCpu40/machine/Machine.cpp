#include "kvCpu40/machine/Machine.h"

#include "kvCpu40/machine/Assembly.h"

#include <algorithm>
#include <bit>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "kvCpu40/cpuid/FlagTable.h"
#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/modern/CacheHierarchy.h"
#include "kvCpu40/modern/Topology.h"

namespace kv {

namespace {

uint32_t CeilLog2(uint32_t n) { return n <= 1 ? 0 : static_cast<uint32_t>(std::bit_width(n - 1)); }

// Where one processor sits: its package and its core within the machine.
struct Place {
    uint64_t package = 0;
    uint64_t core = 0;
};

// The cores and the logical processors present in a package.
struct PackageFill {
    std::set<uint64_t> cores;
    uint32_t threads = 0;
};

// Each package's fill, by the places given (a core's place names its package too).
std::map<uint64_t, PackageFill> FillPackages(const std::vector<Place>& places) {
    std::map<uint64_t, PackageFill> packages;
    for (const Place& place : places) {
        PackageFill& fill = packages[place.package];
        fill.cores.insert(place.core);
        ++fill.threads;
    }
    return packages;
}

// Packages and cores, by the places given.
std::pair<uint32_t, uint32_t> CountPlaces(const std::vector<Place>& places) {
    uint32_t cores = 0;
    const std::map<uint64_t, PackageFill> packages = FillPackages(places);
    for (const auto& [package, fill] : packages) cores += static_cast<uint32_t>(fill.cores.size());
    return {static_cast<uint32_t>(packages.size()), cores};
}

class Assembler {
public:
    Assembler(std::span<const LeafTable> captures, std::span<const modern::ModernInfo> decoded)
        : captures_(captures), decoded_(decoded) {}

    Assembly Run(const std::optional<std::vector<KernelProcessor>>& kernel, std::span<const KernelProcessor> unread,
                 std::span<const uint32_t> unreadNumbers) {
        const size_t n = std::min(captures_.size(), decoded_.size());
        if (n == 0) return {};
        PlaceProcessors(n);
        machine_.threads = static_cast<uint32_t>(n);
        CheckClaims(n);
        // Each processor's own section is completed from CPUID alone, as a replay of its dump
        // would be; the kernel's view corrects the machine's counts only.
        PlaceEach(n);
        if (kernel) FollowKernel(*kernel, n);
        if (kernel) CountUnread(*kernel, unread, unreadNumbers, n);
        Count();
        CoreTypes(n);
        Caches(n);
        Locate(n);
        Shared(n);
        return {std::move(machine_), std::move(placed_)};
    }

private:
    // Packages and cores by the APIC identifiers: the package is what lies above the
    // package's identifier bits, the core what lies above a core's thread bits. Where two
    // processors give the same identifier (processors before the APIC identifier was
    // enumerated, or a hypervisor that hides it), each is a core of its own, and of a package of
    // its own unless it counts logical processors.
    void PlaceProcessors(size_t n) {
        places_.resize(n);
        std::set<uint32_t> identifiers;
        for (size_t k = 0; k < n; ++k) identifiers.insert(decoded_[k].topology.apicId);
        repeated_ = n > 1 && identifiers.size() < n;
        for (size_t k = 0; k < n; ++k) {
            const modern::Topology& t = decoded_[k].topology;
            if (repeated_) {
                const bool counts = HasFlag(captures_[k], Identify(captures_[k]), Flag::HyperThreading);
                places_[k] = {counts ? 0 : k, k};
            } else {
                places_[k] = {t.packageId, (uint64_t{t.packageId} << 32) | t.coreId};
            }
        }
        if (repeated_) machine_.notes.push_back(RepeatNote(n));
    }

    // How many processors repeat an identifier an earlier one gave, and which.
    Note RepeatNote(size_t n) const {
        Note note{
            NoteCode::RepeatedApicIds, {0, static_cast<uint32_t>(n)},
             {}
        };
        std::set<uint32_t> seen;
        for (size_t k = 0; k < n; ++k)
            if (!seen.insert(decoded_[k].topology.apicId).second) note.figures.push_back(static_cast<uint32_t>(k));
        note.figures[0] = static_cast<uint32_t>(note.figures.size() - 2);
        return note;
    }

    // A package that CPUID says holds more logical processors than it has identifiers present:
    // the die enumerated whole, or a dump of some of the processors. Each package counts the
    // distinct identifiers its processors give, so that a dump whose identifiers repeat is
    // found partial too.
    void CheckClaims(size_t n) {
        std::map<uint32_t, std::set<uint32_t>> present;  // package: identifiers
        uint32_t claimed = 0;
        for (size_t k = 0; k < n; ++k) {
            const modern::Topology& t = decoded_[k].topology;
            claimed = std::max(claimed, t.logicalPerPackage);
            present[t.packageId].insert(t.apicId);
        }
        const bool fewer =
            std::any_of(present.begin(), present.end(), [&](const auto& p) { return p.second.size() < claimed; });
        if (fewer)
            machine_.notes.push_back({
                NoteCode::FewerThanEnumerated, {claimed, static_cast<uint32_t>(n)},
                 {}
            });
    }

    // Where the kernel groups the processors otherwise, as under some hypervisors whose
    // APIC identifiers do not hold still, its grouping stands.
    void FollowKernel(const std::vector<KernelProcessor>& kernel, size_t n) {
        if (kernel.size() != n) return;
        std::vector<Place> places(n);
        for (size_t k = 0; k < n; ++k)
            places[k] = {kernel[k].package, (uint64_t{kernel[k].package} << 32) | kernel[k].core};
        const auto [cpuidPackages, cpuidCores] = CountPlaces(places_);
        const auto [kernelPackages, kernelCores] = CountPlaces(places);
        if (cpuidPackages == kernelPackages && cpuidCores == kernelCores) return;
        machine_.notes.push_back({
            NoteCode::KernelCountsStand, {kernelPackages, kernelCores, cpuidPackages, cpuidCores},
             {}
        });
        places_ = std::move(places);
        kernelPlaces_ = true;
    }

    // Processors present but not read, counted where the kernel places them, with the
    // processors read placed by the kernel too.
    void CountUnread(const std::vector<KernelProcessor>& kernel, std::span<const KernelProcessor> unread,
                     std::span<const uint32_t> numbers, size_t n) {
        if (unread.empty() || kernel.size() != n) return;
        places_.resize(n);
        for (size_t k = 0; k < n; ++k)
            places_[k] = {kernel[k].package, (uint64_t{kernel[k].package} << 32) | kernel[k].core};
        for (const KernelProcessor& place : unread)
            places_.push_back({place.package, (uint64_t{place.package} << 32) | place.core});
        kernelPlaces_ = true;
        machine_.threads += static_cast<uint32_t>(unread.size());
        machine_.notes.push_back({
            NoteCode::UnreadCountedByKernel, {numbers.begin(), numbers.end()},
             {}
        });
    }

    void Count() { std::tie(machine_.packages, machine_.cores) = CountPlaces(places_); }

    // Each processor's package as the processors present fill it, and each of its caches' sharers.
    void PlaceEach(size_t n) {
        const std::map<uint64_t, PackageFill> packages = FillPackages(places_);
        spans_.reserve(n);
        for (size_t k = 0; k < n; ++k)
            spans_.push_back(modern::DecodeCacheSharingIds(captures_[k], Identify(captures_[k])));
        grouped_ = GroupCaches(n);
        std::map<std::pair<Kind, uint64_t>, std::set<uint64_t>> inPackage;  // kind and package: instances
        for (size_t k = 0; k < n; ++k)
            for (const auto& [kind, instance] : grouped_.of[k]) inPackage[{kind, places_[k].package}].insert(instance);
        placed_.resize(n);
        for (size_t k = 0; k < n; ++k) {
            PlacedProcessor& placed = placed_[k];
            const uint64_t package = places_[k].package;
            const PackageFill& fill = packages.at(package);
            placed.packageCores = static_cast<uint32_t>(fill.cores.size());
            placed.packageThreads = fill.threads;
            for (const auto& [kind, instance] : grouped_.of[k])
                placed.caches.push_back(
                    {grouped_.sharers.at(kind).at(instance), static_cast<uint32_t>(inPackage[{kind, package}].size())});
        }
    }

    void CoreTypes(size_t n) {
        std::map<CoreType, std::pair<std::set<uint64_t>, MachineCoreType>> types;  // in the order listed
        for (size_t k = 0; k < n; ++k) {
            const CoreType type = decoded_[k].topology.coreType;
            auto& [cores, entry] = types[type];
            if (entry.threads == 0) {
                entry.coreType = type;
                entry.microarchitecture = decoded_[k].microarchitecture.name;
                entry.process = decoded_[k].microarchitecture.process;
            }
            cores.insert(places_[k].core);
            ++entry.threads;
        }
        for (auto& [key, value] : types) {
            value.second.cores = static_cast<uint32_t>(value.first.size());
            machine_.coreTypes.push_back(std::move(value.second));
        }
        // Some processors of one design say they mix designs (the Ryzen 7040 series gives every
        // core the performance type): one type is no type.
        if (machine_.coreTypes.size() == 1) machine_.coreTypes[0].coreType = CoreType::None;
        // A mix of designs the processors do not tell apart is said, not guessed.
        for (size_t k = 0; k < n; ++k) {
            const std::vector<std::string>& undecided = decoded_[k].microarchitecture.undecided;
            if (undecided.empty()) continue;
            machine_.notes.push_back({NoteCode::MixNotEnumerated, {}, undecided});
            break;
        }
    }

    // A cache's level, type, size, ways and line.
    using Kind = std::tuple<uint32_t, modern::CacheType, uint32_t, uint32_t, uint32_t>;
    struct CacheInstances {
        std::map<Kind, std::map<uint64_t, uint32_t>> sharers;    // kind: instance: processors
        std::vector<std::vector<std::pair<Kind, uint64_t>>> of;  // each processor's caches' instances
    };

    // Every instance of every cache: the processors whose APIC identifiers agree above the
    // bits one instance spans share it. Where the leaves do not say how far an instance
    // reaches, the first two levels belong to a core and the others to a package.
    CacheInstances GroupCaches(size_t n) const {
        CacheInstances grouped;
        grouped.of.resize(n);
        for (size_t k = 0; k < n; ++k) {
            const std::vector<modern::CacheLevel>& caches = decoded_[k].caches;
            for (size_t c = 0; c < caches.size(); ++c) {
                const modern::CacheLevel& cache = caches[c];
                const uint32_t span = c < spans_[k].size() ? spans_[k][c] : 0;
                uint64_t instance = 0;
                if (span != 0 && !repeated_ && !kernelPlaces_) {
                    const uint32_t shift = CeilLog2(span);
                    instance = shift >= 32 ? 0 : decoded_[k].topology.apicId >> shift;
                } else {
                    instance = cache.level <= 2 ? places_[k].core : places_[k].package;
                }
                const Kind kind{cache.level, cache.type, cache.sizeKiB, cache.ways, cache.lineBytes};
                ++grouped.sharers[kind][instance];
                grouped.of[k].emplace_back(kind, instance);
            }
        }
        return grouped;
    }

    void Caches(size_t n) {
        // the grouping of the identifiers, unless the kernel's places replaced them since
        if (kernelPlaces_) grouped_ = GroupCaches(n);
        std::map<std::tuple<Kind, uint32_t>, uint32_t> kinds;  // kind and sharers: instances
        for (const auto& [kind, each] : grouped_.sharers)
            for (const auto& [instance, sharers] : each) ++kinds[{kind, sharers}];
        for (const auto& [key, count] : kinds) {
            const auto& [kind, sharers] = key;
            const auto& [level, type, size, ways, line] = kind;
            machine_.caches.push_back({level, type, size, ways, line, sharers, count});
        }
        std::stable_sort(machine_.caches.begin(), machine_.caches.end(), [](const auto& a, const auto& b) {
            if (a.level != b.level) return a.level < b.level;
            if (a.type != b.type) return a.type < b.type;
            return a.sizeKiB > b.sizeKiB;
        });
    }

    // Each processor's package, core and cache instances, as the counts have them.
    void Locate(size_t n) {
        for (size_t k = 0; k < n; ++k) {
            PlacedProcessor& placed = placed_[k];
            placed.package = places_[k].package;
            placed.core = places_[k].core;
            for (size_t c = 0; c < placed.caches.size() && c < grouped_.of[k].size(); ++c)
                placed.caches[c].instance = grouped_.of[k][c].second;
        }
    }

    // What every processor meets or has, and where the core types differ.
    void Shared(size_t n) {
        const modern::ModernInfo& first = decoded_[0];
        machine_.isaLevel = first.isaLevel;
        for (size_t k = 1; k < n; ++k) machine_.isaLevel = std::min(machine_.isaLevel, decoded_[k].isaLevel);
        machine_.frequencyMHz = first.frequencies.baseMHz != 0
                                    ? first.frequencies.baseMHz
                                    : static_cast<uint32_t>((first.frequencies.tscHz + 500'000) / 1'000'000);
        machine_.frequencies = first.frequencies;
        machine_.hypervisor = first.hypervisor;

        // The first processor's flags that every other has too; a processor with the first's
        // very list, as most are, is not searched.
        std::vector<bool> everywhere(first.flags.size(), true);
        for (size_t k = 1; k < n; ++k) {
            if (decoded_[k].flags == first.flags) continue;
            const std::set<std::string_view> has(decoded_[k].flags.begin(), decoded_[k].flags.end());
            for (size_t f = 0; f < first.flags.size(); ++f)
                everywhere[f] = everywhere[f] && has.contains(first.flags[f]);
        }
        for (size_t f = 0; f < first.flags.size(); ++f)
            if (everywhere[f]) machine_.flags.push_back(first.flags[f]);
        if (machine_.coreTypes.size() < 2) return;
        const std::set<std::string_view> shared(machine_.flags.begin(), machine_.flags.end());
        // Each flag not every processor has: the core types all of whose processors have it.
        std::map<std::pair<CoreType, std::string>, uint32_t> inType;  // type and flag: processors
        std::vector<std::string> order;                               // as the processors list them
        for (size_t k = 0; k < n; ++k)
            for (const std::string& flag : decoded_[k].flags)
                if (!shared.contains(flag) && inType[{decoded_[k].topology.coreType, flag}]++ == 0 &&
                    std::find(order.begin(), order.end(), flag) == order.end())
                    order.push_back(flag);
        std::map<std::vector<CoreType>, std::vector<std::string>> groups;  // by the types' order
        for (const std::string& flag : order) {
            std::vector<CoreType> having;
            for (const MachineCoreType& type : machine_.coreTypes)
                if (inType[{type.coreType, flag}] == type.threads) having.push_back(type.coreType);
            if (!having.empty()) groups[having].push_back(flag);
        }
        for (auto& [types, flags] : groups) machine_.flagsByType.push_back({types, std::move(flags)});
    }

    const std::span<const LeafTable> captures_;
    const std::span<const modern::ModernInfo> decoded_;
    std::vector<Place> places_;
    bool repeated_ = false;                     // APIC identifiers repeat: they place nothing
    bool kernelPlaces_ = false;                 // the kernel's grouping replaced the identifiers'
    std::vector<std::vector<uint32_t>> spans_;  // each processor's caches' sharing identifiers
    CacheInstances grouped_;                    // every cache instance and its sharers
    Machine machine_;
    std::vector<PlacedProcessor> placed_;
};

}  // namespace

void CompleteFromMachine(modern::ModernInfo& info, const PlacedProcessor& placed) {
    modern::Topology& t = info.topology;
    if (t.coresPerPackage == 0) t.coresPerPackage = placed.packageCores;
    if (t.logicalPerPackage == 0) t.logicalPerPackage = placed.packageThreads;
    // A cache that spans cores of several types is shared by as many processors as are
    // present, which a capture of one core type cannot count (Meteor Lake's low-power
    // E-cores lie within the package's identifiers but have no L3).
    const bool ofSeveralTypes = t.coreType != CoreType::None;
    for (size_t c = 0; c < info.caches.size() && c < placed.caches.size(); ++c) {
        modern::CacheLevel& cache = info.caches[c];
        if (cache.sharedBy == 0 || ofSeveralTypes) cache.sharedBy = placed.caches[c].sharedBy;
        if (cache.instancesPerPackage == 0 || ofSeveralTypes)
            cache.instancesPerPackage = placed.caches[c].instancesPerPackage;
    }
}

Assembly AssembleMachine(std::span<const LeafTable> captures, std::span<const modern::ModernInfo> decoded,
                         const std::optional<std::vector<KernelProcessor>>& kernel,
                         std::span<const KernelProcessor> unread, std::span<const uint32_t> unreadNumbers) {
    return Assembler(captures, decoded).Run(kernel, unread, unreadNumbers);
}

bool Machine::Has(std::string_view flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }

bool Machine::HasOn(std::string_view flag, CoreType coreType) const {
    bool any = false;
    for (const MachineProcessor& processor : processors) {
        if (processor.coreType != coreType) continue;
        if (std::find(processor.flags.begin(), processor.flags.end(), flag) == processor.flags.end()) return false;
        any = true;
    }
    return any;
}

}  // namespace kv
