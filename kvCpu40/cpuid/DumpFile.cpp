#include "kvCpu40/cpuid/DumpFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "kvCpu40/Strings.h"

namespace kv {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsHex(std::string_view text, size_t at) { return at < text.size() && HexValue(text[at]) >= 0; }

// Whether text holds `count` hexadecimal digits at `at`; their value goes to value.
bool HexAt(std::string_view text, size_t at, size_t count, uint32_t& value) {
    if (at > text.size() || text.size() - at < count) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const int digit = HexValue(text[at + i]);
        if (digit < 0) return false;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return true;
}

std::string_view Trim(std::string_view line) {
    size_t first = 0;
    while (first < line.size() && IsSpace(line[first])) ++first;
    size_t last = line.size();
    while (last > first && IsSpace(line[last - 1])) --last;
    return line.substr(first, last - first);
}

// No line of a real dump comes near this; a longer one is not a dump, and reading it
// whole could take all memory.
constexpr size_t kMaxLineBytes = size_t{1} << 20;
// Nor does a dump come near this: the largest machines' dumps take a few MiB. A larger file,
// or an endless stream, is refused instead of read without end.
constexpr uint64_t kMaxDumpBytes = uint64_t{64} << 20;

[[noreturn]] void TooLarge(const std::string& name) {
    throw DumpError(OneLine(name) + ": larger than " + std::to_string(kMaxDumpBytes >> 20) + " MiB: not a CPUID dump");
}

constexpr const char* kRegisterNames[4] = {"EAX", "EBX", "ECX", "EDX"};
constexpr const char* kRawRegisterNames[4] = {"eax", "ebx", "ecx", "edx"};

// Reads the records and processor headers of a dump, one line at a time.
class DumpParser {
public:
    explicit DumpParser(const std::string& name) : name_(OneLine(name)) {}

    // The next line is longer than any dump line may be.
    [[noreturn]] void LineTooLong() const {
        Fail(lineNumber_ + 1, "line longer than " + std::to_string(kMaxLineBytes) + " bytes");
    }

    void Line(std::string_view raw) {
        if (raw.size() > kMaxLineBytes) LineTooLong();
        ++lineNumber_;
        const std::string_view line = Trim(raw);
        uint32_t leaf = 0;
        uint32_t subLeaf = 0;
        size_t at = 0;
        if (StartsLikeRecord(line, leaf, at)) {
            AddRecord(leaf, ParseRegisters(line, at, at), SubLeafNote(line.substr(at)));
        } else if (StartsLikeRawRecord(line, leaf, subLeaf, at)) {
            AddRecord(leaf, ParseRawRegisters(line, at), subLeaf);
        } else if (const LibraryRecord* kind = StartsLikeLibraryRecord(line)) {
            ParseLibraryRecord(line, *kind);
        } else if (IsHeader(line)) {
            sectionStarted_ = true;
            headerNumber_ = HeaderNumber(line);
        }
    }

    std::vector<LeafTable> Finish() {
        if (processors_.empty()) throw DumpError(name_ + ": no CPUID records");
        return std::move(processors_);
    }

    // Each processor's number as its header gives it; their places in the file where a header
    // gives none, or two give the same.
    std::vector<uint32_t> Numbers() const {
        std::vector<uint32_t> numbers;
        std::set<uint32_t> seen;
        for (const std::optional<uint32_t>& number : numbers_) {
            if (!number || !seen.insert(*number).second) break;
            numbers.push_back(*number);
        }
        if (numbers.size() == numbers_.size()) return numbers;
        numbers.resize(numbers_.size());
        std::iota(numbers.begin(), numbers.end(), 0u);
        return numbers;
    }

private:
    // "CPUID", a blank, 8 hexadecimal digits, then a colon, or blanks and a hexadecimal digit
    // (the older "CPUID 00000000<tab>eax-ebx-ecx-edx"). at is where the registers start.
    static bool StartsLikeRecord(std::string_view line, uint32_t& leaf, size_t& at) {
        if (line.size() < 15 || !line.starts_with("CPUID") || !IsBlank(line[5]) || !HexAt(line, 6, 8, leaf))
            return false;
        at = 14;
        if (line[at] == ':') {
            ++at;
            return true;
        }
        while (at < line.size() && IsBlank(line[at])) ++at;
        return at > 14 && IsHex(line, at);
    }

    // "0x", 8 hexadecimal digits, a blank, "0x", 2 to 8 hexadecimal digits (the sub-leaf) and
    // a colon. at is just after the colon.
    static bool StartsLikeRawRecord(std::string_view line, uint32_t& leaf, uint32_t& subLeaf, size_t& at) {
        if (line.size() < 16 || !line.starts_with("0x") || !HexAt(line, 2, 8, leaf) || !IsBlank(line[10]) ||
            line.substr(11, 2) != "0x")
            return false;
        size_t digits = 0;
        while (digits < 8 && IsHex(line, 13 + digits)) ++digits;
        at = 13 + digits;
        return digits >= 2 && HexAt(line, 13, digits, subLeaf) && at < line.size() && line[at++] == ':';
    }

    // The kinds of record of the C identification library's raw files: "basic_cpuid[1]=...".
    struct LibraryRecord {
        std::string_view name;  // with the opening bracket
        uint32_t leaf;          // the leaf, or the first leaf that the index counts from
        bool indexIsSubLeaf;    // the index is the sub-leaf of leaf, not added to it
    };
    static constexpr LibraryRecord kLibraryRecords[] = {
        {"basic_cpuid[",     0x00000000, false},
        {"ext_cpuid[",       0x80000000, false},
        {"intel_fn4[",       0x00000004, true },
        {"intel_fn11[",      0x0000000B, true },
        {"intel_fn12h[",     0x00000012, true },
        {"intel_fn14h[",     0x00000014, true },
        {"amd_fn8000001dh[", 0x8000001D, true },
    };

    static const LibraryRecord* StartsLikeLibraryRecord(std::string_view line) {
        for (const LibraryRecord& kind : kLibraryRecords)
            if (line.starts_with(kind.name)) return &kind;
        return nullptr;
    }

    // "name[index]=eax ebx ecx edx": a decimal index, then four groups of 8 hexadecimal
    // digits separated by blanks.
    void ParseLibraryRecord(std::string_view line, const LibraryRecord& kind) {
        constexpr size_t kMaxIndexDigits = 6;  // far beyond any leaf range a processor has
        size_t at = kind.name.size();
        uint32_t index = 0;
        size_t digits = 0;
        for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at, ++digits) {
            if (digits == kMaxIndexDigits)
                Malformed("index has more than " + std::to_string(kMaxIndexDigits) + " digits");
            index = index * 10 + static_cast<uint32_t>(line[at] - '0');
        }
        if (digits == 0) Malformed("expected a decimal index");
        if (line.substr(at, 2) != "]=") Malformed("expected ']=' after the index");
        at += 2;
        uint32_t values[4] = {};
        for (int i = 0; i < 4; ++i) {
            if (i > 0) {
                const size_t start = at;
                while (at < line.size() && IsBlank(line[at])) ++at;
                if (at == start) Malformed(std::string("expected a blank before ") + kRegisterNames[i]);
            }
            if (!HexAt(line, at, 8, values[i]))
                Malformed(std::string("expected 8 hexadecimal digits for ") + kRegisterNames[i]);
            at += 8;
            if (IsHex(line, at)) Malformed(std::string(kRegisterNames[i]) + " has more than 8 hexadecimal digits");
        }
        const TCpuidRegisters registers{values[0], values[1], values[2], values[3]};
        if (kind.indexIsSubLeaf)
            AddRecord(kind.leaf, registers, index);
        else
            AddRecord(kind.leaf + index, registers, 0);
    }

    // A line that starts the records of the next processor.
    static bool IsHeader(std::string_view line) {
        return line.find("Logical CPU #") != std::string_view::npos || IsRawHeader(line) ||
               (line.starts_with("CPU#") && line.find(" AffMask:") != std::string_view::npos) ||
               line.starts_with("CPUID Registers (CPU #");
    }

    // The processor's number in a header: "Logical CPU #12", "CPU#012 AffMask: ..." and the
    // cpuid tool's "CPU 12:" give the operating system's; the older "CPUID Registers (CPU #1):"
    // counts from 1, and "CPU:" gives none.
    static std::optional<uint32_t> HeaderNumber(std::string_view line) {
        constexpr size_t kMaxDigits = 7;
        size_t at = 0;
        if (const size_t logical = line.find("Logical CPU #"); logical != std::string_view::npos)
            at = logical + std::string_view("Logical CPU #").size();
        else if (line.starts_with("CPU#") || (IsRawHeader(line) && line != "CPU:"))
            at = 4;  // after "CPU#" or "CPU "
        else
            return std::nullopt;
        uint32_t number = 0;
        size_t digits = 0;
        for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
            if (++digits > kMaxDigits) return std::nullopt;
            number = number * 10 + static_cast<uint32_t>(line[at] - '0');
        }
        if (digits == 0) return std::nullopt;
        return number;
    }

    // "CPU:" or "CPU n:".
    static bool IsRawHeader(std::string_view line) {
        if (line == "CPU:") return true;
        if (line.size() < 6 || !line.starts_with("CPU") || !IsBlank(line[3]) || line.back() != ':') return false;
        for (size_t i = 4; i + 1 < line.size(); ++i)
            if (line[i] < '0' || line[i] > '9') return false;
        return true;
    }

    // A sub-leaf note anywhere after the registers: "[SL 0B]", hexadecimal.
    static std::optional<uint32_t> SubLeafNote(std::string_view rest) {
        const size_t note = rest.find("[SL ");
        if (note == std::string_view::npos) return std::nullopt;
        size_t at = note + 4;
        size_t digits = 0;
        while (digits < 8 && IsHex(rest, at + digits)) ++digits;
        uint32_t subLeaf = 0;
        if (digits == 0 || !HexAt(rest, at, digits, subLeaf) || at + digits >= rest.size() || rest[at + digits] != ']')
            return std::nullopt;
        return subLeaf;
    }

    // After the colon: optional blanks, then EAX-EBX-ECX-EDX as groups of 8 digits.
    // end is where the record's registers end.
    TCpuidRegisters ParseRegisters(std::string_view line, size_t at, size_t& end) const {
        while (at < line.size() && IsBlank(line[at])) ++at;
        uint32_t values[4] = {};
        for (int i = 0; i < 4; ++i) {
            if (i > 0) {
                if (at >= line.size() || line[at] != '-')
                    Malformed(std::string("expected '-' after ") + kRegisterNames[i - 1]);
                ++at;
            }
            if (!HexAt(line, at, 8, values[i]))
                Malformed(std::string("expected 8 hexadecimal digits for ") + kRegisterNames[i]);
            at += 8;
        }
        if (IsHex(line, at)) Malformed("EDX has more than 8 hexadecimal digits");
        end = at;
        return {values[0], values[1], values[2], values[3]};
    }

    // After the colon: "eax=0x........ ebx=0x........ ecx=0x........ edx=0x........".
    TCpuidRegisters ParseRawRegisters(std::string_view line, size_t at) const {
        uint32_t values[4] = {};
        for (int i = 0; i < 4; ++i) {
            const size_t start = at;
            while (at < line.size() && IsBlank(line[at])) ++at;
            if (i > 0 && at == start) Malformed(std::string("expected a blank before ") + kRawRegisterNames[i]);
            const std::string prefix = std::string(kRawRegisterNames[i]) + "=0x";
            if (line.substr(at, prefix.size()) != prefix) Malformed("expected " + prefix);
            at += prefix.size();
            if (!HexAt(line, at, 8, values[i]))
                Malformed(std::string("expected 8 hexadecimal digits for ") + kRawRegisterNames[i]);
            at += 8;
            if (IsHex(line, at)) Malformed(std::string(kRawRegisterNames[i]) + " has more than 8 hexadecimal digits");
        }
        return {values[0], values[1], values[2], values[3]};
    }

    [[noreturn]] void Malformed(const std::string& reason) const {
        Fail(lineNumber_, "malformed CPUID record: " + reason);
    }

    [[noreturn]] void Fail(uint64_t lineNumber, const std::string& message) const {
        throw DumpError(name_ + ":" + std::to_string(lineNumber) + ": " + message);
    }

    // A record without a sub-leaf note takes the sub-leaf that its place among the records of
    // its leaf gives (ImpliedSubLeaf). Of records for the same leaf and sub-leaf, the first
    // counts.
    void AddRecord(uint32_t leaf, const TCpuidRegisters& registers, std::optional<uint32_t> subLeaf) {
        if (processors_.empty() || sectionStarted_) {
            processors_.emplace_back();
            numbers_.push_back(sectionStarted_ ? headerNumber_ : std::nullopt);
            recordsOfLeaf_.clear();
        }
        sectionStarted_ = false;
        uint32_t& earlier = recordsOfLeaf_[leaf];
        const uint32_t key = subLeaf ? *subLeaf : ImpliedSubLeaf(leaf, earlier);
        processors_.back().emplace(LeafKey{leaf, key}, registers);
        ++earlier;
    }

    // Older dumps list a leaf's sub-leaves as repeated records without notes, in order 0, 1,
    // 2, ...; except leaf 0xD, whose records after the first are the state components that
    // sub-leaf 0 names in its EDX:EAX bitmap, from component 2 upward. Records beyond the
    // bitmap take the numbers after its last component.
    uint32_t ImpliedSubLeaf(uint32_t leaf, uint32_t earlier) const {
        constexpr uint32_t kStateLeaf = 0xD;
        constexpr uint32_t kFirstStateComponent = 2;
        if (leaf != kStateLeaf || earlier == 0) return earlier;
        const TCpuidRegisters first = ReadLeaf(processors_.back(), kStateLeaf, 0);
        const uint64_t bitmap = (uint64_t{first.Edx} << 32) | first.Eax;
        uint32_t component = kFirstStateComponent - 1;
        uint32_t left = earlier;
        for (uint32_t bit = kFirstStateComponent; bit < 64 && left > 0; ++bit) {
            if ((bitmap >> bit & 1) != 0) {
                component = bit;
                --left;
            }
        }
        return component + left;
    }

    std::string name_;
    uint64_t lineNumber_ = 0;
    std::vector<LeafTable> processors_;
    std::vector<std::optional<uint32_t>> numbers_;  // of each processor, as its header gives it
    std::optional<uint32_t> headerNumber_;          // of the last header read
    bool sectionStarted_ = false;                   // a header was read and no record since
    std::map<uint32_t, uint32_t> recordsOfLeaf_;    // records of each leaf of the last processor
};

// The file read, closed at the end unless it is standard input.
class FileDescriptor {
public:
    explicit FileDescriptor(const std::string& path)
        : fd_(path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC)), owned_(path != "-") {}
    ~FileDescriptor() {
        if (owned_ && fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
    bool owned_;
};

[[noreturn]] void CannotRead(const std::string& path, int error) {
    throw DumpError(OneLine(path) + ": cannot read: " + std::strerror(error));
}

}  // namespace

std::vector<LeafTable> ReadDumpFile(const std::string& path) { return ReadNumberedDumpFile(path).processors; }

NumberedDump ReadNumberedDumpFile(const std::string& path) {
    FileDescriptor file(path);
    if (file.Get() < 0) CannotRead(path, errno);
    return ReadNumberedDump(
        path, [&file](char* block, size_t size) -> std::ptrdiff_t { return read(file.Get(), block, size); });
}

NumberedDump ReadNumberedDump(const std::string& name, const std::function<std::ptrdiff_t(char*, size_t)>& read) {
    DumpParser parser(name);
    std::string partial;  // a line that runs past the end of the last block read
    char block[65536];
    uint64_t total = 0;
    for (;;) {
        const std::ptrdiff_t got = read(block, sizeof block);
        if (got < 0) {
            if (errno == EINTR) continue;
            CannotRead(name, errno);
        }
        if (got == 0) break;
        total += static_cast<uint64_t>(got);
        if (total > kMaxDumpBytes) TooLarge(name);
        std::string_view rest(block, static_cast<size_t>(got));
        for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
            if (partial.empty()) {
                parser.Line(rest.substr(0, end));
            } else {
                partial.append(rest.substr(0, end));
                parser.Line(partial);
                partial.clear();
            }
        }
        if (partial.size() + rest.size() > kMaxLineBytes) parser.LineTooLong();
        partial.append(rest);
    }
    if (!partial.empty()) parser.Line(partial);
    std::vector<uint32_t> numbers = parser.Numbers();
    return {parser.Finish(), std::move(numbers)};
}

std::string DumpText(const std::vector<LeafTable>& processors, std::span<const uint32_t> numbers) {
    std::string out;
    char text[80];
    for (size_t n = 0; n < processors.size(); ++n) {
        if (n > 0) out += '\n';
        out += "------[ Logical CPU #" + std::to_string(n < numbers.size() ? numbers[n] : n) + " ]------\n\n";
        const LeafTable& leaves = processors[n];
        for (auto record = leaves.begin(); record != leaves.end(); ++record) {
            const auto& [key, r] = *record;
            // Every record of a leaf that has sub-leaves other than 0 carries its note.
            const auto next = std::next(record);
            const bool noted = key.subLeaf != 0 || (next != leaves.end() && next->first.leaf == key.leaf);
            const int length = std::snprintf(
                text, sizeof text, "CPUID %08" PRIX32 ": %08" PRIX32 "-%08" PRIX32 "-%08" PRIX32 "-%08" PRIX32,
                key.leaf, r.Eax, r.Ebx, r.Ecx, r.Edx);
            if (noted)
                std::snprintf(text + length, sizeof text - static_cast<size_t>(length), " [SL %02" PRIX32 "]",
                              key.subLeaf);
            out += text;
            out += '\n';
        }
    }
    return out;
}

std::string CpuidToolDumpText(const std::vector<LeafTable>& processors, std::span<const uint32_t> numbers) {
    std::string out;
    char text[96];
    for (size_t n = 0; n < processors.size(); ++n) {
        out += "CPU " + std::to_string(n < numbers.size() ? numbers[n] : n) + ":\n";
        for (const auto& [key, r] : processors[n]) {
            std::snprintf(text, sizeof text,
                          "   0x%08" PRIx32 " 0x%02" PRIx32 ": eax=0x%08" PRIx32 " ebx=0x%08" PRIx32 " ecx=0x%08" PRIx32
                          " edx=0x%08" PRIx32 "\n",
                          key.leaf, key.subLeaf, r.Eax, r.Ebx, r.Ecx, r.Edx);
            out += text;
        }
    }
    return out;
}

}  // namespace kv
