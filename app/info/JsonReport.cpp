// The JSON form of the report. A small tree of values is built first and then written:
// an array of plain values, and an object of plain values and such arrays that fits on one
// line, are written on one line; everything else one member per line.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/info/Report.h"

namespace info {

namespace {

// Appends bytes to out as the inside of a JSON string: the report's texts are one byte per
// character, so a byte above 127 is its Latin-1 character, written in UTF-8.
void AppendEscaped(std::string_view bytes, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += c;
        } else if (b >= 0x20 && b <= 0x7E) {
            out += c;
        } else if (b < 0x80) {  // control characters, DEL
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {  // U+0080..U+00FF in UTF-8
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
}

}  // namespace

std::string JsonEscape(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 8);
    AppendEscaped(bytes, out);
    return out;
}

namespace {

struct Json;
using Members = std::vector<std::pair<const char*, Json>>;
using Items = std::vector<Json>;

// Texts are views of the report (or of literals), which outlives the tree: a text that
// would die first cannot be put in.
struct Json {
    std::variant<bool, uint64_t, std::string_view, Items, Members> value;

    Json(bool b) : value(b) {}
    Json(uint32_t n) : value(uint64_t{n}) {}
    Json(uint64_t n) : value(n) {}
    Json(const std::string& s) : value(std::string_view(s)) {}
    Json(std::string&&) = delete;
    Json(const char* s) : value(std::string_view(s)) {}
    Json(Items items) : value(std::move(items)) {}
    Json(Members members) : value(std::move(members)) {}

    const Items* AsItems() const { return std::get_if<Items>(&value); }
    const Members* AsMembers() const { return std::get_if<Members>(&value); }
    bool IsScalar() const { return !AsItems() && !AsMembers(); }
};

// A value that holds no object and no array of arrays or objects.
bool IsFlat(const Json& json) {
    if (json.IsScalar()) return true;
    if (const Items* items = json.AsItems()) {
        for (const Json& item : *items)
            if (!item.IsScalar()) return false;
        return true;
    }
    for (const auto& [key, member] : *json.AsMembers())
        if (!member.IsScalar() && !(member.AsItems() && IsFlat(member))) return false;
    return true;
}

void WriteInline(const Json& json, std::string& out) {
    if (const bool* b = std::get_if<bool>(&json.value)) {
        out += *b ? "true" : "false";
    } else if (const uint64_t* n = std::get_if<uint64_t>(&json.value)) {
        out += std::to_string(*n);
    } else if (const std::string_view* s = std::get_if<std::string_view>(&json.value)) {
        out += '"';
        AppendEscaped(*s, out);
        out += '"';
    } else if (const Items* items = json.AsItems()) {
        out += '[';
        for (size_t i = 0; i < items->size(); ++i) {
            if (i) out += ", ";
            WriteInline((*items)[i], out);
        }
        out += ']';
    } else {
        const Members& members = *json.AsMembers();
        out += members.empty() ? "{" : "{ ";
        for (size_t i = 0; i < members.size(); ++i) {
            if (i) out += ", ";
            out += '"';
            out += members[i].first;
            out += "\": ";
            WriteInline(members[i].second, out);
        }
        out += members.empty() ? "}" : " }";
    }
}

constexpr size_t kLineWidth = 120;

void Write(const Json& json, std::string& out, size_t indent) {
    if (IsFlat(json)) {
        // Written on one line; an object that does not fit is taken back.
        const size_t start = out.size();
        WriteInline(json, out);
        if (!json.AsMembers() || indent + (out.size() - start) <= kLineWidth) return;
        out.resize(start);
    }
    const std::string inner(indent + 2, ' ');
    if (const Items* items = json.AsItems()) {
        out += "[\n";
        for (size_t i = 0; i < items->size(); ++i) {
            out += inner;
            Write((*items)[i], out, indent + 2);
            out += i + 1 < items->size() ? ",\n" : "\n";
        }
        out.append(indent, ' ');
        out += ']';
        return;
    }
    const Members& members = *json.AsMembers();
    out += "{\n";
    for (size_t i = 0; i < members.size(); ++i) {
        out += inner;
        out += '"';
        out += members[i].first;
        out += "\": ";
        Write(members[i].second, out, indent + 2);
        out += i + 1 < members.size() ? ",\n" : "\n";
    }
    out.append(indent, ' ');
    out += '}';
}

Json ToJson(const kv::modern::ModernInfo& m) {
    Items caches;
    for (const kv::modern::CacheLevel& c : m.caches)
        caches.emplace_back(Members{
            {"level",               c.level              },
            {"type",                CacheTypeKey(c.type) },
            {"sizeKiB",             c.sizeKiB            },
            {"ways",                c.ways               },
            {"lineBytes",           c.lineBytes          },
            {"sets",                c.sets               },
            {"sharedBy",            c.sharedBy           },
            {"instancesPerPackage", c.instancesPerPackage}
        });
    Items flags(m.flags.begin(), m.flags.end());
    const kv::modern::Topology& t = m.topology;
    // Large members are added by emplace_back: an initializer list would copy them whole.
    Members modern{
        {"microarchitecture", m.microarchitecture.name   },
        {"process",           m.microarchitecture.process},
        {"isaLevel",          m.isaLevel                 },
        {"coreType",          t.coreType                 },
        {"hypervisor",        m.hypervisor               },
        {"apicId",            t.apicId                   },
        {"packageId",         t.packageId                },
        {"coreId",            t.coreId                   },
        {"threadId",          t.threadId                 },
        {"threadsPerCore",    t.threadsPerCore           },
        {"coresPerPackage",   t.coresPerPackage          },
        {"logicalPerPackage", t.logicalPerPackage        },
    };
    modern.emplace_back("caches", std::move(caches));
    modern.emplace_back(
        "frequencyMHz",
        Members{
            {"base", m.frequencies.baseMHz},
            {"max",  m.frequencies.maxMHz },
            {"bus",  m.frequencies.busMHz }
    });
    modern.emplace_back("tscHz", m.frequencies.tscHz);
    modern.emplace_back("addressBits",
                        Members{
                            {"physical", m.addressBits.physical   },
                            {"virtual",  m.addressBits.virtualBits}
    });
    modern.emplace_back("flags", std::move(flags));
    return modern;
}

Json ToJson(const ProcessorReport& p) {
    Members levels;
    for (int i = 0; i < kLevelCount; ++i)
        levels.emplace_back(kLevelKeys[i], Members{
                                               {"available", p.levels[i].available},
                                               {"maxLeaf",   p.levels[i].maxLeaf  }
        });
    Members features;
    for (int i = 0; i < kSetCount; ++i) {
        Items present;
        for (const FeatureReport& feature : p.features[i].present) present.emplace_back(feature.mnemonic);
        features.emplace_back(kFeatureSetKeys[i], Members{
                                                      {"available", p.features[i].available},
                                                      {"count",     p.features[i].count    },
                                                      {"present",   std::move(present)     }
        });
    }
    Members caches;
    for (int i = 0; i < kCacheCount; ++i) {
        const CacheReport& c = p.caches[i];
        caches.emplace_back(kCacheKeys[i], Members{
                                               {"available",         c.available        },
                                               {"size",              c.size             },
                                               {"lineSize",          c.lineSize         },
                                               {"associativity",     c.associativity    },
                                               {"associativityCode", c.associativityCode}
        });
    }
    Members processor{
        {"index",          p.index                                                 },
        {"name",           p.name                                                  },
        {"nameFromLookup", p.nameFromLookup                                        },
        {"vendor",         Members{{"id", p.vendor.id},
                           {"signature", p.vendor.signature},
                           {"company", p.vendor.company},
                           {"featureStyle", p.vendor.featureStyle},
                           {"cacheMethod", p.vendor.cacheMethod}}},
        {"signature",      Members{{"raw", p.signature.raw},
                              {"type", p.signature.type},
                              {"family", p.signature.family},
                              {"model", p.signature.model},
                              {"stepping", p.signature.stepping},
                              {"brandId", p.signature.brandId},
                              {"text", p.signature.text}}     },
    };
    processor.emplace_back("cpuid", std::move(levels));
    processor.emplace_back("features", std::move(features));
    processor.emplace_back("serial",
                           Members{
                               {"available", p.serial.available},
                               {"text",      p.serial.text     },
                               {"hex",       p.serial.hex      }
    });
    processor.emplace_back("caches", std::move(caches));
    processor.emplace_back("errata",
                           Members{
                               {"fdivFlaw",                  p.fdivFlaw                 },
                               {"amdFamily6Model3Stepping0", p.amdFamily6Model3Stepping0}
    });
    processor.emplace_back("usage", p.usage);
    if (p.speed)
        processor.emplace_back("speed", Members{
                                            {"raw",         p.speed->raw        },
                                            {"normalized",  p.speed->normalized },
                                            {"frequency",   p.speed->frequency  },
                                            {"modelRating", p.speed->modelRating}
        });
    processor.emplace_back("modern", ToJson(p.modern));
    return processor;
}

}  // namespace

std::string FormatJson(const Report& report) {
    Items processors;
    for (const ProcessorReport& processor : report.processors) processors.push_back(ToJson(processor));
    Members root{
        {"source",                report.source               },
        {"processorCount",        report.processorCount       },
        {"logicalProcessorCount", report.logicalProcessorCount}
    };
    root.emplace_back("processors", std::move(processors));
    // Room for the whole text at once: about 4.5 KB a processor is written.
    constexpr size_t kBytesPerProcessor = 8192;
    std::string out;
    out.reserve(1024 + kBytesPerProcessor * report.processors.size());
    Write(Json(std::move(root)), out, 0);
    out += '\n';
    return out;
}

}  // namespace info
