// The picture of a machine as SVG: its packages, the core complexes in them, the cores
// coloured by core type with their threads, each cache as a bar under the cores that share
// it, and the NUMA nodes under the packages.
//
// Nesting: a package holds core complexes where it has several last-level caches (the cores
// that share one form a complex), a complex its cores, ordered by core type, and a core its
// threads, each labelled with its processor number. Caches of one level and type stand on one
// row across the whole picture, so that levels line up.
//
// Folding: a machine of more than kMaxDrawnCores cores is drawn shorter. First, in each package,
// neighbouring core complexes that are alike (the same cores, caches and NUMA node) are drawn
// once, labelled with their count ("Core complex x12"). If there are still more than
// kMaxDrawnCores cores to draw, neighbouring cores that are alike (the same core type, threads, cache sizes,
// NUMA node, and the same instance of every cache they share with other cores) are drawn as one
// core labelled with their count ("P-core x8"); a bar under such a core that stands for several
// instances, one each, says how many ("L2 2 MiB x8"). Packages are never folded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kvCpu40/cpuid/CoreTypes.h"
#include "kvCpu40/machine/Machine.h"
#include "kvCpu40/platform/ProcessScope.h"

namespace common {

// The most cores a machine is drawn with one by one.
constexpr size_t kMaxDrawnCores = 16;

// What the picture shows of one processor.
struct PictureCache {
    uint32_t level = 0;
    kv::CacheType type = kv::CacheType::Unified;
    uint32_t sizeKiB = 0;
    uint64_t instance = 0;  // processors with equal instances share the cache
};

struct PictureProcessor {
    uint32_t cpu = 0;  // the processor's number
    uint32_t package = 0;
    uint32_t core = 0;  // processors with equal cores are threads of one core
    kv::CoreType coreType = kv::CoreType::None;
    uint32_t node = 0;  // its NUMA node
    std::vector<PictureCache> caches;
};

struct MachinePictureInput {
    std::string title;  // the processor's name, as its bytes
    std::vector<PictureProcessor> processors;
    std::vector<kv::MachineCoreType> coreTypes;
    uint32_t packages = 0;
    uint32_t cores = 0;
    uint32_t threads = 0;
};

// The machine's processors as the picture needs them, placed as the machine counts them, each in
// the NUMA node of nodes that holds it (node 0 where none does, as for a dump).
MachinePictureInput PictureOf(const kv::Machine& machine, const std::string& title,
                              const std::vector<kv::NumaNode>& nodes = {});

// The picture's words, in English unless a program gives them in the user's language. "%1",
// "%2" and "%3" stand for the numbers.
struct PictureWords {
    std::string summary = "Packages: %1, cores: %2, threads: %3";
    std::string package = "Package %1";
    std::string coreComplex = "Core complex";
    std::string numaNode = "NUMA node %1";
    // in a core's box
    std::string performanceCore = "P-core";
    std::string efficiencyCore = "E-core";
    std::string lowPowerCore = "LP E-core";
    std::string core = "Core";
    // in the legend, with "cores: %1, threads: %2"
    std::string performanceCores = "Performance cores";
    std::string efficiencyCores = "Efficiency cores";
    std::string lowPowerCores = "Low-power efficiency cores";
    std::string cores = "Cores";
    std::string counts = "cores: %1, threads: %2";
    std::string folded = "x%1: %1 alike neighbours, drawn as one";
    std::string processors = "Processors %1";
};

// The SVG document, UTF-8, with its width and height in pixels.
std::string DrawMachine(const MachinePictureInput& machine, const PictureWords& words = {});

// The colour of a core type in the picture, as "#rrggbb": the same in the program's charts.
std::string CoreTypeColour(kv::CoreType coreType);

}  // namespace common
