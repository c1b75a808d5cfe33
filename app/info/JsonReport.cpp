// The JSON form of the report, written straight into one text: an array of plain values,
// and an object of plain values and such arrays that fits on one line, are written on one
// line; everything else one member per line.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/info/Report.h"
#include "kvCpu40/ValueObjects.h"
#include "kvCpu40/modern/Frequencies.h"

namespace info {

namespace {

// Appends bytes to out as the inside of a JSON string: the report's texts are one byte per
// character, so a byte above 127 is its Latin-1 character, written in UTF-8.
void AppendEscaped(std::string_view bytes, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    size_t plain = 0;  // where the run of characters that stand as they are began
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b <= 0x7E && b != '"' && b != '\\') continue;
        out.append(bytes.substr(plain, i - plain));
        plain = i + 1;
        if (b == '"' || b == '\\') {
            out += '\\';
            out += bytes[i];
        } else if (b < 0x80) {  // control characters, DEL
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {  // U+0080..U+00FF in UTF-8
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    out.append(bytes.substr(plain));
}

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A plain value: true or false, an unsigned number, a text, or null for an empty optional.
template <typename T>
void WritePlain(const T& value, std::string& out) {
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
        out += "null";
    } else if constexpr (std::is_same_v<T, std::optional<double>>) {  // a fraction, or null
        if (!value) {
            out += "null";
            return;
        }
        char digits[32];
        const auto written = std::to_chars(digits, digits + sizeof digits, *value);
        out.append(digits, written.ptr);
    } else if constexpr (IsOptional<T>::value) {
        if (value)
            WritePlain(*value, out);
        else
            out += "null";
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        static_assert(std::is_unsigned_v<T>, "the report's numbers are unsigned");
        char digits[20];
        const auto written = std::to_chars(digits, digits + sizeof digits, uint64_t{value});
        out.append(digits, written.ptr);
    } else {
        out += '"';
        AppendEscaped(std::string_view(value), out);
        out += '"';
    }
}

constexpr size_t kLineWidth = 120;

// The members of one object as they are written: all on one line, or one per line. On one
// line, a member that is an object or an array of objects cannot be written; the object is
// then marked as not plain and the rest of its members are skipped.
class Members {
public:
    Members(std::string& out, size_t indent, bool oneLine) : out_(out), indent_(indent), oneLine_(oneLine) {
        out_ += oneLine_ ? "{" : "{\n";
    }

    template <typename T>
    Members& operator()(const char* key, const T& value) {
        if (Key(key)) WritePlain(value, out_);
        return *this;
    }

    // An array of plain values, always on one line; project gives the value of an item.
    template <typename Range, typename Project>
    Members& List(const char* key, const Range& items, Project project) {
        if (!Key(key)) return *this;
        out_ += '[';
        bool first = true;
        for (const auto& item : items) {
            if (!first) out_ += ", ";
            first = false;
            WritePlain(project(item), out_);
        }
        out_ += ']';
        return *this;
    }

    template <typename Fill>
    Members& Object(const char* key, Fill fill);

    // An array of objects, one per item: fill(members, item) writes the members of each.
    // Empty, it is a plain "[]".
    template <typename Range, typename Fill>
    Members& Objects(const char* key, const Range& items, Fill fill);

    // Ends the object; false when it could not be written on one line.
    bool Close() {
        if (oneLine_) {
            out_ += count_ != 0 ? " }" : "}";
        } else {
            out_ += '\n';
            out_.append(indent_, ' ');
            out_ += '}';
        }
        return plain_;
    }

private:
    // Writes the key of the next member; false when the member is to be skipped.
    bool Key(const char* key) {
        if (!plain_) return false;
        if (oneLine_) {
            out_ += count_ != 0 ? ", \"" : " \"";
        } else {
            if (count_ != 0) out_ += ",\n";
            out_.append(indent_ + 2, ' ');
            out_ += '"';
        }
        ++count_;
        out_ += key;
        out_ += "\": ";
        return true;
    }

    // A member that no line can hold: the whole object goes one member per line.
    bool NotOnOneLine() {
        if (oneLine_) plain_ = false;
        return !oneLine_;
    }

    std::string& out_;
    const size_t indent_;
    const bool oneLine_;
    size_t count_ = 0;
    bool plain_ = true;
};

// An object whose members fill writes, indented by indent: on one line where it is plain
// and fits, one member per line otherwise (fill then runs a second time).
template <typename Fill>
void WriteObject(std::string& out, size_t indent, Fill fill) {
    const size_t start = out.size();
    {
        Members line(out, indent, true);
        fill(line);
        if (line.Close() && indent + (out.size() - start) <= kLineWidth) return;
    }
    out.resize(start);
    Members block(out, indent, false);
    fill(block);
    block.Close();
}

template <typename Fill>
Members& Members::Object(const char* key, Fill fill) {
    if (NotOnOneLine() && Key(key)) WriteObject(out_, indent_ + 2, fill);
    return *this;
}

template <typename Range, typename Fill>
Members& Members::Objects(const char* key, const Range& items, Fill fill) {
    if (std::empty(items)) {
        if (Key(key)) out_ += "[]";
        return *this;
    }
    if (!NotOnOneLine() || !Key(key)) return *this;
    out_ += "[\n";
    bool first = true;
    for (const auto& item : items) {
        if (!first) out_ += ",\n";
        first = false;
        out_.append(indent_ + 4, ' ');
        WriteObject(out_, indent_ + 4, [&](Members& members) { fill(members, item); });
    }
    out_ += '\n';
    out_.append(indent_ + 2, ' ');
    out_ += ']';
    return *this;
}

// A figure of the report, null where it is not known (0).
template <typename T>
std::optional<T> Known(T value) {
    return value != 0 ? std::optional<T>(value) : std::nullopt;
}

// Where a clock figure comes from, null where it is not known.
std::optional<std::string_view> SourceOf(kv::modern::ClockSource source) {
    if (source == kv::modern::ClockSource::None) return std::nullopt;
    return kv::ClockSourceName(source);
}

// A member whose value is written as it is.
constexpr auto kSame = [](const auto& value) -> const auto& { return value; };

void WriteModern(Members& m, const kv::modern::ModernInfo& modern) {
    const kv::modern::Topology& t = modern.topology;
    m("microarchitecture", modern.microarchitecture.name)("process", modern.microarchitecture.process);
    m("isaLevel", kv::IsaLevelName(modern.isaLevel))("coreType", kv::CoreTypeName(t.coreType));
    m("hypervisor", modern.hypervisor);
    m("apicId", t.apicId)("packageId", t.packageId)("coreId", t.coreId)("threadId", t.threadId);
    m("threadsPerCore", t.threadsPerCore)("coresPerPackage", t.coresPerPackage);
    m("logicalPerPackage", t.logicalPerPackage);
    m.Objects("caches", modern.caches, [](Members& c, const kv::modern::CacheLevel& cache) {
        c("level", cache.level)("type", CacheTypeKey(cache.type))("sizeKiB", cache.sizeKiB)("ways", cache.ways);
        c("lineBytes", cache.lineBytes)("sets", cache.sets)("sharedBy", cache.sharedBy);
        c("instancesPerPackage", cache.instancesPerPackage);
    });
    const kv::modern::Frequencies& f = modern.frequencies;
    m.Object("frequencyMHz",
             [&](Members& mhz) { mhz("base", Known(f.baseMHz))("max", Known(f.maxMHz))("bus", Known(f.busMHz)); });
    m("tscHz", Known(f.tscHz));
    m.Object("frequencySources", [&](Members& from) {
        from("base", SourceOf(f.baseFrom))("max", SourceOf(f.maxFrom))("bus", SourceOf(f.busFrom));
        from("tsc", SourceOf(f.tscFrom));
    });
    m.Object("addressBits", [&](Members& bits) {
        bits("physical", modern.addressBits.physical)("virtual", modern.addressBits.virtualBits);
    });
    m.List("flags", modern.flags, kSame);
    // ---- what goes with the flags ----
    m("avx10Version", modern.avx10Version);
    if (modern.osEnabled)
        m.List("osEnabled", *modern.osEnabled, kSame);
    else
        m("osEnabled", nullptr);
    m.List("osKeepsOff", modern.osKeepsOff, kSame);
}

void WriteProcessor(Members& m, const ProcessorReport& p) {
    m("index", p.index)("cpu", p.cpu);
    if (!p.captured) {
        m("captured", false)("why", p.why);
        return;
    }
    m("name", p.name)("nameFromLookup", p.nameFromLookup);
    m.Object("vendor", [&](Members& v) {
        v("id", p.vendor.id)("signature", p.vendor.signature)("company", p.vendor.company);
        v("featureStyle", p.vendor.featureStyle)("cacheMethod", p.vendor.cacheMethod);
    });
    m.Object("signature", [&](Members& s) {
        s("raw", p.signature.raw)("type", p.signature.type)("family", p.signature.family);
        s("model", p.signature.model)("stepping", p.signature.stepping)("brandId", p.signature.brandId);
        s("text", p.signature.text);
    });
    m.Object("cpuid", [&](Members& levels) {
        for (int i = 0; i < kLevelCount; ++i)
            levels.Object(kLevelKeys[i], [&](Members& level) {
                level("available", p.levels[i].available)("maxLeaf", p.levels[i].maxLeaf);
            });
    });
    m.Object("features", [&](Members& sets) {
        for (int i = 0; i < kSetCount; ++i)
            sets.Object(kFeatureSetKeys[i], [&](Members& set) {
                set("available", p.features[i].available)("count", p.features[i].count);
                set.List("present", p.features[i].present,
                         [](const FeatureReport& feature) -> const std::string& { return feature.mnemonic; });
            });
    });
    m.Object("serial",
             [&](Members& s) { s("available", p.serial.available)("text", p.serial.text)("hex", p.serial.hex); });
    m.Object("caches", [&](Members& caches) {
        for (int i = 0; i < kCacheCount; ++i)
            caches.Object(kCacheKeys[i], [&](Members& cache) {
                const CacheReport& c = p.caches[i];
                cache("available", c.available)("size", c.size)("lineSize", c.lineSize);
                cache("associativity", c.associativity)("associativityCode", c.associativityCode);
            });
    });
    m.Object("errata",
             [&](Members& e) { e("fdivFlaw", p.fdivFlaw)("amdFamily6Model3Stepping0", p.amdFamily6Model3Stepping0); });
    m("usage", p.usage);
    if (p.speed)
        m.Object("speed", [&](Members& s) {
            // The C locale's text, so that the report reads the same in every locale.
            s("raw", p.speed->raw)("normalized", p.speed->normalized)("frequency",
                                                                      kv::FrequencyInC(p.speed->normalized));
            s("modelRating", p.speed->modelRating);
            s("effectiveMHz", p.speed->effectiveMHz)("effectiveMethod", p.speed->effectiveMethod);
            s("effectiveWhy", p.speed->effectiveWhy);
        });
    m.Object("modern", [&](Members& modern) { WriteModern(modern, p.modern); });
}

// The effective clocks of one core type.
void WriteCoreTypeClocks(Members& m, const CoreTypeClocks& clocks) {
    m("coreType", kv::CoreTypeName(clocks.coreType)).List("processors", clocks.processors, kSame);
    m("singleMHz", clocks.singleMHz)("allMHz", clocks.allMHz)("method", clocks.method);
}

// Where the process stands on this machine: the processors in the kernel's list syntax.
void WriteScope(Members& m, const kv::ProcessScope& scope) {
    m("online", scope.online.ToList())("allowed", scope.allowed.ToList());
    if (const kv::AffinityMask offline = scope.Offline(); !offline.Empty()) m("offline", offline.ToList());
    m("quotaCpus", scope.quotaCpus)("usableProcessors", scope.usable);
    m.Objects("numaNodes", scope.numaNodes,
              [](Members& n, const kv::NumaNode& node) { n("node", node.node)("cpus", node.cpus.ToList()); });
}

void WriteMachine(Members& m, const kv::Machine& machine, const std::optional<std::vector<CoreTypeClocks>>& clocks,
                  const std::optional<kv::ProcessScope>& scope) {
    m("packages", machine.packages)("cores", machine.cores)("threads", machine.threads);
    m.Objects("coreTypes", machine.coreTypes, [](Members& t, const kv::MachineCoreType& type) {
        t("coreType", kv::CoreTypeName(type.coreType))("microarchitecture", type.microarchitecture);
        t("process", type.process)("cores", type.cores)("threads", type.threads);
    });
    m.Objects("caches", machine.caches, [](Members& c, const kv::MachineCache& cache) {
        c("level", cache.level)("type", CacheTypeKey(cache.type))("sizeKiB", cache.sizeKiB)("ways", cache.ways);
        c("lineBytes", cache.lineBytes)("sharedBy", cache.sharedBy)("instances", cache.instances);
    });
    // The process of the first core type's die: the performance cores' where they differ.
    m("isaLevel", kv::IsaLevelName(machine.isaLevel));
    m("process", machine.coreTypes.empty() ? std::string() : machine.coreTypes.front().process);
    const kv::Frequencies& f = machine.frequencies;
    m("frequencyMHz", Known(f.baseMHz))("maxMHz", Known(f.maxMHz))("busMHz", Known(f.busMHz));
    m("tscMHz", Known(static_cast<uint32_t>((f.tscHz + 500'000) / 1'000'000)));
    m.Object("clockSources", [&](Members& from) {
        from("base", SourceOf(f.baseFrom))("max", SourceOf(f.maxFrom))("bus", SourceOf(f.busFrom));
        from("tsc", SourceOf(f.tscFrom));
    });
    m("hypervisor", machine.hypervisor);
    m.List("flags", machine.flags, kSame);
    m.Objects("flagsByCoreType", machine.flagsByType, [](Members& t, const kv::CoreTypeFlags& group) {
        t.List("coreTypes", group.coreTypes, kv::CoreTypeName);
        t.List("flags", group.flags, kSame);
    });
    if (machine.vulnerabilities)
        m.Objects("vulnerabilities", *machine.vulnerabilities,
                  [](Members& v, const kv::Vulnerability& found) { v("name", found.name)("state", found.state); });
    else
        m("vulnerabilities", std::optional<bool>());  // not known for a dump
    m.List("notes", machine.notes, kv::NoteText);
    if (scope) WriteScope(m, *scope);
    if (clocks) m.Objects("clocks", *clocks, WriteCoreTypeClocks);
}

}  // namespace

std::string JsonEscape(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 8);
    AppendEscaped(bytes, out);
    return out;
}

std::string FormatJson(const Report& report) {
    // Room for the whole text at once: about 4.5 KB a processor is written.
    constexpr size_t kBytesPerProcessor = 8192;
    std::string out;
    out.reserve(1024 + kBytesPerProcessor * report.processors.size());
    WriteObject(out, 0, [&](Members& root) {
        root("source", report.source)("processorCount", report.processorCount);
        root("logicalProcessorCount", report.logicalProcessorCount);
        root("classicLogicalProcessorSum", report.classicLogicalProcessorSum);
        root.Objects("processors", report.processors, WriteProcessor);
        root.Object("machine", [&](Members& m) { WriteMachine(m, report.machine, report.clocks, report.scope); });
    });
    out += '\n';
    return out;
}

}  // namespace info
