#include "kvCpu40/machine/Notes.h"

#include "kvCpu40/platform/Platform.h"

namespace kv {

namespace {

std::string Plural(uint32_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The figure at index, 0 where the note has fewer.
uint32_t Figure(const Note& note, size_t index) { return index < note.figures.size() ? note.figures[index] : 0; }

}  // namespace

std::string NoteText(const Note& note) {
    switch (note.code) {
        case NoteCode::RepeatedApicIds:
            return "The processors give the same APIC identifier: each is counted as a core of its own.";
        case NoteCode::FewerThanEnumerated:
            return "CPUID enumerates " + Plural(Figure(note, 0), "logical processor", "logical processors") +
                   " a package; the " + std::to_string(Figure(note, 1)) + " present are counted.";
        case NoteCode::KernelCountsStand:
            return "The kernel counts " + Plural(Figure(note, 0), "package", "packages") + " and " +
                   Plural(Figure(note, 1), "core", "cores") + " where CPUID gives " +
                   Plural(Figure(note, 2), "package", "packages") + " and " + Plural(Figure(note, 3), "core", "cores") +
                   ": the kernel's counts stand.";
        case NoteCode::UnreadCountedByKernel: {
            AffinityMask numbers;
            for (const uint32_t number : note.figures) numbers.Set(number);
            const bool one = note.figures.size() == 1;
            return (one ? "Processor " : "Processors ") + numbers.ToList(", ") + (one ? " was" : " were") +
                   " not read: the kernel's places count " + (one ? "it" : "them") +
                   ", and only the processors read count in the caches.";
        }
    }
    return {};
}

}  // namespace kv
