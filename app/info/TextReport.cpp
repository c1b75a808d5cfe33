// The readable form of the report: "Label:   value" rows with every value of the report
// starting in one column, grouped under headings in the order of the JSON form.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "app/info/Report.h"
#include "common/MachineWords.h"
#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/modern/Frequencies.h"

namespace info {

namespace {

using common::Display;
using common::KibText;

// "x86-64-v3"; "unknown" where nothing was captured.
std::string IsaLevelText(kv::IsaLevel level) {
    return level == kv::IsaLevel::Unknown ? "unknown" : std::string(kv::IsaLevelName(level));
}

std::string CoreTypeText(kv::CoreType type) { return std::string(kv::CoreTypeName(type)); }

// Eleven bytes hold "0x", eight hex digits and the terminator; a 32-bit value never needs more
// than eight hex digits, so nothing is cut.
std::string Hex8(uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Takes the largest unit that divides the size exactly: 2097152 gives "2 MiB", 32768 gives "32
// KiB", 1536 gives "1536 bytes". Zero is never scaled and prints "0 bytes"; one prints "1 byte".
std::string Size(uint32_t bytes) {
    if (bytes != 0 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes != 0 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

// Words joined by blanks into lines of at most width characters (a longer word has a line
// of its own).
std::vector<std::string> Wrap(const std::vector<std::string>& words, size_t width) {
    // Greedy filling: at width 10, the words "aa", "bbbb", "cccc" give "aa bbbb" (7 characters)
    // and then "cccc", since 7 + 1 + 4 = 12 exceeds 10. No words give no lines.
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& word : words) {
        // A line is closed only when it already holds a word, so a word wider than width still
        // lands on a line, alone. clear() puts the moved-from string back into a known empty
        // state.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(std::move(line));
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// A text's words, as the blanks part them; a short aside in brackets, such as a figure's
// source "(leaf 0x16)", stays one word so that no line ends inside it.
std::vector<std::string> Words(const std::string& text) {
    // An aside glues at most three blank-parted words. Trace "TSC 3700 MHz (leaf 0x15)": "(leaf"
    // opens an aside with aside at 1, "0x15)" is appended to it, and its ")" ends it, giving
    // "TSC", "3700", "MHz", "(leaf 0x15)". In a longer aside such as "(a b c d)", the join stops
    // after "c" and "d)" stands alone.
    constexpr size_t kAsideWords = 3;
    std::vector<std::string> words;
    size_t aside = 0;  // words of an open bracket so far
    for (size_t at = 0; at < text.size();) {
        // find gives npos for the last word, and min clamps it to the text's end. Runs of blanks
        // give empty spans, which the next test skips.
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) {
            std::string word = text.substr(at, end - at);
            if (aside > 0 && aside < kAsideWords) {
                words.back() += ' ' + word;
                ++aside;
            } else {
                words.push_back(word);
                // A word that both opens and closes, such as "(x)", sets aside to 1 here, and the
                // ")" test below resets it at once.
                aside = word.starts_with('(') ? 1 : 0;
            }
            if (word.find(')') != std::string::npos) aside = 0;
        }
        // Stepping one past the blank, or past the end of the text, ends the loop on the last
        // word.
        at = end + 1;
    }
    return words;
}

// One laid-out line. Which fields matter depends on kind, and only Field rows take part in the
// shared value column.
struct Row {
    enum Kind { Blank, Heading, Field, Item, Text } kind;
    size_t indent = 0;
    std::string label;    // the heading or field label, the item's key, the text line
    std::string value;    // the field's value, the item's text
    size_t keyWidth = 0;  // items: the width of the key column of their list
};

// Collects rows in report order and lays them out only in Render, because the value column depends
// on every Field row added before it.
class Rows {
public:
    void Blank() { rows_.push_back({Row::Blank, 0, {}, {}, 0}); }
    void Heading(size_t indent, std::string label) { rows_.push_back({Row::Heading, indent, std::move(label), {}, 0}); }
    void Field(size_t indent, std::string label, std::string value) {
        rows_.push_back({Row::Field, indent, std::move(label), std::move(value), 0});
    }
    // A list of key and text pairs, the texts aligned after the longest key.
    void List(size_t indent, const std::vector<std::pair<std::string, std::string>>& items) {
        // Each call measures only its own keys, so two lists align independently of each other and
        // of the field value column.
        size_t width = 0;
        for (const auto& item : items) width = std::max(width, item.first.size());
        for (const auto& item : items) rows_.push_back({Row::Item, indent, item.first, item.second, width});
    }
    // A line laid out by the caller.
    void Text(size_t indent, std::string line) { rows_.push_back({Row::Text, indent, std::move(line), {}, 0}); }

    // The rows as lines; with a width, a field's value longer than the room after the value
    // column goes on at that column on the lines after (a word longer than the room keeps a
    // line of its own).
    std::string Render(size_t width = 0) const {
        // The value column is the widest indent plus label plus colon over all Field rows, plus
        // two blanks. A field "Standard extended" at indent 6 gives 6 + 17 + 1 = 24, so every
        // value starts at column 26. Headings, items and text lines never move it.
        size_t column = 0;
        for (const Row& row : rows_)
            if (row.kind == Row::Field) column = std::max(column, row.indent + row.label.size() + 1);
        column += 2;
        std::string out;
        for (const Row& row : rows_) {
            // Blank rows get no indent, so they stay empty lines.
            if (row.kind != Row::Blank) out.append(row.indent, ' ');
            switch (row.kind) {
                case Row::Blank: break;
                case Row::Heading: out += row.label + ":"; break;
                case Row::Field:
                    out += row.label + ":";
                    // Pads from the end of "label:" to the shared column. For "Name" at indent 0
                    // with column 26, that is 26 - 0 - 4 - 1 = 21 blanks.
                    out.append(column - row.indent - row.label.size() - 1, ' ');
                    // Width 0 means no wrapping; otherwise a value that ends within width is
                    // written whole.
                    if (width == 0 || column + row.value.size() <= width) {
                        out += row.value;
                        break;
                    }
                    // The room after the column is width - column. When the column already reaches
                    // width, a room of 1 puts every word on its own line instead of underflowing
                    // the unsigned subtraction.
                    for (const std::string& line : Wrap(Words(row.value), width > column ? width - column : 1)) {
                        // The first line follows the label's padding. Each later line starts after
                        // a newline and is indented to the value column.
                        if (out.back() == '\n') out.append(column, ' ');
                        out += line + '\n';
                    }
                    // Drops the last line's newline, because the row loop adds one after every
                    // row.
                    out.pop_back();
                    break;
                case Row::Text: out += row.label; break;
                case Row::Item:
                    out += row.label;
                    if (!row.value.empty()) {
                        // Two blanks follow the list's longest key. An item without text gets no
                        // padding, so no line ends in blanks.
                        out.append(row.keyWidth - row.label.size() + 2, ' ');
                        out += row.value;
                    }
                    break;
            }
            out += '\n';
        }
        return out;
    }

private:
    std::vector<Row> rows_;
};

// Labels are indexed in the order of the report's levels, feature sets and caches. The arrays are
// sized by the report's counts, so a longer list of labels would not compile.
const char* const kLevelLabels[kLevelCount] = {"Standard", "Extended", "Transmeta"};
const char* const kFeatureSetLabels[kSetCount] = {"Standard", "Standard extended", "Extended", "Power management"};
const char* const kCacheLabels[kCacheCount] = {"L1 instruction", "L1 data", "L1 unified", "L2", "L3", "Trace"};

std::string LevelText(const LevelReport& level) {
    return level.available ? "up to leaf " + Hex8(level.maxLeaf) : std::string("not available");
}

std::string CacheText(const CacheReport& cache) {
    if (!cache.available) return "not available";
    return Size(cache.size) + ", " + std::to_string(cache.lineSize) + "-byte lines, " + Display(cache.associativity);
}

// A number of the modern section, or "unknown" where it is 0.
std::string Known(uint32_t value) { return value ? std::to_string(value) : std::string("unknown"); }

// A number of the cache table, or "-" where it is 0.
std::string Cell(uint32_t value) { return value ? std::to_string(value) : "-"; }

// The time-stamp counter's rate to the hertz, without trailing zeros: "2592", "3609.6".
std::string TscText(uint64_t hz) {
    // Whole megahertz come first, then the remainder as six fixed digits with trailing zeros
    // dropped. 3609600000 Hz gives "3609" and ".600000", cut to ".6"; 2592000000 Hz leaves only
    // ".", which is dropped to give "2592".
    std::string mhz = std::to_string(hz / 1000000);
    // Eight bytes fit the point, six digits and the terminator. The remainder is below 1000000, so
    // it never needs more than six digits.
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%06u", static_cast<unsigned>(hz % 1000000));
    std::string digits = fraction;
    while (digits.back() == '0') digits.pop_back();
    return digits != "." ? mhz + digits : mhz;
}

// The known frequencies, each run of figures of one source followed by it: "base 3700 MHz,
// maximum 5300 MHz, bus 100 MHz (leaf 0x16), TSC 3700 MHz (leaf 0x15)"; "unknown" where none
// is.
std::string FrequencyText(const kv::modern::Frequencies& f) {
    using kv::modern::ClockSource;
    // A missing figure is an empty string and is skipped below, so it neither prints nor splits a
    // run of one source.
    const std::pair<std::string, ClockSource> figures[] = {
        {f.baseMHz ? "base " + std::to_string(f.baseMHz) + " MHz" : "",  f.baseFrom},
        {f.maxMHz ? "maximum " + std::to_string(f.maxMHz) + " MHz" : "", f.maxFrom },
        {f.busMHz ? "bus " + std::to_string(f.busMHz) + " MHz" : "",     f.busFrom },
        {f.tscHz ? "TSC " + TscText(f.tscHz) + " MHz" : "",              f.tscFrom },
    };
    std::string text;
    // pending is the source of the figures written since the last bracket. close writes it only
    // when it names a source, so figures with no source get no bracket.
    ClockSource pending = ClockSource::None;
    const auto close = [&] {
        if (pending != ClockSource::None) text += " (" + std::string(kv::ClockSourceName(pending)) + ")";
    };
    for (const auto& [figure, source] : figures) {
        if (figure.empty()) continue;
        // A change of source closes the previous run before the comma is added, so each bracket
        // follows the last figure of its run. The final close after the loop handles the last run.
        if (source != pending) close();
        if (!text.empty()) text += ", ";
        text += figure;
        pending = source;
    }
    close();
    return text.empty() ? "unknown" : text;
}

std::string CacheSize(const kv::modern::CacheLevel& cache) {
    // A trace cache's size field is printed as K-uops rather than as a byte size.
    if (cache.type == kv::modern::CacheType::Trace) return std::to_string(cache.sizeKiB) + " K-uops";
    // Only whole mebibytes are scaled: 2048 gives "2 MiB", 1536 stays "1536 KiB", and 0 prints "0
    // KiB".
    if (cache.sizeKiB != 0 && cache.sizeKiB % 1024 == 0) return std::to_string(cache.sizeKiB / 1024) + " MiB";
    return std::to_string(cache.sizeKiB) + " KiB";
}

// Columns of text, each as wide as its widest cell; the first two to the left, numbers to
// the right.
std::vector<std::string> Table(const std::vector<std::vector<std::string>>& cells) {
    // Rows may differ in length. widths grows to the longest row, and each column is as wide as
    // its widest cell, header included.
    std::vector<size_t> widths;
    for (const auto& row : cells) {
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    std::vector<std::string> lines;
    for (const auto& row : cells) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            if (c) line += "  ";
            const std::string pad(widths[c] - row[c].size(), ' ');
            // Columns 0 and 1 (level and type in the cache table) pad on the right. Later columns
            // pad on the left, so numbers line up by their last digit: under a four-wide "Ways",
            // "8" becomes "   8".
            line += c < 2 ? row[c] + pad : pad + row[c];
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// ---- what goes with the flags: the AVX10 version, the register states the OS enables ----
std::string Words(const std::vector<std::string>& names) {
    // An overload of the text splitter above, taking a list instead. The names are joined by
    // single blanks, each passed through Display, with no blank before the first.
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + Display(name);
    return text;
}

// The features the processor has whose register states the operating system keeps off.
void AddKeptOff(Rows& rows, size_t indent, const kv::modern::ModernInfo& m) {
    // An empty list adds no row.
    if (m.osKeepsOff.empty()) return;
    rows.Field(indent, "OS keeps off", Words(m.osKeepsOff) + " (the processor has it; its instructions fault)");
}

void AddFlagCompanions(Rows& rows, size_t indent, const kv::modern::ModernInfo& m) {
    if (m.avx10Version != 0) rows.Field(indent, "AVX10 version", std::to_string(m.avx10Version));
    // osEnabled is tested before it is read. When it is unset nothing is printed; when it is set
    // but empty, the row says "none".
    if (m.osEnabled) rows.Field(indent, "OS enables", m.osEnabled->empty() ? "none" : Words(*m.osEnabled));
    AddKeptOff(rows, indent, m);
}
// ---- end of what goes with the flags ----

void AddModern(Rows& rows, const kv::modern::ModernInfo& m, size_t width) {
    // Builds the per-processor modern section at indents 2 and 4. width reaches only the flag
    // lines, which are wrapped here into Text rows because Render never wraps Text rows.
    const kv::modern::Topology& t = m.topology;
    rows.Heading(2, "Modern decoding");
    std::string microarchitecture = m.microarchitecture.name.empty() ? "unknown" : Display(m.microarchitecture.name);
    if (!m.microarchitecture.process.empty()) microarchitecture += " (" + Display(m.microarchitecture.process) + ")";
    rows.Field(4, "Microarchitecture", microarchitecture);
    rows.Field(4, "ISA level", IsaLevelText(m.isaLevel));
    if (t.coreType != kv::CoreType::None) rows.Field(4, "Core type", CoreTypeText(t.coreType));
    rows.Field(4, "Hypervisor", m.hypervisor.empty() ? "none" : Display(m.hypervisor));
    // A 0 prints "?" and a 1 drops the plural: count(0, "core") gives "? cores", and count(1,
    // "thread") gives "1 thread".
    const auto count = [](uint32_t value, const std::string& noun) {
        return (value ? std::to_string(value) : std::string("?")) + " " + noun + (value == 1 ? "" : "s");
    };
    // For example: "APIC 3: package 0, core 1, thread 1; 4 cores x 2 threads, 8 logical".
    rows.Field(4, "Topology",
               "APIC " + std::to_string(t.apicId) + ": package " + std::to_string(t.packageId) + ", core " +
                   std::to_string(t.coreId) + ", thread " + std::to_string(t.threadId) + "; " +
                   count(t.coresPerPackage, "core") + " x " + count(t.threadsPerCore, "thread") + ", " +
                   (t.logicalPerPackage ? std::to_string(t.logicalPerPackage) : "?") + " logical");
    rows.Field(4, "Frequencies", FrequencyText(m.frequencies));
    rows.Field(4, "Address bits",
               Known(m.addressBits.physical) + " physical, " + Known(m.addressBits.virtualBits) + " virtual");
    // With no caches this is a single field. Otherwise the heading is followed by a table whose
    // lines are Text rows at indent 6, outside the field column.
    if (m.caches.empty()) {
        rows.Field(4, "Caches", "none enumerated");
    } else {
        rows.Heading(4, "Caches");
        std::vector<std::vector<std::string>> cells{
            {"Level", "Type", "Size", "Ways", "Line", "Sets", "Shared by", "Per package"}
        };
        // A zero way count shows as "full"; any other zero cell shows as "-".
        for (const kv::modern::CacheLevel& c : m.caches)
            cells.push_back({"L" + std::to_string(c.level), CacheTypeKey(c.type), CacheSize(c),
                             c.ways ? std::to_string(c.ways) : "full", Cell(c.lineBytes), Cell(c.sets),
                             Cell(c.sharedBy), Cell(c.instancesPerPackage)});
        for (std::string& line : Table(cells)) rows.Text(6, std::move(line));
    }
    if (m.flags.empty()) {
        rows.Field(4, "Flags", "none");
    } else {
        rows.Heading(4, "Flags (" + std::to_string(m.flags.size()) + ")");
        std::vector<std::string> flags;
        for (const std::string& flag : m.flags) flags.push_back(Display(flag));
        const size_t indent = 6;
        // Flags fill lines of width minus the indent of 6. A width of 6 or less gives one flag per
        // line.
        for (std::string& line : Wrap(flags, width > indent ? width - indent : 1)) rows.Text(indent, std::move(line));
    }
    AddFlagCompanions(rows, 4, m);
}

// "3650 MHz alone (chain)", or why it was not measured.
std::string EffectiveText(const SpeedReport& speed) {
    // The method "none" marks a clock that was not measured; its reason then replaces the figure.
    if (speed.effectiveMethod == "none") return "not measured: " + Display(speed.effectiveWhy);
    return std::to_string(speed.effectiveMHz) + " MHz alone (" + speed.effectiveMethod + ")";
}

// One line per core type: "Performance cores: 5612 MHz alone, 5218 MHz all together (cycles)".
void AddClocks(Rows& rows, const std::vector<CoreTypeClocks>& types) {
    // Each core type gets one Field row at indent 2, so its value aligns with every other field of
    // the report.
    rows.Blank();
    rows.Heading(0, "Effective clocks");
    for (const CoreTypeClocks& type : types) {
        std::string label = type.coreType == kv::CoreType::None ? "Cores" : CoreTypeText(type.coreType) + " cores";
        // Capitalises the first letter. The label is never empty, because it is either "Cores" or
        // ends in " cores".
        label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
        if (type.method == "none") {
            rows.Field(2, label, "not measured");
            continue;
        }
        std::string text = std::to_string(type.singleMHz) + " MHz alone";
        // An all-together figure of 0 is left out.
        if (type.allMHz) text += ", " + std::to_string(type.allMHz) + " MHz all together";
        rows.Field(2, label, text + " (" + type.method + ")");
    }
}

// What the classic interface's numbers stand for.
std::string Named(uint32_t value, std::span<const char* const> names) {
    // Appends the name only when value indexes the table and the entry is set. Named(2,
    // kVendorNumbers) gives "2 (Intel)", while 0 (a null entry) or 12 (past the end) gives just
    // the number.
    return std::to_string(value) + (value < names.size() && names[value] ? std::string(" (") + names[value] + ")" : "");
}
// Indexed by the vendor number. Entry 0 is null, so 0 prints without a name.
constexpr const char* kVendorNumbers[] = {nullptr,   "unknown", "Intel", "AMD",  "Cyrix",
                                          "Centaur", "NexGen",  "UMC",   "Rise", "Transmeta"};
constexpr const char* kFeatureStyles[] = {"generic", "Intel", "AMD", "Cyrix"};
constexpr const char* kCacheMethods[] = {"leaf 2 descriptors", "leaves 0x80000005 and 0x80000006",
                                         "leaf 2 descriptors"};
constexpr const char* kSignatureTypes[] = {"original OEM processor", "OverDrive processor", "dual processor",
                                           "reserved"};

void AddClassic(Rows& rows, const ProcessorReport& p) {
    // Fields at indents 4 to 8 share the one value column. Each feature set's list at indent 8
    // aligns on its own keys, and only available sets get a count row and a list.
    rows.Heading(2, "Classic interface (the kvCpu40 library's own answers)");
    rows.Field(4, "Name", Display(p.name));
    rows.Field(4, "Name from", p.nameFromLookup ? "lookup table" : "brand string");
    rows.Field(4, "Vendor", Display(p.vendor.company));
    rows.Field(4, "Vendor string", Display(p.vendor.signature));
    rows.Field(4, "Vendor number", Named(p.vendor.id, kVendorNumbers));
    rows.Field(4, "Feature style", Named(p.vendor.featureStyle, kFeatureStyles));
    rows.Field(4, "Cache method", Named(p.vendor.cacheMethod, kCacheMethods));
    rows.Field(4, "Signature", Hex8(p.signature.raw));
    rows.Field(4, "Family", std::to_string(p.signature.family));
    rows.Field(4, "Model", std::to_string(p.signature.model));
    rows.Field(4, "Stepping", std::to_string(p.signature.stepping));
    rows.Field(4, "Type", Named(p.signature.type, kSignatureTypes));
    rows.Field(4, "Brand ID", std::to_string(p.signature.brandId));
    rows.Field(4, "Description", Display(p.signature.text));

    rows.Heading(4, "CPUID levels");
    for (int i = 0; i < kLevelCount; ++i) rows.Field(6, kLevelLabels[i], LevelText(p.levels[i]));

    rows.Heading(4, "Features");
    for (int i = 0; i < kSetCount; ++i) {
        const FeatureSetReport& set = p.features[i];
        if (!set.available) {
            rows.Field(6, kFeatureSetLabels[i], "not available");
            continue;
        }
        rows.Field(6, kFeatureSetLabels[i],
                   std::to_string(set.count) + " defined, " + std::to_string(set.present.size()) + " present");
        std::vector<std::pair<std::string, std::string>> items;
        for (const FeatureReport& feature : set.present)
            items.emplace_back(Display(feature.mnemonic), Display(feature.description));
        rows.List(8, items);
    }

    rows.Field(4, "Serial number", p.serial.available ? Display(p.serial.text) : "not available");

    rows.Heading(4, "Caches (as the classic interface reads them)");
    for (int i = 0; i < kCacheCount; ++i) rows.Field(6, kCacheLabels[i], CacheText(p.caches[i]));

    rows.Heading(4, "Errata");
    rows.Field(6, "FDIV flaw", YesNo(p.fdivFlaw));
    rows.Field(6, "AMD 6/3/0 part", YesNo(p.amdFamily6Model3Stepping0));

    rows.Field(4, "Usage", std::to_string(p.usage) + "% (the library measures no load)");
    // Speed rows appear only when a speed was measured, and the model rating only when it is not
    // empty.
    if (p.speed) {
        rows.Field(4, "Speed",
                   std::to_string(p.speed->normalized) + " MHz (" + Display(p.speed->frequency) + "), measured " +
                       std::to_string(p.speed->raw) + " MHz");
        if (!p.speed->modelRating.empty()) rows.Field(4, "Model rating", Display(p.speed->modelRating));
    }
}

void AddProcessor(Rows& rows, const ProcessorReport& p, size_t width) {
    // Every processor opens with a blank line and a heading. One that was not captured shows only
    // why, and nothing else.
    rows.Blank();
    rows.Heading(0, "Processor " + std::to_string(p.cpu));
    if (!p.captured) {
        rows.Field(2, "Not read", p.why);
        return;
    }
    rows.Field(2, "Name", Display(p.name));
    AddModern(rows, p.modern, width);
    AddClassic(rows, p);
    // The effective clock follows the classic section and is shown only when a speed was measured.
    if (p.speed) rows.Field(2, "Effective clock", EffectiveText(*p.speed));
}

std::string Plural(uint32_t count, const std::string& noun) {
    // A count of 1 gives the singular, "1 core"; any other count, 0 included, adds an s.
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// "L1d", "L1i", "L2", "L3"; a trace cache "Trace".
std::string CacheName(const kv::MachineCache& cache) { return common::CacheName(cache.level, cache.type); }

// One line for each cache name: "30 MiB (1 instance)", "16 MiB + 8 MiB (2 instances)",
// "1.25 MiB x 8 + 2 MiB x 2 (10 instances)".
void AddCaches(Rows& rows, const std::vector<kv::MachineCache>& caches) {
    // Entries with the same name must be adjacent to share one line. The loop takes each run [i,
    // j) of one name, sums its instances, and merges adjacent entries of equal size.
    if (caches.empty()) {
        rows.Field(0, "Caches", "none enumerated");
        return;
    }
    rows.Heading(0, "Caches");
    for (size_t i = 0; i < caches.size();) {
        size_t j = i;
        const std::string name = CacheName(caches[i]);
        uint32_t total = 0;
        while (j < caches.size() && CacheName(caches[j]) == name) total += caches[j++].instances;
        // Instances of one size are counted together, whatever their sharing.
        std::vector<std::pair<std::string, uint32_t>> sizes;
        for (size_t k = i; k < j; ++k) {
            const std::string size = caches[k].type == kv::modern::CacheType::Trace
                                         ? std::to_string(caches[k].sizeKiB) + " K-uops"
                                         : KibText(caches[k].sizeKiB);
            // Only consecutive equal sizes merge. Sizes A, A, B with one instance each become A
            // with 2 and B with 1, printed as "A x 2 + B x 1 (3 instances)".
            if (!sizes.empty() && sizes.back().first == size)
                sizes.back().second += caches[k].instances;
            else
                sizes.emplace_back(size, caches[k].instances);
        }
        // When every size has one instance, the counts are left out: "16 MiB + 8 MiB (2
        // instances)". With a single distinct size no count is shown either, so eight equal caches
        // print just the size and "(8 instances)".
        const bool single = std::all_of(sizes.begin(), sizes.end(), [](const auto& s) { return s.second == 1; });
        std::string text;
        for (size_t k = 0; k < sizes.size(); ++k) {
            if (k > 0) text += " + ";
            text += sizes[k].first;
            if (!single && sizes.size() > 1) text += " x " + std::to_string(sizes[k].second);
        }
        text += " (" + Plural(total, "instance") + ")";
        rows.Field(2, name, text);
        i = j;
    }
}

std::string Microarchitecture(const std::string& name, const std::string& process) {
    std::string text = name.empty() ? "unknown" : Display(name);
    if (!process.empty()) text += " (" + Display(process) + ")";
    return text;
}

// "8 cores x 2 threads", or "8 cores, 12 threads" where the cores differ.
std::string CoresAndThreads(uint32_t cores, uint32_t threads) {
    // When every core has the same number of threads, the product form is used: 8 cores with 16
    // threads gives "8 cores x 2 threads", while 8 with 12 gives "8 cores, 12 threads". Zero cores
    // takes the second form, which also avoids dividing by zero.
    if (cores != 0 && threads % cores == 0) return Plural(cores, "core") + " x " + Plural(threads / cores, "thread");
    return Plural(cores, "core") + ", " + Plural(threads, "thread");
}

void AddFlags(Rows& rows, size_t indent, const std::string& heading, const std::vector<std::string>& flags,
              size_t width) {
    // The heading carries the flag count. Flags go on Text rows two columns further in, wrapped to
    // the width left after that indent, or one per line when none is left.
    rows.Heading(indent, heading + " (" + std::to_string(flags.size()) + ")");
    std::vector<std::string> shown;
    for (const std::string& flag : flags) shown.push_back(Display(flag));
    const size_t at = indent + 2;
    for (std::string& line : Wrap(shown, width > at ? width - at : 1)) rows.Text(at, std::move(line));
}

// The clocks measured with --speed: one figure where every processor gave it, else the range.
void AddMeasuredClocks(Rows& rows, const std::vector<ProcessorReport>& processors) {
    // low starts at the largest value and high at 0, so the first captured processor sets both.
    // Uncaptured processors are skipped.
    uint32_t low = UINT32_MAX, high = 0;
    for (const ProcessorReport& p : processors) {
        if (!p.captured) continue;
        // A single captured processor without a speed drops the whole row rather than showing a
        // partial range.
        if (!p.speed) return;
        low = std::min(low, p.speed->normalized);
        high = std::max(high, p.speed->normalized);
    }
    if (processors.empty()) return;
    // Equal bounds give one figure, such as "3600 MHz"; otherwise the row reads as a range, such
    // as "3591 to 3600 MHz".
    rows.Field(0, "Measured clock",
               (low == high ? std::to_string(low) : std::to_string(low) + " to " + std::to_string(high)) +
                   " MHz (the time-stamp counter's rate)");
}

// The kernel's word on each vulnerability, as its files name them.
void AddVulnerabilities(Rows& rows, const std::vector<kv::Vulnerability>& found) {
    // A blank line sets the section apart. An empty list gives a single field; otherwise names and
    // states align as one list at indent 2.
    rows.Blank();
    if (found.empty()) {
        rows.Field(0, "Vulnerabilities", "none reported by the kernel");
        return;
    }
    rows.Heading(0, "Vulnerabilities (as the kernel reports them)");
    std::vector<std::pair<std::string, std::string>> items;
    for (const kv::Vulnerability& v : found) items.emplace_back(Display(v.name), Display(v.state));
    rows.List(2, items);
}

// "family 6 (0x6), model 60 (0x3C), stepping 3", as the manuals number them.
std::string SignatureText(uint32_t leaf1Eax) {
    // Decodes leaf 1 EAX through kv::SignatureOf and prints family and model in both decimal and
    // hex, and the stepping in decimal only.
    const kv::Signature signature = kv::SignatureOf(leaf1Eax);
    char text[80];
    std::snprintf(text, sizeof text, "family %u (0x%X), model %u (0x%X), stepping %u", signature.family,
                  signature.family, signature.model, signature.model, signature.stepping);
    return text;
}

// "39 bits physical, 48 bits virtual"; "unknown" for a width not known.
std::string AddressText(const kv::modern::AddressBits& bits) {
    // A zero width reads "unknown physical" rather than "0 bits physical".
    const auto width = [](uint32_t value, const char* what) {
        return (value ? std::to_string(value) + " bits " : std::string("unknown ")) + what;
    };
    return width(bits.physical, "physical") + ", " + width(bits.virtualBits, "virtual");
}

// ---- where the process stands ----
void AddUnread(Rows& rows, const std::vector<kv::UnreadProcessor>& unread) {
    // Each sentence becomes its own unindented Text row, outside the field column.
    for (std::string& line : UnreadSentences(unread)) rows.Text(0, std::move(line));
}

// "Usable: 1 of 2 processors (cpuset 1, quota 1.0)" where something limits the process, and
// the NUMA nodes where there are several.
void AddScope(Rows& rows, const kv::ProcessScope& scope) {
    // The Usable row appears only when the scope reports a limit. Each limit is named only when it
    // excludes at least one online processor.
    if (scope.Limited()) {
        std::vector<std::string> limits;
        if (scope.cpuset && scope.online.Without(*scope.cpuset).Count() != 0)
            limits.push_back("cpuset " + scope.cpuset->And(scope.online).ToList());
        // Affinity is left out when, within the online processors, it is the same set as the
        // cpuset, so one restriction is not listed twice.
        if (!scope.affinity.Empty() && scope.online.Without(scope.affinity).Count() != 0 &&
            !(scope.cpuset && scope.affinity.And(scope.online) == scope.cpuset->And(scope.online)))
            limits.push_back("affinity " + scope.affinity.And(scope.online).ToList());
        if (scope.quotaCpus) {
            char quota[32];
            // The quota is shown to one decimal place, so 1.5 processors reads "quota 1.5".
            std::snprintf(quota, sizeof quota, "quota %.1f", *scope.quotaCpus);
            limits.emplace_back(quota);
        }
        std::string text = std::to_string(scope.usable) + " of " + Plural(scope.online.Count(), "processor");
        for (size_t i = 0; i < limits.size(); ++i) text += (i == 0 ? " (" : ", ") + limits[i];
        // The bracket opened by the first limit is closed only when a limit was written.
        rows.Field(0, "Usable", limits.empty() ? text : text + ")");
    }
    // A single NUMA node adds no row.
    if (scope.numaNodes.size() > 1) {
        std::string text = std::to_string(scope.numaNodes.size()) + ": ";
        for (size_t i = 0; i < scope.numaNodes.size(); ++i)
            text += (i ? "; " : "") + ("node " + std::to_string(scope.numaNodes[i].node)) + " processors " +
                    scope.numaNodes[i].cpus.ToList();
        rows.Field(0, "NUMA nodes", text);
    }
}

// The machine on one screen.
void AddSummary(Rows& rows, const Report& report, size_t width) {
    // Name, vendor, signature and address sizes come from the first captured processor and are
    // left out when none was captured. The rest comes from the machine summary.
    const kv::Machine& m = report.machine;
    const auto named = std::find_if(report.processors.begin(), report.processors.end(),
                                    [](const ProcessorReport& p) { return p.captured; });
    if (named != report.processors.end()) {
        rows.Field(0, "Name", Display(named->name));
        rows.Field(0, "Vendor", Display(named->vendor.signature) + " (" + Display(named->vendor.company) + ")");
        rows.Field(0, "Signature", SignatureText(named->signature.raw));
        rows.Field(0, "Address sizes", AddressText(named->modern.addressBits));
    }
    rows.Field(0, "Processors",
               Plural(m.threads, "logical processor") + ": " + Plural(m.packages, "package") + ", " +
                   CoresAndThreads(m.cores, m.threads));
    AddUnread(rows, report.unread);
    if (report.scope) AddScope(rows, *report.scope);
    // One core type gives a single Microarchitecture row. Otherwise each type gets a row under a
    // Core types heading, with "other" for CoreType::None.
    if (m.coreTypes.size() == 1) {
        rows.Field(0, "Microarchitecture", Microarchitecture(m.coreTypes[0].microarchitecture, m.coreTypes[0].process));
    } else {
        rows.Heading(0, "Core types");
        for (const kv::MachineCoreType& type : m.coreTypes)
            rows.Field(2, type.coreType == kv::CoreType::None ? "other" : CoreTypeText(type.coreType),
                       CoresAndThreads(type.cores, type.threads) + ", " +
                           Microarchitecture(type.microarchitecture, type.process));
    }
    rows.Field(0, "Clocks", FrequencyText(m.frequencies));
    AddCaches(rows, m.caches);
    AddMeasuredClocks(rows, report.processors);
    if (report.clocks) AddClocks(rows, *report.clocks);
    rows.Field(0, "ISA level", IsaLevelText(m.isaLevel));
    // The kept-off registers are taken from the first processor only.
    if (!report.processors.empty()) AddKeptOff(rows, 0, report.processors.front().modern);
    rows.Field(0, "Hypervisor", m.hypervisor.empty() ? "none" : Display(m.hypervisor));
    if (m.flags.empty()) {
        rows.Field(0, "Flags", "none");
    } else {
        // When there are per-type flag groups, the common list is headed "Flags of every
        // processor" to set it apart from the groups below.
        AddFlags(rows, 0, m.flagsByType.empty() ? "Flags" : "Flags of every processor", m.flags, width);
    }
    for (const kv::CoreTypeFlags& group : m.flagsByType) {
        std::string types;
        // Joins the types with commas and puts "and" before the last: three types A, B, C give "A,
        // B and C", two give "A and B", and one gives just "A".
        for (size_t i = 0; i < group.coreTypes.size(); ++i)
            types += (i == 0                            ? ""
                      : i + 1 == group.coreTypes.size() ? " and "
                                                        : ", ") +
                     CoreTypeText(group.coreTypes[i]);
        AddFlags(rows, 0, "Flags of the " + types + " cores only", group.flags, width);
    }
    if (!m.notes.empty()) {
        rows.Heading(0, "Notes");
        for (const kv::Note& note : m.notes)
            for (std::string& line : Wrap(Words(Display(kv::NoteText(note))), width > 2 ? width - 2 : 1))
                rows.Text(2, std::move(line));
    }
    rows.Blank();
    rows.Text(0, "Each processor in full: --all, or --processor N.");
}

}  // namespace

// Summary mode renders with width, so long field values wrap. The per-processor mode renders with
// no width, so field values stay on one line, while flag lines, wrapped when they were added,
// still follow width.
std::string FormatText(const Report& report, size_t width, bool processors) {
    Rows rows;
    rows.Field(0, "Source", Display(report.source));
    if (!processors) {
        AddSummary(rows, report, width);
        return rows.Render(width);
    }
    rows.Field(0, "Processors", std::to_string(report.processorCount));
    rows.Field(0, "Logical processors", std::to_string(report.logicalProcessorCount));
    rows.Field(
        0, "Classic logical sum",
        std::to_string(report.classicLogicalProcessorSum) + " (the library's sum of each processor's leaf-1 count)");
    for (const ProcessorReport& processor : report.processors) AddProcessor(rows, processor, width);
    if (report.clocks) AddClocks(rows, *report.clocks);
    if (report.machine.vulnerabilities) AddVulnerabilities(rows, *report.machine.vulnerabilities);
    return rows.Render();
}

}  // namespace info
