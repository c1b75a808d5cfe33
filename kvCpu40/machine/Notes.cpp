/*
 * Turns a Note (a code with its figures and names) into one English sentence. NoteText picks the
 * wording by code and reads figures by position through Figure, so a short figure list yields
 * zeros instead of failing. Plural and ProcessorList choose singular or plural forms, and
 * ProcessorList also compresses runs of consecutive processor numbers.
 */
#include "kvCpu40/machine/Notes.h"

#include "kvCpu40/platform/Platform.h"

namespace kv {

namespace {

// Puts the count and noun together: 1 gives "1 core", while 0 and 2 give "0 cores" and "2 cores".
std::string Plural(uint32_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The figure at index, 0 where the note has fewer.
uint32_t Figure(const Note& note, size_t index) { return index < note.figures.size() ? note.figures[index] : 0; }

// "processor 31" or "processors 31-55, 60": the numbers after the first two figures, runs
// joined.
std::string ProcessorList(const Note& note) {
    std::string list;
    // Only the figures after the first two are processor numbers. With exactly one the word is
    // singular; with none it stays plural before an empty list.
    const size_t count = note.figures.size() > 2 ? note.figures.size() - 2 : 0;
    for (size_t i = 2; i < note.figures.size();) {
        size_t j = i;
        while (j + 1 < note.figures.size() && note.figures[j + 1] == note.figures[j] + 1) ++j;
        if (!list.empty()) list += ", ";
        list += std::to_string(note.figures[i]);
        if (j > i) list += "-" + std::to_string(note.figures[j]);
        i = j + 1;
    }
    return (count == 1 ? "processor " : "processors ") + list;
}

}  // namespace

std::string NoteText(const Note& note) {
    switch (note.code) {
        case NoteCode::RepeatedApicIds:
            return Plural(Figure(note, 0), "processor", "processors") + " of the " + std::to_string(Figure(note, 1)) +
                   (Figure(note, 0) == 1 ? " repeats" : " repeat") + " an APIC identifier an earlier one gives (" +
                   ProcessorList(note) + "): each processor is counted as a core of its own.";
        case NoteCode::FewerThanEnumerated:
            return "CPUID enumerates " + Plural(Figure(note, 0), "logical processor", "logical processors") +
                   " per package; the " + std::to_string(Figure(note, 1)) + " present are counted.";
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
        case NoteCode::MixNotEnumerated: {
            std::string designs;
            for (size_t i = 0; i < note.names.size(); ++i)
                designs += (i == 0 ? "" : i + 1 == note.names.size() ? " and " : ", ") + note.names[i];
            return "The processor mixes " + designs +
                   " cores, and CPUID does not say which core is which: no core is given a design.";
        }
    }
    // Reached only by a code value outside the listed enumerators, and the text is then empty.
    return {};
}

}  // namespace kv
