/*
 * Turns a text dump of CPUID records into one LeafTable per logical processor, and writes such
 * dumps back. DumpParser takes one line at a time and accepts two record forms, "CPUID llllllll:
 * eax-ebx-ecx-edx" and "0xllllllll 0xss: eax=0x… ebx=0x… ecx=0x… edx=0x…"; other lines are
 * ignored. A "Logical CPU #" line or a "CPU n:" header makes the next record open a new processor.
 * ParseDump feeds the parser from a stream, and ReadDumpFile feeds it from a file read in blocks;
 * both end with Finish. Every failure is a DumpError naming the source and, for bad lines, the
 * line number.
 */
#include "DumpFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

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
    // The size is checked before subtracting, so an offset past the end fails instead of wrapping
    // the unsigned difference; "0000001F" gives 31.
    if (at > text.size() || text.size() - at < count) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const int digit = HexValue(text[at + i]);
        if (digit < 0) return false;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return true;
}

// Strips every kind of space, carriage returns included, so a dump saved with CRLF line ends
// parses like one with plain new lines.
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

constexpr const char* kRegisterNames[4] = {"EAX", "EBX", "ECX", "EDX"};
constexpr const char* kRawRegisterNames[4] = {"eax", "ebx", "ecx", "edx"};

// Reads the records and processor headers of a dump, one line at a time.
class DumpParser {
public:
    explicit DumpParser(const std::string& name) : name_(OneLine(name)) {}

    // The next line is longer than any dump line may be.
    [[noreturn]] void LineTooLong() const {
        // Reports lineNumber_ + 1 because Line refuses the line before counting it.
        Fail(lineNumber_ + 1, "line longer than " + std::to_string(kMaxLineBytes) + " bytes");
    }

    void Line(std::string_view raw) {
        if (raw.size() > kMaxLineBytes) LineTooLong();
        ++lineNumber_;
        const std::string_view line = Trim(raw);
        uint32_t leaf = 0;
        // The two record forms put the colon at fixed columns 14 and 15, so register parsing
        // starts right after it, at 15 and 16.
        if (StartsLikeRecord(line, leaf)) {
            AddRecord(leaf, ParseRegisters(line, 15));
        }
        else if (StartsLikeRawRecord(line, leaf)) {
            AddRecord(leaf, ParseRawRegisters(line, 16));
        }
        else if (line.find("Logical CPU #") != std::string_view::npos || IsRawHeader(line)) {
            sectionStarted_ = true;
        }
    }

    std::vector<LeafTable> Finish() {
        if (processors_.empty()) throw DumpError(name_ + ": no CPUID records");
        return std::move(processors_);
    }

private:
    // "CPUID", a blank, 8 hexadecimal digits and a colon.
    static bool StartsLikeRecord(std::string_view line, uint32_t& leaf) {
        // For "CPUID 00000001:" the blank sits at 5, the digits at 6 to 13 and the colon at 14, 15
        // characters in all.
        return line.size() >= 15 && line.starts_with("CPUID") && IsBlank(line[5]) && HexAt(line, 6, 8, leaf) &&
               line[14] == ':';
    }

    // "0x", 8 hexadecimal digits, a blank, "0x", 2 hexadecimal digits and a colon.
    static bool StartsLikeRawRecord(std::string_view line, uint32_t& leaf) {
        // The sub-leaf is parsed only to check the form, and the record is kept under its leaf
        // alone.
        uint32_t subLeaf = 0;
        return line.size() >= 16 && line.starts_with("0x") && HexAt(line, 2, 8, leaf) && IsBlank(line[10]) &&
               line.substr(11, 2) == "0x" && HexAt(line, 13, 2, subLeaf) && line[15] == ':';
    }

    // "CPU:" or "CPU n:".
    static bool IsRawHeader(std::string_view line) {
        if (line == "CPU:") return true;
        // The shortest numbered header, "CPU 0:", is 6 characters. Exactly one blank follows CPU,
        // and everything between it and the colon must be digits.
        if (line.size() < 6 || !line.starts_with("CPU") || !IsBlank(line[3]) || line.back() != ':') return false;
        for (size_t i = 4; i + 1 < line.size(); ++i)
            if (line[i] < '0' || line[i] > '9') return false;
        return true;
    }

    // After the colon: optional blanks, then EAX-EBX-ECX-EDX as groups of 8 digits.
    TCpuidRegisters ParseRegisters(std::string_view line, size_t at) const {
        while (at < line.size() && IsBlank(line[at])) ++at;
        uint32_t values[4] = {};
        for (int i = 0; i < 4; ++i) {
            if (i > 0) {
                // Registers are joined by exactly one '-' with no blanks, so
                // "00000001-00000002-00000003-00000004" parses and "00000001 - 00000002" does not.
                if (at >= line.size() || line[at] != '-')
                    Malformed(std::string("expected '-' after ") + kRegisterNames[i - 1]);
                ++at;
            }
            if (!HexAt(line, at, 8, values[i]))
                Malformed(std::string("expected 8 hexadecimal digits for ") + kRegisterNames[i]);
            at += 8;
        }
        // Text may follow EDX, but not a ninth hexadecimal digit, which would make the value wider
        // than 32 bits.
        if (IsHex(line, at)) Malformed("EDX has more than 8 hexadecimal digits");
        return {values[0], values[1], values[2], values[3]};
    }

    // After the colon: "eax=0x........ ebx=0x........ ecx=0x........ edx=0x........".
    TCpuidRegisters ParseRawRegisters(std::string_view line, size_t at) const {
        uint32_t values[4] = {};
        for (int i = 0; i < 4; ++i) {
            const size_t start = at;
            while (at < line.size() && IsBlank(line[at])) ++at;
            if (i > 0 && at == start)
                Malformed(std::string("expected a blank before ") + kRawRegisterNames[i]);
            const std::string prefix = std::string(kRawRegisterNames[i]) + "=0x";
            if (line.substr(at, prefix.size()) != prefix) Malformed("expected " + prefix);
            at += prefix.size();
            if (!HexAt(line, at, 8, values[i]))
                Malformed(std::string("expected 8 hexadecimal digits for ") + kRawRegisterNames[i]);
            at += 8;
            // Each value must stop after 8 digits, so eax=0x123456789 is refused rather than read
            // as its first 8 digits.
            if (IsHex(line, at))
                Malformed(std::string(kRawRegisterNames[i]) + " has more than 8 hexadecimal digits");
        }
        return {values[0], values[1], values[2], values[3]};
    }

    [[noreturn]] void Malformed(const std::string& reason) const {
        Fail(lineNumber_, "malformed CPUID record: " + reason);
    }

    [[noreturn]] void Fail(uint64_t lineNumber, const std::string& message) const {
        throw DumpError(name_ + ":" + std::to_string(lineNumber) + ": " + message);
    }

    void AddRecord(uint32_t leaf, const TCpuidRegisters& registers) {
        // The first record opens a table, so records before any header belong to processor 0. Two
        // headers with no record between them open only one table.
        if (processors_.empty() || sectionStarted_) processors_.emplace_back();
        sectionStarted_ = false;
        processors_.back().emplace(leaf, registers);  // the first record of a leaf counts
    }

    std::string name_;
    uint64_t lineNumber_ = 0;
    std::vector<LeafTable> processors_;
    bool sectionStarted_ = false;  // a header was read and no record since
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

// Shows each control byte, below 0x20 or 0x7F, as \x and two capital hex digits, a new line
// becoming "\x0A", so a name cannot split a message over lines. Bytes from 0x80 up pass unchanged.
std::string OneLine(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

// getline reads each line whole before Line checks its length. A stream that goes bad, rather than
// reaching its end, is reported as EIO.
std::vector<LeafTable> ParseDump(std::istream& in, const std::string& name) {
    DumpParser parser(name);
    std::string line;
    while (std::getline(in, line)) parser.Line(line);
    if (in.bad()) CannotRead(name, EIO);
    return parser.Finish();
}

std::vector<LeafTable> ReadDumpFile(const std::string& path) {
    FileDescriptor file(path);
    if (file.Get() < 0) CannotRead(path, errno);

    DumpParser parser(path);
    std::string partial;  // a line that runs past the end of the last block read
    // Complete lines in a block go to the parser straight from it; only a line split across blocks
    // is gathered in partial.
    char block[65536];
    for (;;) {
        const ssize_t got = read(file.Get(), block, sizeof block);
        if (got < 0) {
            if (errno == EINTR) continue;
            CannotRead(path, errno);
        }
        if (got == 0) break;
        std::string_view rest(block, static_cast<size_t>(got));
        for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
            if (partial.empty()) {
                parser.Line(rest.substr(0, end));
            }
            else {
                partial.append(rest.substr(0, end));
                parser.Line(partial);
                partial.clear();
            }
        }
        // Checked before appending, so a line with no new line is refused once it passes
        // kMaxLineBytes, not after the whole file is buffered.
        if (partial.size() + rest.size() > kMaxLineBytes) parser.LineTooLong();
        partial.append(rest);
    }
    // A last line without a closing new line is still parsed.
    if (!partial.empty()) parser.Line(partial);
    return parser.Finish();
}

std::shared_ptr<SimulatedMachine> MachineFromDump(std::vector<LeafTable> processors) {
    auto machine = std::make_shared<SimulatedMachine>(std::move(processors));
    machine->SetCanSetAffinity(true);
    machine->UseRealClocks();
    return machine;
}

void WriteDump(std::ostream& out, const std::vector<LeafTable>& processors) {
    char text[64];
    for (size_t n = 0; n < processors.size(); ++n) {
        if (n > 0) out << '\n';
        out << "------[ Logical CPU #" << n << " ]------\n\n";
        for (const auto& [key, r] : processors[n]) {
            // Each record names only its leaf, in the capital-digit form that StartsLikeRecord
            // reads back.
            std::snprintf(text, sizeof text, "CPUID %08" PRIX32 ": %08" PRIX32 "-%08" PRIX32 "-%08" PRIX32 "-%08" PRIX32 "\n",
                          key.leaf, r.Eax, r.Ebx, r.Ecx, r.Edx);
            out << text;
        }
    }
}

}  // namespace kv
