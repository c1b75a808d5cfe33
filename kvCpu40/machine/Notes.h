// What a machine's counts rest on where CPUID alone does not give them: a code and its
// figures for programs, and the sentence for people made from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

enum class NoteCode : uint8_t {
    // Processors repeat an APIC identifier an earlier one gave: each processor is counted as a
    // core of its own. Figures: how many repeat, the processors present, then the numbers of
    // those that repeat.
    RepeatedApicIds,
    // A package enumerates more logical processors than it has identifiers present; the
    // processors present are counted. Figures: the logical processors a package enumerates,
    // the processors present.
    FewerThanEnumerated,
    // The kernel groups the processors into other packages and cores, and its counts stand.
    // Figures: the kernel's packages and cores, then those of CPUID.
    KernelCountsStand,
    // Processors present were not read (outside the process's cpuset): the kernel's places
    // count them, and only the processors read count in the caches. Figures: their numbers.
    UnreadCountedByKernel,
    // The processor mixes core designs without saying which core is which: no core is given
    // a design. Names: the designs.
    MixNotEnumerated,
};

struct Note {
    NoteCode code = NoteCode::RepeatedApicIds;
    std::vector<uint32_t> figures;   // as the code says
    std::vector<std::string> names;  // as the code says
    friend bool operator==(const Note&, const Note&) = default;
};

// The note as one English sentence.
std::string NoteText(const Note& note);

}  // namespace kv
