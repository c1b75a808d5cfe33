// The readable form of the report: "Label:   value" rows with every value of the report
// starting in one column, grouped under headings in the order of the JSON form.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/info/Report.h"

namespace info {

namespace {

// Bytes for a terminal: printable ASCII as it is, bytes 0x80..0xFF as the Latin-1
// characters they stand for (in UTF-8), control bytes as \xNN.
std::string Display(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b <= 0x7E) {
            out += c;
        } else if (b >= 0xA0) {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", b);
            out += escape;
        }
    }
    return out;
}

std::string Hex8(uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string Size(uint32_t bytes) {
    if (bytes != 0 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes != 0 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

struct Row {
    enum Kind { Blank, Heading, Field, Item } kind;
    size_t indent = 0;
    std::string label;  // the heading or field label, the item's key
    std::string value;  // the field's value, the item's text
    size_t keyWidth = 0;  // items: the width of the key column of their list
};

class Rows {
public:
    void Blank() { rows_.push_back({Row::Blank, 0, {}, {}, 0}); }
    void Heading(size_t indent, std::string label) {
        rows_.push_back({Row::Heading, indent, std::move(label), {}, 0});
    }
    void Field(size_t indent, std::string label, std::string value) {
        rows_.push_back({Row::Field, indent, std::move(label), std::move(value), 0});
    }
    // A list of key and text pairs, the texts aligned after the longest key.
    void List(size_t indent, const std::vector<std::pair<std::string, std::string>>& items) {
        size_t width = 0;
        for (const auto& item : items) width = std::max(width, item.first.size());
        for (const auto& item : items) rows_.push_back({Row::Item, indent, item.first, item.second, width});
    }

    std::string Render() const {
        size_t column = 0;
        for (const Row& row : rows_)
            if (row.kind == Row::Field) column = std::max(column, row.indent + row.label.size() + 1);
        column += 2;
        std::string out;
        for (const Row& row : rows_) {
            if (row.kind != Row::Blank) out.append(row.indent, ' ');
            switch (row.kind) {
                case Row::Blank: break;
                case Row::Heading: out += row.label + ":"; break;
                case Row::Field:
                    out += row.label + ":";
                    out.append(column - row.indent - row.label.size() - 1, ' ');
                    out += row.value;
                    break;
                case Row::Item:
                    out += row.label;
                    if (!row.value.empty()) {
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

void AddProcessor(Rows& rows, const ProcessorReport& p) {
    rows.Blank();
    rows.Heading(0, "Processor " + std::to_string(p.index));
    rows.Field(2, "Name", Display(p.name));
    rows.Field(2, "Name from", p.nameFromLookup ? "lookup table" : "brand string");
    rows.Field(2, "Vendor", Display(p.vendor.company));
    rows.Field(2, "Vendor string", Display(p.vendor.signature));
    rows.Field(2, "Vendor number", std::to_string(p.vendor.id));
    rows.Field(2, "Feature style", std::to_string(p.vendor.featureStyle));
    rows.Field(2, "Cache method", std::to_string(p.vendor.cacheMethod));
    rows.Field(2, "Signature", Hex8(p.signature.raw));
    rows.Field(2, "Family", std::to_string(p.signature.family));
    rows.Field(2, "Model", std::to_string(p.signature.model));
    rows.Field(2, "Stepping", std::to_string(p.signature.stepping));
    rows.Field(2, "Type", std::to_string(p.signature.type));
    rows.Field(2, "Brand ID", std::to_string(p.signature.brandId));
    rows.Field(2, "Description", Display(p.signature.text));

    rows.Heading(2, "CPUID levels");
    for (int i = 0; i < kLevelCount; ++i) rows.Field(4, kLevelLabels[i], LevelText(p.levels[i]));

    rows.Heading(2, "Features");
    for (int i = 0; i < kSetCount; ++i) {
        const FeatureSetReport& set = p.features[i];
        if (!set.available) {
            rows.Field(4, kFeatureSetLabels[i], "not available");
            continue;
        }
        rows.Field(4, kFeatureSetLabels[i],
                   std::to_string(set.count) + " defined, " + std::to_string(set.present.size()) + " present");
        std::vector<std::pair<std::string, std::string>> items;
        for (const FeatureReport& feature : set.present)
            items.emplace_back(Display(feature.mnemonic), Display(feature.description));
        rows.List(6, items);
    }

    rows.Field(2, "Serial number", p.serial.available ? Display(p.serial.text) : "not available");

    rows.Heading(2, "Caches");
    for (int i = 0; i < kCacheCount; ++i) rows.Field(4, kCacheLabels[i], CacheText(p.caches[i]));

    rows.Heading(2, "Errata");
    rows.Field(4, "FDIV flaw", YesNo(p.fdivFlaw));
    rows.Field(4, "AMD 6/3/0 part", YesNo(p.amdFamily6Model3Stepping0));

    rows.Field(2, "Usage", std::to_string(p.usage) + "%");
    if (p.speed) {
        rows.Field(2, "Speed", std::to_string(p.speed->normalized) + " MHz (" + Display(p.speed->frequency) +
                                   "), measured " + std::to_string(p.speed->raw) + " MHz");
        if (!p.speed->modelRating.empty()) rows.Field(2, "Model rating", Display(p.speed->modelRating));
    }
}

}  // namespace

std::string FormatText(const Report& report) {
    Rows rows;
    rows.Field(0, "Source", Display(report.source));
    rows.Field(0, "Processors", std::to_string(report.processorCount));
    rows.Field(0, "Logical processors", std::to_string(report.logicalProcessorCount));
    for (const ProcessorReport& processor : report.processors) AddProcessor(rows, processor);
    return rows.Render();
}

}  // namespace info
